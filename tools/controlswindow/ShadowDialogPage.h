// Page "shadowdialog" of the controls window: once the window is shown, a
// posted call opens the shadow dialog over it on a demo object's settings,
// with two presets in a presets file of a temporary folder; a second posted
// call paints the dialog and reports it.
#pragma once

namespace tamrel {

class TFrameControl;

// False when a part could not be made.
bool BuildShadowDialogPage(TFrameControl* window);
// Posts the dialog's opening.
void OpenShadowDialogPageDialog();

}  // namespace tamrel
