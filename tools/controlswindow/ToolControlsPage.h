// Page "toolcontrols" of the controls window: a "top" tool bar filled from
// a layout through the item-factory table: large buttons with drawn icons,
// a comment, the publish button, a size button with its slider, and a
// drive button whose menu lists the page's own folder lists.
#pragma once

namespace tamrel {

class TFrameControl;

// False when a part could not be made.
bool BuildToolControlsPage(TFrameControl* content);

}  // namespace tamrel
