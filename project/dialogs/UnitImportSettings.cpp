/*
 * Routes the import settings dialog through a hook that a later library installs, and copies an
 * old layout's user slide styles and transitions into the current styles folder.
 */
#include "project/dialogs/UnitImportSettings.h"

#include "core/files/kpFileUtils.h"
#include "core/files/kxFileCopyUtils.h"

namespace tamrel {

TImportSettingsDialogProc ImportSettingsDialogHook;

void ShowImportSettingsDialog(TStringList* folders, TImportSettingsClosed onClose) {
  // The fallback also runs when a hook exists but reports that no dialog opened; onClose, when
  // set, then gets an empty text, the Cancel answer.
  if (ImportSettingsDialogHook && ImportSettingsDialogHook(folders, onClose)) return;
  if (onClose) onClose(UString());
}

namespace {

// The whole folder into target/name/, existing files overwritten; the
// target folder is made first when missing.
bool CopyFolderInto(const UString& source, const UString& targetFolder, const UString& name) {
  // A missing target is created first; if that fails, nothing is copied.
  if (!PathIsFolder(targetFolder) && !CreateFolderPath(targetFolder)) return false;
  return CopyFolderTree(source, JoinPath(targetFolder, name), true, true, true);
}

}  // namespace

bool ImportUserStylesAndEffects(const UString& slideStylesFolder, const UString& effectsFolder,
                                const UString& targetFolder) {
  bool imported = false;
  if (PathIsFile(JoinPath(slideStylesFolder, u"userstyles_v9.ini")) &&
      CopyFolderInto(slideStylesFolder, targetFolder, u"Slide Styles")) {
    const UString styles = JoinPath(targetFolder, u"Slide Styles");
    // The result comes from the rename alone, so a copy whose rename fails counts as nothing
    // imported.
    imported = RenamePath(JoinPath(styles, u"userstyles_v9.ini"), JoinPath(styles, u"styles.ini"));
  }
  if (PathIsFile(JoinPath(effectsFolder, u"effectuser.ini")))
    imported = CopyFolderInto(effectsFolder, targetFolder, u"Transitions") || imported;
  return imported;
}

}  // namespace tamrel
