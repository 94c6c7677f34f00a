// Top-level windows of a real X server as the tests see them from
// outside: the windows a process shows (framed by a window manager or
// not), their client areas, frames, least sizes and maximised state, and the messages
// a window manager or the user's clicks send them.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/base/kpTypes.h"

// Last: Xlib's macros (None, Status, Bool) would clash with headers included
// after it.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

namespace tamrel {

struct TXDisplayClose {
  void operator()(Display* display) const { XCloseDisplay(display); }
};
struct TXFree {
  void operator()(void* data) const { XFree(data); }
};
using TXDisplay = std::unique_ptr<Display, TXDisplayClose>;
template <class T>
using TXData = std::unique_ptr<T, TXFree>;

// The process that made the window, as it names itself (_NET_WM_PID); 0
// when it does not.
inline pid_t WindowPid(Display* display, Window window) {
  Atom type = 0;
  int format = 0;
  unsigned long count = 0;
  unsigned long remaining = 0;
  unsigned char* raw = nullptr;
  const int read = XGetWindowProperty(display, window, XInternAtom(display, "_NET_WM_PID", False), 0, 1, False,
                                      AnyPropertyType, &type, &format, &count, &remaining, &raw);
  const TXData<unsigned char> data(raw);
  if (read != Success || format != 32 || count != 1) return 0;
  return static_cast<pid_t>(*reinterpret_cast<const unsigned long*>(data.get()));
}

inline bool TakesCloseMessage(Display* display, Window window) {
  Atom* raw = nullptr;
  int count = 0;
  if (!XGetWMProtocols(display, window, &raw, &count)) return false;
  const TXData<Atom> protocols(raw);
  const Atom deleteWindow = XInternAtom(display, "WM_DELETE_WINDOW", False);
  for (int i = 0; i < count; ++i)
    if (protocols.get()[i] == deleteWindow) return true;
  return false;
}

// The process's shown top-level windows that a user could close: those
// that take the window manager's close message, found among the root's
// children and, under a window manager, inside its frames.
inline void AddClosableWindows(Display* display, Window below, pid_t pid, int depth, std::vector<Window>& windows) {
  Window root = 0;
  Window parent = 0;
  Window* raw = nullptr;
  unsigned int count = 0;
  if (!XQueryTree(display, below, &root, &parent, &raw, &count)) return;
  const TXData<Window> children(raw);
  for (unsigned int i = 0; i < count; ++i) {
    const Window window = children.get()[i];
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display, window, &attributes)) continue;
    if (attributes.map_state != IsViewable || attributes.override_redirect) continue;
    if (WindowPid(display, window) == pid && TakesCloseMessage(display, window))
      windows.push_back(window);
    else if (depth > 0)
      AddClosableWindows(display, window, pid, depth - 1, windows);
  }
}

// Errors of the display are ignored for the scope's lifetime: another
// client's window may go between the listing of the tree and a question
// about it, and Xlib's default handler ends the process on such an error.
class TXErrorsIgnored {
public:
  explicit TXErrorsIgnored(Display* display) : fDisplay(display), fPrevious(XSetErrorHandler(&Ignore)) {}
  ~TXErrorsIgnored() {
    XSync(fDisplay, False);
    XSetErrorHandler(fPrevious);
  }
  TXErrorsIgnored(const TXErrorsIgnored&) = delete;
  TXErrorsIgnored& operator=(const TXErrorsIgnored&) = delete;

private:
  static int Ignore(Display*, XErrorEvent*) { return 0; }
  Display* fDisplay;
  XErrorHandler fPrevious;
};

inline std::vector<Window> ClosableWindowsOf(Display* display, pid_t pid) {
  const TXErrorsIgnored windowsMayGo(display);
  std::vector<Window> windows;
  // A frame holds the client one or two levels down.
  AddClosableWindows(display, DefaultRootWindow(display), pid, 2, windows);
  return windows;
}

// Waits until the process shows a closable window; all of them at that
// moment.
inline std::vector<Window> WaitForClosableWindows(Display* display, pid_t pid, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  std::vector<Window> windows = ClosableWindowsOf(display, pid);
  while (windows.empty() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    windows = ClosableWindowsOf(display, pid);
  }
  return windows;
}

// What a window manager sends when the user clicks the close button.
inline void SendCloseMessage(Display* display, Window window) {
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  XSendEvent(display, window, False, NoEventMask, &event);
  XSync(display, False);
}

// What the X server says about a client window.
struct TXClient {
  bool Viewable = false;
  bool Reparented = false;  // a window manager framed it
  TRect Rect{};             // on the root window
  // _NET_FRAME_EXTENTS: left, right, top, bottom; all 0 without a frame.
  long Extents[4] = {0, 0, 0, 0};
  bool Maximized = false;  // _NET_WM_STATE holds both maximised states

  std::string Text() const {
    std::ostringstream out;
    out << "client (" << Rect.Left << ", " << Rect.Top << ", " << Rect.Right << ", " << Rect.Bottom << ")"
        << (Maximized ? " maximised" : "") << (Reparented ? " framed" : "") << " extents " << Extents[0] << ","
        << Extents[1] << "," << Extents[2] << "," << Extents[3];
    return out.str();
  }
};

inline TXClient ReadClient(Display* display, Window window) {
  TXClient client;
  XWindowAttributes attributes;
  if (!XGetWindowAttributes(display, window, &attributes)) return client;
  client.Viewable = attributes.map_state == IsViewable;
  Window root = 0, parent = 0, child = 0;
  Window* children = nullptr;
  unsigned int count = 0;
  if (XQueryTree(display, window, &root, &parent, &children, &count)) client.Reparented = parent != root;
  if (children) XFree(children);
  int x = 0, y = 0;
  XTranslateCoordinates(display, window, root, 0, 0, &x, &y, &child);
  client.Rect = {x, y, x + attributes.width, y + attributes.height};

  Atom type = 0;
  int format = 0;
  unsigned long items = 0, remaining = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(display, window, XInternAtom(display, "_NET_FRAME_EXTENTS", False), 0, 4, False,
                         XA_CARDINAL, &type, &format, &items, &remaining, &data) == Success &&
      items == 4)
    for (int i = 0; i < 4; ++i) client.Extents[i] = reinterpret_cast<long*>(data)[i];
  if (data) XFree(data);
  data = nullptr;
  if (XGetWindowProperty(display, window, XInternAtom(display, "_NET_WM_STATE", False), 0, 32, False, XA_ATOM,
                         &type, &format, &items, &remaining, &data) == Success) {
    const Atom vertical = XInternAtom(display, "_NET_WM_STATE_MAXIMIZED_VERT", False);
    const Atom horizontal = XInternAtom(display, "_NET_WM_STATE_MAXIMIZED_HORZ", False);
    int found = 0;
    for (unsigned long i = 0; i < items; ++i) {
      const Atom atom = reinterpret_cast<Atom*>(data)[i];
      if (atom == vertical || atom == horizontal) ++found;
    }
    client.Maximized = found == 2;
  }
  if (data) XFree(data);
  return client;
}

// Waits until the window's client rectangle has kept still for the time
// (a window manager's and the program's placements done), at most the
// limit; the rectangle it stood at last.
inline TXClient WaitUntilStill(Display* display, Window window, std::chrono::milliseconds still,
                               std::chrono::milliseconds limit) {
  using Clock = std::chrono::steady_clock;
  TXClient client = ReadClient(display, window);
  const auto giveUp = Clock::now() + limit;
  for (auto until = Clock::now() + still; Clock::now() < until && Clock::now() < giveUp;
       std::this_thread::sleep_for(std::chrono::milliseconds(50))) {
    const TXClient now = ReadClient(display, window);
    if (!RectsEqual(now.Rect, client.Rect)) until = Clock::now() + still;
    client = now;
  }
  return client;
}

// The least client size in a window's WM_NORMAL_HINTS; 0 x 0 without one.
inline TPoint LeastClientSizeHint(Display* display, Window window) {
  const TXData<XSizeHints> hints(XAllocSizeHints());
  long supplied = 0;
  if (!hints || !XGetWMNormalHints(display, window, hints.get(), &supplied) || !(hints->flags & PMinSize))
    return {0, 0};
  return {hints->min_width, hints->min_height};
}

// What a window manager's title-bar button or a pager asks for.
inline void AskWindowManagerToMaximize(Display* display, Window window, bool maximize) {
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(display, "_NET_WM_STATE", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = maximize ? 1 : 0;
  event.xclient.data.l[1] = static_cast<long>(XInternAtom(display, "_NET_WM_STATE_MAXIMIZED_VERT", False));
  event.xclient.data.l[2] = static_cast<long>(XInternAtom(display, "_NET_WM_STATE_MAXIMIZED_HORZ", False));
  event.xclient.data.l[3] = 2;  // a user's request
  XSendEvent(display, DefaultRootWindow(display), False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
  XSync(display, False);
}

// A left click of the X server's test extension at a point of the screen,
// as the user's.
inline void ClickAt(Display* display, int32_t x, int32_t y) {
  XTestFakeMotionEvent(display, -1, x, y, CurrentTime);
  XTestFakeButtonEvent(display, Button1, True, CurrentTime);
  XTestFakeButtonEvent(display, Button1, False, CurrentTime);
  XSync(display, False);
}

// Whether the screen shows light text in the area: a pixel whose channels
// all reach the level (text is drawn light on the dark theme's panels).
inline bool ScreenShowsLightPixels(Display* display, const TRect& area, unsigned level = 0xB0) {
  XImage* image = XGetImage(display, DefaultRootWindow(display), area.Left, area.Top,
                            static_cast<unsigned>(RectWidth(area)), static_cast<unsigned>(RectHeight(area)),
                            AllPlanes, ZPixmap);
  if (!image) return false;
  bool found = false;
  for (int y = 0; y < image->height && !found; ++y)
    for (int x = 0; x < image->width && !found; ++x) {
      const unsigned long pixel = XGetPixel(image, x, y);
      found = ((pixel >> 16) & 0xFF) >= level && ((pixel >> 8) & 0xFF) >= level && (pixel & 0xFF) >= level;
    }
  XDestroyImage(image);
  return found;
}

// The root window's size: the screen.
inline TRect ScreenRect(Display* display) {
  return {0, 0, DisplayWidth(display, DefaultScreen(display)), DisplayHeight(display, DefaultScreen(display))};
}

// A panel along the top of the screen, as a desktop has: a dock window that
// reserves its strip, so that a window manager takes the strip off the
// work area. Gone with the object.
class TXTopPanel {
public:
  TXTopPanel(Display* display, int height) : fDisplay(display) {
    const int width = DisplayWidth(display, DefaultScreen(display));
    fWindow = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, static_cast<unsigned>(width),
                                  static_cast<unsigned>(height), 0, 0, 0);
    const Atom dock = XInternAtom(display, "_NET_WM_WINDOW_TYPE_DOCK", False);
    XChangeProperty(display, fWindow, XInternAtom(display, "_NET_WM_WINDOW_TYPE", False), XA_ATOM, 32,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(&dock), 1);
    // Left, right, top, bottom, then the start and end of each strip.
    const long strut[12] = {0, 0, height, 0, 0, 0, 0, 0, 0, width - 1, 0, 0};
    XChangeProperty(display, fWindow, XInternAtom(display, "_NET_WM_STRUT_PARTIAL", False), XA_CARDINAL, 32,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(strut), 12);
    XChangeProperty(display, fWindow, XInternAtom(display, "_NET_WM_STRUT", False), XA_CARDINAL, 32,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(strut), 4);
    XMapWindow(display, fWindow);
    XSync(display, False);
  }
  ~TXTopPanel() {
    XDestroyWindow(fDisplay, fWindow);
    XSync(fDisplay, False);
  }
  TXTopPanel(const TXTopPanel&) = delete;
  TXTopPanel& operator=(const TXTopPanel&) = delete;

private:
  Display* fDisplay;
  Window fWindow = 0;
};

// The work area a window manager announces for the first desktop; empty
// without one.
inline TRect WorkArea(Display* display) {
  Atom type = 0;
  int format = 0;
  unsigned long items = 0, remaining = 0;
  unsigned char* data = nullptr;
  TRect work{};
  if (XGetWindowProperty(display, DefaultRootWindow(display), XInternAtom(display, "_NET_WORKAREA", False), 0, 4,
                         False, XA_CARDINAL, &type, &format, &items, &remaining, &data) == Success &&
      items == 4) {
    const long* values = reinterpret_cast<const long*>(data);
    work = {static_cast<int32_t>(values[0]), static_cast<int32_t>(values[1]),
            static_cast<int32_t>(values[0] + values[2]), static_cast<int32_t>(values[1] + values[3])};
  }
  if (data) XFree(data);
  return work;
}

// The frame of a client as the window manager draws it.
inline TRect FrameOf(const TXClient& client) {
  return {client.Rect.Left - static_cast<int32_t>(client.Extents[0]),
          client.Rect.Top - static_cast<int32_t>(client.Extents[2]),
          client.Rect.Right + static_cast<int32_t>(client.Extents[1]),
          client.Rect.Bottom + static_cast<int32_t>(client.Extents[3])};
}

inline bool Inside(const TRect& inner, const TRect& outer) {
  return inner.Left >= outer.Left && inner.Top >= outer.Top && inner.Right <= outer.Right &&
         inner.Bottom <= outer.Bottom;
}

}  // namespace tamrel
