// The two passes over a window's frame tree of 10,000 frames (a root, 100
// panels in a 10 x 10 grid, 99 controls in each). A partial repaint follows
// a change of one control: the update pass visits the path to it and the
// paint pass paints what meets the dirty area. A full repaint redraws every
// control of the same tree over the whole window. The surface only counts
// calls, so the figures are the passes' own cost; "ratio" is partial time /
// full time, measured in one run.
#include <benchmark/benchmark.h>

#include <chrono>
#include <vector>

#include "bench/BenchStart.h"
#include "ui/drawing/kxDrawSurface.h"
#include "ui/frames/kxDrawFrames.h"

namespace tamrel {
namespace {

constexpr int32_t kPanels = 100;
constexpr int32_t kControlsPerPanel = 99;
constexpr TRect kWindow{0, 0, 1000, 1000};

class TCountingSurface : public TDrawSurfaceEx {
public:
  bool IsRectVisible(const TPoint& topLeft, const TPoint& bottomRight) override {
    ++Calls;
    const TRect local{topLeft.X + Origin.X, topLeft.Y + Origin.Y, bottomRight.X + Origin.X, bottomRight.Y + Origin.Y};
    TRect visible;
    return IntersectRect(visible, local, ClipRect);
  }
  void FillRect(const TPoint&, const TPoint&, TColor) override { ++Calls; }
  void DrawTextElement(TTextElement*, const TPoint&, const TPoint&, const TPoint&) override { ++Calls; }
  void DrawImage(TImage*, const TPoint&, const TPoint&, int32_t, int32_t) override { ++Calls; }
  void DrawImageEx(TImage*, const TPoint&, const TPoint&, const TDrawTransform&) override { ++Calls; }
  int64_t Calls = 0;
};

// Collects the dirty area as the window does.
class TBenchDevice : public TFrameDevice {
public:
  TBenchDevice() : TFrameDevice(96, 96) {}
  void SetTickTimer(bool) override {}
  TPoint GetScreenOrigin(TDrawFrame*) override { return kZeroPoint; }
  void InvalidateRect(const TRect& rect) override { ExtendRect(Dirty, rect); }
  TRef<TTextElement> CreateTextElement(const UString&, int32_t, int32_t, const TFontParams&, uint32_t) override {
    return nullptr;
  }
  void GetFontMetrics(kxTextElement::TFontSize& size, const TFontParams&) override { size = {}; }
  TRect Dirty = kZeroRect;
};

class TBoxHandler : public TFrameHandler {
public:
  explicit TBoxHandler(TPoint size) : fSize(size) {}
  void GetPaintRect(TRect& rect) override { ExtendRect(rect, {0, 0, fSize.X, fSize.Y}); }
  void Paint(TDrawSurface* surface) override { surface->FillRect({0, 0}, fSize, 0xFF808080u); }

private:
  TPoint fSize;
};

struct TWindowTree {
  TRef<TBenchDevice> Device = MakeRef<TBenchDevice>();
  TRef<TDrawFrame> Root = NewRootFrame(Device.Get());
  std::vector<TRef<TBoxHandler>> Handlers;
  TRef<TCountingSurface> Surface = MakeRef<TCountingSurface>();

  TWindowTree() {
    for (int32_t p = 0; p < kPanels; ++p) {
      auto panel = Attach(Root.Get(), {(p % 10) * 100, (p / 10) * 100}, {100, 100});
      TDrawFrame::SetClip(panel->Frame(), {0, 0, 100, 100}, true);
      for (int32_t c = 0; c < kControlsPerPanel; ++c) Attach(panel->Frame(), {(c % 10) * 10, (c / 10) * 10}, {9, 9});
    }
    Device->UpdateFrames(Root.Get(), kZeroPoint, kWindow);
  }
  ~TWindowTree() {
    Root.Reset();
    Handlers.clear();
    ReleasePendingHandlers();
  }
  TBoxHandler* Attach(TDrawFrame* parent, TPoint position, TPoint size) {
    auto handler = MakeRef<TBoxHandler>(size);
    TDrawFrame* frame = TDrawFrame::InsertChildFrameAfter(parent, nullptr);
    TDrawFrame::SetPosition(frame, position.X, position.Y);
    handler->SetFrame(frame);
    Handlers.push_back(handler);
    return handler.Get();
  }
  // One control changed: the passes over what it touched.
  void PartialRepaint(TBoxHandler* changed) {
    Device->Dirty = kZeroRect;
    changed->RequestRedraw();
    Device->UpdateFrames(Root.Get(), kZeroPoint, kWindow);
    Device->PaintFrames(Surface.Get(), Root.Get(), kZeroPoint, Device->Dirty);
  }
  // Every control redrawn over the whole window.
  void FullRepaint() {
    for (auto& handler : Handlers) handler->RequestRedraw();
    Device->UpdateFrames(Root.Get(), kZeroPoint, kWindow);
    Device->PaintFrames(Surface.Get(), Root.Get(), kZeroPoint, kWindow);
  }
};

void BM_FramePassesOneLeafChanged(benchmark::State& state) {
  StartImagingLibraries();
  TWindowTree tree;
  TBoxHandler* leaf = tree.Handlers[5001].Get();
  for (auto _ : state) tree.PartialRepaint(leaf);
  state.counters["surface_calls"] = static_cast<double>(tree.Surface->Calls) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_FramePassesOneLeafChanged)->Unit(benchmark::kMicrosecond);

void BM_FramePassesFullRepaint(benchmark::State& state) {
  StartImagingLibraries();
  TWindowTree tree;
  for (auto _ : state) tree.FullRepaint();
  state.counters["surface_calls"] = static_cast<double>(tree.Surface->Calls) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_FramePassesFullRepaint)->Unit(benchmark::kMicrosecond);

// Both in turn in every iteration; counters: microseconds of each per pass
// and their ratio.
void BM_FramePassesRatioPartialToFull(benchmark::State& state) {
  StartImagingLibraries();
  TWindowTree tree;
  TBoxHandler* leaf = tree.Handlers[5001].Get();
  using TClock = std::chrono::steady_clock;
  TClock::duration partialTime{}, fullTime{};
  for (auto _ : state) {
    const auto t0 = TClock::now();
    tree.PartialRepaint(leaf);
    const auto t1 = TClock::now();
    tree.FullRepaint();
    const auto t2 = TClock::now();
    partialTime += t1 - t0;
    fullTime += t2 - t1;
  }
  const double passes = static_cast<double>(state.iterations());
  state.counters["partial_us"] = std::chrono::duration<double, std::micro>(partialTime).count() / passes;
  state.counters["full_us"] = std::chrono::duration<double, std::micro>(fullTime).count() / passes;
  state.counters["ratio"] =
      std::chrono::duration<double>(partialTime).count() / std::chrono::duration<double>(fullTime).count();
}
BENCHMARK(BM_FramePassesRatioPartialToFull)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace tamrel
