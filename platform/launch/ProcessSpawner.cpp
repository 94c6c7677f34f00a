#include "platform/launch/ProcessSpawner.h"

#include <errno.h>
#include <signal.h>
#include <spawn.h>
#include <sys/types.h>
#include <sys/wait.h>

#include <system_error>
#include <thread>

extern char** environ;

namespace tamrel {

TSpawnProc ProcessSpawner;

namespace {

class TSpawnAttributes {
public:
  explicit TSpawnAttributes(bool newSession) {
    fValid = ::posix_spawnattr_init(&fAttributes) == 0;
    if (!fValid) return;
    // The child starts with no blocked signals and default handlers, whatever
    // this program's threads changed.
    sigset_t signals;
    sigemptyset(&signals);
    ::posix_spawnattr_setsigmask(&fAttributes, &signals);
    sigfillset(&signals);
    ::posix_spawnattr_setsigdefault(&fAttributes, &signals);
    short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
    if (newSession) flags |= POSIX_SPAWN_SETSID;
    fValid = ::posix_spawnattr_setflags(&fAttributes, flags) == 0;
  }
  ~TSpawnAttributes() { ::posix_spawnattr_destroy(&fAttributes); }
  TSpawnAttributes(const TSpawnAttributes&) = delete;
  TSpawnAttributes& operator=(const TSpawnAttributes&) = delete;

  bool Valid() const noexcept { return fValid; }
  const posix_spawnattr_t* Get() const noexcept { return &fAttributes; }

private:
  posix_spawnattr_t fAttributes;
  bool fValid = false;
};

// The status of an ended child; false when it cannot be collected.
bool WaitForChild(pid_t child, int& status) {
  while (::waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) return false;
  }
  return true;
}

int32_t ExitCodeOfStatus(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  // The shell's convention: a program ended by a signal did not succeed.
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return 0;
}

}  // namespace

bool StartChildProcess(const TChildProcess& process, int32_t& exitCode) {
  return ProcessSpawner ? ProcessSpawner(process, exitCode) : SpawnChildProcess(process, exitCode);
}

bool SpawnChildProcess(const TChildProcess& process, int32_t& exitCode) {
  if (process.Executable.empty()) return false;
  std::vector<char*> argv;
  argv.reserve(process.Arguments.size() + 2);
  argv.push_back(const_cast<char*>(process.Executable.c_str()));
  for (const std::string& argument : process.Arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);

  const TSpawnAttributes attributes(process.Detached);
  if (!attributes.Valid()) return false;
  pid_t child = 0;
  // glibc reports a failed exec (a missing program, no permission) here.
  if (::posix_spawnp(&child, argv[0], nullptr, attributes.Get(), argv.data(), environ) != 0) return false;

  if (!process.Wait) {
    try {
      std::thread([child] {
        int status = 0;
        WaitForChild(child, status);
      }).detach();
    } catch (const std::system_error&) {
      // No thread to spare: the ended child stays a zombie until we exit.
    }
    return true;
  }
  int status = 0;
  if (WaitForChild(child, status)) exitCode = ExitCodeOfStatus(status);
  return true;
}

}  // namespace tamrel
