// Decoding a 4000 x 3000 JPEG at full and eighth size through the loader,
// against a plain libjpeg-turbo decode with the same settings in the same
// run: the counter "ratio" is the loader's time over the plain decode's.
#include <benchmark/benchmark.h>

#include <chrono>

#include "core/CoreInit.h"
#include "core/base/SysObj.h"
#include "core/streams/kxStream.h"
#include "formats/FormatsInit.h"
#include "imaging/ImagingInit.h"
#include "imaging/jpeg/kxJpegPas.h"
#include "tests/imaging/jpeg/JpegTestFiles.h"
#include "bench/BenchStart.h"

namespace tamrel {
namespace {

void StartImaging() { StartImagingLibraries(); }

const std::vector<uint8_t>& LargeJpeg() {
  static const std::vector<uint8_t> bytes = jpegtest::EncodeJpeg({.Width = 4000, .Height = 3000, .Quality = 85});
  return bytes;
}

double Seconds(std::chrono::steady_clock::time_point from) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count();
}

void LoaderAgainstPlainDecode(benchmark::State& state) {
  StartImaging();
  const int level = static_cast<int>(state.range(0));
  const std::vector<uint8_t>& bytes = LargeJpeg();
  auto stream = MakeRef<TMemoryStream>();
  stream->Write(bytes, static_cast<int32_t>(bytes.size()));
  stream->SetPosition(0);
  auto loader = MakeRef<TJpegLoader>();
  loader->ReadHeader(stream.Get(), 2147483647);
  double loaderSeconds = 0, plainSeconds = 0;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    TRef<TDibBitmap> bitmap = loader->Decode(level);
    benchmark::DoNotOptimize(bitmap.Get());
    loaderSeconds += Seconds(start);
    start = std::chrono::steady_clock::now();
    jpegtest::TPlainDecode plain = jpegtest::PlainDecode(bytes, level);
    benchmark::DoNotOptimize(plain.Pixels.data());
    plainSeconds += Seconds(start);
  }
  state.counters["loader_ms"] = 1000 * loaderSeconds / static_cast<double>(state.iterations());
  state.counters["plain_ms"] = 1000 * plainSeconds / static_cast<double>(state.iterations());
  state.counters["ratio"] = plainSeconds > 0 ? loaderSeconds / plainSeconds : 0;
}
BENCHMARK(LoaderAgainstPlainDecode)->Arg(0)->Arg(3)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tamrel
