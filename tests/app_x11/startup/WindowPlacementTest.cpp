// Each of the program's windows comes back where the user left it: the
// built program on a private X server of a laptop's size, with a window
// manager and without one, opened, placed by the user, closed, and opened
// twice more; every time the client area stands at the same place with
// the same size and the same maximised state. The converter starts
// maximised: that state comes back too, its first click acts, and the
// user's restore from it gives a window that fits the screen. A stored
// placement below a window's least size opens at the least size.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/app/startup/OnePictureShow.h"
#include "tests/app/startup/ProgramRun.h"

// Last: it brings Xlib, whose macros (None, Status, Bool) would clash with
// the headers above.
#include "tests/app_x11/ProgramScreen.h"

namespace tamrel {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

struct TModeCase {
  std::string Name;
  std::vector<std::string> Arguments;
  // The line the program writes once the window can be closed.
  std::string Ready;
};

class WindowPlacementTest : public ProgramScreenTest, public ::testing::WithParamInterface<bool> {
protected:
  void SetUp() override { SetUpScreen(Managed()); }
  bool Managed() const { return GetParam(); }

  // The run's one closable window.
  std::optional<Window> WindowOf(TProgramRun& run) {
    const std::vector<Window> windows = WaitForClosableWindows(fDisplay.get(), run.Pid(), 60s);
    if (windows.size() != 1) return std::nullopt;
    return windows.front();
  }
  // Waits until the client is as the check wants it; the last reading.
  template <class Check>
  TXClient WaitForClient(Window window, Check check, std::chrono::seconds limit = 60s) {
    const auto deadline = Clock::now() + limit;
    TXClient client = ReadClient(fDisplay.get(), window);
    while (!(Shown(client) && check(client)) && Clock::now() < deadline) {
      std::this_thread::sleep_for(20ms);
      client = ReadClient(fDisplay.get(), window);
    }
    return client;
  }
  bool Shown(const TXClient& client) const {
    return client.Viewable && client.Reparented == Managed() && (!Managed() || client.Extents[2] != 0);
  }
  // What the user does: drags the window to a place and size of the client
  // area (through the window manager when there is one, which then puts
  // the frame around it).
  void UserPlaces(Window window, const TRect& frame) {
    TXClient client = ReadClient(fDisplay.get(), window);
    // A framed client's requested position is where its frame goes.
    XMoveResizeWindow(fDisplay.get(), window, frame.Left, frame.Top,
                      static_cast<unsigned>(RectWidth(frame) - client.Extents[0] - client.Extents[1]),
                      static_cast<unsigned>(RectHeight(frame) - client.Extents[2] - client.Extents[3]));
    XSync(fDisplay.get(), False);
  }
  void Close(TProgramRun& run, Window window) {
    SendCloseMessage(fDisplay.get(), window);
    ASSERT_TRUE(run.Exited(120s)) << "the program still runs after its window was closed\n" << run.Output();
    EXPECT_EQ(run.ExitCode(), 0) << run.Output();
  }
  // The placement lines of the program's settings files, for messages.
  std::string SavedPlacements() const {
    std::string lines;
    for (const auto& entry : fs::recursive_directory_iterator(fRoot / "data")) {
      if (!entry.is_regular_file()) continue;
      std::ifstream file(entry.path());
      for (std::string line; std::getline(file, line);)
        if (line.find("SizePos=") != std::string::npos || line.find("FormPlacement=") != std::string::npos)
          lines += entry.path().filename().string() + ": " + line + "\n";
    }
    return lines;
  }
  // The maximised converter as the user first sees it: the menu bar's
  // titles along the top of the client area and the status bar's text
  // along its bottom are on screen, and the first click on "Add file" (the
  // first button of the bar above the status bar) opens the file dialog,
  // which the user then closes.
  void ExpectFirstClickOnAddFileActs(TProgramRun& run, Window main, const TXClient& client) {
    const TRect& area = client.Rect;
    const TRect menuTitles{area.Left + 4, area.Top + 4, area.Left + 130, area.Top + 20};
    const TRect statusText{area.Left + 4, area.Bottom - 20, area.Left + 80, area.Bottom - 4};
    const auto shows = [&](const TRect& part) { return ScreenShowsLightPixels(fDisplay.get(), part); };
    EXPECT_TRUE(WaitUntil([&] { return shows(menuTitles) && shows(statusText); }))
        << (shows(menuTitles) ? "" : "no menu bar at the top, ") << (shows(statusText) ? "" : "no status bar at the bottom, ")
        << client.Text();

    ClickAt(fDisplay.get(), area.Left + 54, area.Bottom - 45);
    std::vector<Window> windows;
    ASSERT_TRUE(WaitUntil([&] { return (windows = ClosableWindowsOf(fDisplay.get(), run.Pid())).size() == 2; }))
        << "the click on \"Add file\" opened no dialog\n" << run.Output();
    SendCloseMessage(fDisplay.get(), windows.front() == main ? windows.back() : windows.front());
    ASSERT_TRUE(WaitUntil([&] { return ClosableWindowsOf(fDisplay.get(), run.Pid()).size() == 1; }))
        << "the file dialog stays open";
  }
  template <class Check>
  static bool WaitUntil(Check check) {
    const auto deadline = Clock::now() + 60s;
    while (!check()) {
      if (Clock::now() > deadline) return false;
      std::this_thread::sleep_for(20ms);
    }
    return true;
  }
  TModeCase Mode(int index) {
    if (index == 0) return {"converter", {}, "window open: converter, task \"\""};
    if (index == 1) return {"task-list", {"-TaskListMode"}, "window open: task list"};
    const fs::path project = fRoot / "show.zyl";
    EXPECT_TRUE(WriteOnePictureShow(project, "red", 400));
    return {"encoder",
            {"-encoder", EncoderParameters(project.string(), (fRoot / "show.mp4").string())},
            "encoder finished: success"};
  }

};

// The limits only bound a hung run: a sanitizer build on a loaded machine
// takes a minute to open a window.
TEST_P(WindowPlacementTest, EachWindowComesBackWhereTheUserLeftIt) {
  const TRect screen = ScreenRect(fDisplay.get());
  // Where the user puts each window: a frame inside the screen, above
  // every window's least size.
  const TRect placed{150, 60, 150 + 1000, 60 + 680};
  for (int mode = 0; mode < 3; ++mode) {
    const TModeCase c = Mode(mode);
    SCOPED_TRACE(c.Name);
    std::optional<TXClient> left;
    // The converter's first run shows it maximised; that comes back each
    // time, and at the last the user's restore gives a window that fits
    // the screen. Only a window manager maximises, restores and moves
    // windows: without one the converter stays as it opened, which must
    // come back as it was.
    const bool converter = c.Name == "converter" && Managed();
    const bool placeable = Managed() || c.Name != "converter";
    const int rounds = 3;
    const auto normal = [&](const TXClient& x) { return !Managed() || !x.Maximized; };
    for (int round = 0; round < rounds; ++round) {
      SCOPED_TRACE("run " + std::to_string(round));
      TProgramRun run(fRoot, c.Arguments, c.Name + std::to_string(round), {}, "x11");
      ASSERT_TRUE(run.Started());
      ASSERT_TRUE(run.WaitForOutput(c.Ready, 180s)) << run.Output();
      const std::optional<Window> window = WindowOf(run);
      ASSERT_TRUE(window) << run.Output();
      const bool maximizedRun = converter;
      if (maximizedRun) {
        // Maximised: the frame covers the screen.
        const TXClient client =
            WaitForClient(*window, [&](const TXClient& x) { return x.Maximized && RectsEqual(FrameOf(x), screen); });
        EXPECT_TRUE(Shown(client) && client.Maximized) << client.Text();
        EXPECT_TRUE(RectsEqual(FrameOf(client), screen)) << client.Text();
        if (round == 0) ExpectFirstClickOnAddFileActs(run, *window, client);
        if (HasFatalFailure()) return;
        if (round == rounds - 1) {
          // The user's restore gives a window that fits the screen.
          AskWindowManagerToMaximize(fDisplay.get(), *window, false);
          const TXClient restored =
              WaitForClient(*window, [&](const TXClient& x) { return !x.Maximized && Inside(FrameOf(x), screen); });
          EXPECT_FALSE(restored.Maximized) << restored.Text();
          EXPECT_TRUE(Inside(FrameOf(restored), screen)) << restored.Text();
        }
      } else if (!left && !placeable) {
        left = WaitForClient(*window, [](const TXClient&) { return true; });
      } else if (!left) {
        UserPlaces(*window, placed);
        left = WaitForClient(*window, [&](const TXClient& x) {
          return normal(x) && RectsEqual(Managed() ? FrameOf(x) : x.Rect, placed);
        });
        ASSERT_TRUE(RectsEqual(Managed() ? FrameOf(*left) : left->Rect, placed)) << left->Text();
      } else {
        // Without a window manager the maximised state is only a wish the
        // window's property keeps: the rectangle is what the user sees.
        const auto same = [&](const TXClient& x) {
          return (!Managed() || x.Maximized == left->Maximized) && RectsEqual(x.Rect, left->Rect);
        };
        const TXClient back = WaitForClient(*window, same);
        EXPECT_TRUE(same(back)) << back.Text() << ", left " << left->Text() << "\n" << SavedPlacements();
      }
      Close(run, *window);
      if (HasFatalFailure()) return;
    }
  }
}

// A task list whose stored placement is smaller than its least size opens
// at the least size, 800 x 600, and the window manager knows the least
// size of its client area, so the user cannot drag it smaller either.
TEST_P(WindowPlacementTest, AStoredTaskListPlacementBelowTheLeastSizeOpensAtTheLeastSize) {
  const fs::path version = fRoot / "data" / "com.tamrel.videoconverter" / "Versions" / "1.0";
  fs::create_directories(version);
  std::ofstream(version / "TaskSettings.ini", std::ios::binary) << "[Main]\r\nMainFormSizePos=100,100,400,300\r\n";
  const TModeCase c = Mode(1);
  TProgramRun run(fRoot, c.Arguments, c.Name, {}, "x11");
  ASSERT_TRUE(run.Started());
  ASSERT_TRUE(run.WaitForOutput(c.Ready, 180s)) << run.Output();
  const std::optional<Window> window = WindowOf(run);
  ASSERT_TRUE(window) << run.Output();
  const auto least = [](const TXClient& x) { return RectWidth(FrameOf(x)) == 800 && RectHeight(FrameOf(x)) == 600; };
  const TXClient client = WaitForClient(*window, least);
  EXPECT_TRUE(least(client)) << client.Text() << "\n" << SavedPlacements();
  const TPoint leastClient{800 - static_cast<int32_t>(client.Extents[0] + client.Extents[1]),
                           600 - static_cast<int32_t>(client.Extents[2] + client.Extents[3])};
  TPoint hint{0, 0};
  EXPECT_TRUE(WaitUntil([&] {
    hint = LeastClientSizeHint(fDisplay.get(), *window);
    return hint.X == leastClient.X && hint.Y == leastClient.Y;
  })) << "told " << hint.X << " x " << hint.Y << ", " << client.Text();
  Close(run, *window);
}

// The converter maximised and restored by the user, then dragged to a new
// place and size and closed, comes back at that place with that size, not
// maximised, three times over. Only a window manager maximises and
// restores windows.
using WindowManagerPlacementTest = WindowPlacementTest;

TEST_P(WindowManagerPlacementTest, TheConverterPlacedAfterARestoreComesBackPlaced) {
  const TRect screen = ScreenRect(fDisplay.get());
  const TModeCase c = Mode(0);
  std::optional<TRect> left;
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE("run " + std::to_string(round));
    TProgramRun run(fRoot, c.Arguments, c.Name + std::to_string(round), {}, "x11");
    ASSERT_TRUE(run.Started());
    ASSERT_TRUE(run.WaitForOutput(c.Ready, 180s)) << run.Output();
    const std::optional<Window> window = WindowOf(run);
    ASSERT_TRUE(window) << run.Output();
    if (left) {
      const auto back = [&](const TXClient& x) { return !x.Maximized && RectsEqual(FrameOf(x), *left); };
      const TXClient client = WaitForClient(*window, back);
      ASSERT_TRUE(back(client)) << client.Text() << "\n" << SavedPlacements();
      AskWindowManagerToMaximize(fDisplay.get(), *window, true);
    }
    // The first run starts maximised.
    const auto maximized = [&](const TXClient& x) { return x.Maximized && RectsEqual(FrameOf(x), screen); };
    TXClient client = WaitForClient(*window, maximized);
    ASSERT_TRUE(maximized(client)) << client.Text();
    AskWindowManagerToMaximize(fDisplay.get(), *window, false);
    client = WaitForClient(*window, [&](const TXClient& x) { return !x.Maximized && Inside(FrameOf(x), screen); });
    ASSERT_FALSE(client.Maximized) << client.Text();
    // Above the converter's least size.
    const TRect placed = RectFromBounds(100 + 20 * round, 50 + 10 * round, 1000 - 30 * round, 700 - 20 * round);
    // The program answers the restore by placing the normal bounds again,
    // which undoes a drag made before that answer (sooner than a user
    // could drag; on a loaded machine it can come after the drag was
    // seen): the drag is made again until it holds for a while.
    const auto moved = [&](const TXClient& x) { return !x.Maximized && RectsEqual(FrameOf(x), placed); };
    const auto holds = [&] {
      for (const auto until = Clock::now() + 3s; Clock::now() < until; std::this_thread::sleep_for(50ms)) {
        client = ReadClient(fDisplay.get(), *window);
        if (!moved(client)) return false;
      }
      return true;
    };
    // The user drags once the window stopped moving after the restore.
    client = WaitUntilStill(fDisplay.get(), *window, 1s, 20s);
    bool held = false;
    for (int drag = 0; drag < 3 && !held; ++drag) {
      if (!moved(client)) {
        UserPlaces(*window, placed);
        client = WaitForClient(*window, moved, 20s);
      }
      held = moved(client) && holds();
    }
    ASSERT_TRUE(held) << client.Text();
    left = placed;
    Close(run, *window);
    if (HasFatalFailure()) return;
  }
}

INSTANTIATE_TEST_SUITE_P(WithAndWithoutWindowManager, WindowPlacementTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? std::string("Openbox") : std::string("NoWindowManager");
                         });

INSTANTIATE_TEST_SUITE_P(WithWindowManager, WindowManagerPlacementTest, ::testing::Values(true),
                         [](const ::testing::TestParamInfo<bool>&) { return std::string("Openbox"); });

}  // namespace
}  // namespace tamrel
