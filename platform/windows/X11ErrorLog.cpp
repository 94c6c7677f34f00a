#include "platform/windows/X11ErrorLog.h"

#include <X11/Xlib.h>

#include <cstdio>

namespace tamrel {

namespace {

// A request on a window or resource that went away meanwhile (closed by
// its window's end while a frame was still on its way, or by another
// client) is no reason to end the program: the request simply had no
// effect.
int LogX11Error(Display* display, XErrorEvent* error) {
  char name[160] = "";
  XGetErrorText(display, error->error_code, name, sizeof name);
  std::fprintf(stderr, "X error: %s, request %u.%u, resource 0x%lx\n", name,
               static_cast<unsigned>(error->request_code), static_cast<unsigned>(error->minor_code),
               static_cast<unsigned long>(error->resourceid));
  return 0;
}

}  // namespace

void InstallX11ErrorLog() { XSetErrorHandler(&LogX11Error); }

}  // namespace tamrel
