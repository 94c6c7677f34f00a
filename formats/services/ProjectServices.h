// What the data formats use of the project model and the program settings,
// which come later: the project model installs its path-macro expansion as a
// hook, and the program settings install their translator through
// InstallTranslator (kxLocal). The cached-image files of the file cache are
// written with WriteTagPair.
#pragma once

#include "core/base/Hooks.h"
#include <vector>

#include "core/base/kpTypes.h"

namespace tamrel {

class TIniList;
class TIniObject;
class TStream;

// Expands the project model's resource-path macros of a path into a real
// path, keeping a '|' qualifier at its end.
using TExpandPathMacrosHook = TMethod<UString(const UString& path)>;
// Set by the project model at start-up; unset, paths stay as they are.
extern TExpandPathMacrosHook ExpandPathMacrosHook;

UString ExpandPathMacros(const UString& path);
// The key before its first '|', or the whole key.
UString KeySourcePart(const UString& key);
// The name and then the value, each as UTF-8 preceded by its byte count as
// a little-endian unsigned 16-bit number. A text of more than 65535 bytes
// raises EStreamWriteError (its count would not fit); stream errors
// propagate.
void WriteTagPair(TStream* stream, const UString& name, const UString& value);

// --- Object lookups in project documents ---
//
// Slide objects and media read project documents before the project model
// links in, so these lookups live here; the project model's kxZylUtils
// builds on them.

// The first direct child object of the clip store of class "VideoClip"
// whose "ClipGUID" equals the identifier, ignoring case; nil when there is
// none, the store is nil or the identifier is empty (an empty "ClipGUID"
// means a video that shows its own file, never a clip).
TIniObject* FindVideoClipByGUID(const TIniList* clipStore, const UString& guid);
// The first child object of class "Music"; nil when none (or a nil list).
TIniObject* FindMusicObject(const TIniList* list);
// The slide's first child object of class "Root"; when there is none,
// "object Container:Root" is appended after its other objects. Nil only for
// a nil slide.
TIniObject* GetOrCreateRootContainer(TIniList* slide);

}  // namespace tamrel

// --- Project document queries of the slides and the soundtrack ---

namespace tamrel {

class TIniFile;
class TIniList;

// Whether the resource path names an existing file once its folder macros
// are expanded.
bool ResourceFileExists(const UString& path);
// The start of slide n (0-based) in ms: 0 for slide 0, else
// "opt_synchpos<n>" of [Times] (0 when missing or for a nil project).
double SlideStartTime(TIniFile* project, int32_t n);
// The start of the first slide, in slide order over "opt_slidescount" of
// [Times], with a "Video" object (at any depth, key frames and what they
// hold left out) whose "ClipGUID" equals the GUID without regard to case;
// -1 when none does, for an empty GUID, or when the project lacks [Main] or
// [Times]. The project model's clip start time (GetClipStartTime).
double ClipFirstUseTime(TIniFile* project, const UString& clipGUID);
// The files an object block refers to, in document order at any depth: the
// "FileName" of "TMusicItem" and of "Video" objects; names starting with
// '%' (generated media) are left out. The project model installs its object
// file scanner as ListFilesHook, which also lists pictures.
std::vector<UString> ListFiles(const TIniList* block);
using TListFilesHook = TMethod<std::vector<UString>(const TIniList* block)>;
extern TListFilesHook ListFilesHook;

}  // namespace tamrel
