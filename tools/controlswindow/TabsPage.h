// Page "tabs" of the controls window: a tab control with more tabs than
// fit (arrows, a cut tab, the third page active) and a button that starts
// a drag showing the default drag picture, which then follows the mouse
// over the page until the button is clicked again.
#pragma once

namespace tamrel {

class TFrameControl;

// False when a part could not be made.
bool BuildTabsPage(TFrameControl* content);
// Starts the drag with a picture that stays beside the tabs; for after the
// window is shown, so that the picture's window lies above it.
void StartTabsPageDrag();

}  // namespace tamrel
