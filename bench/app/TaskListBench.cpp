// A written task converted by the task-list process against the ffmpeg tool
// doing the same job, in one run: a 10 s 1080p25 clip (testsrc2 and a sine
// tone, x264) to H.264 with libx264 preset slow at crf 23 and AAC at 192
// kbit/s. The program's time runs from its start to the item's state 1 in
// "TaskData"; both outputs are checked with ffprobe (streams, frame size,
// duration). "ratio" is program / tool in wall time, "cpu_ratio" in the CPU
// seconds of the ended child processes (the whole task-list process, its
// quit included, against the tool). The "_same" figures set the tool to the
// encoder's own x264 choices (no B-frames, keyframes every 250 frames at
// least 25 apart, stereo sound), which the preset alone does not: what is
// left between the two is the program's own cost, not the encoder's policy.
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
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

std::string SourceClip() {
  return PatternWithToneFixture("tasklist-bench-1080p-10s.mp4", 1920, 1080, kSeconds, "veryfast");
}

// Empty when ffprobe agrees: H.264 and AAC, the frame size (1920 x 1080
// unless told), ten seconds within a frame; else what it found.
std::string OutputProblem(const fs::path& file, int width = 1920, int height = 1080) {
  const TProbe probe = ProbeOutput(file);
  if (probe.Codecs == std::vector<std::string>{"h264", "aac"} && probe.Width == width && probe.Height == height &&
      std::fabs(probe.Duration - kSeconds) <= 1.0 / 25 + 1e-6)
    return {};
  std::string codecs;
  for (const std::string& codec : probe.Codecs) codecs += codec + " ";
  return file.filename().string() + ": " + codecs + std::to_string(probe.Width) + "x" + std::to_string(probe.Height) +
         ", " + std::to_string(probe.Duration) + " s";
}

// CPU seconds (user and system) of the child processes waited for so far.
double ChildCpuSeconds() {
  rusage usage{};
  ::getrusage(RUSAGE_CHILDREN, &usage);
  const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// Wall and CPU seconds of the runs timed so far.
struct TRunTimes {
  std::chrono::steady_clock::duration Wall{};
  double Cpu = 0;
  double WallSeconds() const { return std::chrono::duration<double>(Wall).count(); }
};

// One task-list process run on the written task: wall time from its start
// to the item's state, CPU seconds of the whole process, its quit included.
// True when the item finished well.
bool TimedProgramRun(const fs::path& root, const std::string& guid, const std::string& name, TRunTimes& times) {
  const auto started = std::chrono::steady_clock::now();
  const double cpuBefore = ChildCpuSeconds();
  TProgramRun process(root, {"-TaskListMode"}, name);
  bool ok = WaitUntil([&] { return !TaskValue(root, guid, "file1/State").empty(); }, 600s, 10ms);
  times.Wall += std::chrono::steady_clock::now() - started;
  ok = ok && TaskValue(root, guid, "file1/State") == "1";
  process.Quit();
  process.Exited(30s);
  times.Cpu += ChildCpuSeconds() - cpuBefore;
  return ok;
}

// One timed run of the tool: the source to the output with the program's
// encode settings and the extra options.
bool TimedToolRun(const std::string& source, const std::vector<std::string>& extra, const fs::path& output,
                  TRunTimes& times) {
  std::vector<std::string> arguments = {"-i", source};
  arguments.insert(arguments.end(), extra.begin(), extra.end());
  for (const char* option : {"-c:v", "libx264", "-preset", "slow", "-crf", "23", "-c:a", "aac", "-b:a", "192k"})
    arguments.emplace_back(option);
  arguments.push_back(output.string());
  const auto started = std::chrono::steady_clock::now();
  const double cpuBefore = ChildCpuSeconds();
  const bool ok = RunFFmpegTool(arguments);
  times.Wall += std::chrono::steady_clock::now() - started;
  times.Cpu += ChildCpuSeconds() - cpuBefore;
  return ok;
}

// Marks the benchmark failed when either output is not what it should be.
void CheckOutputs(benchmark::State& state, bool programOk, const fs::path& programOutput, bool toolOk,
                  const fs::path& toolOutput, int width, int height) {
  const std::string programProblem =
      programOk ? OutputProblem(programOutput, width, height) : "the task did not finish";
  const std::string toolProblem = toolOk ? OutputProblem(toolOutput, width, height) : "the tool failed";
  if (!programProblem.empty()) state.SkipWithError(("program: " + programProblem).c_str());
  if (!toolProblem.empty()) state.SkipWithError(("tool: " + toolProblem).c_str());
}

// The program's figures against one set of tool runs: "ratio" and
// "cpu_ratio" with the tool's seconds under "ffmpeg<suffix>_s", the ratios
// followed by the suffix.
void ReportAgainstTool(benchmark::State& state, const TRunTimes& program, const TRunTimes& tool,
                       const std::string& suffix = {}) {
  const double passes = static_cast<double>(state.iterations());
  state.counters["ffmpeg" + suffix + "_s"] = tool.WallSeconds() / passes;
  state.counters["ratio" + suffix] = program.WallSeconds() / tool.WallSeconds();
  state.counters["cpu_ratio" + suffix] = tool.Cpu > 0 ? program.Cpu / tool.Cpu : 0;
  if (!suffix.empty()) return;
  state.counters["program_s"] = program.WallSeconds() / passes;
  state.counters["program_cpu_s"] = program.Cpu / passes;
  state.counters["ffmpeg_cpu_s"] = tool.Cpu / passes;
}

void BM_TaskListAgainstFFmpegTool(benchmark::State& state) {
  // The task document is written and read through the formats library.
  StartImagingLibraries();
  const std::string source = SourceClip();
  if (source.empty()) {
    state.SkipWithError("the ffmpeg tool could not make the source clip");
    return;
  }
  TScratchRoot root("tamrel-tasklist-bench");
  fs::create_directories(TaskListFolderUnder(root.Path));
  const std::vector<std::string> encoderChoices = {"-bf", "0", "-g", "250", "-keyint_min", "25", "-ac", "2"};
  TRunTimes program, tool, sameTool;
  bool programOk = true, toolOk = true;
  fs::path programOutput, toolOutput;
  int run = 0;
  for (auto _ : state) {
    const std::string guid = "{F0000000-0000-0000-0000-" + std::to_string(100000000000 + run) + "}";
    programOutput = root.Path / ("program" + std::to_string(run) + ".mp4");
    programOk = WriteTask(root.Path, {.Guid = guid,
                                      .Sources = {source},
                                      .Outputs = {programOutput.string()},
                                      .Times = {static_cast<int32_t>(kSeconds * 1000)},
                                      .Params = EncoderParams("-preset slow", "230", "192", "64", "-crf")}) &&
                programOk;
    programOk = programOk && TimedProgramRun(root.Path, guid, "run" + std::to_string(run), program);
    toolOutput = root.Path / ("tool" + std::to_string(run) + ".mp4");
    toolOk = TimedToolRun(source, {}, toolOutput, tool) && toolOk;
    toolOk = TimedToolRun(source, encoderChoices, root.Path / ("same" + std::to_string(run) + ".mp4"), sameTool) &&
             toolOk;
    ++run;
  }
  CheckOutputs(state, programOk, programOutput, toolOk, toolOutput, 1920, 1080);
  ReportAgainstTool(state, program, tool);
  ReportAgainstTool(state, program, sameTool, "_same");
}
BENCHMARK(BM_TaskListAgainstFFmpegTool)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// The second row: the same clip converted to 1280 x 720, a show the program
// must draw (the frame size differs from the clip's), against the tool
// fitting the clip into the same frame with borders where the aspects
// differ. Same counters as the first row.
constexpr int kDrawnWidth = 1280, kDrawnHeight = 720;

// The task of one file whose preset values set the output's resolution.
bool WriteResizedTask(const fs::path& root, const std::string& guid, const std::string& source,
                      const fs::path& output) {
  TRef<TIniSection> values = MakeRef<TIniSection>();
  const std::string resolution = std::to_string(kDrawnWidth) + "x" + std::to_string(kDrawnHeight);
  IniLoadFromBytes(values.Get(),
                   TByteString::FromText(Utf8ToUtf16("object Resolution: propitem\r\n  Value=" + resolution + "\r\nend\r\n")));
  tasklist::TTaskDocument document{.Guid = Utf8ToUtf16(guid),
                                   .PresetName = u"Main",
                                   .GlobalAspect = Utf8ToUtf16(resolution),
                                   .Params = Utf8ToUtf16(EncoderParams("-preset slow", "230", "192", "64", "-crf")),
                                   .Items = {{Utf8ToUtf16(source), values}},
                                   .Outputs = {Utf8ToUtf16(output.string())},
                                   .Times = {static_cast<int32_t>(kSeconds * 1000)}};
  return tasklist::WriteTaskDocument(Utf8ToUtf16(TaskListFolderUnder(root).string()), document);
}

void BM_DrawnTaskListAgainstFFmpegTool(benchmark::State& state) {
  StartImagingLibraries();
  const std::string source = SourceClip();
  if (source.empty()) {
    state.SkipWithError("the ffmpeg tool could not make the source clip");
    return;
  }
  TScratchRoot root("tamrel-tasklist-drawn-bench");
  fs::create_directories(TaskListFolderUnder(root.Path));
  const std::string size = std::to_string(kDrawnWidth) + ":" + std::to_string(kDrawnHeight);
  const std::string fit = "scale=" + size + ":force_original_aspect_ratio=decrease,pad=" + size + ":(ow-iw)/2:(oh-ih)/2";
  TRunTimes program, tool;
  bool programOk = true, toolOk = true;
  fs::path programOutput, toolOutput;
  int run = 0;
  for (auto _ : state) {
    const std::string guid = "{F0000000-0000-0000-0001-" + std::to_string(100000000000 + run) + "}";
    programOutput = root.Path / ("program" + std::to_string(run) + ".mp4");
    programOk = programOk && WriteResizedTask(root.Path, guid, source, programOutput);
    programOk = programOk && TimedProgramRun(root.Path, guid, "drawn" + std::to_string(run), program);
    toolOutput = root.Path / ("tool" + std::to_string(run) + ".mp4");
    toolOk = TimedToolRun(source, {"-vf", fit}, toolOutput, tool) && toolOk;
    ++run;
  }
  CheckOutputs(state, programOk, programOutput, toolOk, toolOutput, kDrawnWidth, kDrawnHeight);
  ReportAgainstTool(state, program, tool);
}
BENCHMARK(BM_DrawnTaskListAgainstFFmpegTool)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace
