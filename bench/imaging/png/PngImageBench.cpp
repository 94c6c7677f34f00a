// Decoding a 4000 x 3000 RGBA PNG and converting it into a 32-bit bitmap,
// against a plain libpng read of the same file into blue-green-red-alpha
// rows in the same run: the counter "ratio" is our time over the plain read's.
#include <benchmark/benchmark.h>
#include <png.h>

#include <chrono>

#include "bench/BenchStart.h"
#include "core/streams/kxStream.h"
#include "imaging/bitmaps/SysBitmap.h"
#include "imaging/png/PngImage.h"
#include "imaging/png/SysPngConvert.h"
#include "tests/imaging/png/PngTestFiles.h"

namespace tamrel {
namespace {

// A 4000 x 3000 RGBA picture whose red and green ramps (x / 16 and y / 12) carry 4-bit noise, with
// a diagonal blue ramp ((x + y) / 28) and alpha 255 minus the noise. It is encoded once and shared
// by all runs.
const std::vector<uint8_t>& LargePng() {
  static const std::vector<uint8_t> bytes = [] {
    pngtest::TPngSpec spec{.Width = 4000, .Height = 3000, .ColorType = PNG_COLOR_TYPE_RGB_ALPHA};
    uint32_t seed = 1;
    for (int32_t y = 0; y < spec.Height; ++y) {
      std::vector<uint8_t> row(static_cast<std::size_t>(spec.Width) * 4);
      for (int32_t x = 0; x < spec.Width; ++x) {
        // A linear congruential step. The noise is the top four bits of the seed, 0 to 15, so
        // alpha stays between 240 and 255.
        seed = seed * 1664525u + 1013904223u;
        const uint8_t noise = static_cast<uint8_t>((seed >> 24) & 15);
        // For example, x = 160 with noise 3 gives a red value of 13. Sums above 255 wrap to 8
        // bits.
        row[4 * x] = static_cast<uint8_t>(x / 16 + noise);
        row[4 * x + 1] = static_cast<uint8_t>(y / 12 + noise);
        row[4 * x + 2] = static_cast<uint8_t>((x + y) / 28);
        row[4 * x + 3] = static_cast<uint8_t>(255 - noise);
      }
      spec.Rows.push_back(std::move(row));
    }
    return pngtest::EncodePng(spec);
  }();
  return bytes;
}

double Seconds(std::chrono::steady_clock::time_point from) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count();
}

// libpng's simplified reader straight into one block of BGRA rows.
std::vector<uint8_t> PlainRead(const std::vector<uint8_t>& bytes) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  std::vector<uint8_t> pixels;
  // If the header can't be read, pixels stays empty, which the benchmark reports as a failure.
  if (png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) {
    image.format = PNG_FORMAT_BGRA;
    // With the default stride this is 4000 * 4 * 3000 = 48,000,000 bytes.
    pixels.resize(PNG_IMAGE_SIZE(image));
    png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr);
  }
  // Releases libpng's state whether or not the read succeeded.
  png_image_free(&image);
  return pixels;
}

void DecodeAndConvertAgainstPlainRead(benchmark::State& state) {
  StartImagingLibraries();
  const std::vector<uint8_t>& bytes = LargePng();
  auto stream = MakeRef<TMemoryStream>();
  stream->Write(bytes, static_cast<int32_t>(bytes.size()));
  double oursSeconds = 0, plainSeconds = 0;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    // The timed part covers the rewind, the load, making the bitmap, the conversion and releasing
    // the decoded object.
    stream->SetPosition(0);
    auto png = MakeRef<TPNGObject>();
    bool ok = png->TryLoadFromStream(stream.Get());
    auto bitmap = NewSysDirectWrapper(png->Width(), png->Height(), PngPixelFormat(png.Get(), true));
    // The conversion runs only if the load succeeded.
    ok = ok && ConvertPngToBitmap(png.Get(), bitmap.Get());
    // Releasing the decoded PNG inside the timed part counts its teardown as part of the cost.
    png.Reset();
    benchmark::DoNotOptimize(ok);
    oursSeconds += Seconds(start);
    start = std::chrono::steady_clock::now();
    auto plain = PlainRead(bytes);
    benchmark::DoNotOptimize(plain.data());
    plainSeconds += Seconds(start);
    // The check comes after both reads so a failure doesn't leave the two timings unbalanced.
    if (!ok || plain.empty()) state.SkipWithError("decode failed");
  }
  state.counters["ours_ms"] = 1000 * oursSeconds / static_cast<double>(state.iterations());
  state.counters["plain_ms"] = 1000 * plainSeconds / static_cast<double>(state.iterations());
  // A plain time of 0 gives a ratio of 0 instead of dividing by zero.
  state.counters["ratio"] = plainSeconds > 0 ? oursSeconds / plainSeconds : 0;
}
BENCHMARK(DecodeAndConvertAgainstPlainRead)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tamrel
