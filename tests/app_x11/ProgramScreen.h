// The virtual screen the built program's windows are tested on: an Xvfb
// server, the test's own connection to it, and openbox on it when the test
// wants a window manager.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <memory>
#include <set>

#include "tests/core/TestFolder.h"
#include "tests/platform_x11/XvfbServer.h"

// Last: Xlib's macros (None, Status, Bool) would clash with the headers
// above.
#include "tests/platform_x11/WindowManager.h"
#include "tests/platform_x11/X11ClientWindows.h"

namespace tamrel {

class ProgramScreenTest : public TestFolder {
 protected:
  // The fixture's SetUp: the connection, and the window manager when managed.
  void SetUpScreen(bool managed) {
    TestFolder::SetUp();
    ASSERT_TRUE(fServer.Started()) << "Xvfb did not start";
    fDisplay.reset(XOpenDisplay(fServer.Display().c_str()));
    ASSERT_TRUE(fDisplay) << fServer.Display();
    if (managed) {
      fManager = std::make_unique<TWindowManager>();
      ASSERT_TRUE(fManager->Running()) << "openbox did not start";
    }
  }
  void TearDown() override {
    fManager.reset();
    fDisplay.reset();
    TestFolder::TearDown();
  }

  Display* X() const { return fDisplay.get(); }

  TXvfbServer fServer{1280, 800};
  TXDisplay fDisplay;
  std::unique_ptr<TWindowManager> fManager;
};

// The distinct pixel values of every other pixel of every other row the
// window shows; 0 when it is not viewable or cannot be read. A drawn window
// shows many, a blank one one or two.
inline std::size_t ShownColours(Display* display, Window window) {
  const TXErrorsIgnored mayGo(display);
  XWindowAttributes attributes;
  if (!XGetWindowAttributes(display, window, &attributes) || attributes.map_state != IsViewable) return 0;
  XImage* image = XGetImage(display, window, 0, 0, static_cast<unsigned>(attributes.width),
                            static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
  if (!image) return 0;
  std::set<unsigned long> colours;
  for (int y = 0; y < attributes.height; y += 2)
    for (int x = 0; x < attributes.width; x += 2) colours.insert(XGetPixel(image, x, y));
  XDestroyImage(image);
  return colours.size();
}

}  // namespace tamrel
