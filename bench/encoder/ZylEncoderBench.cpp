// The product's headline: a 10-s 1080p clip at 30 fps as the video of a
// one-slide project, rendered and encoded by the encode job (libx264,
// preset "slow", "-crf 23", no sound), against the ffmpeg tool re-encoding
// the same clip with the same settings; whole wall times side by side. To
// show where the time goes, the same run also times the render monitor
// alone (render and read-back into the pool, taken out frame by frame) and
// bringing a 1080p frame into the encoder's picture: the CPU repack of a
// 4:4:4 frame against the copy of the GPU's 4:2:0 planes.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "bench/BenchFolder.h"
#include "bench/encoder/RenderBenchStart.h"
#include "bench/media/MediaBenchClips.h"
#include "core/files/kpFileUtils.h"
#include "encoder/ffmpeg/FFEncoder.h"
#include "encoder/job/ZylEncoder.h"
#include "encoder/params/EncoderParams.h"
#include "encoder/render/RenderMonitor.h"
#include "encoder/render/RenderTiming.h"
#include "formats/objtext/kxIni.h"
#include "gpu/proxy/Yuv420Planes.h"
#include "imaging/bitmaps/SysBitmap.h"
#include "imaging/pixels/kxPixelFormat.h"
#include "media/ffmpeg/FFHolder.h"
#include "media/ffmpeg/FFmpegApi.h"
#include "tests/kits/media/FFmpegTool.h"
#include "tests/projectfiles/ProjectWriter.h"

namespace tamrel {
namespace {

using projectfiles::TMediaKind;
using projectfiles::TProjectWriter;
using projectfiles::TSlide;
using projectfiles::TSlideMedia;

constexpr int32_t kWidth = 1920, kHeight = 1080, kRate = 30, kSeconds = 10;
using TClock = std::chrono::steady_clock;

double SecondsSince(TClock::time_point start) {
  return std::chrono::duration<double>(TClock::now() - start).count();
}

TEncoderParams HeadlineParams() {
  TEncoderParams params;
  params.VideoCodec = u"libx264";
  params.AudioCodec = u"aac";
  params.FrameWidth = kWidth;
  params.FrameHeight = kHeight;
  params.Flags = ef_QualityMode;  // "-crf" filled with 23; the job sets the preset "slow"
  params.QualityTemplate = u"-crf";
  params.VideoRate = 230;
  params.FrameRateNum = kRate;
  params.FrameRateDen = 1;
  params.AudioRate = 128;
  params.SampleRate = 44100;
  return params;
}

// The render thread's pace: every frame taken out of the pool.
double RenderFramesPerSecond(const UString& project, bool& complete) {
  TRef<TRenderMonitor> monitor = MakeRef<TRenderMonitor>();
  const TRenderOptions options{.Width = kWidth, .Height = kHeight, .Fps = kRate};
  complete = monitor->Open(project, options) && complete;
  const int32_t count = RenderFrameCount(monitor->DurationMs(), kRate);
  const auto start = TClock::now();
  for (int32_t i = 0; i < count; ++i) complete = monitor->ReadFrame(i, [](TSysBitmap&) {}) && complete;
  const double seconds = SecondsSince(start);
  monitor->Terminate();
  monitor->WaitForThread();
  monitor->ReleaseResources();
  return count / seconds;
}

// Milliseconds to bring one 1080p frame into the encoder's planar 4:2:0
// picture: the CPU's repack of a 4:4:4 frame, or the copy of the planes the
// GPU writes (what the job does).
double IntoPictureMsPerFrame(bool planes) {
  TRef<TSysBitmap> source =
      planes ? NewYuv420Bitmap({kWidth, kHeight}) : NewSysDirectWrapper(kWidth, kHeight, FormatR8G8B8);
  TFFHolder<AVFrame> frame(ff::av_frame_alloc());
  frame->format = AV_PIX_FMT_YUV420P;
  frame->width = kWidth;
  frame->height = kHeight;
  if (ff::av_frame_get_buffer(frame.get(), 0) < 0) return 0;
  constexpr int32_t kRounds = 100;
  const auto start = TClock::now();
  for (int32_t i = 0; i < kRounds; ++i) {
    if (planes)
      CopyYuv420Planes(*source, frame.get());
    else
      RepackYUV420P(source.Get(), frame.get());
    benchmark::ClobberMemory();
  }
  return SecondsSince(start) * 1000 / kRounds;
}

void BM_EncodeJobAgainstTool(benchmark::State& state) {
  if (!StartRenderLibraries()) {
    state.SkipWithError("FFmpeg of the bundle did not load");
    return;
  }
  const std::string clip = BenchClip("bench_job_1080p30_10s.mp4", kRate, kSeconds);
  if (clip.empty()) {
    state.SkipWithError("the ffmpeg tool made no clip");
    return;
  }
  const TBenchFolder folder("tamrel-job-bench-");
  TProjectWriter writer(kWidth, kHeight);
  writer.Slide(TSlide{.Duration = kSeconds * 1000,
                      .Media = TSlideMedia{.Kind = TMediaKind::Video,
                                           .File = FromFileSystemName(clip),
                                           .Keys = {{u"Duration", IntegerToText(kSeconds * 1000)}, {u"Mute", u"1"}}}});
  const UString project = FromFileSystemName(folder.File("headline.zyl"));
  if (!writer.SaveTo(project)) {
    state.SkipWithError("the project was not written");
    return;
  }
  const TEncoderParams params = HeadlineParams();
  const std::string ours = folder.File("ours.mp4"), tools = folder.File("tool.mp4");

  double ourSeconds = 0, toolSeconds = 0, renderFps = 0;
  bool complete = true;
  for (auto _ : state) {
    auto start = TClock::now();
    TRef<TZylEncoder> job = MakeRef<TZylEncoder>();
    complete = job->Encode2(project, FromFileSystemName(ours), params) && complete;
    job->WaitForThread();
    complete = job->IsDone() && complete;
    job.Reset();
    ourSeconds += SecondsSince(start);

    start = TClock::now();
    complete = RunFFmpegTool({"-i", clip, "-an", "-c:v", "libx264", "-preset", "slow", "-crf", "23", "-bf", "0", "-g",
                              "250", "-keyint_min", "25", "-pix_fmt", "yuv420p", tools}) &&
               complete;
    toolSeconds += SecondsSince(start);

    state.PauseTiming();
    renderFps = RenderFramesPerSecond(project, complete);
    state.ResumeTiming();
  }
  const double passes = static_cast<double>(state.iterations());
  state.counters["ours_s"] = ourSeconds / passes;
  state.counters["tool_s"] = toolSeconds / passes;
  state.counters["ratio"] = ourSeconds / toolSeconds;
  state.counters["render_fps"] = renderFps;
  state.counters["repack_ms"] = IntoPictureMsPerFrame(false);
  state.counters["copy_ms"] = IntoPictureMsPerFrame(true);
  if (!complete) state.SkipWithError("an encode or the rendering did not complete");
}
BENCHMARK(BM_EncodeJobAgainstTool)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);

}  // namespace
}  // namespace tamrel
