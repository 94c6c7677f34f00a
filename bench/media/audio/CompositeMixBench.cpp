// Mixing 60 s of eight overlapping WAV items, each with a fade in and out,
// through the composite's NextBlock, against the floor: reading the same WAV
// data through the same reader and adding it with saturation in a plain loop.
// One run; the "ratio" counter is the mixer's time over the floor's (goal:
// <= 1.5).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/BenchRatio.h"
#include "bench/media/MediaBenchStart.h"
#include "core/files/kpFileUtils.h"
#include "media/audio/kxCompositeAudioSource.h"

namespace tamrel {
namespace {

constexpr int32_t kRate = 44100;
constexpr int32_t kItems = 8;
constexpr double kItemMs = 25000;
constexpr double kSpacingMs = 5000;  // item i starts at i x 5 s: up to five sound at once
constexpr double kMixMs = 60000;

void PutLE(std::ofstream& out, uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.put(static_cast<char>(value >> (8 * i)));
}

// A 16-bit stereo tone of the item's length; kept in the temporary folder.
std::string ItemFile(int32_t index) {
  const std::filesystem::path path =
      std::filesystem::temp_directory_path() / ("tamrel-bench-mix-" + std::to_string(index) + ".wav");
  if (std::filesystem::exists(path)) return path.string();
  const auto frames = static_cast<uint32_t>(kItemMs / 1000 * kRate);
  const std::filesystem::path partial = path.string() + ".partial";
  {
    std::ofstream out(partial, std::ios::binary);
    out.write("RIFF", 4);
    PutLE(out, 36 + frames * 4, 4);
    out.write("WAVEfmt ", 8);
    PutLE(out, 16, 4);
    PutLE(out, 1, 2);
    PutLE(out, 2, 2);
    PutLE(out, kRate, 4);
    PutLE(out, kRate * 4, 4);
    PutLE(out, 4, 2);
    PutLE(out, 16, 2);
    out.write("data", 4);
    PutLE(out, frames * 4, 4);
    const double step = 2 * 3.14159265358979 * (220.0 * (index + 1)) / kRate;
    for (uint32_t i = 0; i < frames; ++i) {
      const auto s = static_cast<int16_t>(std::lround(12000 * std::sin(step * i)));
      PutLE(out, static_cast<uint16_t>(s), 2);
      PutLE(out, static_cast<uint16_t>(-s), 2);
    }
  }
  std::filesystem::rename(partial, path);
  return path.string();
}

void BM_MixEightFadedItems(benchmark::State& state) {
  if (!StartMediaLibraries()) return state.SkipWithError("FFmpeg did not load");
  std::vector<UString> files;
  for (int32_t i = 0; i < kItems; ++i) files.push_back(FromFileSystemName(ItemFile(i)));
  const int64_t totalBytes = static_cast<int64_t>(kMixMs / 1000 * kRate) * 4;

  auto mix = [&] {
    TRef<TCompositeAudioSource> composite = MakeRef<TCompositeAudioSource>(kRate, kMixMs, 0);
    const TTimeVolume fades[] = {{0, 0}, {1000, 1}, {static_cast<float>(kItemMs) - 1000, 1}, {static_cast<float>(kItemMs), 0}};
    for (int32_t i = 0; i < kItems; ++i) composite->AddItem(files[i], i * kSpacingMs, 0, kItemMs)->AddVolumeList(fades);
    int64_t sum = 0;
    const uint8_t* block = nullptr;
    for (int64_t done = 0; done < totalBytes;) {
      composite->Position = done;
      const int32_t n = composite->NextBlock(block);
      sum += block[n / 2];
      done += n;
    }
    return sum;
  };
  std::vector<int32_t> sums(static_cast<std::size_t>(totalBytes / 2));
  std::vector<int16_t> output(sums.size());
  std::vector<uint8_t> data;
  auto floor = [&] {
    std::fill(sums.begin(), sums.end(), 0);
    for (int32_t i = 0; i < kItems; ++i) {
      TRef<TAudioSource> source = OpenAudioFile(files[i], 0);
      data.resize(static_cast<std::size_t>(source->LengthBytes));
      const int32_t n = source->Read(data.data(), static_cast<int32_t>(data.size()));
      const auto* samples = reinterpret_cast<const int16_t*>(data.data());
      const std::size_t at = static_cast<std::size_t>(i * kSpacingMs / 1000 * kRate) * 2;
      const std::size_t count = std::min<std::size_t>(static_cast<std::size_t>(n / 2), sums.size() - at);
      for (std::size_t k = 0; k < count; ++k) sums[at + k] += samples[k];
    }
    for (std::size_t k = 0; k < sums.size(); ++k)
      output[k] = static_cast<int16_t>(std::clamp<int32_t>(sums[k], INT16_MIN, INT16_MAX));
    return output[output.size() / 2];
  };
  TimeAgainstFloor(state, "mixer", mix, "read_and_add", floor);
}
BENCHMARK(BM_MixEightFadedItems)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tamrel
