#include "platform/windows/X11FrameExtents.h"

#include <SDL2/SDL.h>
#include <SDL2/SDL_syswm.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <memory>
#include <optional>
#include <string>

namespace tamrel {

namespace {

// SDL's X connection and the X window of an SDL window; false when SDL does
// not run on X11.
bool X11HandlesOf(SDL_Window* window, Display*& display, Window& xWindow) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!window || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return false;
  display = info.info.x11.display;
  xWindow = info.info.x11.window;
  return true;
}

struct TX11Free {
  void operator()(void* data) const { XFree(data); }
};

// The server held still for the holder's lifetime.
class TX11ServerHold {
public:
  explicit TX11ServerHold(Display* display) : fDisplay(display) { XGrabServer(fDisplay); }
  ~TX11ServerHold() {
    XUngrabServer(fDisplay);
    XFlush(fDisplay);
  }
  TX11ServerHold(const TX11ServerHold&) = delete;
  TX11ServerHold& operator=(const TX11ServerHold&) = delete;

private:
  Display* fDisplay;
};

}  // namespace

bool ReadX11FrameExtents(SDL_Window* window, TFrameExtents& extents) {
  Display* display = nullptr;
  Window client = 0;
  if (!X11HandlesOf(window, display, client)) return false;
  const Atom property = XInternAtom(display, "_NET_FRAME_EXTENTS", True);
  if (property == 0) return false;  // no client ever named it: no window manager sets it
  Atom type = 0;
  int format = 0;
  unsigned long count = 0;
  unsigned long remaining = 0;
  unsigned char* data = nullptr;
  const int read = XGetWindowProperty(display, client, property, 0, 4, False, XA_CARDINAL, &type, &format, &count,
                                      &remaining, &data);
  const bool found = read == Success && format == 32 && count == 4 && data;
  if (found) {
    // Format 32 comes as longs: left, right, top, bottom.
    const long* values = reinterpret_cast<const long*>(data);
    extents = {static_cast<int>(values[2]), static_cast<int>(values[0]), static_cast<int>(values[3]),
               static_cast<int>(values[1])};
  }
  if (data) XFree(data);
  return found;
}

bool ReadX11Geometry(SDL_Window* window, TX11Geometry& geometry, TX11Read read) {
  Display* display = nullptr;
  Window client = 0;
  if (!X11HandlesOf(window, display, client)) return false;
  const Window root = DefaultRootWindow(display);
  std::optional<TX11ServerHold> hold;
  if (read == TX11Read::ServerHeld) hold.emplace(display);
  XWindowAttributes attributes;
  Window child = 0;
  if (!XGetWindowAttributes(display, client, &attributes) ||
      !XTranslateCoordinates(display, client, root, 0, 0, &geometry.ClientX, &geometry.ClientY, &child))
    return false;
  geometry.ClientWidth = attributes.width;
  geometry.ClientHeight = attributes.height;
  // The frame is the client's ancestor that is a child of the root.
  Window top = client;
  for (;;) {
    Window parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(display, top, &child, &parent, &children, &count)) return false;
    if (children) XFree(children);
    if (parent == root || parent == 0) break;
    top = parent;
  }
  geometry.Framed = top != client;
  if (!geometry.Framed) return true;
  Window frameRoot = 0;
  int x = 0;
  int y = 0;
  unsigned int width = 0;
  unsigned int height = 0;
  unsigned int border = 0;
  unsigned int depth = 0;
  if (!XGetGeometry(display, top, &frameRoot, &x, &y, &width, &height, &border, &depth)) return false;
  geometry.FrameX = x;
  geometry.FrameY = y;
  return true;
}

bool X11WindowManagerRuns(Display* display, int screen) {
  // A window manager owns the selection WM_S<screen> while it runs (ICCCM);
  // the server drops the ownership with the manager's connection, whereas
  // its EWMH announcement on the root window can outlive it.
  const std::string selection = "WM_S" + std::to_string(screen);
  return XGetSelectionOwner(display, XInternAtom(display, selection.c_str(), False)) != 0;
}

bool X11WindowUnmanaged(SDL_Window* window) {
  Display* display = nullptr;
  Window client = 0;
  if (!X11HandlesOf(window, display, client)) return false;
  XWindowAttributes attributes;
  if (!XGetWindowAttributes(display, client, &attributes)) return false;
  if (attributes.override_redirect) return true;
  return !X11WindowManagerRuns(display, XScreenNumberOfScreen(attributes.screen));
}

bool GiveX11KeyboardWithoutWindowManager(Display* display, unsigned long window) {
  XWindowAttributes attributes;
  // Only a viewable window can hold the focus; an override-redirect one
  // (a hint, a drag picture) never takes it.
  if (window == None || window == PointerRoot || !XGetWindowAttributes(display, window, &attributes) ||
      attributes.map_state != IsViewable || attributes.override_redirect ||
      X11WindowManagerRuns(display, XScreenNumberOfScreen(attributes.screen)))
    return false;
  if (X11FocusedWindow(display) != window) {
    XSetInputFocus(display, window, RevertToParent, CurrentTime);
    XFlush(display);
  }
  return true;
}

bool GiveX11KeyboardWithoutWindowManager(SDL_Window* window) {
  Display* display = nullptr;
  Window xWindow = 0;
  return X11HandlesOf(window, display, xWindow) && GiveX11KeyboardWithoutWindowManager(display, xWindow);
}

unsigned long X11FocusedWindow(Display* display) {
  Window focused = 0;
  int revertTo = 0;
  XGetInputFocus(display, &focused, &revertTo);
  return focused;
}

bool SetX11LeastClientSize(SDL_Window* window, int width, int height) {
  Display* display = nullptr;
  Window client = 0;
  if (!X11HandlesOf(window, display, client)) return false;
  const std::unique_ptr<XSizeHints, TX11Free> hints(XAllocSizeHints());
  if (!hints) return false;
  long supplied = 0;
  // No hints yet leaves the allocation's zeros: no flags.
  XGetWMNormalHints(display, client, hints.get(), &supplied);
  if (width > 0 && height > 0) {
    hints->flags |= PMinSize;
    hints->min_width = width;
    hints->min_height = height;
  } else {
    hints->flags &= ~PMinSize;
  }
  XSetWMNormalHints(display, client, hints.get());
  XFlush(display);
  return true;
}

unsigned long X11WindowOf(SDL_Window* window) {
  Display* display = nullptr;
  Window client = 0;
  return X11HandlesOf(window, display, client) ? client : 0;
}

bool X11WindowHasFocus(SDL_Window* window) {
  Display* display = nullptr;
  Window xWindow = 0;
  return X11HandlesOf(window, display, xWindow) && X11FocusedWindow(display) == xWindow;
}

void ShowX11WindowUnfocused(SDL_Window* window) {
  Display* display = nullptr;
  Window xWindow = 0;
  if (!X11HandlesOf(window, display, xWindow)) {
    SDL_ShowWindow(window);
    return;
  }
  Window focused = 0;
  int revertTo = RevertToParent;
  XGetInputFocus(display, &focused, &revertTo);
  SDL_ShowWindow(window);
  Window now = 0;
  int nowRevertTo = 0;
  XGetInputFocus(display, &now, &nowRevertTo);
  if (now == xWindow && focused != xWindow) {
    XSetInputFocus(display, focused, revertTo, CurrentTime);
    XFlush(display);
  }
}

bool IsFrameExtentsChange(const SDL_Event& event, unsigned long& xWindow) {
  if (event.type != SDL_SYSWMEVENT || !event.syswm.msg || event.syswm.msg->subsystem != SDL_SYSWM_X11) return false;
  const XEvent& x = event.syswm.msg->msg.x11.event;
  // SDL drops the resize of a window it was asked for before the server
  // has it: the server's word on the window's place and size counts.
  if (x.type == ConfigureNotify) {
    xWindow = x.xconfigure.window;
    return true;
  }
  if (x.type != PropertyNotify) return false;
  // Asked of the server once per connection (main thread only).
  static Display* display = nullptr;
  static Atom extents = 0;
  if (display != x.xproperty.display || extents == 0) {
    display = x.xproperty.display;
    extents = XInternAtom(display, "_NET_FRAME_EXTENTS", False);
  }
  if (x.xproperty.atom != extents) return false;
  xWindow = x.xproperty.window;
  return true;
}

}  // namespace tamrel
