// Decoding a 60 s stereo AAC at 48000 Hz and converting it to 44100 Hz
// 16-bit stereo through OpenAudioFile and ConvertAudioSource, against the
// ffmpeg tool doing the same to "-f null" with one thread (whole-process wall
// time). One run; the "ratio" counter is our time over the tool's (goal:
// <= 1.2).
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/media/MediaBenchStart.h"
#include "core/files/kpFileUtils.h"
#include "media/audio/kxAudioSource.h"
#include "tests/kits/media/FFmpegTool.h"

namespace tamrel {
namespace {

using TClock = std::chrono::steady_clock;

double Seconds(TClock::duration d) { return std::chrono::duration<double>(d).count(); }

// Made once; kept in the temporary folder between runs.
std::string AacClip() {
  const std::filesystem::path target = std::filesystem::temp_directory_path() / "tamrel-bench-60s-48000.m4a";
  if (std::filesystem::exists(target)) return target.string();
  const std::filesystem::path partial = target.string() + ".partial.m4a";
  if (!RunFFmpegTool({"-f", "lavfi", "-i", "aevalsrc=0.25*sin(2*PI*440*t)|0.25*sin(2*PI*660*t):s=48000:d=60",
                      "-c:a", "aac", "-b:a", "160k", partial.string()}))
    return std::string();
  std::filesystem::rename(partial, target);
  return target.string();
}

void BM_DecodeAacAndConvertToCdAudio(benchmark::State& state) {
  if (!StartMediaLibraries()) return state.SkipWithError("FFmpeg did not load");
  const std::string clip = AacClip();
  if (clip.empty()) return state.SkipWithError("the ffmpeg tool could not make the clip");
  TAudioFormat cd;
  cd.SampleRate = 44100;
  cd.BitsPerSample = 16;
  cd.SampleFlags = kSampleSigned;
  cd.Channels = 2;
  cd.ChannelSet = kChannelSetStereo;
  double ours = 0, tools = 0;
  int64_t bytes = 0;
  std::vector<uint8_t> buffer(16384);
  for (auto _ : state) {
    const TClock::time_point start = TClock::now();
    TRef<TAudioSource> source = ConvertAudioSource(OpenAudioFile(FromFileSystemName(clip), 0), cd);
    if (!source) return state.SkipWithError("the clip did not open");
    for (int32_t n; (n = source->Read(buffer.data(), static_cast<int32_t>(buffer.size()))) > 0;) bytes += n;
    source.Reset();
    ours = Seconds(TClock::now() - start);
    const TClock::time_point toolStart = TClock::now();
    if (!RunFFmpegTool({"-threads", "1", "-i", clip, "-ar", "44100", "-ac", "2", "-f", "null", "-"}))
      return state.SkipWithError("the ffmpeg tool failed");
    tools = Seconds(TClock::now() - toolStart);
  }
  state.counters["bytes"] = static_cast<double>(bytes);
  state.counters["ours_s"] = ours;
  state.counters["tool_s"] = tools;
  state.counters["ratio"] = tools > 0 ? ours / tools : 0;
}
BENCHMARK(BM_DecodeAacAndConvertToCdAudio)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tamrel
