// The built program run as a process with its per-user folders and
// temporary root in a test folder and its windows on SDL's off-screen
// driver (or another the test names); its standard output goes to a file
// the test reads.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/base/SanitizedBuild.h"

extern char** environ;

namespace tamrel {

namespace program_run {
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// How long the program may take to open its window, or to end once asked or
// once it has nothing to do: a loaded machine starts and stops it slowly.
inline constexpr std::chrono::seconds kProgramStartLimit{120 * kSanitizerSlowdown};
inline constexpr std::chrono::seconds kProgramEndLimit{60 * kSanitizerSlowdown};

namespace fs = std::filesystem;
// One run of the program with its standard output in a file.
class TProgramRun {
public:
  // The launcher's words come before the program (a program that starts it
  // as another user, say). The x11 driver shows the windows on $DISPLAY.
  TProgramRun(const fs::path& root, const std::vector<std::string>& arguments, const std::string& name,
              const std::vector<std::string>& launcher = {}, const std::string& videoDriver = "offscreen")
      : fOutput(root / (name + ".out")) {
    std::vector<std::string> environment;
    for (char** variable = environ; *variable; ++variable) {
      const std::string entry = *variable;
      const std::string key = entry.substr(0, entry.find('='));
      if (key != "XDG_DATA_HOME" && key != "XDG_CACHE_HOME" && key != "XDG_CONFIG_HOME" && key != "TMPDIR" &&
          key != "SDL_VIDEODRIVER")
        environment.push_back(entry);
    }
    environment.push_back("XDG_DATA_HOME=" + (root / "data").string());
    environment.push_back("XDG_CACHE_HOME=" + (root / "cache").string());
    environment.push_back("XDG_CONFIG_HOME=" + (root / "config").string());
    environment.push_back("TMPDIR=" + (root / "tmp").string());
    environment.push_back("SDL_VIDEODRIVER=" + videoDriver);
    fs::create_directories(root / "tmp");

    std::vector<std::string> argv = launcher;
    argv.push_back(TAMREL_CONVERTER_EXECUTABLE);
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    std::vector<char*> argvPointers;
    for (std::string& argument : argv) argvPointers.push_back(argument.data());
    argvPointers.push_back(nullptr);
    std::vector<char*> environmentPointers;
    for (std::string& entry : environment) environmentPointers.push_back(entry.data());
    environmentPointers.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, fOutput.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    fStarted = ::posix_spawn(&fPid, argv[0].c_str(), &actions, nullptr, argvPointers.data(),
                             environmentPointers.data()) == 0;
    posix_spawn_file_actions_destroy(&actions);
  }
  ~TProgramRun() {
    if (fStarted && !fStatus) {
      ::kill(fPid, SIGKILL);
      ::waitpid(fPid, nullptr, 0);
    }
  }

  bool Started() const { return fStarted; }
  pid_t Pid() const { return fPid; }
  std::string Output() const {
    std::ifstream file(fOutput);
    return std::string(std::istreambuf_iterator<char>(file), {});
  }
  // Waits for the line "window open: <what>" (up to the line's end);
  // false when the process ended first or the time ran out.
  bool WaitForWindow(std::string& what, std::chrono::milliseconds limit = kProgramStartLimit) {
    const auto deadline = Clock::now() + limit;
    while (Clock::now() < deadline) {
      const std::string output = Output();
      const size_t found = output.find("window open: ");
      if (found != std::string::npos && output.find('\n', found) != std::string::npos) {
        const size_t start = found + 13;
        what = output.substr(start, output.find('\n', found) - start);
        return true;
      }
      if (Exited(0ms)) return false;
      std::this_thread::sleep_for(20ms);
    }
    return false;
  }
  // Waits for the text in the output; false when the process ended first
  // or the time ran out.
  bool WaitForOutput(const std::string& text, std::chrono::milliseconds limit) {
    const auto deadline = Clock::now() + limit;
    while (Clock::now() < deadline) {
      if (Output().find(text) != std::string::npos) return true;
      if (Exited(0ms)) return Output().find(text) != std::string::npos;
      std::this_thread::sleep_for(50ms);
    }
    return false;
  }
  // True when the process ended within the limit; its status and its
  // resource use are kept.
  bool Exited(std::chrono::milliseconds limit) {
    const auto deadline = Clock::now() + limit;
    while (!fStatus) {
      int status = 0;
      if (::wait4(fPid, &status, WNOHANG, &fUsage) == fPid) {
        fStatus = status;
        break;
      }
      if (Clock::now() >= deadline) return false;
      std::this_thread::sleep_for(10ms);
    }
    return true;
  }
  // The exit code, or -1 when a signal ended it.
  int ExitCode() const { return fStatus && WIFEXITED(*fStatus) ? WEXITSTATUS(*fStatus) : -1; }
  // What the ended process and the children it waited for used (CPU
  // times, peak resident size, page faults); zeros before it ended.
  const rusage& Usage() const { return fUsage; }
  // SDL turns the signal into a quit request: the event loop ends.
  void Quit() { ::kill(fPid, SIGTERM); }

private:
  fs::path fOutput;
  pid_t fPid = 0;
  bool fStarted = false;
  std::optional<int> fStatus;
  rusage fUsage{};
};

// True when the file exists and another process holds its lock.
inline bool LockIsHeld(const fs::path& path) {
  const int handle = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (handle < 0) return false;
  const bool held = ::flock(handle, LOCK_EX | LOCK_NB) != 0;
  ::close(handle);
  return held;
}

inline std::vector<std::string> EntriesBelow(const fs::path& folder) {
  std::vector<std::string> entries;
  for (const auto& entry : fs::recursive_directory_iterator(folder))
    entries.push_back(fs::relative(entry.path(), folder).string());
  std::sort(entries.begin(), entries.end());
  return entries;
}


}  // namespace program_run
using program_run::TProgramRun;
using program_run::LockIsHeld;
using program_run::EntriesBelow;
using program_run::kProgramEndLimit;
using program_run::kProgramStartLimit;

}  // namespace tamrel
