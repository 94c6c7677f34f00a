#include "core/screen/kxScreen.h"
#include "gpu/gl/GLEngine.h"
#include "gpu/gl/GLOffscreenDevice.h"
#include "gpu/gl/GLRenderer.h"

#include <gtest/gtest.h>

#include <cstring>

namespace tamrel {
namespace {

TEST(GLEngine, AnswersCapabilitiesByTheirExactNames) {
  TRef<TGLEngine> engine = MakeRef<TGLEngine>();
  struct Case {
    const char* name;
    int32_t value;
  } cases[] = {{"MaxTexWidth", 4096}, {"MaxTexHeight", 4096}, {"Vendor", -1},
               {"maxtexwidth", 0},    {"vendor", 0},          {"Other", 0}};
  for (const Case& c : cases) EXPECT_EQ(engine->GetCapability(c.name), c.value) << c.name;
  EXPECT_EQ(engine->ShaderSupportLevel(0, nullptr), 2);
  EXPECT_TRUE(engine->SupportsShaderPaths(0, nullptr));
  // The capable kind, so motion blur, sharpening and masked drawing stay on.
  EXPECT_EQ(engine->GetApiKind(0), 2);
  EXPECT_EQ(engine->GetApiKind(3), 2);
  EXPECT_TRUE(engine->IsUsable());
  EXPECT_EQ(engine->GetDescription(), "");
}

TEST(GLEngine, TheGpuStartUpInstallsTheEngineAndThreeD) {
  ReleaseDevice3DInfo();
  EXPECT_TRUE(Is3DAvailable());
  EXPECT_NE(dynamic_cast<TGLEngine*>(Device3DInfo()), nullptr);
  ReleaseDevice3DInfo();
}

class TFakeDisplay : public TDisplay {
 public:
  explicit TFakeDisplay(TRect bounds) : fBounds(bounds) {}
  TRect PixelBounds() override { return fBounds; }
  TRect AvailableBounds() override { return fBounds; }

 private:
  TRect fBounds;
};

class TFakeScreen : public TScreen {
 public:
  TFakeScreen() {
    fDisplays.push_back(MakeRef<TFakeDisplay>(TRect{0, 0, 1920, 1080}));
    fDisplays.push_back(MakeRef<TFakeDisplay>(TRect{1920, 0, 3200, 1024}));
  }
  int32_t RefreshRate() override { return 60; }
  TRect PixelRect() override { return {0, 0, 1920, 1080}; }
  int32_t DisplayCount() override { return static_cast<int32_t>(fDisplays.size()); }
  TDisplay* DisplayAt(int32_t index) override {
    return index >= 0 && index < DisplayCount() ? fDisplays[static_cast<std::size_t>(index)].Get() : nullptr;
  }
  double BackingScale() override { return 1.0; }
  TPoint PointerPosition() override { return {0, 0}; }

 private:
  std::vector<TRef<TFakeDisplay>> fDisplays;
};

TRef<TScreen> MakeFakeScreen() { return MakeRef<TFakeScreen>(); }

class GLEngineDisplays : public ::testing::Test {
 protected:
  void SetUp() override {
    fPrevious = InstallHook(ScreenFactory, TScreenFactory::Of<&MakeFakeScreen>());
    ResetScreenInstance();
  }
  void TearDown() override {
    ScreenFactory = fPrevious;
    ResetScreenInstance();
  }
  TScreenFactory fPrevious;
  TRef<TGLEngine> fEngine = MakeRef<TGLEngine>();
};

TEST_F(GLEngineDisplays, AdapterForRectIsTheDisplayOverlappedMost) {
  EXPECT_EQ(fEngine->AdapterForRect({100, 100, 500, 500}), 0);
  EXPECT_EQ(fEngine->AdapterForRect({1800, 0, 2200, 100}), 1);   // 280 wide on display 1
  EXPECT_EQ(fEngine->AdapterForRect({1820, 0, 2020, 100}), 0);   // a tie: the first
  EXPECT_EQ(fEngine->AdapterForRect({5000, 0, 5100, 100}), 0);   // none
}

TEST_F(GLEngineDisplays, AdapterInfoHoldsTheBoundsAndTheRefreshRate) {
  TAdapterInfo info{};
  ASSERT_TRUE(fEngine->GetAdapterInfo(1, info));
  int32_t edges[4];
  std::memcpy(edges, info.Words, sizeof edges);
  EXPECT_EQ(edges[0], 1920);
  EXPECT_EQ(edges[1], 0);
  EXPECT_EQ(edges[2], 3200);
  EXPECT_EQ(edges[3], 1024);
  EXPECT_EQ(info.Words[2], 60u);
  EXPECT_FALSE(fEngine->GetAdapterInfo(7, info));
}

TEST(GLEngine, WithoutDisplaysAdapterZeroIsTheGpuAlone) {
  TScreenFactory previous = InstallHook(ScreenFactory, TScreenFactory{});
  ResetScreenInstance();
  TRef<TGLEngine> engine = MakeRef<TGLEngine>();
  TAdapterInfo info{{1, 2, 3}};
  // Off-screen rendering needs no display: adapter 0 stands for the GPU.
  EXPECT_TRUE(engine->GetAdapterInfo(0, info));
  EXPECT_EQ(info.Words[0], 0u);
  EXPECT_EQ(info.Words[1], 0u);
  EXPECT_EQ(info.Words[2], 0u);
  EXPECT_FALSE(engine->GetAdapterInfo(1, info));
  ScreenFactory = previous;
  ResetScreenInstance();
}

TEST(GLOffscreenDevice, SizesItsTargetAndTellsItsRenderersOfChanges) {
  TRef<TGLEngine> engine = MakeRef<TGLEngine>();
  TRef<TRendererDevice> device = engine->CreateOffscreenDevice(1920, 1080);
  EXPECT_EQ(device->WindowHandle(), 0);
  const TRect& target = device->Target();
  EXPECT_EQ(target.Left, 0);
  EXPECT_EQ(target.Top, 0);
  EXPECT_EQ(target.Right, 1920);
  EXPECT_EQ(target.Bottom, 1080);
  TRef<T3DRenderer> renderer = engine->CreateRenderer(device.Get(), {});
  ASSERT_TRUE(renderer->BeginScene());
  ASSERT_TRUE(renderer->EndScene());
  T3DSurface* surface = nullptr;
  ASSERT_TRUE(renderer->GetWindowSurface(surface));
  EXPECT_EQ(surface->GetSize().X, 1920);
  EXPECT_EQ(surface->GetSize().Y, 1080);

  TRef<TRendererDevice> empty = engine->CreateOffscreenDevice(0, 0);
  empty->SetSize(0, 0);
  empty->SetSize(-5, 3);  // empty to empty: nothing
  EXPECT_EQ(empty->Target().Right, 0);
  EXPECT_EQ(empty->Target().Bottom, 0);
  empty->SetSize(8, 4);
  EXPECT_EQ(empty->Target().Right, 8);
  EXPECT_EQ(empty->Target().Bottom, 4);
}

}  // namespace
}  // namespace tamrel
