#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "gpu/device/Device3D.h"

namespace tamrel {
namespace {

class TTestEngine : public T3DEngine {
 public:
  explicit TTestEngine(int32_t vendor) : fVendor(vendor) {}
  TRef<TRendererDevice> CreateOffscreenDevice(int32_t, int32_t) override { return nullptr; }
  int32_t AdapterForRect(const TRect&) override { return 0; }
  int32_t GetCapability(std::string_view name) override { return name == "Vendor" ? fVendor : 0; }
  std::string GetDescription() override { return {}; }
  bool GetAdapterInfo(int32_t, TAdapterInfo&) override { return false; }
  TRef<T3DRenderer> CreateRenderer(TDrawDevice*, const TRendererCreation&) override { return nullptr; }
  int32_t ShaderSupportLevel(int32_t, TRefObject*) override { return 2; }
  bool SupportsShaderPaths(int32_t, TRefObject*) override { return true; }

 private:
  int32_t fVendor;
};

class TCountingRenderer : public T3DRenderer {
 public:
  using T3DRenderer::T3DRenderer;
  int changes = 0;
  void DeviceChanged() override { ++changes; }
  bool BeginScene() override { return true; }
  bool EndScene() override { return true; }
  bool Present(const TRect&, const TRect&) override { return true; }
  void Clear(std::span<const TRect>, uint32_t, uint32_t, float) override {}
  bool SetRenderTarget(T3DSurface*, bool) override { return true; }
  bool SetRenderTargets(std::span<T3DSurface* const>, uint32_t) override { return true; }
  T3DSurface* GetRenderTarget() override { return nullptr; }
  bool GetWindowSurface(T3DSurface*&) override { return false; }
  void SetViewport(const TRect&, float, float) override {}
  bool DrawPrimitives(std::span<T3DTexture* const>, T3DVertexList*, TDrawOperator*) override { return true; }
  bool SetTexture(int32_t, T3DTexture*) override { return true; }
  TRef<T3DTexture> CreateTexture(uint8_t, TPoint, TPoint, bool) override { return nullptr; }
  TRef<T3DTexture> CreateVolumeTexture(int32_t, int32_t, int32_t) override { return nullptr; }
  TRef<T3DVertexList> CreateVertexList(int32_t, int32_t) override { return nullptr; }
  void SetTransform(int32_t, const float*) override {}
  bool SetTwoSided(bool) override { return true; }
  TRef<TDrawOperator> CreateShader(const std::string&, uint8_t, int32_t) override { return nullptr; }
  void SetShader(TDrawOperator*) override {}
  bool SetShaderConstants(int32_t, std::span<const uint32_t>, bool) override { return true; }
};

class TTestDevice : public TDrawDevice {
 public:
  using TDrawDevice::TDrawDevice;
};

// Tells whether it was released, as a screen's device-loss messenger does.
class TLossProbe : public TRefObject {
 public:
  explicit TLossProbe(bool* released) : fReleased(released) {}
  void Cleanup() override {
    *fReleased = true;
    TRefObject::Cleanup();
  }

 private:
  bool* fReleased;
};

std::atomic<int> gEnginesMade{0};
int32_t gVendor = -1;

TRef<T3DEngine> MakeTestEngine() {
  ++gEnginesMade;
  std::this_thread::yield();
  return MakeRef<TTestEngine>(gVendor);
}

// Installs the test factory for one test and leaves no engine behind.
class Device3D : public ::testing::Test {
 protected:
  void SetUp() override {
    ReleaseDevice3DInfo();
    fPrevious = InstallHook(EngineFactoryHook, TEngineFactory::Of<&MakeTestEngine>());
    fPreviousAvailable = Available3DHook;
    gEnginesMade = 0;
  }
  void TearDown() override {
    ReleaseDevice3DInfo();
    EngineFactoryHook = fPrevious;
    Available3DHook = fPreviousAvailable;
    gVendor = -1;
  }
  TEngineFactory fPrevious;
  TAvailable3D fPreviousAvailable;
};

TEST_F(Device3D, ThreadsAskingAtOnceMakeOneEngine) {
  std::vector<std::thread> threads;
  std::vector<T3DEngine*> seen(8);
  for (std::size_t i = 0; i < seen.size(); ++i) threads.emplace_back([&, i] { seen[i] = Device3DInfo(); });
  for (auto& t : threads) t.join();
  EXPECT_EQ(gEnginesMade, 1);
  for (T3DEngine* e : seen) EXPECT_EQ(e, seen[0]);
  EXPECT_NE(seen[0], nullptr);
}

TEST_F(Device3D, WithoutAFactoryThereIsNoEngineAndNoThreeD) {
  InitializeDevice3D();  // the device unit alone, without the GL engine's start-up
  EngineFactoryHook = {};
  EXPECT_EQ(Device3DInfo(), nullptr);
  EXPECT_EQ(GpuVendorClass(), 3);
  EXPECT_FALSE(Is3DAvailable());
}

TEST_F(Device3D, VendorClasses) {
  struct Case {
    int32_t vendor, cls;
  } cases[] = {{0x163C, 0}, {0x8086, 0}, {0x8087, 0}, {0x10DE, 1}, {0x1002, 2},
               {0x1022, 2}, {-1, 3},     {0, 3},      {0x5143, 3}};
  for (const Case& c : cases) EXPECT_EQ(GpuVendorClassOf(c.vendor), c.cls) << c.vendor;
  gVendor = 0x10DE;
  EXPECT_EQ(GpuVendorClass(), 1);
}

TEST(DrawDevice, SetTargetTellsRenderersOnlyOfChanges) {
  struct Case {
    const char* what;
    TRect target;
    TPoint position;
    bool fullScreen;
    int expected;
  } cases[] = {
      {"empty to another empty, same place", {5, 5, 5, 9}, {0, 0}, false, 0},
      {"same target and place", {0, 0, 0, 0}, {0, 0}, false, 0},
      {"only moved", {0, 0, 0, 0}, {10, 20}, false, 1},
      {"full screen", {0, 0, 0, 0}, {0, 0}, true, 1},
      {"new size", {0, 0, 64, 48}, {0, 0}, false, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto device = MakeRef<TTestDevice>(0);
    auto first = MakeRef<TCountingRenderer>(device.Get());
    auto second = MakeRef<TCountingRenderer>(device.Get());
    device->SetTarget(c.target, c.position, c.fullScreen);
    EXPECT_EQ(first->changes, c.expected);
    EXPECT_EQ(second->changes, c.expected);
  }
}

TEST(DrawDevice, RectanglesAndSizes) {
  auto device = MakeRef<TTestDevice>(3);
  device->SetTarget({10, 20, 74, 68}, {100, 200}, false);
  TRect screen = device->ScreenRect();
  EXPECT_EQ(screen.Left, 100);
  EXPECT_EQ(screen.Top, 200);
  EXPECT_EQ(screen.Right, 164);
  EXPECT_EQ(screen.Bottom, 248);
  EXPECT_EQ(device->TargetSize().X, 64);
  EXPECT_EQ(device->TargetSize().Y, 48);
  EXPECT_EQ(device->WindowHandle(), 3);
}

TEST(DrawDevice, CleanupReleasesSubscribersAndDetachesRenderers) {
  bool released = false;
  auto device = MakeRef<TTestDevice>(0);
  auto renderer = MakeRef<TCountingRenderer>(device.Get());
  auto gone = MakeRef<TCountingRenderer>(device.Get());
  gone.Reset();  // a renderer's own clean-up takes it off the list
  EXPECT_EQ(device->Renderers().size(), 1u);
  device->AddLossSubscriber(new TLossProbe(&released));
  device.Reset();
  EXPECT_TRUE(released);
  EXPECT_EQ(renderer->Device(), nullptr);
}

}  // namespace
}  // namespace tamrel
