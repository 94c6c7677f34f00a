// Each of the program's modes on a private X server, ended the way a user
// ends it: the window manager's close message to its one window. Unlike the
// system's quit request, which asks every window at once and marks a quit
// in progress, this is the single window's close with its own questions and
// handlers, the X window system's teardown included; in a sanitizer build a
// fault on that way out (services used after their window freed them)
// fails the run.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/app/startup/OnePictureShow.h"
#include "tests/app/startup/ProgramRun.h"

// Last: it brings Xlib, whose macros (None, Status, Bool) would clash with
// the headers above.
#include "tests/app_x11/ProgramScreen.h"
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace tamrel {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

// The number of distinct pixel values the window shows; 0 when it cannot
// be read. A question whose text and button are drawn shows many.
// Another program's window laid over the window and taken away again, as
// a window manager's raise or a menu does: the server keeps no picture of
// what was covered, and the window must paint it again.
void CoverAndUncover(Display* display, Window window) {
  XWindowAttributes attributes;
  if (!XGetWindowAttributes(display, window, &attributes)) return;
  int x = 0;
  int y = 0;
  Window child = 0;
  XTranslateCoordinates(display, window, DefaultRootWindow(display), 0, 0, &x, &y, &child);
  XSetWindowAttributes cover{};
  cover.override_redirect = True;
  cover.background_pixel = WhitePixel(display, DefaultScreen(display));
  const Window lid = XCreateWindow(display, DefaultRootWindow(display), x, y, static_cast<unsigned>(attributes.width),
                                   static_cast<unsigned>(attributes.height), 0, CopyFromParent, InputOutput,
                                   CopyFromParent, CWOverrideRedirect | CWBackPixel, &cover);
  XMapRaised(display, lid);
  XSync(display, False);
  XDestroyWindow(display, lid);
  XSync(display, False);
}

// A key pressed and released on the window, as the user types it: the
// window takes the keyboard focus first.
void PressKey(Display* display, Window window, KeySym key) {
  XSetInputFocus(display, window, RevertToParent, CurrentTime);
  XSync(display, False);
  const KeyCode code = XKeysymToKeycode(display, key);
  XTestFakeKeyEvent(display, code, True, CurrentTime);
  XTestFakeKeyEvent(display, code, False, CurrentTime);
  XSync(display, False);
}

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

// The user closes the encoder's window while it encodes and answers Yes to
// "stop the conversion?": the question shows, and the encode and the
// program end at once, cleanly, run after run (the quit watchdog would end
// a program that hangs with status 1).
TEST_F(WindowCloseTest, YesToTheEncodersStopQuestionEndsTheEncodeAndTheProgram) {
  ASSERT_TRUE(fServer.Started()) << "Xvfb did not start";
  const TXDisplay display(XOpenDisplay(fServer.Display().c_str()));
  ASSERT_TRUE(display) << fServer.Display();
  // Two hours of one picture: it is still encoding when the question is
  // answered.
  const fs::path project = fRoot / "long.zyl";
  ASSERT_TRUE(WriteOnePictureShow(project, "red", 7200000));
  const fs::path output = fRoot / "long.mp4";
  const fs::path partial = fRoot / ".long.mp4.part";
  for (int round = 1; round <= 3; ++round) {
    SCOPED_TRACE("run " + std::to_string(round));
    TProgramRun run(fRoot, {"-encoder", EncoderParameters(project.string(), output.string())},
                    "stop-" + std::to_string(round), {}, "x11");
    ASSERT_TRUE(run.Started());
    ASSERT_TRUE(run.WaitForOutput("window open: encoder", 180s)) << run.Output();
    const std::vector<Window> windows = WaitForClosableWindows(display.get(), run.Pid(), 60s);
    ASSERT_EQ(windows.size(), 1u) << run.Output();
    const Window encoder = windows.front();
    // The encode writes its partial file once it runs.
    const auto deadline = Clock::now() + 120s;
    while (!fs::exists(partial) && Clock::now() < deadline) std::this_thread::sleep_for(20ms);
    ASSERT_TRUE(fs::exists(partial)) << run.Output();

    SendCloseMessage(display.get(), encoder);
    // The question comes up in a window of its own and shows its text.
    Window question = 0;
    const auto asked = Clock::now() + 60s;
    while (Clock::now() < asked) {
      for (const Window window : ClosableWindowsOf(display.get(), run.Pid()))
        if (window != encoder && ShownColours(display.get(), window) > 2) question = window;
      if (question) break;
      std::this_thread::sleep_for(20ms);
    }
    ASSERT_NE(question, 0u) << "no question, or a blank one\n" << run.Output();
    // Covered and uncovered, it shows its text again.
    CoverAndUncover(display.get(), question);
    const auto shown = Clock::now() + 60s;
    while (ShownColours(display.get(), question) <= 2 && Clock::now() < shown) std::this_thread::sleep_for(20ms);
    ASSERT_GT(ShownColours(display.get(), question), 2u) << "the uncovered question stayed blank\n" << run.Output();
    // Return presses the default button, Yes.
    PressKey(display.get(), question, XK_Return);
    ASSERT_TRUE(run.Exited(60s)) << "the program still runs after Yes\n" << run.Output();
    EXPECT_EQ(run.ExitCode(), 0) << run.Output();
    EXPECT_EQ(run.Output().find("encoder finished"), std::string::npos) << run.Output();
    EXPECT_FALSE(fs::exists(output)) << "the stopped encode placed no output";
    EXPECT_FALSE(fs::exists(partial)) << "the stopped encode removed its partial file";
  }
}

}  // namespace
}  // namespace tamrel
