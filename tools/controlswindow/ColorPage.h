// Page "color" of the controls window: a colour page in hue mode, the
// new/old swatches, the recent colours, the preset grid and a pipette that
// feeds them all.
#pragma once

namespace tamrel {

class TFrameControl;

// False when a part could not be made.
bool BuildColorPage(TFrameControl* content);

}  // namespace tamrel
