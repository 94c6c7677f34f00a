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

#include "bench/BenchStart.h"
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

// Empty when ffprobe agrees: H.264 and AAC, 1920 x 1080, ten seconds
// within a frame; else what it found.
std::string OutputProblem(const fs::path& file) {
  const TProbe probe = ProbeOutput(file);
  if (probe.Codecs == std::vector<std::string>{"h264", "aac"} && probe.Width == 1920 && probe.Height == 1080 &&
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
  using TClock = std::chrono::steady_clock;
  TClock::duration programTime{}, toolTime{}, sameToolTime{};
  double programCpu = 0, toolCpu = 0, sameToolCpu = 0;
  bool programOk = true, toolOk = true;
  fs::path programOutput, toolOutput;
  const std::vector<std::string> toolOptions = {"-c:v", "libx264", "-preset", "slow", "-crf", "23",
                                                "-c:a", "aac", "-b:a", "192k"};
  const std::vector<std::string> encoderChoices = {"-bf", "0", "-g", "250", "-keyint_min", "25", "-ac", "2"};
  // One timed run of the tool on the source with the options, its output
  // in the named file.
  const auto runTool = [&](const std::vector<std::string>& extra, const fs::path& output, TClock::duration& time,
                           double& cpu) {
    std::vector<std::string> arguments = {"-i", source};
    arguments.insert(arguments.end(), toolOptions.begin(), toolOptions.end());
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    arguments.push_back(output.string());
    const auto started = TClock::now();
    const double cpuBefore = ChildCpuSeconds();
    const bool ok = RunFFmpegTool(arguments);
    time += TClock::now() - started;
    cpu += ChildCpuSeconds() - cpuBefore;
    return ok;
  };
  int run = 0;
  for (auto _ : state) {
    const std::string guid = "{F0000000-0000-0000-0000-" + std::to_string(100000000000 + run) + "}";
    programOutput = root.Path / ("program" + std::to_string(run) + ".mp4");
    programOk = WriteTask(root.Path, {.Guid = guid,
                                      .Sources = {source},
                                      .Outputs = {programOutput.string()},
                                      .Times = {static_cast<int32_t>(kSeconds * 1000)},
                                      .Params = EncoderParams("-preset slow", "230", "192", "64", "-crf")});
    {
      // Timed from the start of the process to the item's state; the
      // process's own ending is not.
      const auto started = TClock::now();
      const double cpuBefore = ChildCpuSeconds();
      TProgramRun process(root.Path, {"-TaskListMode"}, "run" + std::to_string(run));
      programOk = programOk && WaitUntil([&] { return !TaskValue(root.Path, guid, "file1/State").empty(); }, 600s,
                                         10ms);
      programTime += TClock::now() - started;
      programOk = programOk && TaskValue(root.Path, guid, "file1/State") == "1";
      process.Quit();
      process.Exited(30s);
      programCpu += ChildCpuSeconds() - cpuBefore;
    }
    toolOutput = root.Path / ("tool" + std::to_string(run) + ".mp4");
    toolOk = runTool({}, toolOutput, toolTime, toolCpu) && toolOk;
    toolOk = runTool(encoderChoices, root.Path / ("same" + std::to_string(run) + ".mp4"), sameToolTime, sameToolCpu) &&
             toolOk;
    ++run;
  }
  const std::string programProblem = programOk ? OutputProblem(programOutput) : "the task did not finish";
  const std::string toolProblem = toolOk ? OutputProblem(toolOutput) : "the tool failed";
  if (!programProblem.empty()) state.SkipWithError(("program: " + programProblem).c_str());
  if (!toolProblem.empty()) state.SkipWithError(("tool: " + toolProblem).c_str());
  const double passes = static_cast<double>(state.iterations());
  state.counters["program_s"] = std::chrono::duration<double>(programTime).count() / passes;
  state.counters["ffmpeg_s"] = std::chrono::duration<double>(toolTime).count() / passes;
  state.counters["ratio"] =
      std::chrono::duration<double>(programTime).count() / std::chrono::duration<double>(toolTime).count();
  state.counters["program_cpu_s"] = programCpu / passes;
  state.counters["ffmpeg_cpu_s"] = toolCpu / passes;
  state.counters["cpu_ratio"] = toolCpu > 0 ? programCpu / toolCpu : 0;
  state.counters["ffmpeg_same_s"] = std::chrono::duration<double>(sameToolTime).count() / passes;
  state.counters["ratio_same"] =
      std::chrono::duration<double>(programTime).count() / std::chrono::duration<double>(sameToolTime).count();
  state.counters["cpu_ratio_same"] = sameToolCpu > 0 ? programCpu / sameToolCpu : 0;
}
BENCHMARK(BM_TaskListAgainstFFmpegTool)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace
