// A 1920 x 1080 JPEG and PNG loaded from a file through LoadImageFromFile
// (level 0, and level 2 for the JPEG), against the plain library decode of
// the same bytes in the same run: "ratio" is the loader's time over the
// plain decode's.
#include <benchmark/benchmark.h>

#include <png.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include "bench/BenchStart.h"
#include "core/base/SysObj.h"
#include "core/text/kxUTF8.h"
#include "imaging/images/kxImage.h"
#include "tests/imaging/jpeg/JpegTestFiles.h"
#include "tests/imaging/png/PngTestFiles.h"

namespace tamrel {
namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;

double Seconds(std::chrono::steady_clock::time_point from) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count();
}

// Writes the bytes under the system temp directory, overwriting any file of that name, and returns
// the path as UTF-16. The ofstream is a temporary, so it is closed and flushed before the path is
// returned.
UString WriteFixture(const char* name, const std::vector<uint8_t>& bytes) {
  const std::filesystem::path path = std::filesystem::temp_directory_path() / name;
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  return Utf8ToUtf16(path.string());
}

// Encoded once, on first use, and shared by the loader fixture and the plain decode.
const std::vector<uint8_t>& Jpeg() {
  static const std::vector<uint8_t> bytes = jpegtest::EncodeJpeg({.Width = kWidth, .Height = kHeight, .Quality = 85});
  return bytes;
}

const std::vector<uint8_t>& Png() {
  static const std::vector<uint8_t> bytes = [] {
    pngtest::TPngSpec spec{.Width = kWidth, .Height = kHeight};
    for (int y = 0; y < kHeight; ++y) {
      // Each RGB row is 3 bytes a pixel. Byte x holds pixel x / 3, channel x % 3, so byte 7 is
      // pixel 2, channel 1.
      std::vector<uint8_t> row(kWidth * 3);
      for (int x = 0; x < kWidth * 3; ++x) row[x] = jpegtest::PatternSample(x / 3, y, x % 3);
      spec.Rows.push_back(std::move(row));
    }
    return pngtest::EncodePng(spec);
  }();
  return bytes;
}

// Loads the file and makes the level, the way a slide's picture is first drawn.
void LoadLevel(const UString& path, int level) {
  TRef<TImage> image = LoadImageFromFile(path);
  // When the load gives no image, the bitmap is null and nothing further is done.
  TBitmap* bitmap = image ? image->Store()->GetBitmap(level, nullptr, nullptr) : nullptr;
  benchmark::DoNotOptimize(bitmap);
}

void PlainPng(const std::vector<uint8_t>& bytes) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  // Uses libpng's simplified reader on the bytes in memory, while the loader reads the file from
  // disk.
  png_image_begin_read_from_memory(&image, bytes.data(), bytes.size());
  image.format = PNG_FORMAT_BGR;
  std::vector<uint8_t> pixels(PNG_IMAGE_SIZE(image));
  // A row stride of 0 lets libpng use the packed stride for the chosen format.
  png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr);
  benchmark::DoNotOptimize(pixels.data());
}

// Times the loader and the plain decode back to back in the same iteration and reports their mean
// milliseconds. If the plain time is 0, the ratio is reported as 0 instead of dividing by zero.
template <class Loader, class Plain>
void Compare(benchmark::State& state, Loader load, Plain plain) {
  double loaderSeconds = 0, plainSeconds = 0;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    load();
    loaderSeconds += Seconds(start);
    start = std::chrono::steady_clock::now();
    plain();
    plainSeconds += Seconds(start);
  }
  state.counters["loader_ms"] = 1000 * loaderSeconds / static_cast<double>(state.iterations());
  state.counters["plain_ms"] = 1000 * plainSeconds / static_cast<double>(state.iterations());
  state.counters["ratio"] = plainSeconds > 0 ? loaderSeconds / plainSeconds : 0;
}

void JpegFromFile(benchmark::State& state) {
  StartImagingLibraries();
  // The argument is 0 or 2, and the same level is used for both the loader and the plain decode.
  const int level = static_cast<int>(state.range(0));
  // The fixture is written to disk only on the first call, then reused by every later run in the
  // process.
  static const UString path = WriteFixture("tamrel-bench-1080p.jpg", Jpeg());
  Compare(state, [&] { LoadLevel(path, level); },
          [&] { benchmark::DoNotOptimize(jpegtest::PlainDecode(Jpeg(), level).Pixels.data()); });
}
BENCHMARK(JpegFromFile)->Arg(0)->Arg(2)->Unit(benchmark::kMillisecond);

void PngFromFile(benchmark::State& state) {
  StartImagingLibraries();
  static const UString path = WriteFixture("tamrel-bench-1080p.png", Png());
  // The PNG is loaded at level 0 only.
  Compare(state, [&] { LoadLevel(path, 0); }, [&] { PlainPng(Png()); });
}
BENCHMARK(PngFromFile)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tamrel
