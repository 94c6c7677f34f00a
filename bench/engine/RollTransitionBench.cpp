// One 1920 x 1080 frame half way through a 3D roll (radius 100 pixels)
// through the draw proxy with the engine's drawer and root, read back,
// against a frame half way through a dissolve between the same slides.
#include <benchmark/benchmark.h>

#include <cstring>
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

// The roll of the grid's left cell (right to left), with depth, radius 100
// pixels.
TRef<TZylEffect> RollEffect() {
  auto effect = MakeRef<TZylEffect>(kEffectCurling);
  effect->Switches.assign(12, false);
  effect->Switches[5] = true;
  effect->Switches[11] = true;
  effect->IntParams = {0, 0x808080};
  effect->FloatParams = {100.0f / kWidth, 0.5f};
  return effect;
}

void BM_RollFrame(benchmark::State& state) {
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

  // Two shows of two slides each: the second slide enters at 5000 over
  // 1000, by the roll in one and by the dissolve in the other.
  auto clock = MakeRef<TTestClock>();
  auto show = [&](TRef<TZylEffect> effect) {
    std::vector<TRef<TDrawContainer>> containers;
    for (uint32_t colour : {0xFF2050C0u, 0xFFC05020u}) {
      auto container = MakeRef<TDrawContainer>(clock.Get());
      container->SetSlide(MakeRef<TColourSlide>(colour, TFloatSize{kWidth, kHeight}));
      containers.push_back(container);
    }
    containers[0]->Timing = {0, 5000, 0, 1000};
    containers[1]->Timing = {5000, 10000, 1000, 0};
    containers[1]->Filter->Effect = effect;
    containers[1]->Filter->Time = 1000;
    return containers;
  };
  const auto roll = show(RollEffect()), dissolve = show(MakeRef<TZylEffect>(kEffectDissolve));
  const std::vector<TRefObject*> rollList{roll[0].Get(), roll[1].Get()};
  const std::vector<TRefObject*> dissolveList{dissolve[0].Get(), dissolve[1].Get()};
  auto frameOf = [&](const std::vector<TRefObject*>& list) {
    clock->Time = 5500;
    return proxy->Render(std::span<TRefObject* const>(list), nullptr);
  };
  TimeAgainstFloor(
      state, "roll_frame", [&] { return frameOf(rollList); }, "dissolve_frame", [&] { return frameOf(dissolveList); });
  // The frame must show the roll, which runs from the right edge to the
  // left: the new slide flat behind it, the old one ahead of the sheet.
  frameOf(rollList);
  auto pixel = [&](int32_t x) {
    TFColorA p{};
    frame->ReadRow32(std::span<TFColorA>(&p, 1), 0, x, kHeight / 2, 1);
    uint32_t v;
    std::memcpy(&v, &p, 4);
    return v & 0xFFFFFFu;
  };
  if (pixel(1900) != 0xC05020u || pixel(200) != 0x2050C0u)
    state.SkipWithError("the roll frame does not show the roll");
  proxy.Reset();
}
BENCHMARK(BM_RollFrame)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tamrel
