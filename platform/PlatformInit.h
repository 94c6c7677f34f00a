// Start-up and shut-down of the platform library, after the UI core's.
#pragma once

namespace tamrel {

// The default platform hooks, the key map and the SDL screen. SDL itself
// starts when the first window or display question needs it.
void InitializePlatform();
// Releases the screen and every native window, then SDL's video.
void FinalizePlatform();

}  // namespace tamrel
