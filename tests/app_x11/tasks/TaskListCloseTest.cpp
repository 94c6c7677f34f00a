// The task list closed by the window manager's close message at moments
// around a finished task: right after it finished the window makes the
// player of the output, which opens the sound output, and the quit must
// neither wait for that opening nor be kept by it.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tests/app/startup/ProgramRun.h"
#include "tests/app/tasks/TaskListProcess.h"
#include "tests/core/ScopedEnvironment.h"
#include "tests/core/TestFolder.h"
#include "tests/kits/media/MediaFixtures.h"
#include "tests/platform_x11/XvfbServer.h"

// Last: Xlib's macros (None, Status, Bool) would clash with the headers
// above.
#include "tests/platform_x11/X11ClientWindows.h"

namespace tamrel {
namespace {

using namespace std::chrono_literals;
using namespace tasklist_run;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

constexpr char kGuid[] = "{C1000000-0000-0000-0000-000000000001}";

class TaskListCloseTest : public TestFolder {
protected:
  void SetUp() override {
    TestFolder::SetUp();
    // SDL's driver without a sound card, as the project's runs use it: it
    // plays in real time and offers one output device at a time.
    fEnvironment.Set("SDL_AUDIODRIVER", "dummy");
  }

  TXvfbServer fServer{1280, 1024};
  TScopedEnvironment fEnvironment;
};

TEST_F(TaskListCloseTest, ClosedAtAnyMomentAfterATaskFinishedItEndsPromptlyWithStatusZero) {
  ASSERT_TRUE(fServer.Started()) << "Xvfb did not start";
  const TXDisplay display(XOpenDisplay(fServer.Display().c_str()));
  ASSERT_TRUE(display) << fServer.Display();
  const std::string clip = PatternWithToneFixture("tasklist-close-176x144-1s.mp4", 176, 144, 1, "ultrafast");
  ASSERT_FALSE(clip.empty());
  for (const auto after : {500ms, 1000ms, 2000ms, 5000ms, 8000ms}) {
    SCOPED_TRACE(std::to_string(after.count()) + " ms after the task finished");
    const fs::path root = fRoot / std::to_string(after.count());
    fs::create_directories(TaskListFolderUnder(root));
    fs::create_directories(root / "out");
    ASSERT_TRUE(WriteTask(root, {.Guid = kGuid,
                                 .Sources = {clip},
                                 .Outputs = {(root / "out" / "clip.mp4").string()},
                                 .Times = {1000}}));
    TProgramRun run(root, {"-TaskListMode"}, "run", {}, "x11");
    ASSERT_TRUE(run.Started());
    ASSERT_TRUE(run.WaitForOutput("window open: task list", kProgramStartLimit)) << run.Output();
    const std::vector<Window> windows = WaitForClosableWindows(display.get(), run.Pid(), 60s);
    ASSERT_EQ(windows.size(), 1u) << run.Output();
    ASSERT_TRUE(WaitUntil([&] { return TaskValue(root, kGuid, "file1/State") == "1"; }, 180s * kSanitizerSlowdown,
                          5ms))
        << run.Output();
    // The moment of the close is what the case is about.
    std::this_thread::sleep_for(after);

    SendCloseMessage(display.get(), windows.front());
    const auto closed = Clock::now();
    // The limit only bounds a hung run: the verdict is the status, as a
    // quit that hangs is ended by the exit watchdog after 15 s with 1.
    ASSERT_TRUE(run.Exited(kProgramEndLimit)) << run.Output();
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - closed);
    EXPECT_EQ(run.ExitCode(), 0) << "ended " << took.count() << " ms after the close\n" << run.Output();
  }
}

}  // namespace
}  // namespace tamrel
