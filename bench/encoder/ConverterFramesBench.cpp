// A converted clip's frames as the encoder renders them: a project of one
// 1080p clip slide drawn through the video transform into video-range YUV
// and read back into a 24-bit 4:4:4 frame, or as the encoder's 4:2:0 planes,
// frame after frame, at the clip's size and reduced to 720p (the reduced
// frame filtered).
// "cpu_ms" is the process's CPU time per frame, the GL rasteriser's threads
// and the decoder's included: on a machine without a GPU this is what a
// conversion pays per frame besides the video encoder. The frames' hash
// shows whether a change left the pixels as they were.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "bench/ProcessCpu.h"
#include "bench/encoder/RenderBenchStart.h"
#include "core/base/kpTypes.h"
#include "core/files/kpFileUtils.h"
#include "encoder/render/ZylVideoTransform.h"
#include "formats/objtext/kxIni.h"
#include "gpu/proxy/Yuv420Planes.h"
#include "imaging/bitmaps/SysBitmap.h"
#include "imaging/pixels/kxPixelFormat.h"
#include "project/files/kxZylFileAccessor2.h"
#include "tests/kits/media/MediaFixtures.h"
#include "tests/projectfiles/ProjectWriter.h"

namespace tamrel {
namespace {

using projectfiles::TMediaKind;
using projectfiles::TProjectWriter;
using projectfiles::TSlide;
using projectfiles::TSlideMedia;

constexpr int32_t kWidth = 1920, kHeight = 1080;
constexpr double kFps = 25;
constexpr int32_t kClipMs = 4000;

// The frame read back: the 4:4:4 picture, or the encoder's 4:2:0 planes
// the GPU writes (the frame at the picture's size).
enum class TReadBack { Picture, Planes };

void RunConverterClipFrames(benchmark::State& state, TReadBack readBack) {
  if (!StartRenderLibraries()) {
    state.SkipWithError("FFmpeg of the bundle did not load");
    return;
  }
  std::vector<std::string> args = TestPattern(kWidth, kHeight, kClipMs / 1000.0);
  for (const char* arg : {"-pix_fmt", "yuv420p", "-c:v", "libx264", "-preset", "veryfast"}) args.push_back(arg);
  const std::string clip = MediaFixture("bench_converter_clip_1080_4s.mp4", args);
  if (clip.empty()) {
    state.SkipWithError("the ffmpeg tool made no clip");
    return;
  }
  // The slide the converter writes for a clip: the clip over the whole frame.
  TProjectWriter writer(kWidth, kHeight);
  const UString guid = u"{C0000000-0000-0000-0000-000000000001}";
  writer.Clip({.GUID = guid, .FileName = FromFileSystemName(clip), .LoadFromDisk = true,
               .Keys = {{u"Duration", IntegerToText(kClipMs)}, {u"StartSlideIdx", u"0"}}});
  TSlide slide{.Duration = kClipMs, .Media = TSlideMedia{.Kind = TMediaKind::Video, .File = FromFileSystemName(clip)}};
  slide.Media->ClipGUID = guid;
  slide.Media->Keys = {{u"Duration", IntegerToText(kClipMs)}};
  slide.Media->KeyPoints = {projectfiles::TKeyPoint{}};
  writer.Slide(slide);

  const TRef<TZylFileAccessor> accessor = NewDefaultAccessor();
  auto transform = MakeRef<TZylVideoTransform>(false, false, false, false);
  const auto width = static_cast<int32_t>(state.range(0)), height = static_cast<int32_t>(state.range(1));
  const TFloatRect area{0, 0, static_cast<float>(width), static_cast<float>(height)};
  transform->Load(accessor.Get(), writer.Document(), false, {width, height}, area);
  const TRef<TSysBitmap> frame = readBack == TReadBack::Planes ? NewYuv420Bitmap({width, height})
                                                               : NewSysDirectWrapper(width, height, FormatR8G8B8);
  const int32_t rowBytes = readBack == TReadBack::Planes ? frame->Width() : width * 3;
  const int32_t frameCount = static_cast<int32_t>(kClipMs / 1000.0 * kFps);
  int32_t index = 0;
  bool allDrawn = true;
  double cpuMs = 0;
  // FNV-1a over every frame read back: a change that must keep the pixels
  // keeps "frames_hash" and "frames_hash_low".
  uint64_t hash = 1469598103934665603ull;
  for (auto _ : state) {
    const double before = ProcessCpuMs();
    const double t = index * 1000.0 / kFps;
    allDrawn = (readBack == TReadBack::Planes
                    ? transform->RenderPlanes(frame.Get(), {width, height}, {0, 0, width, height}, t, 0)
                    : transform->Render(frame.Get(), t, 0)) &&
               allDrawn;
    cpuMs += ProcessCpuMs() - before;
    for (int32_t y = 0; y < frame->Height(); ++y)
      for (int32_t x = 0; x < rowBytes; ++x) hash = (hash ^ frame->Row(y)[x]) * 1099511628211ull;
    index = (index + 1) % frameCount;
  }
  state.counters["cpu_ms"] = cpuMs / static_cast<double>(state.iterations());
  state.counters["frames_hash"] = static_cast<double>(hash % 1000000007ull);
  state.counters["frames_hash_low"] = static_cast<double>(hash % 997ull);
  if (!allDrawn) state.SkipWithError("a frame was not drawn");
}

void BM_ConverterClipFrames(benchmark::State& state) { RunConverterClipFrames(state, TReadBack::Picture); }
BENCHMARK(BM_ConverterClipFrames)
    ->Args({kWidth, kHeight})
    ->Args({1280, 720})
    ->Iterations(80)->Unit(benchmark::kMillisecond)->UseRealTime();

// What the encoder's render thread does per frame.
void BM_ConverterClipPlanes(benchmark::State& state) { RunConverterClipFrames(state, TReadBack::Planes); }
BENCHMARK(BM_ConverterClipPlanes)
    ->Args({kWidth, kHeight})
    ->Args({1280, 720})
    ->Iterations(80)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace tamrel
