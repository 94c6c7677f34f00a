// Start-up and shut-down of the platform library, after the UI core's.
#pragma once

namespace tamrel {

// The default platform hooks, the key map, the SDL screen, the folder
// monitor, the sound output, the application factory, the form controller
// factory, the window drawables and the menu services' factory. SDL itself
// starts when the first window or display question needs it.
void InitializePlatform();
// Removes the menu services' factory, releases the cursors, the application, the sound output, the screen and
// every native window, then SDL's video.
void FinalizePlatform();

}  // namespace tamrel
