// Requests the X server refuses, on SDL's own connection: the program logs
// each and goes on, where Xlib's default handler would end the process.
#include <gtest/gtest.h>
#include <SDL2/SDL.h>
#include <SDL2/SDL_syswm.h>
#include <X11/Xlib.h>

#include <functional>
#include <string>

#include "platform/windows/SDLVideo.h"
#include "platform/windows/X11FrameExtents.h"

namespace tamrel {

// The test asserts this before touching SDL, so without a running virtual server it stops with one
// message instead of failing somewhere inside SDL.
bool XvfbStarted();

namespace {

// One request the server is expected to refuse: a label for the trace, the error name that must
// appear in the captured log, and a callable that sends the request on a given display against its
// root window.
struct TRefusedRequest {
  const char* What;
  const char* Error;  // the server's name of the error, as logged
  std::function<void(Display*, Window root)> Send;
};

// Each request goes out on the display SDL itself opened, not on a new connection. The log check
// and the geometry read that follows therefore show that this same connection outlived the error.
TEST(X11ErrorLogX11, ARefusedRequestIsLoggedAndTheConnectionServesOn) {
  ASSERT_TRUE(XvfbStarted()) << "Xvfb did not start";
  EnsureSDLVideo();
  SDL_Window* window = SDL_CreateWindow("errors", 10, 10, 64, 48, SDL_WINDOW_HIDDEN);
  ASSERT_NE(window, nullptr) << SDL_GetError();
  SDL_SysWMinfo info;
  // SDL_GetWindowWMInfo needs the version field filled in first; without it the call fails.
  SDL_VERSION(&info.version);
  ASSERT_TRUE(SDL_GetWindowWMInfo(window, &info));
  ASSERT_EQ(info.subsystem, SDL_SYSWM_X11);
  Display* display = info.info.x11.display;

  const TRefusedRequest requests[] = {
      {"a window that went away is mapped", "BadWindow",
       [](Display* server, Window root) {
         // Creating and then destroying the window leaves an id the server no longer knows, so
         // mapping it draws BadWindow.
         const Window gone = XCreateSimpleWindow(server, root, 0, 0, 8, 8, 0, 0, 0);
         XDestroyWindow(server, gone);
         XMapWindow(server, gone);
       }},
      {"pixels beyond the screen are read", "BadMatch",
       [](Display* server, Window root) {
         // An x offset of 100000 lies outside the root window, so the server answers BadMatch and
         // XGetImage gives no image.
         XImage* image = XGetImage(server, root, 100000, 0, 1, 1, AllPlanes, ZPixmap);
         EXPECT_EQ(image, nullptr);
       }},
      {"a pixmap that went away is freed", "BadPixmap",
       [](Display* server, Window root) {
         // Freeing the same pixmap twice makes the second free name an id that is gone, which
         // draws BadPixmap.
         const Pixmap gone = XCreatePixmap(server, root, 4, 4, DefaultDepth(server, DefaultScreen(server)));
         XFreePixmap(server, gone);
         XFreePixmap(server, gone);
       }},
  };
  for (const TRefusedRequest& request : requests) {
    SCOPED_TRACE(request.What);
    // Capturing starts before the send and ends after the sync, so the whole handling of the error
    // falls inside the capture.
    testing::internal::CaptureStderr();
    request.Send(display, DefaultRootWindow(display));
    // Xlib reports errors asynchronously. XSync waits until the server has answered everything
    // sent so far, so the error reaches the handler before stderr is read back.
    XSync(display, False);
    const std::string logged = testing::internal::GetCapturedStderr();
    // For example, the refused map must leave a line containing "X error: BadWindow".
    EXPECT_NE(logged.find(std::string("X error: ") + request.Error), std::string::npos) << logged;
    // SDL's connection still answers for its window.
    TX11Geometry geometry;
    // A read that succeeds after the error, with the width the window was created with (64), shows
    // the connection still answers.
    EXPECT_TRUE(ReadX11Geometry(window, geometry, TX11Read::Plain));
    EXPECT_EQ(geometry.ClientWidth, 64);
  }
  SDL_DestroyWindow(window);
}

}  // namespace
}  // namespace tamrel
