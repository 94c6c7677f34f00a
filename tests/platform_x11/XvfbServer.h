// A private X server (Xvfb) for the tests that need a real one: started on
// a free display number, named in $DISPLAY, stopped at the end.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "tests/core/ScopedEnvironment.h"

extern char** environ;

namespace tamrel {

class TXvfbServer {
public:
  // width x height at 24 bits; Started() tells whether the server answered.
  TXvfbServer(int width, int height) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return;
    // The server writes its display number to the descriptor it is given.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 3);
    // Its output must not hold the test runner's pipes open.
    for (int fd : {0, 1, 2}) posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
    const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
    // Without -noreset the server resets when its last client disconnects
    // and refuses clients meanwhile: a test that opens and closes a
    // connection before SDL opens its own would lose SDL's on a loaded machine.
    const char* argv[] = {"Xvfb", "-displayfd", "3", "-screen", "0", screen.c_str(), "-br", "-nolisten", "tcp",
                          "-noreset", nullptr};
    const int spawned =
        posix_spawnp(&fPid, "Xvfb", &actions, nullptr, const_cast<char* const*>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    if (spawned != 0) {
      fPid = -1;
      close(fds[0]);
      return;
    }
    std::string number;
    char c = 0;
    while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    close(fds[0]);
    if (number.empty()) return;
    fDisplay = ":" + number;
    fEnvironment.Set("DISPLAY", fDisplay.c_str());
    fEnvironment.Set("SDL_VIDEODRIVER", "x11");
  }
  ~TXvfbServer() {
    if (fPid <= 0) return;
    kill(fPid, SIGTERM);
    int status = 0;
    waitpid(fPid, &status, 0);
  }
  TXvfbServer(const TXvfbServer&) = delete;
  TXvfbServer& operator=(const TXvfbServer&) = delete;

  bool Started() const { return !fDisplay.empty(); }
  const std::string& Display() const { return fDisplay; }

private:
  pid_t fPid = -1;
  std::string fDisplay;
  TScopedEnvironment fEnvironment;
};

}  // namespace tamrel
