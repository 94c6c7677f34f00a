// Runs one (usually disabled) test of this very test binary in a second
// process, for what only another process can show: a lock it cannot take,
// a file it sees. The child gets one extra environment variable; its
// output is discarded.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <filesystem>
#include <string>
#include <vector>

extern char** environ;

namespace tamrel {

// The child's exit code; -1 when it could not be started or did not exit.
inline int RunTestInChild(const std::string& testName, const std::string& variable, const std::string& value) {
  const std::string executable = std::filesystem::read_symlink("/proc/self/exe").string();
  std::vector<std::string> arguments{executable, "--gtest_filter=" + testName, "--gtest_also_run_disabled_tests"};
  std::vector<char*> argv;
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  std::vector<std::string> environment{variable + "=" + value};
  for (char** entry = environ; *entry; ++entry) environment.emplace_back(*entry);
  std::vector<char*> envp;
  for (std::string& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int started = ::posix_spawn(&pid, executable.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (started != 0) return -1;
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace tamrel
