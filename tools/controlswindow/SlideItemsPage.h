// Page "slideitems" of the controls window: slide items in two list views,
// a grid with captions and a strip without, showing generated pictures (a
// wide one, a tall one and one with alpha, which gets no shadow) and an
// item still waiting for its thumbnail (the grey placeholder).
#pragma once

namespace tamrel {

class TFrameControl;

// False when a part could not be made.
bool BuildSlideItemsPage(TFrameControl* content);

}  // namespace tamrel
