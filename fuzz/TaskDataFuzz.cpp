// Any bytes as a task's "TaskData": loaded, saved, loaded again. Every value
// the task list reads must survive the save (the frame rate to the two
// decimals it is stored with), and the save must succeed.
#include <cmath>
#include <cstdio>
#include <iterator>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/tasks/vcTaskData.h"
#include "fuzz/ProgramFuzzStart.h"

namespace tamrel {
namespace {

using tasklist::TTaskData;

struct TTaskValues {
  uint8_t PresetMode = 0;
  UString PresetName;
  UString Params;
  std::vector<UString> Paths;
  std::vector<UString> Outputs;
  std::vector<uint8_t> States;
  std::vector<UString> Errors;
  int32_t ElapsedMs = 0;
  double Fps = 0;

  bool SameAs(const TTaskValues& other) const {
    return PresetMode == other.PresetMode && PresetName == other.PresetName && Params == other.Params &&
           Paths == other.Paths && Outputs == other.Outputs && States == other.States && Errors == other.Errors &&
           ElapsedMs == other.ElapsedMs;
  }
};

TTaskValues ValuesOf(const TTaskData& task) {
  TTaskValues values;
  values.PresetMode = task.PresetMode();
  values.PresetName = task.PresetName();
  values.Params = task.Params();
  values.Outputs = task.Outputs();
  values.ElapsedMs = task.ElapsedMs;
  values.Fps = task.Fps;
  for (int32_t i = 0; i < task.PathCount(); ++i) {
    values.Paths.push_back(task.ItemPath(i));
    values.States.push_back(task.GetItemState(i));
    values.Errors.push_back(task.GetItemError(i));
  }
  return values;
}

// Two decimals are kept: a saved rate is within half a hundredth, relative
// to the value for large ones.
bool SameRate(double loaded, double reloaded) {
  if (!std::isfinite(loaded)) return true;
  return std::fabs(loaded - reloaded) <= 0.005 + std::fabs(loaded) * 1e-12;
}

std::string ReadBack(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void RoundTrip(const uint8_t* data, size_t size) {
  const std::string& folder = FuzzScratchFolder();
  const std::string path = folder + "task/TaskData";
  static const bool made = [&] { return std::filesystem::create_directories(folder + "task"); }();
  (void)made;
  std::ofstream(path, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(data),
                                                               static_cast<std::streamsize>(size));
  const UString taskList = FromFileSystemName(folder);
  auto first = MakeRef<TTaskData>(u"task", taskList, UString());
  const TTaskValues loaded = ValuesOf(*first);
  if (!first->Save()) __builtin_trap();
  auto second = MakeRef<TTaskData>(u"task", taskList, UString());
  const TTaskValues reloaded = ValuesOf(*second);
  if (!loaded.SameAs(reloaded) || !SameRate(loaded.Fps, reloaded.Fps)) {
    // The saved document, for a finding's report (it may hold zero bytes).
    const std::string saved = ReadBack(path);
    std::fwrite(saved.data(), 1, saved.size(), stderr);
    __builtin_trap();
  }
}

}  // namespace
}  // namespace tamrel

TAMREL_FUZZ_TARGET(StartProgramFuzzing, RoundTrip, 1 << 16)
