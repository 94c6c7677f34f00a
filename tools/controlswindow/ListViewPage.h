// Page "listview" of the controls window: a grid list view of 40 coloured
// contents, some selected and one focused, scrolled by its vertical bar,
// and a second view of the same kind laid out as a strip.
#pragma once

namespace tamrel {

class TFrameControl;

// False when a part could not be made.
bool BuildListViewPage(TFrameControl* content);

}  // namespace tamrel
