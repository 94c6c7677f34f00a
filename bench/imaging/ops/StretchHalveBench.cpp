// The bilinear stretch and the halving of 32-bit pictures, each beside a
// straightforward per-pixel loop of the same operation in floating point
// (no tables, no fixed point) as the floor to compare with.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "core/CoreInit.h"
#include "core/base/SysObj.h"
#include "formats/FormatsInit.h"
#include "imaging/ImagingInit.h"
#include "imaging/bitmaps/SysBitmap.h"
#include "imaging/ops/BitmapGeometry.h"
#include "imaging/ops/SysBilinearUtils.h"
#include "bench/BenchStart.h"

namespace {

using namespace tamrel;

void EnsureImaging() { StartImagingLibraries(); }

// A 32-bit picture over a buffer, filled with a smooth pattern.
struct TPicture {
  std::vector<uint8_t> Buffer;
  TBitmapParams Params;

  TPicture(int32_t width, int32_t height) {
    InitBitmapParams(Params, width, height, 32, Buffer);
    // Fills every byte with (i * 7 + i / 4093) & 0xFF. For example, byte 4093 gets 28652 & 255 =
    // 236.
    for (size_t i = 0; i < Buffer.size(); ++i) Buffer[i] = static_cast<uint8_t>((i * 7 + i / 4093) & 0xFF);
  }
};

// Per pixel: the four neighbours weighted in floating point.
void FloatBilinear32(const TBitmapParams& dst, const TBitmapParams& src) {
  // The scale maps the first and last destination columns onto the first and last source columns.
  // For example, 4000 to 320 gives 3999 / 319 ≈ 12.54. A one-pixel destination samples column 0.
  const float fx = dst.Width > 1 ? static_cast<float>(src.Width - 1) / (dst.Width - 1) : 0.0f;
  const float fy = dst.Height > 1 ? static_cast<float>(src.Height - 1) / (dst.Height - 1) : 0.0f;
  for (int32_t y = 0; y < dst.Height; ++y) {
    const float py = y * fy;
    // The min keeps float rounding from stepping past the last row, and y1 repeats the last row at
    // the bottom edge.
    const int32_t y0 = std::min(static_cast<int32_t>(py), src.Height - 1);
    const int32_t y1 = std::min(y0 + 1, src.Height - 1);
    const float wy = py - y0;
    uint8_t* out = dst.Rows[y];
    for (int32_t x = 0; x < dst.Width; ++x, out += 4) {
      const float px = x * fx;
      // Same clamping as for rows. The weight wx is the fractional part of px.
      const int32_t x0 = std::min(static_cast<int32_t>(px), src.Width - 1);
      const int32_t x1 = std::min(x0 + 1, src.Width - 1);
      const float wx = px - x0;
      for (int c = 0; c < 4; ++c) {
        const float top = src.Rows[y0][x0 * 4 + c] * (1 - wx) + src.Rows[y0][x1 * 4 + c] * wx;
        const float bottom = src.Rows[y1][x0 * 4 + c] * (1 - wx) + src.Rows[y1][x1 * 4 + c] * wx;
        // The cast truncates instead of rounding.
        out[c] = static_cast<uint8_t>(top * (1 - wy) + bottom * wy);
      }
    }
  }
}

// Per pixel: the clamped 1-2-1 kernel in floating point.
void FloatHalve32(const TBitmapParams& dst, const TBitmapParams& src) {
  // The outer product of these weights sums to 1. Output pixel (x, y) is centred on source pixel
  // (2x, 2y).
  static const float k[3] = {0.25f, 0.5f, 0.25f};
  for (int32_t y = 0; y < dst.Height; ++y) {
    uint8_t* out = dst.Rows[y];
    for (int32_t x = 0; x < dst.Width; ++x, out += 4) {
      float sum[4] = {0, 0, 0, 0};
      for (int dy = -1; dy <= 1; ++dy) {
        // Clamped indices repeat the edge rows and columns, so the first output row reads source
        // row 0 twice.
        const uint8_t* row = src.Rows[std::clamp(2 * y + dy, 0, src.Height - 1)];
        for (int dx = -1; dx <= 1; ++dx) {
          const uint8_t* p = row + std::clamp(2 * x + dx, 0, src.Width - 1) * 4;
          const float w = k[dy + 1] * k[dx + 1];
          for (int c = 0; c < 4; ++c) sum[c] += p[c] * w;
        }
      }
      // Truncates, like the bilinear loop.
      for (int c = 0; c < 4; ++c) out[c] = static_cast<uint8_t>(sum[c]);
    }
  }
}

// Floor picks the floating-point loop; otherwise the library's StretchBitmap32 runs on the same
// pictures.
template <bool Floor>
void BM_Stretch32(benchmark::State& state) {
  EnsureImaging();
  // The arguments are source width, source height, destination width and destination height.
  TPicture src(static_cast<int32_t>(state.range(0)), static_cast<int32_t>(state.range(1)));
  TPicture dst(static_cast<int32_t>(state.range(2)), static_cast<int32_t>(state.range(3)));
  for (auto _ : state) {
    if (Floor)
      FloatBilinear32(dst.Params, src.Params);
    else
      StretchBitmap32(dst.Params, src.Params);
    benchmark::DoNotOptimize(dst.Buffer.data());
  }
}
// Two cases: 4000 x 3000 down to 320 x 240, and 1920 x 1080 down to 1280 x 720.
BENCHMARK(BM_Stretch32<false>)->Name("StretchBitmap32")->Args({4000, 3000, 320, 240})->Args({1920, 1080, 1280, 720})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Stretch32<true>)->Name("FloatBilinearFloor")->Args({4000, 3000, 320, 240})->Args({1920, 1080, 1280, 720})->Unit(benchmark::kMillisecond);

void BM_HalveBitmap32(benchmark::State& state) {
  EnsureImaging();
  TRef<TSysBitmap> src = NewSysBitmap(1920, 1080, FormatA8R8G8B8);
  TRef<TSysBitmap> dst = NewSysBitmap(960, 540, FormatA8R8G8B8);
  for (int32_t y = 0; y < src->Height(); ++y)
    for (int32_t i = 0; i < src->Width() * 4; ++i) src->Row(y)[i] = static_cast<uint8_t>(i * 7 + y);
  for (auto _ : state) {
    HalveBitmap32(src.Get(), dst.Get());
    benchmark::DoNotOptimize(dst->Rows()[0]);
  }
}
BENCHMARK(BM_HalveBitmap32)->Unit(benchmark::kMillisecond);

// Uses the same 1920 x 1080 to 960 x 540 sizes as BM_HalveBitmap32.
void BM_FloatHalveFloor(benchmark::State& state) {
  TPicture src(1920, 1080), dst(960, 540);
  for (auto _ : state) {
    FloatHalve32(dst.Params, src.Params);
    benchmark::DoNotOptimize(dst.Buffer.data());
  }
}
BENCHMARK(BM_FloatHalveFloor)->Unit(benchmark::kMillisecond);

}  // namespace
