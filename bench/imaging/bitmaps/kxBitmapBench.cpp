// Converting copies of a 1920 x 1080 picture between the formats the
// encoder and the loaders meet most, beside a plain memcpy of the source's
// bytes as the floor.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "core/CoreInit.h"
#include "core/base/SysObj.h"
#include "formats/FormatsInit.h"
#include "imaging/ImagingInit.h"
#include "imaging/bitmaps/SysBitmap.h"
#include "bench/BenchStart.h"

namespace tamrel {
namespace {

constexpr int32_t kWidth = 1920;
constexpr int32_t kHeight = 1080;

void StartImaging() { StartImagingLibraries(); }

TRef<TSysBitmap> Picture(TPixelFormat* format) {
  TRef<TSysBitmap> b = NewSysBitmap(kWidth, kHeight, format);
  uint32_t seed = 12345;
  for (int32_t y = 0; y < kHeight; ++y) {
    uint8_t* row = b->Row(y);
    for (int32_t i = 0; i < kWidth * b->BytesPerPixel(); ++i) {
      seed = seed * 1664525u + 1013904223u;
      row[i] = static_cast<uint8_t>(seed >> 24);
    }
  }
  return b;
}

void ConvertingCopy(benchmark::State& state, TPixelFormat** dstFormat, TPixelFormat** srcFormat) {
  StartImaging();
  TRef<TSysBitmap> src = Picture(*srcFormat);
  TRef<TSysBitmap> dst = NewSysBitmap(kWidth, kHeight, *dstFormat);
  for (auto _ : state) {
    dst->CopyRect(dst->Bounds(), src.Get(), {0, 0});
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * int64_t{kWidth} * kHeight * src->BytesPerPixel());
}

void MemcpyFloor(benchmark::State& state, int32_t bytesPerPixel) {
  const std::size_t bytes = std::size_t{kWidth} * kHeight * static_cast<std::size_t>(bytesPerPixel);
  std::vector<uint8_t> src(bytes, 7);
  std::vector<uint8_t> dst(bytes, 0);
  for (auto _ : state) {
    std::memcpy(dst.data(), src.data(), bytes);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes));
}

BENCHMARK_CAPTURE(MemcpyFloor, bytes32, 4)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(MemcpyFloor, bytes24, 3)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ConvertingCopy, A8R8G8B8_to_R8G8B8, &FormatR8G8B8, &FormatA8R8G8B8)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ConvertingCopy, A8R8G8B8_to_A8r8g8b8, &FormatA8r8g8b8, &FormatA8R8G8B8)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ConvertingCopy, R8G8B8_to_A8R8G8B8, &FormatA8R8G8B8, &FormatR8G8B8)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ConvertingCopy, A8R8G8B8_same_format, &FormatA8R8G8B8, &FormatA8R8G8B8)
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tamrel
