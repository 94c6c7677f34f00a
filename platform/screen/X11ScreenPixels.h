// The colour of one pixel of the X server's root window: what the screen
// shows there, windows of every program included.
#pragma once

#include <cstdint>

#include "imaging/pixels/kxColorTypes.h"

namespace tamrel {

// Reads the pixel at root-window coordinates from the server of $DISPLAY,
// as an opaque colour. False without a server or outside the root window.
bool ReadX11ScreenPixel(int32_t x, int32_t y, TColor& colour);

}  // namespace tamrel
