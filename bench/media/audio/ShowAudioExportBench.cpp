// The WAV export of a 10-minute show of two 5-minute clips (AAC stereo at
// 48000 Hz, one per slide) through ExportShowAudio, against the ffmpeg tool
// writing the same clips' sound one after the other at 44100 Hz stereo to a
// WAV file with one thread (whole-process wall time). One run; the "ratio"
// counter is our time over the tool's (goal: <= 1.5).
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "bench/media/MediaBenchStart.h"
#include "core/files/kpFileUtils.h"
#include "formats/objtext/kxIni.h"
#include "media/audio/ConvertAudioTracksToAnyCodec2.h"
#include "tests/kits/media/FFmpegTool.h"
#include "tests/media/audio/SoundtrackProjects.h"

namespace tamrel {
namespace {

using TClock = std::chrono::steady_clock;

double Seconds(TClock::duration d) { return std::chrono::duration<double>(d).count(); }

constexpr int32_t kClipMs = 300000;

// Made once; kept in the temporary folder between runs.
std::string ToneClip(const std::string& name, int frequency) {
  const std::filesystem::path target = std::filesystem::temp_directory_path() / name;
  if (std::filesystem::exists(target)) return target.string();
  const std::filesystem::path partial = target.string() + ".partial.m4a";
  const std::string tone = "aevalsrc=0.25*sin(2*PI*" + std::to_string(frequency) + "*t)|0.25*sin(2*PI*" +
                           std::to_string(frequency * 3 / 2) + "*t):s=48000:d=" + std::to_string(kClipMs / 1000);
  if (!RunFFmpegTool({"-f", "lavfi", "-i", tone, "-c:a", "aac", "-b:a", "160k", partial.string()}))
    return std::string();
  std::filesystem::rename(partial, target);
  return target.string();
}

void BM_ExportTenMinuteShowAsWav(benchmark::State& state) {
  if (!StartMediaLibraries()) return state.SkipWithError("FFmpeg did not load");
  const std::string first = ToneClip("tamrel-bench-show-a-300s.m4a", 440);
  const std::string second = ToneClip("tamrel-bench-show-b-300s.m4a", 330);
  if (first.empty() || second.empty()) return state.SkipWithError("the ffmpeg tool could not make the clips");
  TRef<TIniFile> project = NewProject({kClipMs, 2 * kClipMs});
  int32_t slide = 1;
  for (const std::string& clip : {first, second})
    AddObject(IniFindSectionNumbered(project.Get(), u"Slide", slide++), u"Video", u"Video",
              {{u"FileName", FromFileSystemName(clip)}, {u"Duration", IntegerToText(kClipMs)}});
  const std::filesystem::path ours = std::filesystem::temp_directory_path() / "tamrel-bench-show-export.wav";
  const std::filesystem::path tools = std::filesystem::temp_directory_path() / "tamrel-bench-show-tool.wav";
  double oursSeconds = 0, toolSeconds = 0;
  for (auto _ : state) {
    const TClock::time_point start = TClock::now();
    const int32_t ms = ExportShowAudio(project.Get(), FromFileSystemName(ours.string()), kExportWav, 0);
    oursSeconds = Seconds(TClock::now() - start);
    if (ms != 2 * kClipMs) return state.SkipWithError("the export failed");
    const TClock::time_point toolStart = TClock::now();
    if (!RunFFmpegTool({"-y", "-threads", "1", "-i", first, "-i", second, "-filter_complex",
                        "[0:a][1:a]concat=n=2:v=0:a=1", "-ar", "44100", "-ac", "2", "-c:a", "pcm_s16le",
                        tools.string()}))
      return state.SkipWithError("the ffmpeg tool failed");
    toolSeconds = Seconds(TClock::now() - toolStart);
  }
  std::error_code ignored;
  state.counters["bytes"] = static_cast<double>(std::filesystem::file_size(ours, ignored));
  std::filesystem::remove(ours, ignored);
  std::filesystem::remove(tools, ignored);
  state.counters["ours_s"] = oursSeconds;
  state.counters["tool_s"] = toolSeconds;
  state.counters["ratio"] = toolSeconds > 0 ? oursSeconds / toolSeconds : 0;
}
BENCHMARK(BM_ExportTenMinuteShowAsWav)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tamrel
