// The list theme's rectangle blit against the imaging library's bilinear
// stretch on the same 32-bit bitmaps: a 1920 x 1080 picture down to
// 320 x 180 and back up, the ratio measured in one run.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "bench/BenchRatio.h"
#include "bench/BenchStart.h"
#include "controls/lists/kxFrameListThemeEx.h"
#include "imaging/bitmaps/kxBitmap.h"
#include "imaging/ops/SysBilinearUtils.h"
#include "imaging/pixels/kxPixelFormat.h"

namespace {

using namespace tamrel;

// Fills a width x height ARGB bitmap with a byte pattern so the stretches read varied pixels; byte
// i of row y is (i * 7 + y * 13) & 0xFF, so row 1, byte 2 holds 27.
TRef<TDirectBitmap> Picture(int32_t width, int32_t height) {
  auto bitmap = MakeRef<TDirectBitmap>(width, height, FormatA8R8G8B8);
  for (int32_t y = 0; y < height; ++y) {
    uint8_t* row = bitmap->RowBytes(y);
    for (int32_t i = 0; i < width * 4; ++i) row[i] = static_cast<uint8_t>((i * 7 + y * 13) & 0xFF);
  }
  return bitmap;
}

void StretchAgainstStretchBitmap32(benchmark::State& state, TPoint from, TPoint to) {
  StartImagingLibraries();
  auto source = Picture(from.X, from.Y);
  auto target = Picture(to.X, to.Y);
  TBitmapParams sourceParams, targetParams;
  // The bitmap descriptions for StretchBitmap32 are filled once, outside both timed lambdas, so
  // each run times only the stretching.
  GetDirectBitmapParams(sourceParams, source.Get());
  GetDirectBitmapParams(targetParams, target.Get());
  TimeAgainstFloor(
      state, "StretchRect32",
      [&] {
        // The whole source rectangle maps onto the whole target rectangle.
        return StretchRect32(target.Get(), source.Get(), MakeRect(0, 0, to.X, to.Y), MakeRect(0, 0, from.X, from.Y));
      },
      "StretchBitmap32",
      [&] {
        // StretchBitmap32 writes into the target through targetParams; the first element of its
        // first row becomes the lambda's result.
        StretchBitmap32(targetParams, sourceParams);
        return targetParams.Rows[0][0];
      });
}

// Each side shrinks by a factor of six, since 1920 / 320 = 1080 / 180 = 6.
void BM_StretchRect32Down(benchmark::State& state) { StretchAgainstStretchBitmap32(state, {1920, 1080}, {320, 180}); }
void BM_StretchRect32Up(benchmark::State& state) { StretchAgainstStretchBitmap32(state, {320, 180}, {1920, 1080}); }

BENCHMARK(BM_StretchRect32Down)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StretchRect32Up)->Unit(benchmark::kMicrosecond);

}  // namespace
