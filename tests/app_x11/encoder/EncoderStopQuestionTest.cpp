// The encoder window's stop question on a private X server with a window
// manager, asked as a user asks it: Cancel clicked during the encode, and
// the window manager's close. The question waits for its answer every
// time, in every round of one run and in a second start that restores the
// remembered placement; Continue lets the encode go on to a complete
// output, Terminate stops it and removes the partial file, and the window's
// Close or the window manager's close then ends the program cleanly.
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
#include "tests/platform_x11/X11ClientWindows.h"
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace tamrel {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

// How long an unanswered question is watched: well past every moment at
// which it once answered itself.
constexpr auto kUnansweredTime = 10s;

class EncoderStopQuestionTest : public ProgramScreenTest {
protected:
  void SetUp() override { SetUpScreen(true); }



  // The encoder's window: the run's one closable window, once it stands
  // where the window manager and the program put it (a click on a window
  // still being placed lands beside its button).
  Window EncoderWindow(TProgramRun& run) {
    const std::vector<Window> windows = WaitForClosableWindows(X(), run.Pid(), 60s);
    if (windows.size() != 1) return 0;
    WaitUntilStill(X(), windows.front(), 1s, 20s);
    return windows.front();
  }

  // The question: a second window of the run, drawn, once it stands still
  // (Terminate is clicked at once).
  Window WaitForQuestion(TProgramRun& run, Window encoder) {
    const auto deadline = Clock::now() + 60s;
    while (Clock::now() < deadline) {
      for (const Window window : ClosableWindowsOf(X(), run.Pid()))
        if (window != encoder && ShownColours(X(), window) > 2) {
          WaitUntilStill(X(), window, 500ms, 20s);
          return window;
        }
      std::this_thread::sleep_for(20ms);
    }
    return 0;
  }

  bool QuestionGone(TProgramRun& run, Window encoder) {
    const auto deadline = Clock::now() + 60s;
    while (Clock::now() < deadline) {
      const std::vector<Window> windows = ClosableWindowsOf(X(), run.Pid());
      if (windows.size() == 1 && windows.front() == encoder) return true;
      std::this_thread::sleep_for(20ms);
    }
    return false;
  }

  // A left click on the window's Cancel button, which stands in its bottom
  // right corner (Close takes its place once the encode has ended).
  void ClickCornerButton(Window encoder) {
    const TXClient client = ReadClient(X(), encoder);
    ClickAt(X(), client.Rect.Right - 30, client.Rect.Bottom - 17);
  }

  // Pause (Resume while paused) stands left of Cancel.
  void ClickPauseButton(Window encoder) {
    const TXClient client = ReadClient(X(), encoder);
    ClickAt(X(), client.Rect.Right - 150, client.Rect.Bottom - 17);
  }

  // The question's buttons: Terminate, then Continue at its right edge.
  TPoint ContinueButton(Window question) const {
    const TXClient client = ReadClient(X(), question);
    return {client.Rect.Right - 53, client.Rect.Bottom - 29};
  }
  void ClickContinue(Window question) {
    const TPoint button = ContinueButton(question);
    ClickAt(X(), button.X, button.Y);
  }
  void ClickTerminate(Window question) {
    const TXClient client = ReadClient(X(), question);
    ClickAt(X(), client.Rect.Right - 146, client.Rect.Bottom - 29);
  }

  // Watches the unanswered question for kUnansweredTime: it stays up and
  // drawn, and the encode goes on (its partial file stays, nothing ended).
  // Empty when all held, else what went wrong.
  std::string QuestionWaits(TProgramRun& run, Window question, const fs::path& partial) {
    // The user reads it, the pointer resting on Continue.
    const TPoint rest = ContinueButton(question);
    XTestFakeMotionEvent(X(), -1, rest.X, rest.Y, CurrentTime);
    XSync(X(), False);
    const auto until = Clock::now() + kUnansweredTime;
    while (Clock::now() < until) {
      if (run.Exited(0ms)) return "the program ended";
      const std::vector<Window> windows = ClosableWindowsOf(X(), run.Pid());
      if (std::find(windows.begin(), windows.end(), question) == windows.end()) return "the question went";
      if (!fs::exists(partial)) return "the encode was stopped";
      if (run.Output().find("encoder finished") != std::string::npos) return "the encode ended";
      std::this_thread::sleep_for(50ms);
    }
    if (ShownColours(X(), question) <= 2) return "the question is blank";
    return {};
  }

  // The paused encode writes nothing: its partial file keeps its size for
  // two seconds.
  static bool Paused(const fs::path& partial) {
    const auto deadline = Clock::now() + 60s;
    std::error_code error;
    auto size = fs::file_size(partial, error);
    auto since = Clock::now();
    while (Clock::now() < deadline) {
      std::this_thread::sleep_for(100ms);
      const auto now = fs::file_size(partial, error);
      if (now != size) {
        size = now;
        since = Clock::now();
      } else if (Clock::now() - since >= 2s) {
        return true;
      }
    }
    return false;
  }

  // The encode's partial file exists once it writes.
  static bool Encoding(const fs::path& partial) {
    const auto deadline = Clock::now() + 120s;
    while (!fs::exists(partial) && Clock::now() < deadline) std::this_thread::sleep_for(20ms);
    return fs::exists(partial);
  }

  // Whether the window (or one inside it) holds the keyboard, as the window
  // manager gives it back once the question has gone.
  bool HasKeyboard(Window window, std::chrono::seconds limit) {
    const auto deadline = Clock::now() + limit;
    while (Clock::now() < deadline) {
      Window focus = 0;
      int revert = 0;
      XGetInputFocus(X(), &focus, &revert);
      // The window walked may go meanwhile; PointerRoot and None are no
      // windows to ask about.
      const TXErrorsIgnored ignored(X());
      for (Window w = focus; w > PointerRoot && w != DefaultRootWindow(X());) {
        if (w == window) return true;
        Window root = 0;
        Window parent = 0;
        Window* children = nullptr;
        unsigned count = 0;
        if (!XQueryTree(X(), w, &root, &parent, &children, &count)) break;
        if (children) XFree(children);
        w = parent;
      }
      std::this_thread::sleep_for(20ms);
    }
    return false;
  }

  // A key pressed and released to whichever window holds the keyboard.
  void TypeKey(KeySym key) {
    const KeyCode code = XKeysymToKeycode(X(), key);
    XTestFakeKeyEvent(X(), code, True, CurrentTime);
    XTestFakeKeyEvent(X(), code, False, CurrentTime);
    XSync(X(), False);
  }

  // Watches the run end; empty when it ended with status 0 and no second
  // window (a question) showed meanwhile, else what went wrong.
  std::string EndsWithoutAQuestion(TProgramRun& run, Window encoder) {
    const auto deadline = Clock::now() + kProgramEndLimit;
    while (!run.Exited(0ms)) {
      for (const Window window : ClosableWindowsOf(X(), run.Pid()))
        if (window != encoder) return "a question showed";
      if (Clock::now() > deadline) return "the window stayed open";
      std::this_thread::sleep_for(20ms);
    }
    if (run.ExitCode() != 0) return "exit status " + std::to_string(run.ExitCode());
    return {};
  }
};

// Cancel clicked (so it holds the focus), Terminate answered: the window
// says "Cancelled" and shows Close in Cancel's place. The user's next key
// presses Close: Return and Space end the program at once, without the
// question the hidden Cancel would ask.
TEST_F(EncoderStopQuestionTest, AfterTerminateReturnAndSpaceCloseTheWindow) {
  const fs::path project = fRoot / "show.zyl";
  ASSERT_TRUE(WriteOnePictureShow(project, "green", 7200000));
  const fs::path output = fRoot / "show.mp4";
  const fs::path partial = fRoot / ".show.mp4.part";
  for (const auto& [name, key] : {std::pair{"Return", XK_Return}, std::pair{"Space", XK_space}}) {
    SCOPED_TRACE(name);
    TProgramRun run(fRoot, {"-encoder", EncoderParameters(project.string(), output.string())},
                    std::string("keys-") + name, {}, "x11");
    ASSERT_TRUE(run.Started());
    ASSERT_TRUE(run.WaitForOutput("window open: encoder", 180s)) << run.Output();
    const Window encoder = EncoderWindow(run);
    ASSERT_NE(encoder, 0u) << run.Output();
    ASSERT_TRUE(Encoding(partial)) << run.Output();
    ClickCornerButton(encoder);
    const Window question = WaitForQuestion(run, encoder);
    ASSERT_NE(question, 0u) << run.Output();
    ClickTerminate(question);
    ASSERT_TRUE(QuestionGone(run, encoder)) << run.Output();
    ASSERT_TRUE(HasKeyboard(encoder, 20s)) << "the encoder window never got the keyboard back";
    TypeKey(key);
    EXPECT_EQ(EndsWithoutAQuestion(run, encoder), "") << run.Output();
  }
}

TEST_F(EncoderStopQuestionTest, TheQuestionWaitsForItsAnswerInEveryRoundAndStart) {
  // Weeks of one picture at 1920 x 1080: still encoding whatever the rounds
  // take, with large previews for the window to show meanwhile.
  const fs::path longProject = fRoot / "long.zyl";
  ASSERT_TRUE(WriteOnePictureShow(longProject, "red", 2000000000, 1920, 1080));
  const fs::path output = fRoot / "long.mp4";
  const fs::path partial = fRoot / ".long.mp4.part";
  {
    SCOPED_TRACE("first start, default placement");
    std::string parameters = EncoderParameters(longProject.string(), output.string());
    parameters.replace(parameters.find("|160|90|"), 8, "|1920|1080|");
    TProgramRun run(fRoot, {"-encoder", parameters}, "first", {}, "x11");
    ASSERT_TRUE(run.Started());
    ASSERT_TRUE(run.WaitForOutput("window open: encoder", 180s)) << run.Output();
    const Window encoder = EncoderWindow(run);
    ASSERT_NE(encoder, 0u) << run.Output();
    ASSERT_TRUE(Encoding(partial)) << run.Output();

    // Cancel, left unanswered, then Continue: three rounds, then the window
    // manager's close asks the same.
    for (int round = 1; round <= 4; ++round) {
      SCOPED_TRACE(round <= 3 ? "Cancel, round " + std::to_string(round) : "the window manager's close");
      if (round <= 3)
        ClickCornerButton(encoder);
      else
        SendCloseMessage(X(), encoder);
      const Window question = WaitForQuestion(run, encoder);
      ASSERT_NE(question, 0u) << "no question, or a blank one\n" << run.Output();
      const std::string fault = QuestionWaits(run, question, partial);
      ASSERT_EQ(fault, "") << run.Output();
      ClickContinue(question);
      ASSERT_TRUE(QuestionGone(run, encoder)) << run.Output();
      EXPECT_TRUE(fs::exists(partial)) << "Continue let the encode go on";
      EXPECT_FALSE(run.Exited(0ms)) << run.Output();
    }

    // Terminate (the default button) stops the encode and removes its
    // partial file; the window's Close then ends the program.
    ClickCornerButton(encoder);
    const Window question = WaitForQuestion(run, encoder);
    ASSERT_NE(question, 0u) << run.Output();
    ClickTerminate(question);
    ASSERT_TRUE(QuestionGone(run, encoder)) << run.Output();
    const auto removed = Clock::now() + 60s;
    while (fs::exists(partial) && Clock::now() < removed) std::this_thread::sleep_for(20ms);
    EXPECT_FALSE(fs::exists(partial)) << "Terminate removed the partial file";
    EXPECT_FALSE(fs::exists(output));
    EXPECT_FALSE(run.Exited(0ms)) << "Terminate leaves the window open\n" << run.Output();
    ClickCornerButton(encoder);
    ASSERT_TRUE(run.Exited(kProgramEndLimit)) << "Close did not end the program\n" << run.Output();
    EXPECT_EQ(run.ExitCode(), 0) << run.Output();
  }
  bool remembered = false;
  for (const auto& entry : fs::recursive_directory_iterator(fRoot))
    remembered = remembered || entry.path().filename() == "encoderprogress.ini";
  ASSERT_TRUE(remembered) << "the first run's placement was not remembered";

  // Two hours of another picture, paused at once so that it cannot end
  // while the question waits: Continue, then Resume, gives the complete
  // output.
  const fs::path project = fRoot / "show.zyl";
  ASSERT_TRUE(WriteOnePictureShow(project, "blue", 7200000));
  const fs::path finished = fRoot / "show.mp4";
  const fs::path showPartial = fRoot / ".show.mp4.part";
  {
    SCOPED_TRACE("second start, remembered placement");
    TProgramRun run(fRoot, {"-encoder", EncoderParameters(project.string(), finished.string())}, "second", {},
                    "x11");
    ASSERT_TRUE(run.Started());
    ASSERT_TRUE(run.WaitForOutput("window open: encoder", 180s)) << run.Output();
    const Window encoder = EncoderWindow(run);
    ASSERT_NE(encoder, 0u) << run.Output();
    ASSERT_TRUE(Encoding(showPartial)) << run.Output();
    ClickPauseButton(encoder);
    ASSERT_TRUE(Paused(showPartial)) << run.Output();
    ClickCornerButton(encoder);
    const Window question = WaitForQuestion(run, encoder);
    ASSERT_NE(question, 0u) << run.Output();
    const std::string fault = QuestionWaits(run, question, showPartial);
    ASSERT_EQ(fault, "") << run.Output();
    ClickContinue(question);
    ASSERT_TRUE(QuestionGone(run, encoder)) << run.Output();
    ClickPauseButton(encoder);
    ASSERT_TRUE(run.WaitForOutput("encoder finished: success", 600s)) << run.Output();
    EXPECT_TRUE(fs::exists(finished)) << "Continue gave the complete output";
    EXPECT_FALSE(fs::exists(showPartial));
    SendCloseMessage(X(), encoder);
    ASSERT_TRUE(run.Exited(kProgramEndLimit)) << "the window manager's close did not end the program\n"
                                              << run.Output();
    EXPECT_EQ(run.ExitCode(), 0) << run.Output();
  }
}

}  // namespace
}  // namespace tamrel
