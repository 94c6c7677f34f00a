// What an encode costs beside the encoder itself, per frame: the minor page
// faults (fresh memory touched for the first time), the process's CPU and
// its peak resident size, for a 1080p clip with sound converted by the encode job, once
// passed through (decoded frames straight to the encoder) and once drawn
// (decoded, drawn on the GPU, read back into the render pool). A window's
// polling is played along: a preview is taken every few frames, as the
// encoder window takes one twice a second. Buffers that come from pools
// sized once per item keep the faults per frame near zero; a buffer made and
// cleared per frame shows as hundreds of faults per frame (a 1080p plane is
// about 500 pages).
#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "bench/BenchFolder.h"
#include "bench/ProcessCpu.h"
#include "core/files/kpFileUtils.h"
#include "bench/encoder/RenderBenchStart.h"
#include "core/streams/kxStream.h"
#include "encoder/ffmpeg/FFEncoder.h"
#include "encoder/job/ZylEncoder.h"
#include "encoder/params/EncoderParams.h"
#include "encoder/render/RenderTiming.h"
#include "formats/objtext/kxIni.h"
#include "imaging/images/kxImage.h"
#include "media/ffmpeg/FFmpegApi.h"
#include "project/layout/kxZylProjectLayout.h"
#include "tests/kits/media/FFmpegTool.h"
#include "tests/projectfiles/ProjectWriter.h"

namespace tamrel {
namespace {

using projectfiles::TMediaKind;
using projectfiles::TProjectWriter;
using projectfiles::TSlide;
using projectfiles::TSlideMedia;
using projectfiles::TTransition;

constexpr int32_t kWidth = 1920, kHeight = 1080, kRate = 30, kSeconds = 4;
// A preview every 15 frames: twice a second of the clip, about what the
// window's 500 ms polling takes when the encode runs near real time.
constexpr int32_t kFramesPerPreview = 15;

// The job, with the pass-through allowed or not.
class TMeasuredJob : public TZylEncoder {
 public:
  explicit TMeasuredJob(bool passThrough) : fPassThrough(passThrough) {}

 protected:
  bool MayPassClipsThrough() const override { return fPassThrough; }

 private:
  bool fPassThrough;
};

// The converter's project for a clip: a black background and the clip over
// the whole frame with the converter's keys, entered with a cut. At the
// clip's own size and rate the job passes it through; a job that may not
// draws it.
TProjectWriter ClipProject(const std::string& clip) {
  TProjectWriter writer(kWidth, kHeight);
  TSlideMedia media;
  media.Kind = TMediaKind::Video;
  media.File = FromFileSystemName(clip);
  media.Name = u"Clip";
  media.Keys = {{u"FitMode", u"0"}, {u"Volume", u"100"}, {u"Duration", IntegerToText(kSeconds * 1000)},
                {u"StartVideoTime", u"0"}};
  writer.Slide(TSlide{.Duration = kSeconds * 1000,
                      .SlideID = u"{C2000000-0000-0000-0000-000000000001}",
                      .Media = media,
                      .Transition = TTransition{}});
  TIniObject* container = IniFindObject(SlideSection(writer.Document(), 1), u"container");
  TIniObject* clipObject = IniFirstObject(container);
  const TRef<TIniObject> background = MakeRef<TIniObject>(nullptr, u"Background", u"Rectangle");
  IniWriteString(background.Get(), u"Color", u"0,0,0,255");
  container->Insert(clipObject ? clipObject->Index() : container->Count(), background.Get());
  return writer;
}

// The 1080p test picture with a tone as its sound, made once under the
// name in the temporary folder; empty when the tool fails.
std::string ClipWithSound(const std::string& name) {
  const std::filesystem::path target = std::filesystem::temp_directory_path() / name;
  if (std::filesystem::exists(target)) return target.string();
  const std::string partial = target.string() + ".partial.mp4";
  const std::string seconds = std::to_string(kSeconds);
  const std::string picture = "testsrc2=size=1920x1080:rate=" + std::to_string(kRate) + ":duration=" + seconds;
  if (!RunFFmpegTool({"-f", "lavfi", "-i", picture, "-f", "lavfi", "-i", "sine=frequency=440:duration=" + seconds,
                      "-c:v", "libx264", "-preset", "veryfast", "-pix_fmt", "yuv420p", "-c:a", "aac", "-shortest",
                      partial}))
    return std::string();
  std::filesystem::rename(partial, target);
  return target.string();
}

TEncoderParams FastParams() {
  TEncoderParams params;
  params.VideoCodec = u"libx264";
  params.AudioCodec = u"aac";
  params.FrameWidth = kWidth;
  params.FrameHeight = kHeight;
  params.Flags = ef_QualityMode;
  params.QualityTemplate = u"-crf";
  params.VideoRate = 230;
  // The encoder's share kept small, so the rest of the process shows.
  params.CodecOptions = u"-preset ultrafast";
  params.FrameRateNum = kRate;
  params.FrameRateDen = 1;
  params.AudioRate = 128;
  params.SampleRate = 44100;
  return params;
}

struct TUsage {
  double CpuMs = 0;
  long MinorFaults = 0;
  static TUsage Now() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return {ProcessCpuMs(), usage.ru_minflt};
  }
};

long PeakResidentMiB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss / 1024;
}

void BM_EncodeJobFaultsPerFrame(benchmark::State& state) {
  const bool passThrough = state.range(0) != 0;
  if (!StartRenderLibraries()) {
    state.SkipWithError("FFmpeg of the bundle did not load");
    return;
  }
  const std::string clip = ClipWithSound("bench_memory_1080p30_4s_sound.mp4");
  if (clip.empty()) {
    state.SkipWithError("the ffmpeg tool made no clip");
    return;
  }
  const TBenchFolder folder("tamrel-memory-bench-");
  TProjectWriter writer = ClipProject(clip);
  const UString project = FromFileSystemName(folder.File("memory.zyl"));
  if (!writer.SaveTo(project)) {
    state.SkipWithError("the project was not written");
    return;
  }
  const TEncoderParams params = FastParams();
  const int32_t frames = DeliveredFrameCount(kSeconds * 1000, kRate);
  // The process's first encode also makes what every later one shares (the
  // GL context's own state, the libraries' tables); it is not counted.
  static bool warmedUp = false;
  bool complete = true;
  if (!warmedUp) {
    TRef<TMeasuredJob> job = MakeRef<TMeasuredJob>(false);
    complete = job->Encode2(project, FromFileSystemName(folder.File("warm.mp4")), params);
    job->WaitForThread();
    complete = job->IsDone() && complete;
    warmedUp = true;
  }
  TUsage spent, steady;
  int32_t previews = 0;
  for (auto _ : state) {
    const TUsage before = TUsage::Now();
    TRef<TMeasuredJob> job = MakeRef<TMeasuredJob>(passThrough);
    complete = job->Encode2(project, FromFileSystemName(folder.File("out.mp4")), params) && complete;
    // The window's polling, by frames rather than by time so that every
    // run takes the same number of previews.
    int32_t taken = 0, halfFrame = 0;
    TUsage half;
    while (complete && !job->IsThreadEnded()) {
      const auto progressFrames = static_cast<int32_t>(job->GetProgress() * 0.01 * frames);
      if (progressFrames >= (taken + 1) * kFramesPerPreview && job->GetPreview()) ++taken;
      if (halfFrame == 0 && progressFrames >= frames / 2) {
        halfFrame = progressFrames;
        half = TUsage::Now();
      }
      ::usleep(2000);
    }
    const TUsage ended = TUsage::Now();
    job->WaitForThread();
    complete = job->IsDone() && complete;
    job.Reset();
    const TUsage after = TUsage::Now();
    spent.CpuMs += after.CpuMs - before.CpuMs;
    spent.MinorFaults += after.MinorFaults - before.MinorFaults;
    // The second half of the encode: what each frame costs once the
    // item's buffers are made.
    if (halfFrame > 0 && halfFrame < frames) {
      steady.CpuMs += (ended.CpuMs - half.CpuMs) / (frames - halfFrame);
      steady.MinorFaults += (ended.MinorFaults - half.MinorFaults) / (frames - halfFrame);
    }
    previews += taken;
  }
  const double encoded = static_cast<double>(state.iterations()) * frames;
  state.counters["faults_per_frame"] = static_cast<double>(spent.MinorFaults) / encoded;
  state.counters["cpu_ms_per_frame"] = spent.CpuMs / encoded;
  const auto runs = static_cast<double>(state.iterations());
  state.counters["steady_faults_per_frame"] = static_cast<double>(steady.MinorFaults) / runs;
  state.counters["steady_cpu_ms_per_frame"] = steady.CpuMs / runs;
  state.counters["previews"] = static_cast<double>(previews) / static_cast<double>(state.iterations());
  state.counters["peak_rss_mib"] = static_cast<double>(PeakResidentMiB());
  state.counters["frames"] = frames;
  if (!complete) state.SkipWithError("an encode did not complete");
}
BENCHMARK(BM_EncodeJobFaultsPerFrame)
    ->ArgName("passthrough")
    ->Arg(1)
    ->Arg(0)
    ->Unit(benchmark::kSecond)
    ->UseRealTime()
    ->Iterations(2);

// The encoder alone with a codec that keeps the pictures it was sent (MPEG-4
// with B-frames, huffyuv with frame threads): 1080p frames filled whole by
// the callback, the faults and CPU per frame. The encoder's pictures come
// back to it once the codec lets go of them, so after the first few frames
// no picture is made fresh.
struct TFilledFrames {
  int32_t Frames = 0;
  int32_t Delivered = 0;
  bool Fill(TFFEncoder*, AVFrame* frame, int32_t index) {
    if (index >= Frames) return false;
    const int32_t chromaHeight = frame->format == AV_PIX_FMT_YUV422P ? frame->height : frame->height / 2;
    for (int32_t plane = 0; plane < 3; ++plane)
      for (int32_t y = 0; y < (plane == 0 ? frame->height : chromaHeight); ++y)
        std::memset(frame->data[plane] + static_cast<ptrdiff_t>(y) * frame->linesize[plane], 16 + (index * 7 + plane) % 200,
                    static_cast<size_t>(plane == 0 ? frame->width : frame->width / 2));
    Delivered = index + 1;
    return true;
  }
};

void BM_KeptPicturesFaultsPerFrame(benchmark::State& state) {
  const bool threads = state.range(0) != 0;
  if (!StartRenderLibraries()) {
    state.SkipWithError("FFmpeg of the bundle did not load");
    return;
  }
  const TBenchFolder folder("tamrel-memory-bench-");
  constexpr int32_t kFrames = 90;
  TUsage spent;
  bool complete = true;
  for (auto _ : state) {
    const std::string output = folder.File(threads ? "kept.avi" : "kept.mp4");
    TRef<TStream> stream = OpenWriteStream(FromFileSystemName(output), true);
    TRef<TFFEncoder> encoder = MakeRef<TFFEncoder>();
    encoder->VideoCodecName = threads ? u"huffyuv" : u"mpeg4";
    encoder->PixelFormat = threads ? AV_PIX_FMT_YUV422P : AV_PIX_FMT_YUV420P;
    encoder->VideoBitRate = threads ? 0 : 8000000;
    encoder->Width = kWidth;
    encoder->Height = kHeight;
    encoder->FrameRateNum = kRate;
    TFilledFrames feed{.Frames = kFrames};
    encoder->OnVideoFrame = TVideoFrameProc::Bind<&TFilledFrames::Fill>(&feed);
    const TUsage before = TUsage::Now();
    complete = stream && encoder->OpenFile(stream.Get(), FromFileSystemName(output), threads ? u"-threads 4" : u"-bf 2",
                                           u"", TFFEncoder::kVideoOnly, true);
    while (complete && feed.Delivered < kFrames && !encoder->IsFailed()) encoder->Encode();
    encoder->CloseFile(true);
    const TUsage after = TUsage::Now();
    complete = complete && !encoder->IsFailed() && feed.Delivered == kFrames;
    spent.CpuMs += after.CpuMs - before.CpuMs;
    spent.MinorFaults += after.MinorFaults - before.MinorFaults;
  }
  const double encoded = static_cast<double>(state.iterations()) * kFrames;
  state.counters["faults_per_frame"] = static_cast<double>(spent.MinorFaults) / encoded;
  state.counters["cpu_ms_per_frame"] = spent.CpuMs / encoded;
  if (!complete) state.SkipWithError("an encode did not complete");
}
BENCHMARK(BM_KeptPicturesFaultsPerFrame)
    ->ArgName("frame_threads")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(2);

}  // namespace
}  // namespace tamrel
