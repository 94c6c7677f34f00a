// Building the wave map of a 10-minute stereo MP3 against its floor: decoding
// the same file to 44100 Hz 16-bit stereo through OpenAudioFile and
// ConvertAudioSource, which the scan does first. One run; the "ratio" counter
// is the map's time over the decoding's (goal: <= 1.2).
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>
#include <vector>

#include "bench/BenchRatio.h"
#include "bench/media/MediaBenchStart.h"
#include "core/files/kpFileUtils.h"
#include "media/audio/kxAudioSource.h"
#include "media/waveform/kxWaveMapper.h"
#include "tests/kits/media/FFmpegTool.h"

namespace tamrel {
namespace {

// Made once; kept in the temporary folder between runs.
std::string TenMinuteMp3() {
  const std::filesystem::path target = std::filesystem::temp_directory_path() / "tamrel-bench-600s-44100.mp3";
  if (std::filesystem::exists(target)) return target.string();
  const std::filesystem::path partial = target.string() + ".partial.mp3";
  if (!RunFFmpegTool({"-f", "lavfi", "-i", "aevalsrc=0.25*sin(2*PI*440*t)|0.25*sin(2*PI*660*t):s=44100:d=600",
                      "-c:a", "libmp3lame", "-b:a", "192k", partial.string()}))
    return std::string();
  std::filesystem::rename(partial, target);
  return target.string();
}

void BM_WaveMapOfTenMinuteMp3(benchmark::State& state) {
  if (!StartMediaLibraries()) return state.SkipWithError("FFmpeg did not load");
  const std::string clip = TenMinuteMp3();
  if (clip.empty()) return state.SkipWithError("the ffmpeg tool could not make the clip");
  const UString sound = FromFileSystemName(clip);
  const std::filesystem::path map = std::filesystem::temp_directory_path() / "tamrel-bench-wave-map.WMC";
  TAudioFormat cd;
  cd.SampleRate = 44100;
  cd.BitsPerSample = 16;
  cd.SampleFlags = kSampleSigned;
  cd.Channels = 2;
  cd.ChannelSet = kChannelSetStereo;
  std::vector<uint8_t> buffer(17640);
  TimeAgainstFloor(
      state, "wave_map", [&] { return TWaveMapper::Build(sound, FromFileSystemName(map.string()), {}); },
      "decode",
      [&] {
        int64_t bytes = 0;
        TRef<TAudioSource> source = ConvertAudioSource(OpenAudioFile(sound, 0), cd);
        if (!source) return bytes;
        for (int32_t n; (n = source->Read(buffer.data(), static_cast<int32_t>(buffer.size()))) > 0;) bytes += n;
        return bytes;
      });
  std::filesystem::remove(map);
}
BENCHMARK(BM_WaveMapOfTenMinuteMp3)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tamrel
