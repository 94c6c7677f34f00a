// One frame of a window of 500 controls (a 25 x 20 grid of 30 x 24
// controls in a 800 x 500 client area) painted through the software drawer
// of the test platform: after one control changed, against a full repaint
// of the same window. "ratio" is changed-one time / full time, measured in
// one run. The window paints its whole visible area every frame (a GPU
// target keeps no previous picture), so the ratio shows what tracking the
// dirty area saves outside the paint walk: the update pass and the
// presented rectangle.
#include <benchmark/benchmark.h>

#include <chrono>
#include <vector>

#include "bench/BenchStart.h"
#include "tests/fakeplatform/FakePlatform.h"
#include "tests/fakeplatform/SoftwareDrawer.h"
#include "ui/drawform/kxDrawFrameForm.h"

namespace tamrel {
namespace {

class TBlock : public TFrameHandler {
public:
  explicit TBlock(TColor color) : Color(color) {}
  void GetPaintRect(TRect& rect) override { ExtendRect(rect, {0, 0, 30, 24}); }
  void Paint(TDrawSurface* surface) override { surface->FillRect({1, 1}, {29, 23}, Color); }
  TColor Color;
};

struct TWindow {
  TFakePlatform Platform;
  TSoftwareSurfaces Surfaces;
  TRef<TDrawFrameForm> Form;
  std::vector<TRef<TBlock>> Blocks;

  TWindow() {
    Form = MakeRef<TDrawFrameForm>(kDrawerAny);
    Form->SetBoundsXYWH(100, 100, 800, 500);
    Form->Show();
    TSoftwareDrawer::Of(Form.Get())->Record = false;
    for (int32_t i = 0; i < 500; ++i) {
      auto block = MakeRef<TBlock>(0xFF000000u | static_cast<uint32_t>(i * 0x10203));
      block->SetFrame(TDrawFrame::InsertChildFrameAfter(Form->RootFrame(), nullptr));
      TDrawFrame::SetPosition(block->Frame(), (i % 25) * 32, (i / 25) * 25);
      Blocks.push_back(block);
    }
    Frame();
  }
  ~TWindow() {
    Blocks.clear();
    Form = nullptr;
    ReleasePendingHandlers();
  }
  void Frame() {
    Form->BeginDispatch();
    Form->EndDispatch();
  }
  void ChangeOne(int32_t i) {
    Form->BeginDispatch();
    Blocks[static_cast<std::size_t>(i % 500)]->RequestRedraw();
    Form->EndDispatch();
  }
  void RepaintAll() {
    Form->BeginDispatch();
    Form->Device()->InvalidateRect({0, 0, 800, 500});
    Form->EndDispatch();
  }
};

template <class F>
double SecondsOf(int32_t rounds, F&& step) {
  const auto start = std::chrono::steady_clock::now();
  for (int32_t i = 0; i < rounds; ++i) step(i);
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_FrameOfOneChangedControlVersusFullRepaint(benchmark::State& state) {
  StartImagingLibraries();
  TWindow window;
  constexpr int32_t kRounds = 20;
  double changed = 0, full = 0;
  for (auto _ : state) {
    changed += SecondsOf(kRounds, [&](int32_t i) { window.ChangeOne(i * 37); });
    full += SecondsOf(kRounds, [&](int32_t) { window.RepaintAll(); });
  }
  state.counters["changed_ms"] = changed * 1000 / (kRounds * static_cast<double>(state.iterations()));
  state.counters["full_ms"] = full * 1000 / (kRounds * static_cast<double>(state.iterations()));
  state.counters["ratio"] = full > 0 ? changed / full : 0;
}
BENCHMARK(BM_FrameOfOneChangedControlVersusFullRepaint)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tamrel
