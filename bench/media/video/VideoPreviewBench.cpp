// Loading the preview picture of a 1080p H.264 clip (4 s at 25 fps) through
// the image registry: open, seek to the frame at 2 s, decode it, convert it
// to RGB and draw the film edges. The floor is the frame source's own work
// for that frame: open, seek, decode and copy into plain YUV planes. One run
// of each; counters in ms and "ratio" = preview / floor.
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <vector>

#include "bench/media/MediaBenchClips.h"
#include "bench/media/MediaBenchStart.h"
#include "core/streams/kpFileStream.h"
#include "core/text/kxUTF8.h"
#include "imaging/images/kxImage.h"
#include "media/video/kxVideoSource.h"

namespace tamrel {
namespace {

using TClock = std::chrono::steady_clock;

// Made once; kept in the temporary folder between runs.
std::string Clip() {
  static const std::string path = BenchClip("tamrel-bench-preview-1080p.mp4", 25, 4);
  return path;
}

bool LoadPreview(const UString& name) {
  TRef<TImage> image = LoadImageFromFile(name);
  return image && image->GetBitmap();
}

bool SourceFrame(const UString& name) {
  TRef<TStream> stream = TFileStream::CreateOpen(name, am_Read, dm_DenyNone, om_OpenExisting);
  TVideoExtParams ext = DefaultVideoExtParams;
  ext.MultiThread = true;
  TRef<TFrameSource> source = CreateFrameSource(stream.Get(), false, name, ext);
  if (!source) return false;
  kxVideoSource::TFrameInfo info;
  if (!source->GetFrame(source->TimeToFrame(2000), info)) return false;
  TRef<TPlaneImage> planes = MakeRef<TPlaneImage>(source->Params.Size.X, source->Params.Size.Y);
  return source->CopyToYUVImage(planes.Get());
}

void BM_VideoPreviewLoad(benchmark::State& state) {
  if (!StartMediaLibraries() || Clip().empty()) {
    state.SkipWithError("FFmpeg or the clip is missing");
    return;
  }
  const UString name = Utf8ToUtf16(Clip());
  LoadPreview(name);  // warms the file cache and the converters
  TClock::duration preview{}, floor{};
  bool ok = true;
  for (auto _ : state) {
    const auto t0 = TClock::now();
    ok = LoadPreview(name) && ok;
    const auto t1 = TClock::now();
    ok = SourceFrame(name) && ok;
    const auto t2 = TClock::now();
    preview += t1 - t0;
    floor += t2 - t1;
  }
  if (!ok) state.SkipWithError("a frame could not be read");
  const double runs = static_cast<double>(state.iterations());
  state.counters["preview_ms"] = std::chrono::duration<double, std::milli>(preview).count() / runs;
  state.counters["source_frame_ms"] = std::chrono::duration<double, std::milli>(floor).count() / runs;
  state.counters["ratio"] = std::chrono::duration<double>(preview).count() / std::chrono::duration<double>(floor).count();
}
BENCHMARK(BM_VideoPreviewLoad)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tamrel
