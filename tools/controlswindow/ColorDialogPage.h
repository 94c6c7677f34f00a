// Page "colordialog" of the controls window: colour buttons with their
// swatches (opaque, half transparent over the checkerboard, mixed); once
// shown, a posted call opens the colour dialog from the first button over
// the window, and a second one brings its preset palette forward.
#pragma once

namespace tamrel {

class TFrameControl;

// False when a part could not be made.
bool BuildColorDialogPage(TFrameControl* content);
// Posts the dialog's opening.
void OpenColorDialogPageDialog();

}  // namespace tamrel
