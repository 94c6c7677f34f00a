// Decoding BMP data of 1920 x 1080 pixels from memory: 24-bit and 32-bit
// rows, 8-bit palette rows, and RLE8 runs; bytes are those of the file.
#include <benchmark/benchmark.h>

#include "core/CoreInit.h"
#include "core/base/SysObj.h"
#include "core/streams/kxStream.h"
#include "formats/FormatsInit.h"
#include "imaging/ImagingInit.h"
#include "imaging/bmp/kxBitmapSaver.h"
#include "imaging/bmp/kxBmpDecoder.h"
#include "tests/imaging/bmp/BmpTestFiles.h"
#include "bench/BenchStart.h"

namespace tamrel {
namespace {

// Every input file is built at this size.
constexpr int32_t kWidth = 1920;
constexpr int32_t kHeight = 1080;

void StartImaging() { StartImagingLibraries(); }

// Builds an uncompressed BMP by filling each row's bytes with (i * 7 + y) truncated to 8 bits and
// saving it into a memory stream. For example, byte 40 of row 2 gets 282 & 255 = 26. The stream's
// bytes from Memory() up to GetSize() are copied out, so the result is the whole file.
std::vector<uint8_t> DeepFile(TPixelFormat* format) {
  auto bitmap = MakeRef<TDirectBitmap>(kWidth, kHeight, format);
  for (int32_t y = 0; y < kHeight; ++y)
    for (int32_t i = 0; i < bitmap->RowByteCount(); ++i) bitmap->RowBytes(y)[i] = static_cast<uint8_t>(i * 7 + y);
  auto stream = MakeRef<TMemoryStream>();
  SaveBitmapAsBmp(bitmap.Get(), stream.Get());
  return std::vector<uint8_t>(stream->Memory(), stream->Memory() + stream->GetSize());
}

std::vector<uint8_t> PaletteFile(bool rle) {
  bmptest::TDibSpec s;
  s.Width = kWidth;
  s.Height = kHeight;
  s.Bits = 8;
  // Palette entry i is i * 0x010203, so entry 2 is 0x020406.
  for (uint32_t i = 0; i < 256; ++i) s.Palette.push_back(i * 0x010203);
  for (int32_t y = 0; y < kHeight; ++y) {
    if (rle) {
      // Runs of 10 with an absolute run of 20 every 100 pixels.
      for (int32_t x = 0; x + 100 <= kWidth; x += 100) {
        // An encoded run is the pair (count, index); the index x + k wraps to 8 bits.
        for (int k = 0; k < 8; ++k) s.Pixels.insert(s.Pixels.end(), {10, static_cast<uint8_t>(x + k)});
        // Escape 0 followed by 20 starts an absolute run of 20 literal indices. Because 20 is
        // even, the run ends on a 16-bit boundary, so the RLE8 format needs no pad byte here.
        s.Pixels.insert(s.Pixels.end(), {0, 20});
        for (int k = 0; k < 20; ++k) s.Pixels.push_back(static_cast<uint8_t>(k + y));
      }
      // Escape (0, 0) ends the line.
      s.Pixels.insert(s.Pixels.end(), {0, 0});
    } else {
      for (int32_t x = 0; x < kWidth; ++x) s.Pixels.push_back(static_cast<uint8_t>(x + y));
    }
  }
  if (rle) {
    // Compression 1 is RLE8 in the BMP format.
    s.Compression = 1;
    // Escape (0, 1) ends the bitmap, after the last line's end-of-line.
    s.Pixels.insert(s.Pixels.end(), {0, 1});
  }
  return bmptest::MakeBmp(s);
}

// The stream is built once and rewound on every iteration, so only the decode is timed. The
// bytes-processed rate counts file bytes, which for RLE8 are the compressed bytes.
void DecodeBmp(benchmark::State& state, const std::vector<uint8_t>& file) {
  auto stream = bmptest::StreamOf(file);
  for (auto _ : state) {
    stream->SetPosition(0);
    TRef<TDirectBitmap> bitmap = LoadBmpBitmap(stream.Get(), true);
    // A null result marks the run as failed instead of timing a decoder that gave up early.
    if (!bitmap) state.SkipWithError("not decoded");
    benchmark::DoNotOptimize(bitmap.Get());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(file.size()));
}

void Bmp24(benchmark::State& state) {
  StartImaging();
  DecodeBmp(state, DeepFile(FormatR8G8B8));
}
void Bmp32(benchmark::State& state) {
  StartImaging();
  DecodeBmp(state, DeepFile(FormatA8R8G8B8));
}
void Bmp8(benchmark::State& state) {
  StartImaging();
  DecodeBmp(state, PaletteFile(false));
}
void BmpRle8(benchmark::State& state) {
  StartImaging();
  DecodeBmp(state, PaletteFile(true));
}
BENCHMARK(Bmp24)->Unit(benchmark::kMillisecond);
BENCHMARK(Bmp32)->Unit(benchmark::kMillisecond);
BENCHMARK(Bmp8)->Unit(benchmark::kMillisecond);
BENCHMARK(BmpRle8)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tamrel
