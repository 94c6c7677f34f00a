// Page "combo" of the controls window: an edit combo and a button combo
// with a drop-down arrow; once shown, a posted call opens the button's
// list with its second row hot.
#pragma once

namespace tamrel {

class TFrameControl;

// False when a part could not be made.
bool BuildComboPage(TFrameControl* content);
// Posts the opening of the button's list.
void OpenComboPageList();

}  // namespace tamrel
