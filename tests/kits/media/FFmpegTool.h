// Runs the ffmpeg tool, for the test fixtures and the benchmark clips.
#pragma once

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <cerrno>
#include <string>
#include <vector>

extern char** environ;

namespace tamrel {

// Runs "ffmpeg -nostdin -hide_banner -loglevel error -y <args>" (no shell);
// true when it exits 0. The usage, when asked for, receives what the tool
// used (CPU times, peak resident size, page faults).
inline bool RunFFmpegTool(const std::vector<std::string>& args, rusage* usage = nullptr) {
  std::vector<std::string> all = {"ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-y"};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& arg : all) argv.push_back(arg.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (::posix_spawnp(&pid, "ffmpeg", nullptr, nullptr, argv.data(), environ) != 0) return false;
  int status = 0;
  while (::wait4(pid, &status, 0, usage) < 0)
    if (errno != EINTR) return false;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace tamrel
