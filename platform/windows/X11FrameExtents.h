// The frame a window manager draws around an SDL window under X11, read
// from the X server. SDL learns it only when it reads the property's
// change from its queue, which can be after the window's last move or
// resize after mapping: the form controller asks the server instead.
#pragma once

struct SDL_Window;
union SDL_Event;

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

// Where the window's client area stands on the X screen now; false when
// SDL does not run on X11. SDL's own figure follows the window's
// configure events, which can lag behind a window manager's moves.
bool ReadX11ClientOrigin(SDL_Window* window, int& x, int& y);

// The X window of an SDL window; 0 when SDL does not run on X11.
unsigned long X11WindowOf(SDL_Window* window);
// True for a window-system event (SDL_SYSWMEVENT) that tells a new frame
// of a window: its X window goes to xWindow.
bool IsFrameExtentsChange(const SDL_Event& event, unsigned long& xWindow);

}  // namespace tamrel
