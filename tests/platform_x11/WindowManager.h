// A window manager (openbox) on the X server named in $DISPLAY, started for
// a test and stopped at its end; Running() waits until it manages the
// screen.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

// Last: Xlib's macros would clash with headers included after it.
#include <X11/Xlib.h>

extern char** environ;

namespace tamrel {

class TWindowManager {
public:
  TWindowManager() {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    for (int fd : {0, 1, 2}) posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
    // No user configuration: the tests see the stock decoration.
    const char* argv[] = {"openbox", "--sm-disable", nullptr};
    if (posix_spawnp(&fPid, "openbox", &actions, nullptr, const_cast<char* const*>(argv), environ) != 0) fPid = -1;
    posix_spawn_file_actions_destroy(&actions);
  }
  ~TWindowManager() {
    if (fPid <= 0) return;
    kill(fPid, SIGTERM);
    waitpid(fPid, nullptr, 0);
    // The announcement stays on the root window: a manager started later
    // on the same server must not be taken for running before it is.
    if (Display* display = XOpenDisplay(nullptr)) {
      XDeleteProperty(display, DefaultRootWindow(display), XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", False));
      XSync(display, False);
      XCloseDisplay(display);
    }
  }
  TWindowManager(const TWindowManager&) = delete;
  TWindowManager& operator=(const TWindowManager&) = delete;

  // True once the manager announces itself on the root window (EWMH's
  // supporting-window check), within the limit.
  bool Running(std::chrono::milliseconds limit = std::chrono::seconds(60)) const {
    if (fPid <= 0) return false;
    Display* display = XOpenDisplay(nullptr);
    if (!display) return false;
    const Atom check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", False);
    const auto deadline = std::chrono::steady_clock::now() + limit;
    bool running = false;
    while (!running && std::chrono::steady_clock::now() < deadline) {
      Atom type = 0;
      int format = 0;
      unsigned long count = 0, remaining = 0;
      unsigned char* data = nullptr;
      if (XGetWindowProperty(display, DefaultRootWindow(display), check, 0, 1, False, AnyPropertyType, &type,
                             &format, &count, &remaining, &data) == Success)
        running = count == 1;
      if (data) XFree(data);
      if (!running) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    XCloseDisplay(display);
    return running;
  }

private:
  pid_t fPid = -1;
};

}  // namespace tamrel
