// Page "effectprops" of the controls window: the effect property editors
// in an options list (a nine-position grid, a cross, a percent slider, a
// seconds spin edit and the angle dial) above a row of three tabs with the
// middle one selected.
#pragma once

namespace tamrel {

class TFrameControl;

// False when a part could not be made.
bool BuildEffectPropsPage(TFrameControl* content);

}  // namespace tamrel
