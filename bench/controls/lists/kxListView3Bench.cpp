// The list view's hit test and batched layout, each against its floor in
// one run: IndexAtPoint on a 10000-item grid (the row is computed and only
// its items are scanned) against scanning every cell rectangle, and 10000
// insertions inside one hold (one layout pass) against 10000 insertions
// that each lay the view out.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "bench/BenchRatio.h"
#include "bench/controls/ScreenlessWindow.h"
#include "controls/lists/kxListView3.h"
#include "ui/UiInit.h"

namespace {

using namespace tamrel;

constexpr int32_t kItemCount = 10000;

struct TBenchWindow : TScreenlessWindow {
  TBenchWindow() {
    View = new TFrameListView(Root->NewChildFrame());
    TRefObject::DropReference(View);
    View->SetBoundsRect(MakeRect(0, 0, 800, 600));
  }
  void Fill(int32_t count, bool held) {
    if (held) View->HoldLayout();
    for (int32_t i = 0; i < count; ++i) View->InsertItem(i);
    if (held) View->ReleaseLayout();
  }

  TFrameListView* View = nullptr;
};

void BM_IndexAtPointAgainstCellScan(benchmark::State& state) {
  TBenchWindow w;
  w.View->SetMultiRow(true);
  w.Fill(kItemCount, true);
  // Points spread over the whole content.
  std::vector<TPoint> points;
  const TPoint content = w.View->GetContentSize();
  for (int32_t i = 0; i < 64; ++i)
    points.push_back(TFrameControl::LocalToForm(w.View->Container(), (i * 97) % content.X,
                                                static_cast<int32_t>(int64_t{i} * content.Y / 64)));
  TimeAgainstFloor(
      state, "IndexAtPoint",
      [&] {
        int64_t sum = 0;
        for (const TPoint& p : points) sum += w.View->IndexAtPoint(p);
        return sum;
      },
      "CellScan",
      [&] {
        int64_t sum = 0;
        for (const TPoint& p : points)
          for (int32_t i = 0; i < w.View->GetCount(); ++i)
            if (PointInRect(w.View->GetItemRect(i), p)) {
              sum += i;
              break;
            }
        return sum;
      });
}

void BM_HeldInsertionsAgainstUnheld(benchmark::State& state) {
  TBenchWindow w;
  w.View->SetMultiRow(true);
  TimeAgainstFloor(
      state, "Held",
      [&] {
        w.Fill(kItemCount, true);
        const int32_t count = w.View->GetCount();
        w.View->Clear();
        return count;
      },
      "Unheld",
      [&] {
        w.Fill(kItemCount, false);
        const int32_t count = w.View->GetCount();
        w.View->Clear();
        return count;
      });
}

BENCHMARK(BM_IndexAtPointAgainstCellScan)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_HeldInsertionsAgainstUnheld)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
