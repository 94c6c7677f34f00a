// Fixtures whose tests draw on an off-screen device: OffscreenScreenTest
// makes the device and a screen over it on request; DrawingScreenTest makes
// a small one in SetUp and begins drawing on the test thread, so textures
// made there are real at once and those made on other threads wait for it.
#pragma once

#include <gtest/gtest.h>

#include "core/base/SysObj.h"
#include "gpu/device/Device3D.h"
#include "gpu/screen/Screen3D.h"

namespace tamrel {

class OffscreenScreenTest : public ::testing::Test {
 protected:
  // Makes the device and the screen over it; a missing engine, device or
  // renderer fails the test. Call it with ASSERT_NO_FATAL_FAILURE.
  void StartScreen(int32_t width, int32_t height) {
    T3DEngine* engine = Device3DInfo();
    ASSERT_NE(engine, nullptr);
    fDevice = engine->CreateOffscreenDevice(width, height);
    ASSERT_TRUE(fDevice);
    fScreen = MakeRef<T3DScreen>();
    fScreen->SetDevice(fDevice.Get());
    ASSERT_NE(fScreen->Renderer(), nullptr);
  }
  // The screen goes before its device.
  void TearDown() override {
    fScreen.Reset();
    fDevice.Reset();
  }

  TRef<TRendererDevice> fDevice;
  TRef<T3DScreen> fScreen;
};

class DrawingScreenTest : public OffscreenScreenTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(StartScreen(64, 64));
    fScreen->BeginDraw();
  }
  void TearDown() override {
    if (fScreen) fScreen->EndDraw(false);
    OffscreenScreenTest::TearDown();
  }
};

}  // namespace tamrel
