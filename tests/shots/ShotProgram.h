// The program a screenshot photographs, run as a child process: its per-user
// folders in the shot's folder, its standard output in a log file, and the
// shot's own stop signals held so that stopping the shot stops the program.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern char** environ;

namespace tamrel::shots {

inline std::string ReadAll(const std::filesystem::path& file) {
  std::ifstream in(file);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Starts program with args (after the program's name) and its standard
// output in log; the per-user folders lie in folder. 0 when it did not start.
inline pid_t SpawnShotProgram(const std::string& program, std::vector<std::string> args,
                              const std::filesystem::path& folder, const std::filesystem::path& log) {
  for (const char* name : {"XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_CONFIG_HOME"})
    ::setenv(name, (folder / name).c_str(), 1);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  args.insert(args.begin(), program);
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  pid_t child = 0;
  const bool started = ::posix_spawn(&child, program.c_str(), &actions, nullptr, argv.data(), environ) == 0;
  posix_spawn_file_actions_destroy(&actions);
  return started ? child : 0;
}

// SIGTERM and SIGINT blocked, for a later sigwait on the answered set.
inline sigset_t HoldStopSignals() {
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTERM);
  sigaddset(&stop, SIGINT);
  ::sigprocmask(SIG_BLOCK, &stop, nullptr);
  return stop;
}

// Stops the program and hands its output on to the shot's error output:
// tools/screenshot shows it when the photograph did not show what it expected.
inline void StopShotProgram(pid_t child, const std::filesystem::path& log) {
  ::kill(child, SIGTERM);
  ::waitpid(child, nullptr, 0);
  std::fputs(ReadAll(log).c_str(), stderr);
}

}  // namespace tamrel::shots
