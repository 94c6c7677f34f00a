// The task-list process as tests and benchmarks drive it: tasks written
// with the converter's task writer into a per-user folder under a root,
// the program started there, item states read back from "TaskData", and
// outputs probed with ffprobe.
#pragma once

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/tasks/vcTaskData.h"
#include "core/text/kxUTF8.h"
#include "formats/objtext/kxIni.h"

namespace tamrel::tasklist_run {

namespace fs = std::filesystem;

// A folder of its own under the system's temporary folder, removed with all
// it holds when the holder goes; empty when it could not be made.
class TScratchRoot {
public:
  explicit TScratchRoot(const std::string& prefix) {
    std::string pattern = (fs::temp_directory_path() / (prefix + "-XXXXXX")).string();
    if (::mkdtemp(pattern.data())) Path = pattern;
  }
  ~TScratchRoot() {
    std::error_code ignored;
    if (!Path.empty()) fs::remove_all(Path, ignored);
  }
  TScratchRoot(const TScratchRoot&) = delete;
  TScratchRoot& operator=(const TScratchRoot&) = delete;
  fs::path Path;
};

inline fs::path VersionFolderUnder(const fs::path& root) {
  return root / "data/com.tamrel.videoconverter/Versions/1.0";
}
inline fs::path TaskListFolderUnder(const fs::path& root) { return VersionFolderUnder(root) / "TaksList"; }

// The parameter string the converter writes; the runner rewrites the
// project, output, frame size and description per item.
inline std::string EncoderParams(const std::string& videoOptions, const std::string& quality = "1000",
                                 const std::string& audioRate = "128", const std::string& flags = "0",
                                 const std::string& qualityOption = "") {
  return "/p/src.zyl|0|/out/x.mp4|||||||1920|1080|aac|libx264|" + quality + "|25|1|" + audioRate + "|44100|0|" +
         flags + "|" + qualityOption + "|" + videoOptions + "|test";
}

struct TTaskSpec {
  std::string Guid;
  uint8_t Mode = tasklist::tpm_OutputPerFile;
  std::vector<std::string> Sources;
  std::vector<std::string> Outputs;
  std::vector<int32_t> Times;
  std::string Params = EncoderParams("-preset ultrafast");
  std::string Preset = "Main";
  // The converter's frame-size choice: its "GlobalAspect", and the
  // "Resolution" it gives every file's values.
  std::string Resolution = "Auto";
};

// A file's preset values as the converter stores them, with the size.
inline TRef<TIniList> ResolutionValues(const std::string& resolution) {
  TRef<TIniList> values = MakeRef<TIniSection>();
  TIniObject* block = MakeRef<TIniObject>(values.Get(), u"Resolution", u"propitem").Get();
  IniWriteString(block, u"Value", Utf8ToUtf16(resolution));
  return values;
}

inline bool WriteTask(const fs::path& root, const TTaskSpec& spec) {
  tasklist::TTaskDocument document;
  document.Guid = Utf8ToUtf16(spec.Guid);
  document.PresetName = Utf8ToUtf16(spec.Preset);
  document.PresetMode = spec.Mode;
  document.GlobalAspect = Utf8ToUtf16(spec.Resolution);
  document.Params = Utf8ToUtf16(spec.Params);
  for (const std::string& source : spec.Sources)
    document.Items.push_back({Utf8ToUtf16(source), ResolutionValues(spec.Resolution)});
  for (const std::string& output : spec.Outputs) document.Outputs.push_back(Utf8ToUtf16(output));
  document.Times = spec.Times;
  return tasklist::WriteTaskDocument(Utf8ToUtf16(TaskListFolderUnder(root).string()), document);
}

inline fs::path TaskDocument(const fs::path& root, const std::string& guid) {
  return TaskListFolderUnder(root) / guid / "TaskData";
}

// A key of the task's document ("file1/State", or a root key); empty when
// the document or the key is missing.
inline std::string TaskValue(const fs::path& root, const std::string& guid, const std::string& path) {
  TRef<TIniFile> document = IniLoadFileObject(Utf8ToUtf16(TaskDocument(root, guid).string()));
  if (!document) return {};
  const size_t slash = path.find('/');
  if (slash == std::string::npos) return Utf16ToUtf8(IniReadString(document.Get(), Utf8ToUtf16(path), UString()));
  return Utf16ToUtf8(IniReadSectionString(document.Get(), Utf8ToUtf16(path.substr(0, slash)),
                                          Utf8ToUtf16(path.substr(slash + 1)), UString()));
}

inline bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit,
                      std::chrono::milliseconds step = std::chrono::milliseconds(50)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    if (done()) return true;
    std::this_thread::sleep_for(step);
  }
  return done();
}

// File dates move on in the system's clock ticks (up to 10 ms apart): waits
// until a file written now gets a later date, to the millisecond, than the
// file's, so that a document written next is told apart from it, and
// ordered after it, by its date alone.
inline bool WaitForALaterFileDate(const fs::path& file) {
  const auto milliseconds = [](const fs::path& path) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(fs::last_write_time(path).time_since_epoch());
  };
  const fs::path probe = file.string() + ".date-probe";
  const bool later = WaitUntil([&] {
    std::ofstream(probe) << 'x';
    return milliseconds(probe) > milliseconds(file);
  }, std::chrono::seconds(10), std::chrono::milliseconds(1));
  std::error_code ignored;
  fs::remove(probe, ignored);
  return later;
}

inline std::string CommandOutput(const std::string& command) {
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return {};
  std::string text;
  char buffer[512];
  while (std::fgets(buffer, sizeof buffer, pipe)) text += buffer;
  ::pclose(pipe);
  return text;
}

// What ffprobe reports of an output.
struct TProbe {
  std::vector<std::string> Codecs;  // in stream order
  int Width = 0;
  int Height = 0;
  double Duration = 0;  // of the video stream, seconds
};

inline TProbe ProbeOutput(const fs::path& file) {
  TProbe probe;
  const std::string quoted = "'" + file.string() + "'";
  std::istringstream streams(CommandOutput(
      "ffprobe -v error -show_entries stream=codec_name,width,height,duration -of csv=p=0 " + quoted + " 2>/dev/null"));
  for (std::string line; std::getline(streams, line);) {
    std::istringstream fields(line);
    std::vector<std::string> values;
    for (std::string value; std::getline(fields, value, ',');) values.push_back(value);
    if (values.empty()) continue;
    probe.Codecs.push_back(values[0]);
    // A video stream: codec, width, height, duration.
    if (values.size() == 4 && !values[1].empty()) {
      probe.Width = std::stoi(values[1]);
      probe.Height = std::stoi(values[2]);
      probe.Duration = std::strtod(values[3].c_str(), nullptr);
    }
  }
  return probe;
}

// All a command writes to its standard output.
inline std::string CommandBytes(const std::string& command) {
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return {};
  std::string bytes;
  char buffer[4096];
  for (size_t got; (got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) bytes.append(buffer, got);
  ::pclose(pipe);
  return bytes;
}

// The frames at the times, each the first frame that starts at or after
// its time (times a frame apart at least, in order), scaled to the size, in a pixel format of the tool ("gray",
// "rgb24") of so many bytes a pixel, as the ffmpeg tool decodes them in
// one pass; empty when it cannot.
inline std::vector<std::string> DecodedFrames(const fs::path& file, const std::vector<double>& times, int width,
                                              int height, const std::string& pixelFormat, int bytesPerPixel) {
  std::string select;
  for (double time : times) {
    const std::string at = std::to_string(time);
    select += (select.empty() ? "" : "+") + ("gte(t\\," + at + ")*(isnan(prev_pts)+lt(prev_pts*TB\\," + at + "))");
  }
  const std::string bytes = CommandBytes("ffmpeg -v error -i '" + file.string() + "' -vf \"select=" + select +
                                         ",scale=" + std::to_string(width) + ":" + std::to_string(height) +
                                         "\" -vsync passthrough -f rawvideo -pix_fmt " + pixelFormat +
                                         " - 2>/dev/null");
  const size_t frameBytes = static_cast<size_t>(width) * height * bytesPerPixel;
  if (bytes.size() != frameBytes * times.size()) return {};
  std::vector<std::string> frames;
  for (size_t i = 0; i < times.size(); ++i) frames.push_back(bytes.substr(i * frameBytes, frameBytes));
  return frames;
}

// The grey levels of the frame at the time, scaled to the size.
inline std::string GreyFrame(const fs::path& file, double seconds, int width, int height) {
  const std::vector<std::string> frames = DecodedFrames(file, {seconds}, width, height, "gray", 1);
  return frames.empty() ? std::string() : frames[0];
}

// The sound of a stretch as the ffmpeg tool decodes it, mixed to mono
// 16-bit samples at the rate.
inline std::vector<int16_t> DecodedSound(const fs::path& file, double seconds, double length, int rate) {
  const std::string bytes = CommandBytes("ffmpeg -v error -ss " + std::to_string(seconds) + " -t " +
                                         std::to_string(length) + " -i '" + file.string() + "' -vn -ac 1 -ar " +
                                         std::to_string(rate) + " -f s16le - 2>/dev/null");
  std::vector<int16_t> samples(bytes.size() / 2);
  std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
  return samples;
}

// The frequency, in steps of 5 Hz from 50 Hz to a fifth of the rate, that
// holds the most of the samples' power (Goertzel's filter at each); 0 for
// silence.
inline double DominantFrequency(const std::vector<int16_t>& samples, int rate) {
  double best = 0, bestPower = 0;
  for (double frequency = 50; frequency <= rate / 5.0; frequency += 5) {
    const double coefficient = 2 * std::cos(2 * M_PI * frequency / rate);
    double previous = 0, beforePrevious = 0;
    for (int16_t sample : samples) {
      const double value = sample + coefficient * previous - beforePrevious;
      beforePrevious = previous;
      previous = value;
    }
    const double power = previous * previous + beforePrevious * beforePrevious - coefficient * previous * beforePrevious;
    if (power > bestPower) {
      bestPower = power;
      best = frequency;
    }
  }
  return best;
}

// The mean absolute difference of two grey frames of one size; 255 when
// either is missing.
inline double FrameDifference(const std::string& a, const std::string& b) {
  if (a.empty() || a.size() != b.size()) return 255;
  double sum = 0;
  for (size_t i = 0; i < a.size(); ++i)
    sum += std::abs(static_cast<int>(static_cast<uint8_t>(a[i])) - static_cast<int>(static_cast<uint8_t>(b[i])));
  return sum / static_cast<double>(a.size());
}

inline std::string ReadAllBytes(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace tamrel::tasklist_run
