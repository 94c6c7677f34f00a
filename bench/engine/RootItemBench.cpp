// One 1920 x 1080 frame of a show through the draw proxy with the engine's
// drawer and root, read back: during a dissolve (the leaving slide plainly,
// the current one rendered into the tile effecter's texture and drawn
// through the filter) against a frame that shows a single slide.
#include <benchmark/benchmark.h>

#include <mutex>
#include <vector>

#include "bench/BenchRatio.h"
#include "bench/gpu/GpuBenchScreen.h"
#include "engine/EngineInit.h"
#include "engine/draw/kxDrawTree.h"
#include "engine/draw/kxRootItem.h"
#include "gpu/proxy/ConversionWrapper.h"
#include "gpu/proxy/DrawProxy.h"
#include "imaging/dib/FastDIB.h"
#include "slides/SlidesInit.h"
#include "slides/objects/kxZylTypes2.h"
#include "tests/engine/TestSlides.h"

namespace tamrel {
namespace {

constexpr int32_t kWidth = 1920, kHeight = 1080;

void StartEngine() {
  static std::once_flag started;
  std::call_once(started, [] {
    StartGpuUnderBenchDisplay();
    InitializeSlides();
    InitializeEngine();
  });
}

void BM_RootItemDissolveFrame(benchmark::State& state) {
  StartEngine();
  TRef<TDrawProxy> proxy = MakeOffscreenDrawProxy();
  TDrawState frameState;
  frameState.Viewport = {0, 0, kWidth, kHeight};
  frameState.ViewRect = {0, 0, kWidth, kHeight};
  frameState.ViewSize = {kWidth, kHeight};
  if (!proxy->Resize({0, 0}, {kWidth, kHeight}, frameState)) {
    state.SkipWithError("no off-screen device");
    return;
  }
  TRef<TSysBitmap> frame = NewSysDirectWrapper(kWidth, kHeight, FormatA8R8G8B8);
  TDeviceWrapper* wrapper = proxy->Wrapper();
  wrapper->Setup({kWidth, kHeight}, false, false, false, false, false);
  wrapper->SetReadBack(TCustom3DDrawer::kReadBackFrame);
  wrapper->SetTargetBitmap(frame.Get());

  // Two slides; the second dissolves in over the first from 5000 to 6000.
  auto clock = MakeRef<TTestClock>();
  std::vector<TRef<TDrawContainer>> containers;
  for (uint32_t colour : {0xFF2050C0u, 0xFFC05020u}) {
    auto container = MakeRef<TDrawContainer>(clock.Get());
    container->SetSlide(MakeRef<TColourSlide>(colour, TFloatSize{kWidth, kHeight}));
    containers.push_back(container);
  }
  containers[0]->Timing = {0, 5000, 0, 1000};
  containers[1]->Timing = {5000, 10000, 1000, 0};
  containers[1]->Filter->Effect = MakeRef<TZylEffect>(kEffectDissolve);
  containers[1]->Filter->Time = 1000;
  std::vector<TRefObject*> list{containers[0].Get(), containers[1].Get()};

  auto frameAt = [&](double t) {
    clock->Time = t;
    return proxy->Render(std::span<TRefObject* const>(list), nullptr);
  };
  TimeAgainstFloor(
      state, "dissolve_frame", [&] { return frameAt(5500); }, "single_slide_frame",
      [&] { return frameAt(8000); });
  proxy.Reset();
}
BENCHMARK(BM_RootItemDissolveFrame)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tamrel
