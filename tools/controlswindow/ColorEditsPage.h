// Page "coloredits" of the controls window: a colour page in hue mode, the
// numeric colour edits and a swatch kept on one colour (#800000), and a
// decimal spin field.
#pragma once

namespace tamrel {

class TFrameControl;

// False when a part could not be made.
bool BuildColorEditsPage(TFrameControl* content);

}  // namespace tamrel
