// Decoding a 1080p H.264 clip (10 s at 30 fps) through TFFMpegVideo against
// the ffmpeg tool on the same clip, whole-process wall time of the tool. One
// run each; the "ratio" counter is our time over the tool's (goal: <= 1.1).
// Rows: one thread into a memory YUV image (tool: -threads 1), one thread
// into a 32-bit bitmap (tool: -threads 1 -pix_fmt bgra), and the frame
// source's thread count into a YUV image (tool: its default threads). The
// last rows read every frame by index through the frame-source factory,
// MultiThread off, into a memory YUV image (tool: -threads 1), of the clip
// and of a copy damaged in its middle (goal there: <= 2).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "core/CoreInit.h"
#include "core/base/SysObj.h"
#include "core/files/linuxFolders.h"
#include "core/streams/kpFileStream.h"
#include "formats/FormatsInit.h"
#include "imaging/ImagingInit.h"
#include "imaging/bitmaps/SysBitmap.h"
#include "imaging/bitmaps/kxYUVImage.h"
#include "imaging/pixels/kxPixelFormat.h"
#include "media/MediaInit.h"
#include "media/ffmpeg/FFMpegDll2.h"
#include "media/ffmpeg/FFMpegVideo.h"
#include "media/ffmpeg/FFmpegApi.h"
#include "media/video/kxVideoSource.h"
#include "bench/media/MediaBenchClips.h"
#include "bench/media/MediaBenchStart.h"

namespace tamrel {
namespace {

constexpr int32_t kWidth = 1920;
constexpr int32_t kHeight = 1080;
using TClock = std::chrono::steady_clock;

// Made once; kept in the temporary folder between runs.
std::string Clip() {
  static const std::string path = BenchClip("tamrel-bench-1080p-h264.mp4", 30, 10);
  return path;
}

// The frame source's count: the processors, at most eight, and six of eight.
int32_t FrameSourceThreads() {
  const int32_t processors = std::clamp(static_cast<int32_t>(std::thread::hardware_concurrency()), 1, 8);
  return processors == 8 ? 6 : processors;
}

double Seconds(TClock::duration d) { return std::chrono::duration<double>(d).count(); }

// The tool's wall time for decoding the clip to nothing; 0 when it fails.
double ToolSeconds(std::vector<std::string> inputOptions, const std::string& clip,
                   const std::vector<std::string>& outputOptions) {
  const TClock::time_point start = TClock::now();
  inputOptions.insert(inputOptions.end(), {"-i", clip});
  inputOptions.insert(inputOptions.end(), outputOptions.begin(), outputOptions.end());
  inputOptions.insert(inputOptions.end(), {"-f", "null", "-"});
  if (!RunFFmpegTool(inputOptions)) return 0;
  return Seconds(TClock::now() - start);
}

enum TTarget { toYUV, toBitmap32 };

void RunRow(benchmark::State& state, TTarget target, int32_t threads, std::vector<std::string> toolArgs) {
  if (!StartMediaLibraries()) return state.SkipWithError("FFmpeg did not load");
  const std::string clip = Clip();
  if (clip.empty()) return state.SkipWithError("the ffmpeg tool could not make the clip");
  double ours = 0, tools = 0;
  int64_t frames = 0;
  for (auto _ : state) {
    const TClock::time_point start = TClock::now();
    TRef<TStream> stream =
        TFileStream::CreateOpen(FromFileSystemName(clip), am_Read, dm_DenyNone, om_OpenExisting);
    TRef<TFFMpegVideo> video = MakeRef<TFFMpegVideo>();
    video->ThreadsRequested = threads;
    if (!video->Open(stream.Get(), u"clip.mp4")) return state.SkipWithError("the clip did not open");
    TRef<TPlaneImage> image = MakeRef<TPlaneImage>(kWidth, kHeight);
    TRef<TSysBitmap> bitmap = NewSysBitmap(kWidth, kHeight, FormatA8R8G8B8);
    TRef<TFFVideoFormatConvertor> convertor;
    while (video->DecodeNextFrame(0)) {
      const bool copied = target == toYUV ? CopyFrameToYUVImage(image.Get(), video->OutputPlanes(),
                                                                video->OutputFrame->format, convertor)
                                          : video->CopyToBitmap(bitmap.Get());
      if (!copied) return state.SkipWithError("a frame did not copy");
      ++frames;
    }
    video.Reset();
    ours = Seconds(TClock::now() - start);
    tools = ToolSeconds(toolArgs, clip,
                        target == toBitmap32 ? std::vector<std::string>{"-pix_fmt", "bgra"} : std::vector<std::string>{});
    if (tools == 0) return state.SkipWithError("the ffmpeg tool failed");
  }
  state.counters["frames"] = static_cast<double>(frames);
  state.counters["ours_s"] = ours;
  state.counters["tool_s"] = tools;
  state.counters["ratio"] = tools > 0 ? ours / tools : 0;
}

void BM_DecodeH264ToYUVOneThread(benchmark::State& state) { RunRow(state, toYUV, 1, {"-threads", "1"}); }
BENCHMARK(BM_DecodeH264ToYUVOneThread)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_DecodeH264ToBitmap32OneThread(benchmark::State& state) { RunRow(state, toBitmap32, 1, {"-threads", "1"}); }
BENCHMARK(BM_DecodeH264ToBitmap32OneThread)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_DecodeH264ToYUVFrameSourceThreads(benchmark::State& state) {
  RunRow(state, toYUV, FrameSourceThreads(), {});
}
BENCHMARK(BM_DecodeH264ToYUVFrameSourceThreads)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_DecodeH264ToBitmap32FrameSourceThreads(benchmark::State& state) {
  RunRow(state, toBitmap32, FrameSourceThreads(), {});
}
BENCHMARK(BM_DecodeH264ToBitmap32FrameSourceThreads)->Iterations(1)->Unit(benchmark::kMillisecond);

// The bench clip with a stretch of 64 KiB in its middle overwritten by
// fixed noise, made once beside it; empty when the clip is missing.
std::string DamagedClip() {
  static const std::string path = [] {
    const std::string clip = Clip();
    if (clip.empty()) return std::string();
    const std::string damaged = clip + ".damaged.mp4";
    std::ifstream in(clip, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    uint32_t noise = 12345;
    for (size_t i = bytes.size() / 2; i < std::min(bytes.size(), bytes.size() / 2 + 65536); ++i) {
      noise = noise * 1664525u + 1013904223u;
      bytes[i] = static_cast<char>(noise >> 24);
    }
    std::ofstream(damaged, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return damaged;
  }();
  return path;
}

// Every frame by index through the frame-source factory into a memory YUV
// image; with damage allowed, frames that do not come are passed over.
void RunByIndexRow(benchmark::State& state, const std::string& clip, bool damageAllowed) {
  if (!StartMediaLibraries()) return state.SkipWithError("FFmpeg did not load");
  if (clip.empty()) return state.SkipWithError("the ffmpeg tool could not make the clip");
  double ours = 0, tools = 0;
  int64_t frames = 0, missing = 0;
  for (auto _ : state) {
    const TClock::time_point start = TClock::now();
    const UString name = FromFileSystemName(clip);
    TRef<TStream> stream = TFileStream::CreateOpen(name, am_Read, dm_DenyNone, om_OpenExisting);
    TRef<TFrameSource> source = CreateFrameSource(stream.Detach(), true, name, DefaultVideoExtParams);
    if (!source) return state.SkipWithError("the clip did not open");
    TRef<TPlaneImage> image = MakeRef<TPlaneImage>(kWidth, kHeight);
    for (int64_t index = 0; index < source->Params.FrameCount; ++index) {
      if (source->SeekFrame(index) && source->CopyToYUVImage(image.Get())) {
        ++frames;
      } else if (damageAllowed) {
        ++missing;
      } else {
        return state.SkipWithError("a frame did not come");
      }
    }
    source.Reset();
    ours = Seconds(TClock::now() - start);
    tools = ToolSeconds({"-threads", "1"}, clip, {});
    if (tools == 0 && !damageAllowed) return state.SkipWithError("the ffmpeg tool failed");
  }
  state.counters["frames"] = static_cast<double>(frames);
  state.counters["missing"] = static_cast<double>(missing);
  state.counters["ours_s"] = ours;
  state.counters["tool_s"] = tools;
  state.counters["ratio"] = tools > 0 ? ours / tools : 0;
}

void BM_FrameSourceByIndexToYUVOneThread(benchmark::State& state) { RunByIndexRow(state, Clip(), false); }
BENCHMARK(BM_FrameSourceByIndexToYUVOneThread)->Iterations(1)->Unit(benchmark::kMillisecond);

// A clip damaged in its middle: each damaged stretch is decoded once, as
// the tool does (goal: ratio <= 2).
void BM_DamagedClipByIndexToYUVOneThread(benchmark::State& state) { RunByIndexRow(state, DamagedClip(), true); }
BENCHMARK(BM_DamagedClipByIndexToYUVOneThread)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tamrel
