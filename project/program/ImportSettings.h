// The settings importer: on the first start of a version its version folder
// is new and empty, and the user is offered the settings folder of an
// earlier version. The candidates are the sibling version folders that hold
// "ovr.ini", minus those of newer versions, sorted by version; the chosen
// one is copied with a filter, the user's old style and transition folders
// are moved into the current layout, and OnDone tells the program settings
// to load. Main thread only.
#pragma once

#include <cstdint>

#include "core/base/Hooks.h"
#include "core/base/SysObj.h"
#include "core/base/kpTypes.h"

namespace tamrel {

class TFileCopier;
class TFileInfo;
class TStringList;

using TImportDoneProc = TMethod<void()>;

class TZylImportSettings : public TRefObject {
public:
  // Starts the import and returns at once; it ends with OnDone, called now
  // when there is nothing to import, else when the dialog closes. The
  // importer keeps itself alive while the dialog is open; a start while
  // one is open does nothing.
  void ImportFromEarlierVersion(const UString& versionFolder, const UString& currentVersionText,
                                const UString& betaTag);
  // The dialog's completion: copies the chosen folder (when one was chosen)
  // into TargetFolder, then calls OnDone.
  void FinishImport(const UString& chosenFolder);
  // The filtered copy of fromFolder into toFolder, then MigrateStyleFolders.
  void CopyVersionSettings(const UString& fromFolder, const UString& toFolder);

  bool Pending() const noexcept { return fPending; }
  const UString& TargetFolder() const noexcept { return fTargetFolder; }
  const UString& SourceFolder() const noexcept { return fSourceFolder; }
  const UString& BetaTag() const noexcept { return fBetaTag; }

  // Loads the program settings.
  TImportDoneProc OnDone;

private:
  bool AcceptsEntry(TFileCopier* copier, const UString& sourceFolder, TFileInfo* entry);
  void Done();

  bool fPending = false;
  UString fTargetFolder;
  UString fSourceFolder;
  UString fBetaTag;
};

// The sibling folders of versionFolder (parent / name) that hold "ovr.ini",
// without those whose "Version" file names a newer version than
// currentVersionText, sorted by SortVersionFolders.
void FindVersionCandidates(const UString& versionFolder, const UString& currentVersionText, TStringList* candidates);
// The first line of folder/"Version" (up to CR or LF, at most 1024 bytes);
// false when the file cannot be read.
bool ReadVersionLine(const UString& folder, UString& line);
// The folder's last component; "" for a name holding "Developer", the name +
// " Beta 1000000" for one without "Beta" (a release sorts after its betas).
UString VersionSortKey(const UString& folder);
// By VersionSortKey under CompareTextWithNumbers, stable, attached objects
// kept with their texts.
void SortVersionFolders(TStringList* list);
// When fromFolder holds "ovr.ini" and Documents/"Mirovane"/"Styles and
// Transitions" does not exist yet, imports the old layout's slide styles and
// transitions named in that file's [Main] section there. Errors are
// swallowed; answers whether the check ran to its end.
bool MigrateStyleFolders(const UString& fromFolder, const UString& toFolder);

}  // namespace tamrel
