// Written tasks converted by the task-list process against the ffmpeg tool
// making the same encode, in one run: H.264 with libx264 preset slow at crf
// 23, no B-frames, keyframes every 250 frames at least 25 apart (the
// encoder's own x264 choices), and AAC at 192 kbit/s, 44.1 kHz stereo (the
// task's sound). What is left between the two is the program's own cost,
// not the encoder's policy. The rows:
// - a 10 s 1080p25 clip (testsrc2 and a sine tone, x264) converted as it
//   is; also against the tool's own defaults ("_defaults"), the encode a
//   user of the tool would get;
// - a 10 s 720p25 clip converted as it is;
// - the 1080p clip converted to 1280 x 720 (scaled without drawing),
//   against the tool scaling it;
// - a noisy 10 s 1440 x 1080 (4:3) clip fitted into 1280 x 720 between
//   black bars (scaled without drawing), against the tool's scale and pad;
//   and the same clip between grey bars (the preset's background colour
//   128,128,128), against the tool's pad in that colour;
// - a 1080p clip and one of another size joined into one 1920 x 1080 output
//   ("Join all files"), against the tool's concat filter with each clip
//   fitted into the frame; and the same join between grey bars;
// - three short clips of different shapes joined into 1080p: 3 s 640 x 360
//   without sound, 4 s 1280 x 720 at 50 fps, 5 s 1920 x 1080 turned a
//   quarter (the tool turns it upright itself), against the tool's concat
//   with each clip at 25 fps and fitted, and silence for the clip without;
// - camera-like clips ("Camera..."): testsrc2 with noise that changes every
//   frame, x264 at crf 18 (about 50 Mbit/s at 1080p25, where the flat
//   pattern is 5), so that decoding and encoding cost what a camera's clip
//   costs: 1080p 10 s and 60 s and 720p 10 s converted as they are, a 4:3
//   clip fitted into 1280 x 720 between coloured bars and the same clip
//   filling it (cropped), and a 1 s 1080p clip, where the start is most of
//   the cost.
// Both sides run pinned to the same four processors (the first four the
// benchmark may use: `taskset` chooses them), their process trees
// included, so that neither spreads wider than the other on a shared
// machine. Both sides are timed from the process's start to its end (the
// program is asked to quit as soon as the item's state is in "TaskData", so
// its quit counts), their CPU seconds and peak resident size are those of
// the ended process trees. "ratio" is program / tool in wall time,
// "cpu_ratio" in CPU seconds, "peak_ratio" in peak resident size;
// "surplus_s" is the program's wall time beyond the tool's, in seconds;
// "*_faults_per_frame" are the minor page faults per output frame;
// "program_encode_s" is the encode's own time as the task records it,
// "program_quit_s" the time from the item's state to the process's end.
// Both outputs are checked with ffprobe (streams, frame size, duration).
#include <benchmark/benchmark.h>

#include <sched.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "app/tasks/vcTaskData.h"
#include "bench/BenchStart.h"
#include "core/text/kxUTF8.h"
#include "formats/objtext/kxIni.h"
#include "tests/app/startup/ProgramRun.h"
#include "tests/app/tasks/TaskListProcess.h"
#include "tests/kits/media/FFmpegTool.h"
#include "tests/kits/media/MediaFixtures.h"

namespace {

using namespace tamrel;
using namespace tamrel::tasklist_run;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr double kSeconds = 10;
constexpr double kFps = 25;

std::string ClipOfSize(int width, int height) {
  return PatternWithToneFixture(
      "tasklist-bench-" + std::to_string(width) + "x" + std::to_string(height) + "-10s.mp4", width, height, kSeconds,
      "veryfast");
}

// The encode both sides make; the tool is also run without the encoder's
// own choices.
const std::vector<std::string> kSameEncode = {"-bf", "0", "-g", "250", "-keyint_min", "25", "-ar", "44100", "-ac", "2"};
const std::vector<std::string> kCommonEncode = {"-c:v", "libx264", "-preset", "slow", "-crf", "23",
                                                "-c:a", "aac",     "-b:a",    "192k"};

// The tool's filter that fits a video into the frame, borders of the
// colour where the aspects differ.
std::string FitFilter(int width, int height, const std::string& borders = "black") {
  const std::string size = std::to_string(width) + ":" + std::to_string(height);
  return "scale=" + size + ":force_original_aspect_ratio=decrease,pad=" + size + ":(ow-iw)/2:(oh-ih)/2:color=" +
         borders + ",setsar=1";
}

// The tool's filter that fills the frame with a video, cropping what falls
// outside it.
std::string FillFilter(int width, int height) {
  const std::string size = std::to_string(width) + ":" + std::to_string(height);
  return "scale=" + size + ":force_original_aspect_ratio=increase,crop=" + size + ",setsar=1";
}

// Empty when ffprobe agrees: H.264 and AAC, the frame size, the duration
// within a frame; else what it found.
std::string OutputProblem(const fs::path& file, int width, int height, double seconds) {
  const TProbe probe = ProbeOutput(file);
  if (probe.Codecs == std::vector<std::string>{"h264", "aac"} && probe.Width == width && probe.Height == height &&
      std::fabs(probe.Duration - seconds) <= 1.0 / kFps + 1e-6)
    return {};
  std::string codecs;
  for (const std::string& codec : probe.Codecs) codecs += codec + " ";
  return file.filename().string() + ": " + codecs + std::to_string(probe.Width) + "x" + std::to_string(probe.Height) +
         ", " + std::to_string(probe.Duration) + " s";
}

// The calling thread, and so every process it starts from now on with
// their own threads and children, kept to the first processors of the set
// it may run on; the previous set comes back when the holder goes.
class TPinnedProcessors {
public:
  explicit TPinnedProcessors(int count) {
    CPU_ZERO(&fPrevious);
    if (::sched_getaffinity(0, sizeof fPrevious, &fPrevious) != 0) return;
    cpu_set_t chosen;
    CPU_ZERO(&chosen);
    for (int cpu = 0; cpu < CPU_SETSIZE && CPU_COUNT(&chosen) < count; ++cpu)
      if (CPU_ISSET(cpu, &fPrevious)) CPU_SET(cpu, &chosen);
    if (::sched_setaffinity(0, sizeof chosen, &chosen) == 0) fCount = CPU_COUNT(&chosen);
  }
  ~TPinnedProcessors() {
    if (fCount > 0) ::sched_setaffinity(0, sizeof fPrevious, &fPrevious);
  }
  TPinnedProcessors(const TPinnedProcessors&) = delete;
  TPinnedProcessors& operator=(const TPinnedProcessors&) = delete;
  // The processors both sides run on; 0 when the set could not be changed.
  int Count() const { return fCount; }

private:
  cpu_set_t fPrevious;
  int fCount = 0;
};

constexpr int kPinnedProcessors = 4;

double Seconds(const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; }

// The figures of the runs of one side so far.
struct TRunTimes {
  std::chrono::steady_clock::duration Wall{};
  double Cpu = 0;
  long PeakKiB = 0;  // the largest of the runs
  double MinorFaults = 0;
  double WallSeconds() const { return std::chrono::duration<double>(Wall).count(); }
  void Add(std::chrono::steady_clock::duration wall, const rusage& usage) {
    Wall += wall;
    Cpu += Seconds(usage.ru_utime) + Seconds(usage.ru_stime);
    PeakKiB = std::max(PeakKiB, usage.ru_maxrss);
    MinorFaults += static_cast<double>(usage.ru_minflt);
  }
};

// One task-list process run on the written task, from its start to its
// end: it is asked to quit once the item's state is written. True when the
// item finished well; quitTime gets the seconds from the state to the end,
// encodeTime those of the encode as the task records them.
bool TimedProgramRun(const fs::path& root, const std::string& guid, const std::string& name, TRunTimes& times,
                     double& quitTime, double& encodeTime) {
  const auto started = std::chrono::steady_clock::now();
  TProgramRun process(root, {"-TaskListMode"}, name);
  bool ok = WaitUntil([&] { return !TaskValue(root, guid, "file1/State").empty(); }, 600s, 10ms);
  const auto stateWritten = std::chrono::steady_clock::now();
  ok = ok && TaskValue(root, guid, "file1/State") == "1";
  // The encode's own time as the task records it: the rest is start-up
  // and quit.
  encodeTime += std::atof(TaskValue(root, guid, "TimeElapsed").c_str()) / 1000;
  process.Quit();
  ok = process.Exited(60s) && ok;
  const auto ended = std::chrono::steady_clock::now();
  times.Add(ended - started, process.Usage());
  quitTime += std::chrono::duration<double>(ended - stateWritten).count();
  return ok;
}

// One timed run of the tool with the arguments, the output last.
bool TimedToolRun(std::vector<std::string> arguments, const fs::path& output, TRunTimes& times) {
  arguments.push_back(output.string());
  rusage usage{};
  const auto started = std::chrono::steady_clock::now();
  const bool ok = RunFFmpegTool(arguments, &usage);
  times.Add(std::chrono::steady_clock::now() - started, usage);
  return ok;
}

// One row: the task the program runs and the tool's inputs and filters for
// the same output.
struct TRow {
  std::string Name;
  // Writes the task of the guid to the output under the root.
  std::function<bool(const fs::path& root, const std::string& guid, const fs::path& output)> WriteTask;
  std::vector<std::string> ToolInput;  // inputs, filters and maps
  int Width = 1920, Height = 1080;
  double Seconds = kSeconds;
  // Also against the tool's own defaults.
  bool AgainstDefaults = false;
};

// The program's figures against one set of tool runs: wall, CPU and peak
// ratios, the suffix after each name.
void ReportAgainstTool(benchmark::State& state, const TRunTimes& program, const TRunTimes& tool,
                       const std::string& suffix) {
  const double passes = static_cast<double>(state.iterations());
  state.counters["ffmpeg" + suffix + "_s"] = tool.WallSeconds() / passes;
  state.counters["ffmpeg" + suffix + "_cpu_s"] = tool.Cpu / passes;
  state.counters["ratio" + suffix] = program.WallSeconds() / tool.WallSeconds();
  state.counters["surplus" + suffix + "_s"] = (program.WallSeconds() - tool.WallSeconds()) / passes;
  state.counters["cpu_ratio" + suffix] = tool.Cpu > 0 ? program.Cpu / tool.Cpu : 0;
  state.counters["ffmpeg" + suffix + "_peak_mib"] = static_cast<double>(tool.PeakKiB) / 1024;
  state.counters["peak_ratio" + suffix] =
      tool.PeakKiB > 0 ? static_cast<double>(program.PeakKiB) / static_cast<double>(tool.PeakKiB) : 0;
}

void RunAgainstTool(benchmark::State& state, const TRow& row) {
  // The task document is written and read through the formats library.
  StartImagingLibraries();
  TScratchRoot root("tamrel-tasklist-" + row.Name + "-bench");
  fs::create_directories(TaskListFolderUnder(root.Path));
  const TPinnedProcessors pinned(kPinnedProcessors);
  TRunTimes program, tool, defaultsTool;
  double quitTime = 0, encodeTime = 0;
  bool programOk = true, toolOk = true;
  fs::path programOutput, toolOutput;
  int run = 0;
  for (auto _ : state) {
    const std::string tag = row.Name + std::to_string(run);
    const std::string guid = "{F0000000-0000-0000-0000-" + std::to_string(100000000000 + run) + "}";
    programOutput = root.Path / ("program-" + tag + ".mp4");
    programOk = programOk && row.WriteTask(root.Path, guid, programOutput);
    programOk = programOk && TimedProgramRun(root.Path, guid, tag, program, quitTime, encodeTime);
    std::vector<std::string> same = row.ToolInput;
    same.insert(same.end(), kSameEncode.begin(), kSameEncode.end());
    same.insert(same.end(), kCommonEncode.begin(), kCommonEncode.end());
    toolOutput = root.Path / ("tool-" + tag + ".mp4");
    toolOk = TimedToolRun(same, toolOutput, tool) && toolOk;
    if (row.AgainstDefaults) {
      std::vector<std::string> defaults = row.ToolInput;
      defaults.insert(defaults.end(), kCommonEncode.begin(), kCommonEncode.end());
      toolOk = TimedToolRun(defaults, root.Path / ("defaults-" + tag + ".mp4"), defaultsTool) && toolOk;
    }
    ++run;
  }
  const std::string programProblem =
      programOk ? OutputProblem(programOutput, row.Width, row.Height, row.Seconds) : "the task did not finish";
  const std::string toolProblem =
      toolOk ? OutputProblem(toolOutput, row.Width, row.Height, row.Seconds) : "the tool failed";
  if (!programProblem.empty()) state.SkipWithError(("program: " + programProblem).c_str());
  if (!toolProblem.empty()) state.SkipWithError(("tool: " + toolProblem).c_str());

  const double passes = static_cast<double>(state.iterations());
  const double frames = std::max(row.Seconds * kFps * passes, 1.0);
  state.counters["pinned_cpus"] = pinned.Count();
  state.counters["program_s"] = program.WallSeconds() / passes;
  state.counters["program_cpu_s"] = program.Cpu / passes;
  state.counters["program_quit_s"] = quitTime / passes;
  state.counters["program_encode_s"] = encodeTime / passes;
  state.counters["program_peak_mib"] = static_cast<double>(program.PeakKiB) / 1024;
  state.counters["program_faults_per_frame"] = program.MinorFaults / frames;
  state.counters["ffmpeg_faults_per_frame"] = tool.MinorFaults / frames;
  ReportAgainstTool(state, program, tool, "");
  if (row.AgainstDefaults) ReportAgainstTool(state, program, defaultsTool, "_defaults");
}

// The row of one file of the size converted as it is (the clip's own frame
// size), against the tool encoding it.
TRow PlainRow(const std::string& name, const std::string& source, int width, int height, double seconds = kSeconds) {
  return {.Name = name,
          .WriteTask =
              [source, seconds](const fs::path& root, const std::string& guid, const fs::path& output) {
                return WriteTask(root, {.Guid = guid,
                                        .Sources = {source},
                                        .Outputs = {output.string()},
                                        .Times = {static_cast<int32_t>(seconds * 1000)},
                                        .Params = EncoderParams("-preset slow", "230", "192", "64", "-crf")});
              },
          .ToolInput = {"-i", source},
          .Width = width,
          .Height = height,
          .Seconds = seconds};
}

bool SkipWithoutClips(benchmark::State& state, const std::vector<std::string>& clips) {
  for (const std::string& clip : clips) {
    if (!clip.empty()) continue;
    state.SkipWithError("the ffmpeg tool could not make the source clips");
    return true;
  }
  return false;
}

void BM_TaskListAgainstFFmpegTool(benchmark::State& state) {
  const std::string source = ClipOfSize(1920, 1080);
  if (SkipWithoutClips(state, {source})) return;
  TRow row = PlainRow("plain", source, 1920, 1080);
  row.AgainstDefaults = true;
  RunAgainstTool(state, row);
}
BENCHMARK(BM_TaskListAgainstFFmpegTool)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

void BM_TaskList720pAgainstFFmpegTool(benchmark::State& state) {
  const std::string source = ClipOfSize(1280, 720);
  if (SkipWithoutClips(state, {source})) return;
  RunAgainstTool(state, PlainRow("plain720", source, 1280, 720));
}
BENCHMARK(BM_TaskList720pAgainstFFmpegTool)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// Converted to 1280 x 720: the preset's resolution differs from the clips'.
constexpr int kSmallWidth = 1280, kSmallHeight = 720;

// The preset's values of an item as the converter writes them, by name.
using TPresetValues = std::vector<std::pair<std::string, std::string>>;

// A task of the files, each with the preset's values, the resolution among
// them (the mode: an output each, or all joined into one).
bool WritePresetTask(const fs::path& root, const std::string& guid, const std::vector<std::string>& sources,
                     const std::vector<int32_t>& times, const fs::path& output, uint8_t mode,
                     const std::string& resolution, const TPresetValues& otherValues) {
  std::string text = "object Resolution: propitem\r\n  Value=" + resolution + "\r\nend\r\n";
  for (const auto& [name, value] : otherValues)
    text += "object " + name + ": propitem\r\n  Value=" + value + "\r\nend\r\n";
  tasklist::TTaskDocument document{.Guid = Utf8ToUtf16(guid),
                                   .PresetName = u"Main",
                                   .PresetMode = mode,
                                   .GlobalAspect = Utf8ToUtf16(resolution),
                                   .Params = Utf8ToUtf16(EncoderParams("-preset slow", "230", "192", "64", "-crf")),
                                   .Outputs = {Utf8ToUtf16(output.string())},
                                   .Times = times};
  for (const std::string& source : sources) {
    TRef<TIniSection> values = MakeRef<TIniSection>();
    IniLoadFromBytes(values.Get(), TByteString::FromText(Utf8ToUtf16(text)));
    document.Items.push_back({Utf8ToUtf16(source), values});
  }
  return tasklist::WriteTaskDocument(Utf8ToUtf16(TaskListFolderUnder(root).string()), document);
}

// A task of one file converted to 1280 x 720 with the values.
bool WriteSmallTask(const fs::path& root, const std::string& guid, const std::string& source, const fs::path& output,
                    const TPresetValues& otherValues = {}) {
  return WritePresetTask(root, guid, {source}, {static_cast<int32_t>(kSeconds * 1000)}, output,
                         tasklist::tpm_OutputPerFile,
                         std::to_string(kSmallWidth) + "x" + std::to_string(kSmallHeight), otherValues);
}

// The row of one clip converted to 1280 x 720 with the values, against the
// tool's filter.
TRow SmallRow(const std::string& name, const std::string& source, const std::string& toolFilter,
              const TPresetValues& otherValues = {}) {
  return {.Name = name,
          .WriteTask =
              [source, otherValues](const fs::path& root, const std::string& guid, const fs::path& output) {
                return WriteSmallTask(root, guid, source, output, otherValues);
              },
          .ToolInput = {"-i", source, "-vf", toolFilter},
          .Width = kSmallWidth,
          .Height = kSmallHeight};
}

// The 1080p clip scaled down to 1280 x 720: the same aspect, no bars.
void BM_ScaledTaskListAgainstFFmpegTool(benchmark::State& state) {
  const std::string source = ClipOfSize(1920, 1080);
  if (SkipWithoutClips(state, {source})) return;
  RunAgainstTool(state, SmallRow("scaled", source, FitFilter(kSmallWidth, kSmallHeight)));
}
BENCHMARK(BM_ScaledTaskListAgainstFFmpegTool)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// A 4:3 clip with noise in every plane, so that its chroma and the
// encoder's work are those of a camera's clip rather than a flat pattern's.
std::string NoisyFourThirdsClip() {
  return PatternWithToneFixture("tasklist-bench-1440x1080-noisy-10s.mp4", 1440, 1080, kSeconds, "veryfast", kFps,
                                "noise=alls=10:allf=t");
}

// Fitted into 1280 x 720 between black bars: 960 x 720 in the middle.
void BM_FittedTaskListAgainstFFmpegTool(benchmark::State& state) {
  const std::string source = NoisyFourThirdsClip();
  if (SkipWithoutClips(state, {source})) return;
  RunAgainstTool(state, SmallRow("fitted", source, FitFilter(kSmallWidth, kSmallHeight)));
}
BENCHMARK(BM_FittedTaskListAgainstFFmpegTool)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// The preset's background colour grey, which the tool's pad gives as
// 0x808080.
const TPresetValues kGreyBackground = {{"BackColor", "128,128,128,255"}};
constexpr char kGreyPad[] = "0x808080";

// The same between grey bars: still the scaler path, the bars padded grey.
void BM_GreyFittedTaskListAgainstFFmpegTool(benchmark::State& state) {
  const std::string source = NoisyFourThirdsClip();
  if (SkipWithoutClips(state, {source})) return;
  RunAgainstTool(state, SmallRow("grey-fitted", source, FitFilter(kSmallWidth, kSmallHeight, kGreyPad),
                                 kGreyBackground));
}
BENCHMARK(BM_GreyFittedTaskListAgainstFFmpegTool)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// The task of the files joined into one output ("Join all files"), each
// slide as long as its clip.
std::function<bool(const fs::path&, const std::string&, const fs::path&)> JoinedTask(
    const std::vector<std::string>& sources, const std::vector<int32_t>& times) {
  return [sources, times](const fs::path& root, const std::string& guid, const fs::path& output) {
    return WriteTask(root, {.Guid = guid,
                            .Mode = tasklist::tpm_OneOutput,
                            .Sources = sources,
                            .Outputs = {output.string()},
                            .Times = times,
                            .Params = EncoderParams("-preset slow", "230", "192", "64", "-crf")});
  };
}

// Two clips of different sizes joined into one output of the full-HD size
// that "Auto" gives a joined task; the narrower clip between borders.
void BM_JoinedTaskListAgainstFFmpegTool(benchmark::State& state) {
  const std::string first = ClipOfSize(1920, 1080), second = ClipOfSize(1440, 1080);
  if (SkipWithoutClips(state, {first, second})) return;
  const std::string fit = FitFilter(1920, 1080);
  const std::string graph = "[0:v]" + fit + "[v0];[1:v]" + fit + "[v1];[v0][0:a][v1][1:a]concat=n=2:v=1:a=1[v][a]";
  const auto time = static_cast<int32_t>(kSeconds * 1000);
  RunAgainstTool(state, {.Name = "joined",
                         .WriteTask = JoinedTask({first, second}, {time, time}),
                         .ToolInput = {"-i", first, "-i", second, "-filter_complex", graph, "-map", "[v]", "-map", "[a]"},
                         .Seconds = 2 * kSeconds});
}
BENCHMARK(BM_JoinedTaskListAgainstFFmpegTool)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// The same join between grey bars, each clip with the preset's grey
// background: the narrower clip's bars padded grey.
void BM_GreyJoinedTaskListAgainstFFmpegTool(benchmark::State& state) {
  const std::string first = ClipOfSize(1920, 1080), second = ClipOfSize(1440, 1080);
  if (SkipWithoutClips(state, {first, second})) return;
  const std::string fit = FitFilter(1920, 1080, kGreyPad);
  const std::string graph = "[0:v]" + fit + "[v0];[1:v]" + fit + "[v1];[v0][0:a][v1][1:a]concat=n=2:v=1:a=1[v][a]";
  const auto time = static_cast<int32_t>(kSeconds * 1000);
  const auto writeTask = [first, second, time](const fs::path& root, const std::string& guid, const fs::path& output) {
    return WritePresetTask(root, guid, {first, second}, {time, time}, output, tasklist::tpm_OneOutput, "Auto",
                           kGreyBackground);
  };
  RunAgainstTool(state, {.Name = "grey-joined",
                         .WriteTask = writeTask,
                         .ToolInput = {"-i", first, "-i", second, "-filter_complex", graph, "-map", "[v]", "-map",
                                       "[a]"},
                         .Seconds = 2 * kSeconds});
}
BENCHMARK(BM_GreyJoinedTaskListAgainstFFmpegTool)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// Three short clips of different shapes joined into 1080p: 640 x 360
// without sound, 1280 x 720 at 50 fps, and 1920 x 1080 turned a quarter
// (stored upright with the rotation in its metadata, shown 1080 x 1920).
void BM_JoinedShapesTaskListAgainstFFmpegTool(benchmark::State& state) {
  const std::string small = MediaFixture(
      "tasklist-bench-640x360-3s-silent.mp4",
      {"-i", PatternWithToneFixture("tasklist-bench-640x360-3s.mp4", 640, 360, 3, "veryfast"), "-c", "copy", "-an"});
  const std::string fast = PatternWithToneFixture("tasklist-bench-1280x720-50fps-4s.mp4", 1280, 720, 4, "veryfast", 50);
  const std::string turned = MediaFixture(
      "tasklist-bench-1920x1080-5s-turned.mp4",
      {"-i", PatternWithToneFixture("tasklist-bench-1920x1080-5s.mp4", 1920, 1080, 5, "veryfast"), "-c", "copy",
       "-metadata:s:v", "rotate=90"});
  if (SkipWithoutClips(state, {small, fast, turned})) return;
  // The tool turns the third clip upright as it decodes it; each clip comes
  // to the output's rate before it is scaled, and silence stands in for the
  // first clip's sound.
  const std::string fit = "fps=" + std::to_string(static_cast<int>(kFps)) + "," + FitFilter(1920, 1080);
  const std::string graph = "[0:v]" + fit + "[v0];[1:v]" + fit + "[v1];[2:v]" + fit +
                            "[v2];[v0][3:a][v1][1:a][v2][2:a]concat=n=3:v=1:a=1[v][a]";
  RunAgainstTool(state, {.Name = "joined-shapes",
                         .WriteTask = JoinedTask({small, fast, turned}, {3000, 4000, 5000}),
                         .ToolInput = {"-i", small, "-i", fast, "-i", turned, "-f", "lavfi", "-t", "3", "-i",
                                       "anullsrc=r=44100:cl=stereo", "-filter_complex", graph, "-map", "[v]", "-map",
                                       "[a]"},
                         .Seconds = 12});
}
BENCHMARK(BM_JoinedShapesTaskListAgainstFFmpegTool)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// A clip with a camera's detail: noise in every plane that changes every
// frame, kept at x264 crf 18, about 50 Mbit/s at 1080p25 (the flat pattern
// is about 5): its decoding and encoding weigh as a camera's clip does.
std::string CameraClip(int width, int height, double seconds) {
  std::ostringstream name;
  name << "tasklist-bench-camera-" << width << "x" << height << "-" << seconds << "s.mp4";
  return PatternWithToneFixture(name.str(), width, height, seconds, "veryfast", kFps, "noise=alls=5:allf=t",
                                {"-crf", "18"});
}

// How a camera row places its clip in the output.
enum class TCameraPlacement {
  AsItIs,           // the clip's own size
  FittedInColour,   // fitted into 1280 x 720 between bars of a colour of the preset's
  FilledAndCropped  // filling 1280 x 720 (the preset's "fill"), cropped
};

struct TCameraCase {
  const char* Name;
  int Width, Height;
  double Seconds;
  TCameraPlacement Placement;
};

// The preset's background colour for the coloured bars, and the tool's pad in
// that colour.
const TPresetValues kBlueBackground = {{"BackColor", "32,64,160,255"}};
constexpr char kBluePad[] = "0x2040A0";

TRow CameraRow(const std::string& source, const TCameraCase& c) {
  const std::string name = std::string("camera-") + c.Name;
  switch (c.Placement) {
    case TCameraPlacement::FittedInColour:
      return SmallRow(name, source, FitFilter(kSmallWidth, kSmallHeight, kBluePad), kBlueBackground);
    case TCameraPlacement::FilledAndCropped:
      return SmallRow(name, source, FillFilter(kSmallWidth, kSmallHeight), {{"FitMode", "fill"}});
    case TCameraPlacement::AsItIs: break;
  }
  return PlainRow(name, source, c.Width, c.Height, c.Seconds);
}

void BM_CameraTaskListAgainstFFmpegTool(benchmark::State& state, const TCameraCase& c) {
  const std::string source = CameraClip(c.Width, c.Height, c.Seconds);
  if (SkipWithoutClips(state, {source})) return;
  RunAgainstTool(state, CameraRow(source, c));
}

// The camera rows, one per case.
const TCameraCase kCameraCases[] = {
    {"1080p_10s", 1920, 1080, kSeconds, TCameraPlacement::AsItIs},
    {"1080p_60s", 1920, 1080, 60, TCameraPlacement::AsItIs},
    {"720p_10s", 1280, 720, kSeconds, TCameraPlacement::AsItIs},
    {"4x3_fitted_blue_720p", 1440, 1080, kSeconds, TCameraPlacement::FittedInColour},
    {"4x3_filled_720p", 1440, 1080, kSeconds, TCameraPlacement::FilledAndCropped},
    // Mostly the start and the end: "surplus_s" is what the program adds.
    {"1080p_1s", 1920, 1080, 1, TCameraPlacement::AsItIs},
};

[[maybe_unused]] const bool kCameraRowsRegistered = [] {
  for (const TCameraCase& c : kCameraCases)
    benchmark::RegisterBenchmark((std::string("BM_CameraTaskListAgainstFFmpegTool/") + c.Name).c_str(),
                                 BM_CameraTaskListAgainstFFmpegTool, c)
        ->Iterations(1)
        ->Unit(benchmark::kSecond)
        ->UseRealTime();
  return true;
}();
}  // namespace
