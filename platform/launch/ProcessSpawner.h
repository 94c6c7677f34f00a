// Starting child processes on Linux: an executable and its argument vector
// handed to posix_spawn, never to a shell, so no argument is ever read as
// shell syntax. Every start of the launcher goes through one hook, which
// tests replace to record what would have started.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/base/Hooks.h"

namespace tamrel {

// What to start: built, started once and dropped.
struct TChildProcess {
  // A path, or a name looked up in PATH when it holds no '/'. UTF-8.
  std::string Executable;
  // The arguments after the program's own name, in order. UTF-8.
  std::vector<std::string> Arguments;
  // Wait until the program has ended and collect its exit code.
  bool Wait = false;
  // Start the program in a session of its own (setsid), so that it lives on
  // apart from this program's terminal and process group.
  bool Detached = false;

  friend bool operator==(const TChildProcess&, const TChildProcess&) = default;
};

// Starts the process. True when it started; when it waits, the exit code is
// the program's exit status, or 128 + the signal number when a signal ended
// it. A start that fails leaves the exit code unchanged.
using TSpawnProc = TMethod<bool(const TChildProcess& process, int32_t& exitCode)>;

// The hook every launch goes through; unset, SpawnChildProcess runs.
extern TSpawnProc ProcessSpawner;

// Through the hook when one is installed.
bool StartChildProcess(const TChildProcess& process, int32_t& exitCode);
// The real start through posix_spawnp. A program that is not waited for is
// reaped by a background thread when it ends, so no zombie stays behind.
bool SpawnChildProcess(const TChildProcess& process, int32_t& exitCode);

}  // namespace tamrel
