// 100 thumbnails of 160 x 120 from 4000 x 3000 JPEG files through the
// thumbnail pool and its worker, against reading the same files and
// decoding them with a plain libjpeg-turbo call at 1/8 followed by a plain
// bilinear scale, in the same run: "ratio" is the pool's time over the
// plain path's.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/BenchRatio.h"
#include "bench/BenchStart.h"
#include "core/files/kpFileUtils.h"
#include "imaging/thumbs/kxThreadImageLoader3.h"
#include "tests/core/PumpApplication.h"
#include "tests/imaging/jpeg/JpegTestFiles.h"

namespace tamrel {
namespace {

constexpr int kThumbnails = 100;
constexpr int kDistinctFiles = 4;
// The box every thumbnail is fitted into, and the size each result is checked against.
constexpr int kBoxWidth = 160, kBoxHeight = 120;

// The benchmark's folder, removed when the process ends.
struct TBenchFolder {
  std::string Path;
  // Uses the error_code overload so a failed removal at process exit throws nothing.
  ~TBenchFolder() {
    std::error_code ignored;
    if (!Path.empty()) std::filesystem::remove_all(Path, ignored);
  }
};

// Four distinct pictures, each linked under 25 names.
const std::vector<std::string>& JpegFiles() {
  // Declared before `files`, so the folder path is known by the time the list is built and is
  // removed at exit.
  static TBenchFolder folder;
  static const std::vector<std::string> files = [] {
    std::string pattern = (std::filesystem::temp_directory_path() / "tamrel-thumbs-bench-XXXXXX").string();
    // mkdtemp replaces the XXXXXX in place. If it fails, the list is empty and no files are
    // written.
    if (!::mkdtemp(pattern.data())) return std::vector<std::string>{};
    folder.Path = pattern;
    std::vector<std::string> names;
    for (int d = 0; d < kDistinctFiles; ++d) {
      const std::vector<uint8_t> bytes =
          jpegtest::EncodeJpeg({.Width = 4000, .Height = 3000, .Quality = 85 - d});
      const std::string first = pattern + "/picture" + std::to_string(d) + ".jpg";
      std::ofstream(first, std::ios::binary)
          .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
      // File d is linked under the names thumb d, d + 4, ..., giving 25 links each; for example, d
      // = 1 gives thumb1, thumb5, ..., thumb97. The list is grouped by d, and the picture*.jpg
      // originals are not in it.
      for (int i = d; i < kThumbnails; i += kDistinctFiles) {
        const std::string name = pattern + "/thumb" + std::to_string(i) + ".jpg";
        std::filesystem::create_hard_link(first, name);
        names.push_back(name);
      }
    }
    return names;
  }();
  return files;
}

std::vector<uint8_t> ReadFile(const std::string& name) {
  // Opening at the end makes tellg give the file's size, which sizes the buffer before rewinding
  // to read.
  std::ifstream file(name, std::ios::binary | std::ios::ate);
  std::vector<uint8_t> bytes(static_cast<std::size_t>(file.tellg()));
  file.seekg(0);
  file.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return bytes;
}

// A plain bilinear scale of 3-byte pixels, centres aligned.
std::vector<uint8_t> PlainBilinear(const jpegtest::TPlainDecode& src, int width, int height) {
  std::vector<uint8_t> out(static_cast<std::size_t>(width * height * 3));
  // For the eighth-size decode of 4000 x 3000, that is 500 x 375, both factors are 3.125.
  const float sx = static_cast<float>(src.Width) / width, sy = static_cast<float>(src.Height) / height;
  for (int y = 0; y < height; ++y) {
    // Centres are aligned and the max clamps the top edge. For example, y = 0 gives 1.5625 - 0.5 =
    // 1.0625, so y0 = 1, y1 = 2 and wy = 0.0625.
    const float fy = std::max(0.0f, (y + 0.5f) * sy - 0.5f);
    const int y0 = std::min(static_cast<int>(fy), src.Height - 1), y1 = std::min(y0 + 1, src.Height - 1);
    const float wy = fy - y0;
    for (int x = 0; x < width; ++x) {
      const float fx = std::max(0.0f, (x + 0.5f) * sx - 0.5f);
      const int x0 = std::min(static_cast<int>(fx), src.Width - 1), x1 = std::min(x0 + 1, src.Width - 1);
      const float wx = fx - x0;
      for (int c = 0; c < 3; ++c) {
        const auto at = [&](int px, int py) { return static_cast<float>(src.Pixels[(py * src.Width + px) * 3 + c]); };
        const float top = at(x0, y0) + (at(x1, y0) - at(x0, y0)) * wx;
        const float bottom = at(x0, y1) + (at(x1, y1) - at(x0, y1)) * wx;
        // Adding 0.5 rounds to nearest before truncation.
        out[(y * width + x) * 3 + c] = static_cast<uint8_t>(top + (bottom - top) * wy + 0.5f);
      }
    }
  }
  return out;
}

class TPoolRun {
public:
  // Results come back through OnResults, bound to this object, so the object must stay in place
  // while the pool lives.
  TPoolRun() : fPool(NewThumbnailPool(TThumbnailResultProc::Bind<&TPoolRun::OnResults>(this))) {}
  // Releases the pool first, while the counters its callback updates still exist; otherwise fPool
  // would be destroyed after fRound and fDelivered.
  ~TPoolRun() { fPool.Reset(); }

  // Queues one task per file and pumps the application until every file has been answered or the
  // wait of 600000 ends. The return value is the count delivered, which can fall short on timeout.
  int Run(TPumpApplication* app, const std::vector<std::string>& files) {
    fDelivered = 0;
    ++fRound;
    // Keys are prefixed with the round number, as in "2/17", so no key repeats from an earlier
    // round.
    for (std::size_t i = 0; i < files.size(); ++i)
      fPool->AddTask(IntegerToText(fRound) + u"/" + IntegerToText(static_cast<int32_t>(i)),
                     FromFileSystemName(files[i]), {kBoxWidth, kBoxHeight}, true, false);
    app->PumpUntil([&] { return fDelivered >= static_cast<int>(files.size()); }, 600000);
    return fDelivered;
  }

private:
  // Every delivered result is counted. fWrong is never reset, so a wrong thumbnail in any round
  // fails the benchmark.
  void OnResults(int32_t, TThumbnailResults& results) {
    for (const TRef<TThreadImageData>& result : results) {
      ++fDelivered;
      // A picture that did not load would come back as a square icon or
      // the grey fallback, both far cheaper than a thumbnail.
      if (result->PictureSize.X != 4000 || !result->Image || result->Image->Params().Size.X != kBoxWidth ||
          result->Image->Params().Size.Y != kBoxHeight)
        ++fWrong;
    }
  }

public:
  int Wrong() const { return fWrong; }

private:
  int fWrong = 0;

  TRef<TImageTaskPoolEx> fPool;
  int fDelivered = 0;
  int32_t fRound = 0;
};

void PoolAgainstPlainDecodeAndScale(benchmark::State& state) {
  StartImagingLibraries();
  const std::vector<std::string>& files = JpegFiles();
  TRef<TPumpApplication> app = MakeRef<TPumpApplication>();
  TPoolRun pool;
  // The pool path and the plain path each handle all 100 names in one go. The plain path reads
  // each file, decodes it at level 3 and scales it to 160 x 120, and returns the total output
  // size, 100 * 57600 = 5,760,000 bytes.
  TimeAgainstFloor(
      state, "pool", [&] { return pool.Run(app.Get(), files); }, "plain",
      [&] {
        std::size_t bytes = 0;
        for (const std::string& name : files) {
          const jpegtest::TPlainDecode decoded = jpegtest::PlainDecode(ReadFile(name), 3);
          bytes += PlainBilinear(decoded, kBoxWidth, kBoxHeight).size();
        }
        return bytes;
      });
  // Checked after timing, so thumbnails of the wrong kind fail the run instead of passing as a
  // fast pool.
  if (pool.Wrong() != 0) state.SkipWithError("the pool answered thumbnails of the wrong kind");
}
// A fixed three iterations, each handling all 100 files once for both paths.
BENCHMARK(PoolAgainstPlainDecodeAndScale)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
}  // namespace tamrel
