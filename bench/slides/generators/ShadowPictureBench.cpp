// A "Shadow: " picture of a 1920 x 1080 source made through the file
// accessor and the slide host's resolver, against the shadow producer alone
// on the same reduced (960 x 540) bitmap: the floor is the blur, the rest is
// the name's parsing, the source's crop and halving, and the picture making.
#include <benchmark/benchmark.h>

#include <mutex>

#include "bench/BenchRatio.h"
#include "bench/BenchStart.h"
#include "imaging/bitmaps/SysBitmap.h"
#include "imaging/effects/CurvesUnit.h"
#include "imaging/effects/kpShadowProducer2.h"
#include "imaging/images/SysImage.h"
#include "imaging/ops/BitmapGeometry.h"
#include "imaging/pixels/kxPixelFormat.h"
#include "slides/SlidesInit.h"
#include "slides/objects/kxZylObjects4.h"
#include "tests/slides/SlidesTestAccessor.h"
#include "text/TextInit.h"

namespace tamrel {
namespace {

constexpr int32_t kWidth = 1920;
constexpr int32_t kHeight = 1080;
constexpr char16_t kShadowName[] = u"Shadow: 0:0:1920:1080:0:0:255:16:0:8:255:255:0:0:source.png";

void Start() {
  static std::once_flag started;
  std::call_once(started, [] {
    StartImagingLibraries();
    InitializeText();
    InitializeSlides();
  });
}

// An ellipse of full alpha on a clear ground, so the blur has edges to soften.
TRef<TSysBitmap> MakeSource() {
  TRef<TSysBitmap> bitmap = NewSysBitmap(kWidth, kHeight, FormatA8R8G8B8);
  for (int32_t y = 0; y < kHeight; ++y) {
    TFColorA* row = bitmap->Row32(y);
    for (int32_t x = 0; x < kWidth; ++x) {
      const double dx = (x - kWidth / 2.0) / (kWidth * 0.4);
      const double dy = (y - kHeight / 2.0) / (kHeight * 0.4);
      row[x] = dx * dx + dy * dy <= 1 ? TFColorA{40, 80, 120, 255} : TFColorA{0, 0, 0, 0};
    }
  }
  return bitmap;
}

void BM_ShadowPictureThroughHost(benchmark::State& state) {
  Start();
  TRef<TSysBitmap> source = MakeSource();
  auto accessor = MakeRef<TSlidesTestAccessor>();
  accessor->Images[u"source.png"] = ImageFromBitmap(source.Get(), false, u"source.png");
  auto host = MakeRef<TZylSlideHost>(accessor.Get(), false, UString(), TEffectBufferSizeCallback(),
                                     TStoreLookupCallback(), TEffectResourceCallback());

  TRef<TSysBitmap> reduced = NewSysBitmap(kWidth / 2, kHeight / 2, FormatA8R8G8B8);
  HalveBitmap32(source.Get(), reduced.Get());
  TRef<TImage> reducedImage = ImageFromBitmap(reduced.Get(), false, u"reduced");
  auto producer = MakeRef<TShadowProducer>();

  TimeAgainstFloor(
      state, "host",
      [&] {
        accessor->Forget();  // made anew each time, not taken from the shared cache
        return accessor->GetImage(kShadowName);
      },
      "producer",
      [&] {
        producer->Radius = 16.0 / 2;
        producer->Color = 0xFFFFFFFF;
        producer->GetCurves()->SetPreset(0);
        return producer->MakeShadow(reducedImage.Get(), u"reduced");
      });
  host.Reset();
}
BENCHMARK(BM_ShadowPictureThroughHost)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// The share of the reduction alone: the source halved into the picture that
// is then blurred.
void BM_ShadowSourceHalving(benchmark::State& state) {
  Start();
  TRef<TSysBitmap> source = MakeSource();
  TRef<TSysBitmap> reduced = NewSysBitmap(kWidth / 2, kHeight / 2, FormatA8R8G8B8);
  for (auto _ : state) HalveBitmap32(source.Get(), reduced.Get());
}
BENCHMARK(BM_ShadowSourceHalving)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tamrel
