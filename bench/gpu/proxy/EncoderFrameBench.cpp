// One 1080p encoder frame through the draw proxy (a full-frame textured
// item, BT.709 conversion, read-back: of the 4:4:4 picture, or of the
// encoder's 4:2:0 planes) beside its floor: a clear and a read-back of the
// same off-screen target.
#include <benchmark/benchmark.h>

#include <cstring>

#include "bench/BenchStart.h"
#include "bench/ProcessCpu.h"
#include "bench/gpu/GpuBenchScreen.h"
#include "tests/kits/gl/DrawerStandIn.h"
#include "gpu/GpuInit.h"
#include "gpu/proxy/ConversionWrapper.h"
#include "gpu/proxy/Yuv420Planes.h"
#include "gpu/screen/DeviceObjects.h"
#include "gpu/screen/Screen3D.h"
#include "imaging/bitmaps/SysBitmap.h"
#include "imaging/pixels/kxPixelFormat.h"

namespace tamrel {
namespace {

constexpr int32_t kWidth = 1920;
constexpr int32_t kHeight = 1080;

// The slide drawer stand-in: draws the ramp over the whole frame.
class TFrameDrawer : public TDrawerStandIn {
 public:
  using TDrawerStandIn::TDrawerStandIn;
  void InitShaders() override {}
  bool DrawItem(TDrawItem*, const TDrawState& state) override {
    if (!fPicture) {
      fPicture = MakeRef<TRampTexture>(Screen(), 0x40);
      fPicture->SetSize(kWidth, kHeight);
    }
    Screen()->BeginDraw();
    Screen()->SetDrawState(state);
    TCustomTexture* textures[] = {fPicture.Get()};
    TFloatRect area{0, 0, kWidth, kHeight};
    Screen()->DrawTexturedQuad(textures, std::span(&area, 1), {0, 0, 0}, {0, 0}, {1, 0, 0}, {0, 1, 0},
                               {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu});
    return Screen()->EndDraw(false);
  }

 private:
  TRef<TRampTexture> fPicture;
};

class TFrameRoot : public TCustomRootItem {
 public:
  bool SelectSlides(std::span<TRefObject* const>, TRefObject*) override { return true; }
  void Draw(TCustom3DDrawer*) override {}
};

TRef<TCustom3DDrawer> MakeDrawer(T3DScreen* screen) { return MakeRef<TFrameDrawer>(screen); }
TRef<TCustomRootItem> MakeRoot(uint8_t) { return MakeRef<TFrameRoot>(); }

// The libraries start once; the process ends without shutting them down.
void Start() {
  static bool started = [] {
    StartImagingLibraries();
    InitializeGpu();
    DrawerFactoryHook = TDrawerFactory::Of<&MakeDrawer>();
    RootItemFactoryHook = TRootItemFactory::Of<&MakeRoot>();
    return true;
  }();
  (void)started;
}

TDrawState FrameState() {
  TDrawState state;
  state.Viewport = {0, 0, kWidth, kHeight};
  state.ViewRect = {0, 0, kWidth, kHeight};
  state.ViewSize = {kWidth, kHeight};
  return state;
}

// A proxy ready to draw 1080p BT.709 frames; nil without a device.
TRef<TDrawProxy> FrameProxy() {
  TRef<TDrawProxy> proxy = MakeOffscreenDrawProxy();
  if (!proxy->Resize({0, 0}, {kWidth, kHeight}, FrameState()) ||
      !proxy->Wrapper()->Setup({kWidth, kHeight}, false, false, false, true, false))
    return nullptr;
  proxy->Wrapper()->SetReadBack(TCustom3DDrawer::kReadBackFrame);
  return proxy;
}

// The process's CPU time, the rasteriser's threads included.
// "cpu_ms": the process's CPU time per frame.
void RenderFrames(benchmark::State& state, TDrawProxy& proxy) {
  // The picture's upload belongs to the first frame only.
  proxy.Render({}, nullptr);
  const double before = ProcessCpuMs();
  for (auto _ : state)
    if (!proxy.Render({}, nullptr)) state.SkipWithError("frame failed");
  state.counters["cpu_ms"] = (ProcessCpuMs() - before) / static_cast<double>(state.iterations());
}

void BM_EncoderFrameBT709(benchmark::State& state) {
  Start();
  TRef<TDrawProxy> proxy = FrameProxy();
  if (!proxy) {
    state.SkipWithError("no off-screen device");
    return;
  }
  TRef<TSysBitmap> frame = NewSysDirectWrapper(kWidth, kHeight, FormatA8R8G8B8);
  proxy->Wrapper()->SetTargetBitmap(frame.Get());
  RenderFrames(state, *proxy);
}
BENCHMARK(BM_EncoderFrameBT709)->Unit(benchmark::kMillisecond);

void BM_EncoderFramePlanesBT709(benchmark::State& state) {
  Start();
  TRef<TDrawProxy> proxy = FrameProxy();
  if (!proxy) {
    state.SkipWithError("no off-screen device");
    return;
  }
  TRef<TSysBitmap> planes = NewYuv420Bitmap({kWidth, kHeight});
  proxy->Wrapper()->SetTargetPlanes(planes.Get(), {kWidth, kHeight}, {0, 0, kWidth, kHeight});
  RenderFrames(state, *proxy);
}
BENCHMARK(BM_EncoderFramePlanesBT709)->Unit(benchmark::kMillisecond);

void BM_EncoderFrameFloorClearReadBack(benchmark::State& state) {
  Start();
  TBenchTarget target;
  target.Open(kWidth, kHeight);
  TRef<TSysBitmap> frame = NewSysDirectWrapper(kWidth, kHeight, FormatA8R8G8B8);
  for (auto _ : state) {
    target.Screen->BeginDraw();
    target.Screen->Clear(0xFF102030u, false);
    target.Screen->EndDraw(false);
    if (!target.ReadBack(frame.Get())) state.SkipWithError("read-back failed");
  }
}
BENCHMARK(BM_EncoderFrameFloorClearReadBack)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tamrel
