// The suite's drawer over a real off-screen GL device: frame textures are
// real T3DYUV images on its screen, and readiness and the frame-exact mode
// switch as a test needs them.
#include "tests/slides/RecordingDrawer.h"

#include <gtest/gtest.h>

#include "gpu/device/Device3D.h"
#include "gpu/screen/Screen3D.h"
#include "gpu/textures/Dev3DYUV.h"
#include "tests/kits/gl/GLHarness.h"

namespace tamrel {
namespace {

class RecordingDrawerTest : public GLTest {};

TEST_F(RecordingDrawerTest, MakesRealFrameTexturesAndSwitchesItsModes) {
  T3DEngine* engine = Device3DInfo();
  ASSERT_NE(engine, nullptr);
  TRef<TRendererDevice> device = engine->CreateOffscreenDevice(64, 48);
  ASSERT_TRUE(device);
  auto screen = MakeRef<T3DScreen>();
  screen->SetDevice(device.Get());
  ASSERT_TRUE(screen->IsReady());

  auto drawer = MakeRef<TRecordingDrawer>(screen.Get());
  TRef<T3DYUV> frame = drawer->CreateYuvImage(32, 16, false, false);
  ASSERT_TRUE(frame);
  EXPECT_EQ(frame->Width, 32);
  EXPECT_NE(frame->PlaneTexture(fc_y), nullptr);

  EXPECT_TRUE(drawer->IsReady());
  EXPECT_FALSE(drawer->FrameExact());
  drawer->Ready = false;
  drawer->Exact = true;
  EXPECT_FALSE(drawer->IsReady());
  EXPECT_TRUE(drawer->FrameExact());

  frame.Reset();
  drawer.Reset();
  screen.Reset();
}

}  // namespace
}  // namespace tamrel
