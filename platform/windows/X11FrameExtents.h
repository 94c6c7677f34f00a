// The frame a window manager draws around an SDL window under X11, read
// from the X server. SDL learns it only when it reads the property's
// change from its queue, which can be after the window's last move or
// resize after mapping: the form controller asks the server instead.
#pragma once

struct SDL_Window;

namespace tamrel {

struct TFrameExtents {
  int Top = 0;
  int Left = 0;
  int Bottom = 0;
  int Right = 0;
};

// The window's _NET_FRAME_EXTENTS; false when SDL does not run on X11 or
// no window manager has announced a frame for it.
bool ReadX11FrameExtents(SDL_Window* window, TFrameExtents& extents);

}  // namespace tamrel
