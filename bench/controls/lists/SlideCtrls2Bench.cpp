// A 500-item list view of equal slide items laid out at a new item size and
// painted through the software drawer of the fake platform, in one run:
// with the shadows shared per size (one picture for all items) against the
// same view building a new shadow picture for every item. "ratio" is shared
// time / per-item time. The test drawer samples every image pixel by pixel,
// which dominates a frame; the second benchmark times the layout alone,
// where the shadows are made.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "bench/BenchRatio.h"
#include "bench/controls/ControlsBenchStart.h"
#include "controls/lists/SlideCtrls2.h"
#include "controls/lists/kxListView3.h"
#include "imaging/bitmaps/kxBitmap.h"
#include "imaging/images/SysImage.h"
#include "imaging/pixels/kxPixelFormat.h"
#include "tests/fakeplatform/SoftwareDrawer.h"
#include "tests/ui/controls/ControlTestKit.h"

namespace {

using namespace tamrel;

constexpr int32_t kItemCount = 500;
// Every item of the 24-column grid is in sight.
constexpr TRect kWindow{0, 0, 1800, 1400};

struct TBenchView {
  TBenchView() {
    StartControlsLibraries();
    Window.Root->SetSize(kWindow.Right, kWindow.Bottom);
    View = Window.Add<TFrameListView>(Window.Root.Get(), "view", false, kWindow);
    View->SetMultiRow(true);
    View->SetItemSize(72, 60);
    auto bitmap = MakeRef<TDirectBitmap>(60, 40, FormatR8G8B8);
    bitmap->FillRect(MakeRect(0, 0, 60, 40), 0xFF3060C0u);
    TRef<TImage> picture = ImageFromBitmap(bitmap.Detach(), true, u"picture");
    View->HoldLayout();
    for (int32_t i = 0; i < kItemCount; ++i) {
      TDrawFrame* frame = View->InsertItem(i);
      auto* item = new TFrameSlideItem(View, frame);
      TRefObject::DropReference(item);
      item->SetCaption(u"item");
      TRef<TImage> thumbnail = picture->Clone();
      item->SetThumbnail(thumbnail, {60, 40}, {60, 40}, true);
      View->GetItem(i)->SetContent(item);
      Items.push_back(item);
    }
    View->ReleaseLayout();
    Drawer = MakeRef<TSoftwareDrawer>();
    Drawer->Record = false;
    Drawer->SetBounds(nullptr, {0, 0}, {kWindow.Right, kWindow.Bottom});
    Surface = MakeRef<TDevDrawSurface>(Drawer);
  }
  ~TBenchView() {
    Surface.Reset();
    Window.Root.Reset();
    ReleasePendingHandlers();
  }
  // Every item at the round's size, then one frame.
  int64_t Round(int32_t round, bool shared, bool paint = true) {
    const TPoint size{68, 58 - round % 4};
    for (TFrameSlideItem* item : Items) {
      if (!shared) ClearShadowCache();
      item->SetSizePoint(size);
    }
    Window.Device->UpdateFrames(Window.Root->Frame(), kZeroPoint, kWindow);
    if (!paint) return Items.front()->ShadowSize().Y;
    Drawer->BeginPaint();
    Surface->Origin = {0, 0};
    Surface->ClipRect = kWindow;
    Window.Device->PaintFrames(Surface.Get(), Window.Root->Frame(), kZeroPoint, kWindow);
    Drawer->EndPaint();
    return Drawer->Pixel(40, 40);
  }

  TControlWindow Window;
  TFrameListView* View = nullptr;
  std::vector<TFrameSlideItem*> Items;
  TRef<TSoftwareDrawer> Drawer;
  TRef<TDevDrawSurface> Surface;
};

void BM_SharedShadowsAgainstShadowPerItem(benchmark::State& state) {
  TBenchView view;
  int32_t round = 0;
  const int32_t madeBefore = ShadowImagesMade();
  TimeAgainstFloor(
      state, "Shared", [&] { return view.Round(round++, true); }, "PerItem",
      [&] { return view.Round(round++, false); });
  state.counters["shadows_made"] = ShadowImagesMade() - madeBefore;
}

void BM_SharedShadowLayoutAgainstShadowPerItem(benchmark::State& state) {
  TBenchView view;
  int32_t round = 0;
  TimeAgainstFloor(
      state, "Shared", [&] { return view.Round(round++, true, false); }, "PerItem",
      [&] { return view.Round(round++, false, false); });
}

BENCHMARK(BM_SharedShadowsAgainstShadowPerItem)->Unit(benchmark::kMillisecond)->Iterations(8);
BENCHMARK(BM_SharedShadowLayoutAgainstShadowPerItem)->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace
