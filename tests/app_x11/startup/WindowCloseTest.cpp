// Each of the program's modes on a private X server, ended the way a user
// ends it: the window manager's close message to its one window. Unlike the
// system's quit request, which asks every window at once and marks a quit
// in progress, this is the single window's close with its own questions and
// handlers, the X window system's teardown included; in a sanitizer build a
// fault on that way out (services used after their window freed them)
// fails the run.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/app/startup/OnePictureShow.h"
#include "tests/app/startup/ProgramRun.h"
#include "tests/core/TestFolder.h"
#include "tests/platform_x11/XvfbServer.h"

// Last: Xlib's macros (None, Status, Bool) would clash with the headers
// above.
#include "tests/platform_x11/X11ClientWindows.h"

namespace tamrel {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

class WindowCloseTest : public TestFolder {
protected:
  TXvfbServer fServer{1280, 1024};
};

// The limits only bound a hung run: a sanitizer build on a loaded machine
// takes a minute to open a window.
TEST_F(WindowCloseTest, ClosingEachModesWindowEndsTheProgramCleanly) {
  ASSERT_TRUE(fServer.Started()) << "Xvfb did not start";
  const TXDisplay display(XOpenDisplay(fServer.Display().c_str()));
  ASSERT_TRUE(display) << fServer.Display();
  // A close during an encode would ask whether to stop it: the encoder's
  // window is closed once its short show is rendered.
  const fs::path project = fRoot / "show.zyl";
  ASSERT_TRUE(WriteOnePictureShow(project, "red", 400));
  const std::string encoderParameters = EncoderParameters(project.string(), (fRoot / "show.mp4").string());
  struct TModeCase {
    std::string Name;
    std::vector<std::string> Arguments;
    // The line the program writes once the window can be closed.
    std::string Ready;
  };
  const TModeCase cases[] = {
      {"converter", {}, "window open: converter, task \"\""},
      {"task-list", {"-TaskListMode"}, "window open: task list"},
      {"encoder", {"-encoder", encoderParameters}, "encoder finished: success"},
  };
  for (const TModeCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TProgramRun run(fRoot, c.Arguments, c.Name, {}, "x11");
    ASSERT_TRUE(run.Started());
    ASSERT_TRUE(run.WaitForOutput(c.Ready, 180s)) << run.Output();
    const std::vector<Window> windows = WaitForClosableWindows(display.get(), run.Pid(), 60s);
    ASSERT_EQ(windows.size(), 1u) << run.Output();
    SendCloseMessage(display.get(), windows.front());
    ASSERT_TRUE(run.Exited(120s)) << "the program still runs after its window was closed\n" << run.Output();
    EXPECT_EQ(run.ExitCode(), 0) << run.Output();
    EXPECT_EQ(run.Output().find("Sanitizer"), std::string::npos) << run.Output();
    EXPECT_EQ(run.Output().find("runtime error"), std::string::npos) << run.Output();
  }
}

}  // namespace
}  // namespace tamrel
