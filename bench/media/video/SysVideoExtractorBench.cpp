// Every frame of a 1080p H.264 clip (2 s at 25 fps) in frame-exact order
// through the frame extractor: a waiting Seek, TakeFrame, the frame's
// upload on the drawing thread (what its draw would do) and Release, with
// five GPU frame images in the pool. The floor is the frame source's own
// work for the same frames on one thread: GetFrame and CopyToYUVImage into
// one frame image, uploaded at once. Both open their source in the pass.
// One run; "ratio" = extractor / floor.
#include <benchmark/benchmark.h>

#include <cmath>
#include <string>

#include "bench/BenchRatio.h"
#include "bench/gpu/GpuBenchScreen.h"
#include "bench/media/MediaBenchClips.h"
#include "bench/media/MediaBenchStart.h"
#include "core/streams/kpFileStream.h"
#include "core/text/kxUTF8.h"
#include "gpu/textures/Dev3DYUV.h"
#include "media/video/SysVideoExtractor.h"

namespace tamrel {
namespace {

std::string Clip() {
  static const std::string path = BenchClip("tamrel-bench-extractor-1080p.mp4", 25, 2);
  return path;
}

TRef<TFrameSource> OpenSource(const UString& name) {
  TRef<TStream> stream = TFileStream::CreateOpen(name, am_Read, dm_DenyNone, om_OpenExisting);
  TVideoExtParams ext = DefaultVideoExtParams;
  ext.MultiThread = true;
  return CreateFrameSource(stream.Detach(), true, name, ext);
}

TRef<T3DYUV> FrameImage(T3DScreen* screen, const TFrameSource& source) {
  return MakeRef<T3DYUV>(screen, source.Params.Size.X, source.Params.Size.Y, false, false);
}

// Frames delivered as the drawer would ask for them when encoding.
int32_t ThroughExtractor(T3DScreen* screen, const UString& name) {
  TRef<TFrameSource> source = OpenSource(name);
  if (!source) return 0;
  const int32_t frames = source->Params.FrameCount;
  const double fps = source->Params.FrameRate;
  auto extractor = MakeRef<TVideoExtractor>(source, false);
  for (int32_t i = 0; i < 5; ++i) {
    auto item = MakeRef<TVideoItem>(FrameImage(screen, *source));
    extractor->Release(item);
  }
  int32_t delivered = 0;
  for (int32_t i = 0; i < frames; ++i) {
    extractor->Bias = 270;
    const double t = std::nearbyint(i * 1000 / fps);
    extractor->Seek(true, t);
    TRef<TVideoItem> item = extractor->TakeFrame(t, 60);
    if (!item) continue;
    if (item->Info.Index == i) ++delivered;
    item->Texture->Commit();  // the worker's planes upload on the drawing thread
    extractor->Release(item);
  }
  extractor->Stop();
  return delivered;
}

int32_t DirectFromSource(T3DScreen* screen, const UString& name) {
  TRef<TFrameSource> source = OpenSource(name);
  if (!source) return 0;
  TRef<T3DYUV> image = FrameImage(screen, *source);
  int32_t delivered = 0;
  for (int32_t i = 0; i < source->Params.FrameCount; ++i) {
    kxVideoSource::TFrameInfo info;
    if (source->GetFrame(i, info) && source->CopyToYUVImage(image.Get())) ++delivered;
  }
  return delivered;
}

void BM_VideoExtractorFrameExact(benchmark::State& state) {
  StartGpuUnderBenchDisplay();
  if (!StartMediaLibraries() || Clip().empty()) {
    state.SkipWithError("FFmpeg or the clip is missing");
    return;
  }
  TBenchTarget target;
  target.Open(1920, 1080);
  T3DScreen* screen = target.Screen.Get();
  screen->BeginDraw();
  const UString name = Utf8ToUtf16(Clip());
  DirectFromSource(screen, name);  // warms the file cache and the converters
  int32_t measured = 0, floor = 0;
  TimeAgainstFloor(
      state, "extractor", [&] { return measured = ThroughExtractor(screen, name); }, "source",
      [&] { return floor = DirectFromSource(screen, name); });
  screen->EndDraw(false);
  if (measured != 50 || floor != 50) state.SkipWithError("a frame was missing");
}
BENCHMARK(BM_VideoExtractorFrameExact)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tamrel
