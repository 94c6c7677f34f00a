// The import settings dialog as the project library sees it, and the move
// of the user's own slide styles and transitions of an old layout into the
// current styles folder.
//
// The dialog's window is made of standard controls, which link after this
// library: the controls' start-up installs ImportSettingsDialogHook. Without
// it no dialog can be shown and the completion runs at once as a Cancel, so
// the program settings still load. Main thread only.
#pragma once

#include "core/base/Hooks.h"
#include "core/base/kpTypes.h"

namespace tamrel {

class TStringList;

// (chosen folder) -> nothing; an empty text means Cancel.
using TImportSettingsClosed = TMethod<void(const UString& chosenFolder)>;
// (folders, completion) -> whether the dialog is open; when it is, the
// completion runs exactly once, when the dialog goes away.
using TImportSettingsDialogProc = TMethod<bool(TStringList* folders, TImportSettingsClosed onClose)>;
extern TImportSettingsDialogProc ImportSettingsDialogHook;

// Opens the dialog for the version folders (sorted, oldest first; the last
// is preselected) and returns at once; onClose receives the chosen folder or
// an empty text. Without a dialog onClose runs now with an empty text.
void ShowImportSettingsDialog(TStringList* folders, TImportSettingsClosed onClose);

// Copies the old slide styles folder (when it holds "userstyles_v9.ini") to
// targetFolder/"Slide Styles", renaming that file to "styles.ini", and the
// old transitions folder (when it holds "effectuser.ini") to
// targetFolder/"Transitions". True when anything was imported; the styles
// count only when the rename succeeded.
bool ImportUserStylesAndEffects(const UString& slideStylesFolder, const UString& effectsFolder,
                                const UString& targetFolder);

}  // namespace tamrel
