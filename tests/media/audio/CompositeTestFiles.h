// WAV files of known samples for the mixer tests, written into a private
// folder that goes away with the object, and reading a composite's samples.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "core/files/kpFileUtils.h"
#include "tests/media/audio/AudioTestSources.h"

namespace tamrel {

class TTestWavFolder {
public:
  explicit TTestWavFolder(const std::string& name)
      : fPath(std::filesystem::temp_directory_path() / (name + "-" + std::to_string(getpid()))) {
    std::filesystem::create_directories(fPath);
  }
  ~TTestWavFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(fPath, ignored);
  }
  TTestWavFolder(const TTestWavFolder&) = delete;
  TTestWavFolder& operator=(const TTestWavFolder&) = delete;

  // A 16-bit stereo file at 44100 Hz whose frame i holds sample(i) on both
  // channels; its name as the system takes it.
  UString Write(const std::string& name, int64_t frames, const std::function<int16_t(int64_t)>& sample) const {
    TWavLayout layout;
    layout.Data.clear();
    layout.Data.reserve(static_cast<std::size_t>(frames * 4));
    for (int64_t i = 0; i < frames; ++i) {
      const auto s = static_cast<uint16_t>(sample(i));
      for (int c = 0; c < 2; ++c) PutU16(layout.Data, s);
    }
    return WriteBytes(name, WavBytes(layout));
  }
  UString Constant(const std::string& name, double seconds, int16_t value) const {
    return Write(name, static_cast<int64_t>(seconds * 44100), [value](int64_t) { return value; });
  }
  UString WriteBytes(const std::string& name, const std::vector<uint8_t>& bytes) const {
    const std::filesystem::path file = fPath / name;
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
    return FromFileSystemName(file.string());
  }
  UString PathOf(const std::string& name) const { return FromFileSystemName((fPath / name).string()); }

private:
  std::filesystem::path fPath;
};

// The left channel of the next frames of a 16-bit stereo source.
inline std::vector<int16_t> LeftSamples(TAudioSource& source, int64_t frames) {
  std::vector<int16_t> left;
  std::vector<uint8_t> buffer(static_cast<std::size_t>(frames * 4));
  const int32_t n = source.Read(buffer.data(), static_cast<int32_t>(buffer.size()));
  for (int32_t i = 0; i + 3 < n; i += 4) left.push_back(static_cast<int16_t>(buffer[i] | (buffer[i + 1] << 8)));
  return left;
}

}  // namespace tamrel
