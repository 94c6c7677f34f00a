// One task-list process converting a queue of 200 one-second clips (160 x
// 90, picture and sound) to H.264: a task of one item first, then the other
// 199 items in tasks of ten, written while the process runs (its folder
// watch takes them up). The process's open descriptors and resident memory
// are read from /proc when the first task has finished and again when the
// last has, both times with the list idle beside a finished task's preview;
// they must agree within a small constant, and every item must finish.
// Counters: descriptors_growth, rss_first_mb, rss_growth_mb, items_per_minute, and the
// growth's parts: anonymous memory (the heap), mapped files (program and
// library code touched for the first time late) and shared memory.
//
// For finding what grows, TAMREL_SOAK_ITEMS shortens the queue and
// TAMREL_SOAK_LAUNCHER runs the process under a profiler (its words before
// the program, the first a full path: "/usr/bin/valgrind --tool=massif").
// TAMREL_SOAK_MAPS names a folder that receives the process's memory map
// (/proc/<pid>/smaps) at both readings, "first.smaps" and "last.smaps", to
// tell which mappings grew.
#include <benchmark/benchmark.h>

#include <sys/types.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "bench/BenchStart.h"
#include "tests/app/startup/ProgramRun.h"
#include "tests/app/tasks/TaskListProcess.h"
#include "tests/kits/media/MediaFixtures.h"

namespace {

using namespace tamrel;
using namespace tamrel::tasklist_run;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr int kDefaultItems = 200;
constexpr int kItemsPerTask = 10;
// What "equal within a small constant" allows.
constexpr int kDescriptorSlack = 2;
constexpr double kRssSlackMb = 48;

std::string SoakClip() { return PatternWithToneFixture("tasklist-soak-160x90-1s.mp4", 160, 90, 1, "ultrafast"); }

int OpenDescriptors(pid_t pid) {
  std::error_code error;
  int count = 0;
  for (fs::directory_iterator entry("/proc/" + std::to_string(pid) + "/fd", error), end; !error && entry != end;
       entry.increment(error))
    ++count;
  return count;
}

// Resident memory in MB, whole and in its parts, as /proc says.
struct TResident {
  double Total = 0;
  double Anonymous = 0;
  double Files = 0;
  double Shared = 0;
};

TResident Resident(pid_t pid) {
  TResident resident;
  const std::pair<const char*, double TResident::*> fields[] = {{"VmRSS:", &TResident::Total},
                                                                {"RssAnon:", &TResident::Anonymous},
                                                                {"RssFile:", &TResident::Files},
                                                                {"RssShmem:", &TResident::Shared}};
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);)
    for (const auto& [name, field] : fields)
      if (line.rfind(name, 0) == 0) resident.*field = std::strtod(line.c_str() + std::strlen(name), nullptr) / 1024.0;
  return resident;
}

void KeepMemoryMap(pid_t pid, const char* name) {
  const char* folder = std::getenv("TAMREL_SOAK_MAPS");
  if (!folder || !*folder) return;
  std::error_code error;
  fs::create_directories(folder, error);
  // Read as a stream: /proc's files state no size, so a file copy copies nothing.
  std::ifstream map("/proc/" + std::to_string(pid) + "/smaps");
  std::ofstream(fs::path(folder) / name) << map.rdbuf();
}

// A task of items from the first; its GUID from its number.
struct TSoakTask {
  std::string Guid;
  int First;
  int Count;
};

int QueueLength() {
  const char* given = std::getenv("TAMREL_SOAK_ITEMS");
  const int items = given ? std::atoi(given) : 0;
  return items >= 2 ? items : kDefaultItems;
}

std::vector<std::string> Launcher() {
  std::vector<std::string> words;
  std::istringstream given(std::getenv("TAMREL_SOAK_LAUNCHER") ? std::getenv("TAMREL_SOAK_LAUNCHER") : "");
  for (std::string word; given >> word;) words.push_back(word);
  return words;
}

std::vector<TSoakTask> PlanTasks(int items) {
  std::vector<TSoakTask> tasks{{"", 0, 1}};
  for (int first = 1; first < items; first += kItemsPerTask)
    tasks.push_back({"", first, std::min(kItemsPerTask, items - first)});
  for (std::size_t i = 0; i < tasks.size(); ++i) {
    tasks[i].Guid = "{50A50000-0000-0000-0000-" + std::to_string(100000000000 + i) + "}";
  }
  return tasks;
}

bool Write(const fs::path& root, const TSoakTask& task, const std::string& clip) {
  TTaskSpec spec;
  spec.Guid = task.Guid;
  for (int i = task.First; i < task.First + task.Count; ++i) {
    spec.Sources.push_back(clip);
    spec.Outputs.push_back((root / "out" / ("item" + std::to_string(i) + ".mp4")).string());
    spec.Times.push_back(1000);
  }
  return WriteTask(root, spec);
}

int FinishedItems(const fs::path& root, const TSoakTask& task) {
  int finished = 0;
  for (int n = 1; n <= task.Count; ++n)
    if (TaskValue(root, task.Guid, "file" + std::to_string(n) + "/State") == "1") ++finished;
  return finished;
}

// True when every item of the task has a state, finished or not.
bool Ended(const fs::path& root, const TSoakTask& task) {
  for (int n = 1; n <= task.Count; ++n)
    if (TaskValue(root, task.Guid, "file" + std::to_string(n) + "/State").empty()) return false;
  return true;
}

void BM_TaskListSoak(benchmark::State& state) {
  StartImagingLibraries();
  const std::string clip = SoakClip();
  if (clip.empty()) {
    state.SkipWithError("the ffmpeg tool could not make the source clip");
    return;
  }
  const int items = QueueLength();
  const std::vector<TSoakTask> tasks = PlanTasks(items);
  int finished = 0;
  int descriptorsFirst = 0, descriptorsLast = 0;
  TResident rssFirst, rssLast;
  double minutes = 0;
  std::string problem;
  for (auto _ : state) {
    TScratchRoot root("tamrel-tasklist-soak");
    fs::create_directories(TaskListFolderUnder(root.Path));
    fs::create_directories(root.Path / "out");
    if (!Write(root.Path, tasks.front(), clip)) {
      problem = "the first task could not be written";
      break;
    }
    TProgramRun process(root.Path, {"-TaskListMode"}, "soak", Launcher());
    const auto started = std::chrono::steady_clock::now();
    // Idle beside the finished task: its preview loaded, nothing encoding.
    const auto settle = [] { std::this_thread::sleep_for(3s); };
    if (!WaitUntil([&] { return Ended(root.Path, tasks.front()); }, 300s, 100ms)) {
      problem = "the first item never ended: " + process.Output().substr(0, 2000);
      break;
    }
    settle();
    descriptorsFirst = OpenDescriptors(process.Pid());
    rssFirst = Resident(process.Pid());
    KeepMemoryMap(process.Pid(), "first.smaps");
    for (std::size_t i = 1; i < tasks.size(); ++i) {
      if (!Write(root.Path, tasks[i], clip)) problem = "task " + std::to_string(i) + " could not be written";
    }
    // Each item takes a few seconds at most; the whole queue well under an hour.
    const bool allEnded = WaitUntil(
        [&] {
          for (const TSoakTask& task : tasks)
            if (!Ended(root.Path, task)) return false;
          return true;
        },
        3600s, 1s);
    minutes = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count() / 60.0;
    settle();
    descriptorsLast = OpenDescriptors(process.Pid());
    rssLast = Resident(process.Pid());
    KeepMemoryMap(process.Pid(), "last.smaps");
    for (const TSoakTask& task : tasks) finished += FinishedItems(root.Path, task);
    if (!allEnded && problem.empty()) problem = "the queue did not end within the hour";
    process.Quit();
    process.Exited(60s);
  }
  state.counters["items_finished"] = finished;
  state.counters["descriptors_growth"] = descriptorsLast - descriptorsFirst;
  state.counters["rss_first_mb"] = rssFirst.Total;
  state.counters["rss_growth_mb"] = rssLast.Total - rssFirst.Total;
  state.counters["rss_anon_growth_mb"] = rssLast.Anonymous - rssFirst.Anonymous;
  state.counters["rss_file_growth_mb"] = rssLast.Files - rssFirst.Files;
  state.counters["rss_shmem_growth_mb"] = rssLast.Shared - rssFirst.Shared;
  state.counters["items_per_minute"] = minutes > 0 ? finished / minutes : 0;
  if (!problem.empty()) {
    state.SkipWithError(problem.c_str());
    return;
  }
  // The counters stay in the report; the label says what is out of bounds.
  std::string outOfBounds;
  if (finished != items)
    outOfBounds += std::to_string(items - finished) + " of " + std::to_string(items) + " items unfinished; ";
  if (descriptorsLast - descriptorsFirst > kDescriptorSlack)
    outOfBounds += "descriptors " + std::to_string(descriptorsFirst) + " -> " + std::to_string(descriptorsLast) + "; ";
  if (rssLast.Total - rssFirst.Total > kRssSlackMb)
    outOfBounds += "rss " + std::to_string(static_cast<int>(rssFirst.Total)) + " -> " +
                   std::to_string(static_cast<int>(rssLast.Total)) + " MB; ";
  state.SetLabel(outOfBounds.empty() ? "within bounds" : "OUT OF BOUNDS: " + outOfBounds);
}
BENCHMARK(BM_TaskListSoak)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace
