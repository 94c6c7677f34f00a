// Page "selection" of the controls window: list rows in the light list
// theme (focused and selected, selected, focused, and both in an inactive
// list), themed selection frames over items, a rubber band and a segment
// editor.
#pragma once

namespace tamrel {

class TFrameControl;

// False when a part could not be made.
bool BuildSelectionPage(TFrameControl* content);

}  // namespace tamrel
