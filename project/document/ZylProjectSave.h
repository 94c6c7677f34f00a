// A project turned into the document written to its file, and a loaded
// document bound back to a project. The written document is always a copy:
// [Times] made last from the slides, every "undoid" and '$' key and a
// [RecoveryData] section removed, build keys added for a build. The file is
// replaced through core's file replacement, so the old file stays whole
// until the complete new one takes its name.
#pragma once

#include <cstdint>

#include "core/base/SysObj.h"
#include "core/base/kpTypes.h"

namespace tamrel {

class TGetProjFiles;
class TIniFile;
class TIniList;
class TZylProject;

// The mode of a plain save; any other mode is a build.
inline constexpr char16_t kSaveMode[] = u"Save";

bool SaveProject(const UString& fileName, const UString& mode, int32_t buildKind, TZylProject* project,
                 const UString& overlapResourcePath);
// False when the copy could not be made (the document is then unusable).
bool PrepareDocumentForSave(TIniFile* document, const UString& fileName, const UString& mode, int32_t buildKind,
                            TZylProject* project);
void PrepareForBuild(TIniFile* document, TZylProject* project, int32_t buildKind);
// False when the document could not be written; the old file is intact.
bool SaveDocumentReplacing(TIniFile* document, const UString& fileName);
void SetProjectFilePath(TIniFile* document, const UString& fileName);
// "opt_synchpos<k>" the end of slide k, "opt_slidescount" the count.
void WriteTimesSection(TIniList* times, TZylProject* project);
// Durations from the positions, applied only with apply.
void ReadTimesSection(TIniList* times, TZylProject* project, bool apply);
// False (nothing bound, the message hook told) for a document of an older
// layout.
bool LoadProjectFromDocument(TIniFile* document, TZylProject* project);
// The backgrounds, icon, logo, slide objects and music the document names,
// looked up where they are now and written back; [Main] "IsTemplate" goes
// with the four file keys as their template flag.
void ResolveDocumentFiles(TIniFile* document);
// [PathModifiers] of the list: the path-macro table and the store paths.
void WritePathModifiers(TIniList* list, const UString& projectStorePath);
// The files the project uses, collected from its saved form; nil when that
// form cannot be made.
TRef<TGetProjFiles> CollectProjectFiles(TZylProject* project, bool withExtras, bool forBuild);

}  // namespace tamrel
