// The shadow of a 1000 x 1000 opaque disc at radius 10 against a plain
// separable box blur of the same padded mask: both per megapixel of the
// padded mask, and their ratio, timed in one run.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <mutex>
#include <vector>

#include "core/CoreInit.h"
#include "formats/FormatsInit.h"
#include "formats/services/ImagingServices.h"
#include "imaging/ImagingInit.h"
#include "imaging/bitmaps/kxBitmap.h"
#include "imaging/effects/kpShadowProducer2.h"
#include "bench/BenchStart.h"

namespace tamrel {
namespace {

constexpr int32_t kSide = 1000;
constexpr double kRadius = 10.0;

void StartLibraries() { StartImagingLibraries(); }

class TBitmapImage : public TImageRoot {
public:
  // A minimal image that hands back the bitmap it wraps.
  explicit TBitmapImage(TRef<TBitmapRoot> bitmap) : fBitmap(std::move(bitmap)) {}
  TRef<TBitmapRoot> GetDirectBitmap() override { return fBitmap; }

private:
  TRef<TBitmapRoot> fBitmap;
};

// Installed as ImageFromBitmapHook during the benchmark, so any bitmap turned into an image
// becomes a TBitmapImage; the name is ignored.
TRef<TImageRoot> WrapBitmap(TRef<TBitmapRoot> bitmap, const UString& /*name*/) {
  return MakeRef<TBitmapImage>(std::move(bitmap));
}

bool InsideDisc(int32_t x, int32_t y) {
  // Doubled coordinates put pixel centres (x + 0.5) on integers, so the test is exact: it asks
  // whether the centre lies within 490 of the point (500, 500). For example, at y = 500, x = 10
  // gives 979² + 1 = 958442 ≤ 960400 (inside), while x = 9 gives 981² + 1 (outside).
  const int64_t dx = 2 * x + 1 - kSide, dy = 2 * y + 1 - kSide;
  return dx * dx + dy * dy <= int64_t(kSide - 20) * (kSide - 20);
}

TRef<TDirectBitmap> DiscPicture() {
  // Only pixels inside the disc are written, as opaque white; the rest of the picture is left as
  // the bitmap was made.
  TRef<TDirectBitmap> bitmap = MakeRef<TDirectBitmap>(kSide, kSide, FormatA8R8G8B8);
  for (int32_t y = 0; y < kSide; ++y)
    for (int32_t x = 0; x < kSide; ++x)
      if (InsideDisc(x, y)) bitmap->Row32(y)[x] = {255, 255, 255, 255};
  return bitmap;
}

// Running sums over a window of 2 * radius + 1, edges repeated; one pass
// along rows, one along columns.
void BoxBlur(const std::vector<uint8_t>& source, std::vector<uint8_t>& target, std::vector<uint8_t>& scratch,
             int32_t side, int32_t radius) {
  // With the radius of 11 passed below, the window is 23 samples.
  const int32_t window = 2 * radius + 1;
  // `step` is the distance between neighbouring samples within a line and `lineStep` the distance
  // between lines. Rows use (1, side) and columns use (side, 1), so one lambda serves both passes.
  const auto pass = [&](const std::vector<uint8_t>& in, std::vector<uint8_t>& out, std::size_t step,
                        std::size_t lineStep) {
    for (int32_t line = 0; line < side; ++line) {
      const uint8_t* src = in.data() + line * lineStep;
      uint8_t* dst = out.data() + line * lineStep;
      // Clamping the index repeats the first or last sample for window positions past either end.
      const auto at = [&](int32_t i) { return src[std::clamp(i, 0, side - 1) * step]; };
      int32_t sum = 0;
      // Primes the sum for the window centred on sample 0, covering indices -radius to radius.
      for (int32_t i = -radius; i <= radius; ++i) sum += at(i);
      for (int32_t i = 0; i < side; ++i) {
        // Adding window / 2 before dividing rounds to nearest. For example, 23 samples of 255 give
        // (5865 + 11) / 23 = 255.
        dst[i * step] = static_cast<uint8_t>((sum + window / 2) / window);
        // Slides the window one step by adding the sample that enters and removing the one that
        // leaves. The sum never exceeds 255 * window.
        sum += at(i + radius + 1) - at(i - radius);
      }
    }
  };
  // The row pass writes into scratch and the column pass reads it, so source is never modified.
  // All three buffers must hold side * side bytes.
  pass(source, scratch, 1, static_cast<std::size_t>(side));
  pass(scratch, target, static_cast<std::size_t>(side), 1);
}

void BM_DiscShadowAgainstBoxBlur(benchmark::State& state) {
  StartLibraries();
  // InstallHook returns the previous hook; it is put back after the loop.
  const TImageFromBitmapHook saved = InstallHook(ImageFromBitmapHook, TImageFromBitmapHook::Of<&WrapBitmap>());
  TRef<TImageRoot> disc = MakeRef<TBitmapImage>(TRef<TBitmapRoot>(DiscPicture()));
  TRef<TShadowProducer> producer = MakeRef<TShadowProducer>();
  producer->Color = 0xBF000000;
  producer->Radius = kRadius;

  // ceil(2.5 * 11) = 28, so the padded mask is 1000 + 56 = 1056 pixels a side.
  const int32_t margin = static_cast<int32_t>(std::ceil(2.5 * (kRadius + 1.0)));
  const int32_t padded = kSide + 2 * margin;
  // The vectors start zeroed, so only the disc, shifted by the margin, is set to 255.
  std::vector<uint8_t> mask(static_cast<std::size_t>(padded) * padded), blurred(mask.size()), scratch(mask.size());
  for (int32_t y = 0; y < kSide; ++y)
    for (int32_t x = 0; x < kSide; ++x)
      if (InsideDisc(x, y)) mask[static_cast<std::size_t>(y + margin) * padded + x + margin] = 255;

  using TClock = std::chrono::steady_clock;
  // Each iteration runs both operations, so each one's time is summed separately rather than taken
  // from the framework's per-iteration time.
  TClock::duration shadowTime{}, boxTime{};
  for (auto _ : state) {
    const auto start = TClock::now();
    TRef<TImageRoot> shadow = producer->MakeShadow(disc.Get());
    benchmark::DoNotOptimize(shadow.Get());
    const auto middle = TClock::now();
    // The comparison blur uses radius 11, one more than the shadow's radius.
    BoxBlur(mask, blurred, scratch, padded, static_cast<int32_t>(kRadius) + 1);
    benchmark::DoNotOptimize(blurred.data());
    shadowTime += middle - start;
    boxTime += TClock::now() - middle;
  }
  ImageFromBitmapHook = saved;

  // 1056² / 1e6 = 1.115136 megapixels. Both per-megapixel counters divide the mean milliseconds
  // per iteration by this figure.
  const double megapixels = double(padded) * padded / 1e6;
  const double runs = static_cast<double>(state.iterations());
  const double shadowMs = std::chrono::duration<double, std::milli>(shadowTime).count() / runs;
  const double boxMs = std::chrono::duration<double, std::milli>(boxTime).count() / runs;
  state.counters["shadow_ms_per_MP"] = shadowMs / megapixels;
  state.counters["boxblur_ms_per_MP"] = boxMs / megapixels;
  state.counters["ratio"] = shadowMs / boxMs;
}
BENCHMARK(BM_DiscShadowAgainstBoxBlur)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tamrel
