// The thumbnail loader's picture step on a 4000 x 3000 JPEG asked for at
// 160 x 160: loading the file and scaling it from its nearest mip level
// (the JPEG decoder's reduced-size decode) against decoding it at full size
// and stretching that with the bilinear StretchBitmap, in the same run:
// "ratio" is the thumbnail path's time over the full-size path's.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/BenchRatio.h"
#include "bench/controls/ControlsBenchStart.h"
#include "controls/lists/kxThreadImageLoader2.h"
#include "core/text/kxUTF8.h"
#include "imaging/bitmaps/SysBitmap.h"
#include "imaging/images/kxImage.h"
#include "imaging/ops/SysBilinearUtils.h"
#include "imaging/pixels/kxPixelFormat.h"
#include "tests/imaging/jpeg/JpegTestFiles.h"

namespace tamrel {
namespace {

constexpr TPoint kWanted{160, 160};

// The picture file, removed when the process ends.
struct TBenchPicture {
  std::string Folder;
  UString Path;
  TBenchPicture() {
    std::string pattern = (std::filesystem::temp_directory_path() / "tamrel-loader2-bench-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) return;
    Folder = pattern;
    const std::vector<uint8_t> bytes = jpegtest::EncodeJpeg({.Width = 4000, .Height = 3000, .Quality = 85});
    const std::string file = Folder + "/picture.jpg";
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    Path = Utf8ToUtf16(file);
  }
  ~TBenchPicture() {
    std::error_code ignored;
    if (!Folder.empty()) std::filesystem::remove_all(Folder, ignored);
  }
};

const TBenchPicture& Picture() {
  static const TBenchPicture picture;
  return picture;
}

TRef<TImage> Thumbnail(const UString& path) {
  TRef<TImage> picture = LoadImageFromFile(path);
  return picture ? MakeThumbnail(picture.Get(), kWanted) : nullptr;
}

// Every pixel decoded, then stretched into the fitted size.
TRef<TDirectBitmap> FullSizeStretch(const UString& path) {
  TRef<TImage> picture = LoadImageFromFile(path);
  if (!picture) return nullptr;
  const TPoint size = picture->Params().Size;
  const TPoint fitted = kxThreadImageLoader2::FitSizeAtLeastOne(size.X, size.Y, kWanted.X, kWanted.Y);
  TBitmap* full = picture->Store()->GetBitmap(0, FormatR8G8B8, BitmapClassOf<TSysBitmap>());
  if (!full) return nullptr;
  TRef<TDirectBitmap> result = MakeRef<TDirectBitmap>(fitted.X, fitted.Y, FormatR8G8B8);
  StretchBitmap(result.Get(), full);
  return result;
}

void BM_ScaleThumbnailAgainstFullDecode(benchmark::State& state) {
  StartControlsLibraries();
  const UString& path = Picture().Path;
  if (path.empty() || !Thumbnail(path) || !FullSizeStretch(path)) {
    state.SkipWithError("the picture could not be written or loaded");
    return;
  }
  TimeAgainstFloor(
      state, "thumbnail", [&] { return Thumbnail(path); }, "full_decode", [&] { return FullSizeStretch(path); });
}
BENCHMARK(BM_ScaleThumbnailAgainstFullDecode)->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace
}  // namespace tamrel
