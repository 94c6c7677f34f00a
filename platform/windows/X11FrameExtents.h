// The frame a window manager draws around an SDL window under X11, read
// from the X server. SDL learns it only when it reads the property's
// change from its queue, which can be after the window's last move or
// resize after mapping: the form controller asks the server instead.
// Also what the form controller tells the window manager of a window.
#pragma once

struct SDL_Window;
union SDL_Event;
// Xlib's Display.
struct _XDisplay;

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

// A window's geometry on the X screen now, read from the server in one
// go. SDL's own figures follow the window's configure events, which lag
// behind a window manager's moves and resizes: mixed with the server's,
// they make rectangles the window never had.
struct TX11Geometry {
  // The client area, its origin on the root window.
  int ClientX = 0;
  int ClientY = 0;
  int ClientWidth = 0;
  int ClientHeight = 0;
  // Where a reparenting window manager's frame around it stands, when
  // there is one.
  bool Framed = false;
  int FrameX = 0;
  int FrameY = 0;
};
// How a geometry is read: plainly, or with the server held still (grabbed)
// for the read, so that no other client, the window manager included, can
// change anything between its requests. Holding the server freezes every
// other client meanwhile: only a reader that must not see a half-made
// change of the window manager holds it.
enum class TX11Read { Plain, ServerHeld };
// False when SDL does not run on X11 or the window is gone.
bool ReadX11Geometry(SDL_Window* window, TX11Geometry& geometry, TX11Read read);

// Whether a window manager runs on the screen of an X connection (SDL's or
// another toolkit's).
bool X11WindowManagerRuns(_XDisplay* display, int screen);

// True when SDL runs on X11 and no window manager manages the window (none
// runs on its screen, or the window is override-redirect): the window then
// has exactly the place and size the program gives it, at once.
bool X11WindowUnmanaged(SDL_Window* window);

// Tells the window manager the least size of the window's client area
// (WM_NORMAL_HINTS' minimum; 0 or less takes the minimum away), keeping the
// other hints. False when SDL does not run on X11.
bool SetX11LeastClientSize(SDL_Window* window, int width, int height);

// The X window of an SDL window; 0 when SDL does not run on X11.
unsigned long X11WindowOf(SDL_Window* window);
// Shows a window that must not take the keyboard focus (a hint, a drag
// picture). Without a window manager SDL hands every window it shows the X
// input focus; the focus goes straight back to where it was, so SDL, which
// waits a moment before it reports a change of focus, reports none.
void ShowX11WindowUnfocused(SDL_Window* window);
// Without a window manager nobody moves the keyboard (the X input focus)
// between windows: the program gives it to the window the user clicks or
// brings forward. Gives it to the window when SDL runs on X11, no window
// manager runs and the window is shown and may take the focus (not
// override-redirect); true when the window holds the focus then. With a
// window manager the manager decides, and nothing is done.
bool GiveX11KeyboardWithoutWindowManager(SDL_Window* window);
// The same for a window of another toolkit's connection; false also for
// None and PointerRoot. The window may be gone: the caller traps the error
// its toolkit would otherwise take for fatal.
bool GiveX11KeyboardWithoutWindowManager(_XDisplay* display, unsigned long window);
// The window that holds the X input focus (or None, PointerRoot).
unsigned long X11FocusedWindow(_XDisplay* display);
// Whether the window holds the X input focus now; false when SDL does not
// run on X11.
bool X11WindowHasFocus(SDL_Window* window);
// True for a window-system event (SDL_SYSWMEVENT) that tells a new frame
// of a window, or a new place or size of the window itself: its X window
// goes to xWindow.
bool IsFrameExtentsChange(const SDL_Event& event, unsigned long& xWindow);

}  // namespace tamrel
