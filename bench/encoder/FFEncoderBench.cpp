// Transcoding the 10-s 1080p H.264 clip of the media benchmarks: decoded by
// TFFMpegVideo and encoded by TFFEncoder (libx264, preset "slow" as the
// encoder sets it, "-crf 23"), against the ffmpeg tool with the same
// settings (-an -c:v libx264 -preset slow -crf 23 -bf 0 -g 250
// -keyint_min 25), whole-process wall time of the tool. One pass each; the
// "ratio" counter is our time over the tool's (goal: <= 1.1).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

#include "bench/BenchRatio.h"
#include "bench/media/MediaBenchClips.h"
#include "bench/media/MediaBenchStart.h"
#include "core/files/kpFileUtils.h"
#include "core/streams/kpFileStream.h"
#include "encoder/EncoderInit.h"
#include "encoder/ffmpeg/FFEncoder.h"
#include "media/ffmpeg/FFMpegVideo.h"
#include "media/ffmpeg/FFmpegApi.h"
#include "tests/kits/media/FFmpegTool.h"

namespace tamrel {
namespace {

constexpr int32_t kWidth = 1920;
constexpr int32_t kHeight = 1080;

bool StartEncoderLibraries() {
  static const bool loaded = [] {
    if (!StartMediaLibraries()) return false;
    InitializeEncoder();
    return true;
  }();
  return loaded;
}

// The decoder's threads: the processors, at most eight.
int32_t DecoderThreads() { return std::clamp(static_cast<int32_t>(std::thread::hardware_concurrency()), 1, 8); }

// Feeds the encoder with the decoded frames of the clip.
struct TTranscode {
  TFFMpegVideo* Video = nullptr;
  int32_t Frames = 0;
  bool Ended = false;

  bool Fill(TFFEncoder*, AVFrame* target, int32_t) {
    if (Ended || !Video->DecodeNextFrame(0)) {
      Ended = true;
      return false;
    }
    const AVFrame* source = Video->OutputFrameOf();
    for (int32_t plane = 0; plane < 3; ++plane) {
      const int32_t rows = plane == 0 ? kHeight : kHeight / 2;
      const size_t bytes = plane == 0 ? kWidth : kWidth / 2;
      for (int32_t row = 0; row < rows; ++row)
        std::memcpy(target->data[plane] + row * target->linesize[plane],
                    source->data[plane] + row * source->linesize[plane], bytes);
    }
    ++Frames;
    return true;
  }
};

// Ours: the frames encoded, 0 when something failed.
int32_t TranscodeOurs(const std::string& clip, const std::string& output) {
  TRef<TStream> input = TFileStream::CreateOpen(FromFileSystemName(clip), am_Read, dm_DenyNone, om_OpenExisting);
  TRef<TFFMpegVideo> video = MakeRef<TFFMpegVideo>();
  video->ThreadsRequested = DecoderThreads();
  if (!video->Open(input.Get(), u"clip.mp4")) return 0;
  TRef<TStream> out =
      TFileStream::CreateOpen(FromFileSystemName(output), am_ReadWrite, dm_DenyNone, om_CreateAlways);
  TRef<TFFEncoder> encoder = MakeRef<TFFEncoder>();
  encoder->VideoCodecName = u"libx264";
  encoder->Width = kWidth;
  encoder->Height = kHeight;
  encoder->FrameRateNum = 30;
  encoder->FrameRateDen = 1;
  TTranscode transcode;
  transcode.Video = video.Get();
  encoder->OnVideoFrame = TVideoFrameProc::Bind<&TTranscode::Fill>(&transcode);
  if (!encoder->OpenFile(out.Get(), u"out.mp4", u"-crf 23", u"", TFFEncoder::kVideoOnly, true)) return 0;
  while (!transcode.Ended && !encoder->IsFailed()) encoder->Encode();
  encoder->CloseFile(true);
  return encoder->IsFailed() ? 0 : transcode.Frames;
}

bool TranscodeTool(const std::string& clip, const std::string& output) {
  return RunFFmpegTool({"-i", clip, "-an", "-c:v", "libx264", "-preset", "slow", "-crf", "23", "-bf", "0", "-g", "250",
                        "-keyint_min", "25", output});
}

void BM_TranscodeH264Slow1080p(benchmark::State& state) {
  if (!StartEncoderLibraries()) return state.SkipWithError("FFmpeg did not load");
  const std::string clip = BenchClip("tamrel-bench-1080p-h264.mp4", 30, 10);
  if (clip.empty()) return state.SkipWithError("the ffmpeg tool could not make the clip");
  const std::filesystem::path folder = std::filesystem::temp_directory_path();
  const std::string ours = (folder / "tamrel-bench-encoder-ours.mp4").string();
  const std::string tools = (folder / "tamrel-bench-encoder-tool.mp4").string();
  int32_t frames = 0;
  bool toolOK = true;
  TimeAgainstFloor(
      state, "ours", [&] { return frames = TranscodeOurs(clip, ours); }, "tool",
      [&] { return toolOK = TranscodeTool(clip, tools); });
  std::error_code error;
  std::filesystem::remove(ours, error);
  std::filesystem::remove(tools, error);
  if (frames != 300) return state.SkipWithError("our transcode did not write the 300 frames");
  if (!toolOK) return state.SkipWithError("the ffmpeg tool failed");
  state.counters["frames"] = frames;
}
BENCHMARK(BM_TranscodeH264Slow1080p)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
}  // namespace tamrel
