// One 1920 x 1080 frame through the slide drawer: a group at opacity 50
// (composed off screen) and a blurred item (blurred through a pooled
// target), read back. The floor draws the same two quads plainly on the
// same screen and reads the frame back.
#include <benchmark/benchmark.h>

#include <vector>

#include "bench/BenchRatio.h"
#include "bench/gpu/GpuBenchScreen.h"
#include "engine/draw/kx3DDrawer.h"

namespace tamrel {
namespace {

constexpr int32_t kWidth = 1920, kHeight = 1080;
constexpr uint32_t kBlack = 0xFF000000u;

void FillQuad(T3DScreen* screen, const TRect& r, uint32_t colour) {
  const auto l = static_cast<float>(r.Left), t = static_cast<float>(r.Top);
  const auto rr = static_cast<float>(r.Right), b = static_cast<float>(r.Bottom);
  screen->DrawFilledQuad({colour, colour, colour, colour}, {T3DPoint{l, t, 0}, {rr, t, 0}, {l, b, 0}, {rr, b, 0}});
}

// A quad in 1:1 pixels; the drawer learns what it covers for a blur.
class TBenchQuad : public TDrawItem {
 public:
  TBenchQuad(TRect rect, uint32_t colour) : Rect(rect), Colour(colour) {}
  float GetBlurAmount() override { return Blur; }
  float GetOpacity() override { return Opacity; }
  bool UsesGroupOpacity() override { return Opacity < 100; }
  void Draw(TCustom3DDrawer* drawer) override {
    auto* d = static_cast<T3DDrawer*>(drawer);
    FillQuad(d->Screen(), Rect, Colour);
    d->IncludeBounds(Rect);
  }
  TRect Rect;
  uint32_t Colour;
  float Blur = 0;
  float Opacity = 100;
};

class TBenchRoot : public TDrawItem {
 public:
  void Draw(TCustom3DDrawer* drawer) override {
    auto* d = static_cast<T3DDrawer*>(drawer);
    d->ClearTarget(kBlack, false);
    for (TDrawItem* child : Children) d->DrawObject(child);
  }
  std::vector<TDrawItem*> Children;
};

void BM_SlideDrawerFrame(benchmark::State& state) {
  StartGpuUnderBenchDisplay();
  TBenchTarget target;
  target.Open(kWidth, kHeight);
  auto drawer = MakeRef<T3DDrawer>(target.Screen.Get());
  drawer->SetCaptureMode(true);
  drawer->CreateDeviceObjects();

  TDrawState frameState;
  frameState.Viewport = {0, 0, kWidth, kHeight};
  frameState.ViewRect = {0, 0, kWidth, kHeight};
  frameState.ViewSize = {kWidth, kHeight};
  const TRect groupRect{200, 150, 1100, 800}, blurRect{900, 400, 1700, 950};
  auto group = MakeRef<TBenchQuad>(groupRect, 0xFFE0C040u);
  group->Opacity = 50;
  auto blurred = MakeRef<TBenchQuad>(blurRect, 0xFF3070D0u);
  blurred->Blur = 12000;  // a 12-pixel radius
  TBenchRoot root;
  root.Children = {group.Get(), blurred.Get()};
  TRef<TSysBitmap> frame = NewSysDirectWrapper(kWidth, kHeight, FormatA8R8G8B8);

  TimeAgainstFloor(
      state, "drawer_frame",
      [&] { return drawer->DrawItem(&root, frameState) && drawer->ReadPixels(frame.Get()); },
      "plain_quads",
      [&] {
        T3DScreen* screen = target.Screen.Get();
        screen->SetDrawState(frameState);
        screen->BeginDraw();
        screen->Clear(kBlack, false);
        FillQuad(screen, groupRect, 0x7FE0C040u);
        FillQuad(screen, blurRect, 0xFF3070D0u);
        screen->EndDraw(false);
        return target.ReadBack(frame.Get());
      });
  root.Children.clear();
  drawer.Reset();
}
BENCHMARK(BM_SlideDrawerFrame)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tamrel
