// GIF frame decoding: a 1000 x 1000 frame of 16-colour noise (the LZW
// tables fill and clear over and over) and one of large flat areas. The
// rate counts the file's bytes; "Mpixel/s" the pixels written.
#include <benchmark/benchmark.h>

#include "bench/BenchStart.h"
#include "core/streams/kxStream.h"
#include "imaging/gif/kxFPReadGIF.h"
#include "tests/imaging/gif/GifTestFiles.h"

namespace tamrel {
namespace {

std::vector<uint8_t> MakeGif(bool noisy) {
  giftest::TGifFrame frame{.Width = 1000, .Height = 1000};
  uint32_t seed = 7;
  for (int32_t i = 0; i < 1000 * 1000; ++i) {
    seed = seed * 1664525u + 1013904223u;
    frame.Indexes.push_back(static_cast<uint8_t>(noisy ? (seed >> 24) & 15 : (i % 1000) / 100 + (i / 250000)));
  }
  std::vector<uint32_t> colours;
  for (uint32_t i = 0; i < 16; ++i) colours.push_back(i * 0x0F0F0F);
  return giftest::EncodeGif({.ScreenWidth = 1000, .ScreenHeight = 1000, .GlobalColors = colours, .Frames = {frame}});
}

void DecodeFrame(benchmark::State& state) {
  StartImagingLibraries();
  static const std::vector<uint8_t> files[2] = {MakeGif(true), MakeGif(false)};
  const std::vector<uint8_t>& bytes = files[state.range(0)];
  auto stream = MakeRef<TMemoryStream>();
  stream->Write(bytes, static_cast<int32_t>(bytes.size()));
  auto reader = MakeRef<TFPReaderGif>();
  for (auto _ : state) {
    TRef<TDirectBitmap> bitmap;
    reader->ReadFirstFrame(stream.Get(), bitmap);
    benchmark::DoNotOptimize(bitmap.Get());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes.size()));
  // One megapixel per frame.
  state.counters["Mpixel/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(DecodeFrame)->Arg(0)->Arg(1)->ArgNames({"flat"})->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tamrel
