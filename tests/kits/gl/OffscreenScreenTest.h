// A fixture whose test body draws on a small off-screen device: the screen
// is made and its drawing begun on the test thread, so textures made there
// are real at once and those made on other threads wait for that thread.
#pragma once

#include <gtest/gtest.h>

#include "core/base/SysObj.h"
#include "gpu/device/Device3D.h"
#include "gpu/screen/Screen3D.h"

namespace tamrel {

class OffscreenScreenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    T3DEngine* engine = Device3DInfo();
    ASSERT_NE(engine, nullptr);
    fDevice = engine->CreateOffscreenDevice(64, 64);
    ASSERT_TRUE(fDevice);
    fScreen = MakeRef<T3DScreen>();
    fScreen->SetDevice(fDevice.Get());
    ASSERT_NE(fScreen->Renderer(), nullptr);
    fScreen->BeginDraw();
  }
  void TearDown() override {
    if (fScreen) fScreen->EndDraw(false);
    fScreen.Reset();
    fDevice.Reset();
  }

  TRef<TRendererDevice> fDevice;
  TRef<T3DScreen> fScreen;
};

}  // namespace tamrel
