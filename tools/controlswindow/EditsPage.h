// Page "edits" of the controls window: styled edits without buttons, with
// a drop-down button and with spin buttons, a disabled and a focused one,
// and a time edit.
#pragma once

namespace tamrel {

class TFrameControl;

// False when a part could not be made.
bool BuildEditsPage(TFrameControl* content);

}  // namespace tamrel
