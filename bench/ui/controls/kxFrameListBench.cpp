// The item list's size caches: a second layout of 10000 caption rows at the
// same width (every preferred width and height answered from the rows'
// caches) against a first one, where a new layout generation makes every
// row measure its caption again. Both passes ask the preferred width first,
// as the list box does, and place every row. "ratio" is second / first,
// measured in one run.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "bench/BenchRatio.h"
#include "bench/BenchStart.h"
#include "tests/fakeplatform/FixedWidthTextElement.h"
#include "ui/UiInit.h"
#include "ui/controls/kxFrameList.h"

namespace tamrel {
namespace {

constexpr int32_t kRowCount = 10000;

// A window without a screen; captions measure with fixed-width text.
class TBenchDevice : public TFrameDevice {
public:
  TBenchDevice() : TFrameDevice(96, 96) {}
  void SetTickTimer(bool) override {}
  TPoint GetScreenOrigin(TDrawFrame*) override { return kZeroPoint; }
  void InvalidateRect(const TRect&) override {}
  TRef<TTextElement> CreateTextElement(const UString& text, int32_t start, int32_t count, const TFontParams& font,
                                       uint32_t) override {
    const auto first = static_cast<size_t>(start > 1 ? start - 1 : 0);
    const UString run = first < text.size() && count > 0 ? text.substr(first, static_cast<size_t>(count)) : UString();
    return TRef<TTextElement>::Adopt(new TFixedWidthTextElement(run, font, 7));
  }
  void GetFontMetrics(kxTextElement::TFontSize& size, const TFontParams&) override {
    size.Ascent = 12;
    size.Descent = 3;
    size.Height = 15;
  }
};

struct TBenchList {
  TBenchList() {
    StartImagingLibraries();
    InitializeUi();
    Root = TRef<TGroupControl>::Adopt(new TGroupControl(NewRootFrame(Device.Get()).Detach()));
    List = new TFrameList(Root->NewChildFrame());
    TRefObject::DropReference(List);
    TFrameList::TUpdateHold hold(List);
    List->SetSize(300, 0);
    for (int32_t i = 0; i < kRowCount; ++i) List->InsertItem(i, u"Clip of the task list");
  }
  ~TBenchList() {
    Root.Reset();
    ReleasePendingHandlers();
  }
  int32_t Layout() {
    const int32_t width = List->GetWidth();
    List->LayoutItems();
    return width + List->TotalHeight();
  }

  TRef<TBenchDevice> Device = MakeRef<TBenchDevice>();
  TRef<TGroupControl> Root;
  TFrameList* List = nullptr;
};

void BM_CachedLayoutAgainstMeasuredLayout(benchmark::State& state) {
  TBenchList bench;
  bench.Layout();
  TimeAgainstFloor(
      state, "second_layout", [&] { return bench.Layout(); }, "first_layout",
      [&] {
        bench.List->AdvanceLayoutGeneration();
        return bench.Layout();
      });
}

}  // namespace
}  // namespace tamrel

BENCHMARK(tamrel::BM_CachedLayoutAgainstMeasuredLayout)->Unit(benchmark::kMillisecond);
