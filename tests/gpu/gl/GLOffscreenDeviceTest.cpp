#include <gtest/gtest.h>

#include <fstream>

#include "tests/kits/gl/GLHarness.h"
#include "gpu/gl/GLEngine.h"
#include "gpu/gl/GLRenderer.h"

namespace tamrel {
namespace {

// Resident memory of the process in bytes.
int64_t ResidentBytes() {
  std::ifstream statm("/proc/self/statm");
  int64_t size = 0, resident = 0;
  statm >> size >> resident;
  return resident * 4096;
}

// One device as the draw proxy uses it at each resize: made, drawn once,
// read back, dropped.
void DrawOnANewDevice(TGLEngine* engine, int32_t side) {
  TRef<TRendererDevice> device = engine->CreateOffscreenDevice(side, side);
  TRef<T3DRenderer> renderer = engine->CreateRenderer(device.Get(), {});
  ASSERT_TRUE(renderer->BeginScene());
  const TRect all{0, 0, side, side};
  renderer->Clear({&all, 1}, 0xFF336699, 1, 1.0f);
  ASSERT_TRUE(renderer->EndScene());
  T3DSurface* surface = nullptr;
  ASSERT_TRUE(renderer->GetWindowSurface(surface));
  TRef<TSysBitmap> picture = ReadTarget(surface);
  ASSERT_TRUE(picture);
  EXPECT_TRUE(PixelNear(picture.Get(), 1, 1, 0xFF336699, 0));
}

// A dropped device and its renderer free their context and every GL object.
TEST(GLOffscreenDeviceLifetime, MakingAndDroppingDevicesKeepsMemorySteady) {
  TRef<TGLEngine> engine = MakeRef<TGLEngine>();
  for (int i = 0; i < 10; ++i) DrawOnANewDevice(engine.Get(), 256);
  int32_t objects = LiveObjectCount();
  int64_t resident = ResidentBytes();
  for (int i = 0; i < 200; ++i) DrawOnANewDevice(engine.Get(), 256);
  EXPECT_EQ(LiveObjectCount(), objects);
  // A kept context with its 256 x 256 back texture would be far above this.
  EXPECT_LT(ResidentBytes() - resident, 24 << 20);
}

}  // namespace
}  // namespace tamrel
