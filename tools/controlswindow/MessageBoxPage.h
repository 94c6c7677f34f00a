// Page "messagebox" of the controls window: once the window is shown, a
// posted call opens a question box over it (icon, a text that wraps, two
// buttons); a second posted call paints the box and reports it.
#pragma once

namespace tamrel {

class TFrameControl;

// False when a part could not be made.
bool BuildMessageBoxPage(TFrameControl* content);
// Posts the box's opening.
void OpenMessageBoxPageBox();

}  // namespace tamrel
