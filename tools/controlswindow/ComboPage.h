// Page "combo" of the controls window: an edit combo and a button combo
// with a drop-down arrow; once shown, the button's list is kept open
// with its second row hot.
#pragma once

namespace tamrel {

class TFrameControl;

// False when a part could not be made.
bool BuildComboPage(TFrameControl* content);
// Opens the button's list on the program's loop, and again whenever it
// closes.
void OpenComboPageList();

}  // namespace tamrel
