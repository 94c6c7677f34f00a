// Page "buttons" of the controls window: the three states of the button
// wizard's starting style, drawn by the button generator and shown through
// a smaller mip level, one under the other.
#pragma once

namespace tamrel {

class TFrameControl;

// False when a picture could not be made.
bool BuildButtonsPage(TFrameControl* content);

}  // namespace tamrel
