// The start of the pixel tests through the GL renderer: a T3DScreen over an
// off-screen device, optionally under a test screen of one 1080p display
// (the engine picks its adapter among the displays), and the end of a frame
// read back as a 32-bit bitmap.
#pragma once

#include <gtest/gtest.h>

#include "core/screen/kxScreen.h"
#include "gpu/device/Device3D.h"
#include "gpu/screen/Screen3D.h"
#include "imaging/bitmaps/SysBitmap.h"
#include "tests/gpu/screen/ScreenDoubles.h"
#include "tests/kits/gl/OffscreenScreenTest.h"

namespace tamrel::screen_test {

// Ends the frame (which must succeed) and reads width x height of the
// window surface back; nil when there is no surface or no read-back.
TRef<TSysBitmap> EndFrameAndReadBack(T3DScreen* screen, int32_t width, int32_t height);

using tamrel::OffscreenScreenTest;

class DisplayedScreenTest : public OffscreenScreenTest {
 protected:
  // Installs the test screen as the process's screen until TearDown.
  void InstallDisplays();
  // The device and screen go first, then the previous screen comes back.
  void TearDown() override;

  TRef<TTestScreen> fDisplays;

 private:
  static TRef<TScreen> Displays();
  static inline TTestScreen* gDisplays = nullptr;

  TScreenFactory fPrevious;
};

}  // namespace tamrel::screen_test
