// Keeps a page's scripted state (an open pop-up, a resting pointer's hint)
// up while the window is photographed. Without a window manager the window's
// own events (the focus SDL gives every shown window, the pointer found
// inside it as it maps, the move that comes with the focus) arrive late and
// in any order on a loaded machine, and may close what the page opened at
// any time after: a check every few moments opens it again whenever it is
// gone, for as long as the program runs.
#pragma once

namespace tamrel {

using THeldCheck = bool (*)();
using THeldOpen = void (*)();

// Calls open on every check that finds isHeld false, the first on the
// program's loop a moment after. One state per program: a second call
// replaces the first.
void HoldState(THeldCheck isHeld, THeldOpen open);

}  // namespace tamrel
