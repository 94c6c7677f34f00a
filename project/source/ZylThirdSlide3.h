// Small stateless procedures over a show's project document: repairing
// file paths of projects made on Windows, telling whether objects are
// animated, a slide's sync position, the show's aspect and the file names a
// document stores under "flnm_" keys.
#pragma once

#include <cstdint>

#include "core/base/kpTypes.h"

namespace tamrel {

class TIniFile;
class TIniList;
class TStringList;

// A "C:\..." path naming no existing file becomes folder + its file name
// when that file exists; otherwise the path is answered unchanged.
UString RelocateWindowsPath(const UString& path, const UString& folder);
// Every plain value of the list and its objects (key frames excepted).
void RelocatePathsInList(TIniList* list, const UString& folder);
// For a project of minor version above 9 stored at projectPath: every
// section relocated against the project's folder. Failures are swallowed.
void RelocateProjectPaths(TIniFile* project, const UString& projectPath);
// True for nil; false when any object has more than one key point, or
// (unless deltas are ignored) a child with a non-zero "DeltaTime1" or
// "DeltaTime2".
bool IsStaticObjectTree(const TIniList* object, bool ignoreDeltas);
// The start of the slide at the index in ms ("opt_synchpos<index>" of
// [Times]); 0 for index 0.
int32_t GetSlideSyncPos(int32_t index, TIniFile* project);
// True for 16:9, 16:10 and 5:3 frames (within 0.01).
bool IsWideShowAspect(TIniFile* project, double& ratio);
// The text after the first '='; the whole text without one.
UString ValueAfterEquals(const UString& text);
// Adds the values of every "flnm_" key of the file's sections.
void CollectFileNameValues(const UString& fileName, TStringList* list);

}  // namespace tamrel
