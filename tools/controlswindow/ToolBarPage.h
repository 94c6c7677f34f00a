// Page "toolbar" of the controls window: a left-aligned tool bar of two
// push buttons made by item factories, a right-aligned status bar of four
// labels with separators, and the first button's hint, opened by a
// synthetic pointer rest once the window is shown, rested again whenever
// the hint goes.
#pragma once

namespace tamrel {

class TFrameControl;

// False when a part could not be made.
bool BuildToolBarPage(TFrameControl* content);
// Rests the pointer on the first button on the program's loop, and again
// whenever its hint is gone, so that the hint opens.
void RestOnToolBarButton();

}  // namespace tamrel
