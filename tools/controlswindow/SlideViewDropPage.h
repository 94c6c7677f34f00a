// Page "slideviewdrop" of the controls window: a virtual list view with a
// drag held over it (the items right of the gap slid aside, the dotted
// caret in the gap) and a second view whose caret is placed by a point
// alone, as the converter's file strip places it.
#pragma once

namespace tamrel {

class TFrameControl;

// False when a part could not be made.
bool BuildSlideViewDropPage(TFrameControl* content);
// Starts the drag from the page and holds it over the first view.
void HoldSlideViewDropPageDrag();

}  // namespace tamrel
