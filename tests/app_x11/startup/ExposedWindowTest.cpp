// Without a compositor the X server keeps nothing of what another client's
// window covered: the built program's window shows its own picture again
// once the cover goes, with a window manager and without one.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/app/startup/ProgramRun.h"

// Last: it brings Xlib, whose macros (None, Status, Bool) would clash with
// the headers above.
#include "tests/app_x11/ProgramScreen.h"

namespace tamrel {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The pixels of a screen area, read from the X server.
struct TScreenPicture {
  TRect Area{};
  std::vector<unsigned long> Pixels;
  bool operator==(const TScreenPicture& other) const {
    return RectsEqual(Area, other.Area) && Pixels == other.Pixels;
  }
};

constexpr unsigned long kCoverColour = 0xFF00FF;

class ExposedWindowTest : public ProgramScreenTest, public ::testing::WithParamInterface<bool> {
protected:
  void SetUp() override { SetUpScreen(GetParam()); }


  TScreenPicture Picture(const TRect& area) const {
    TScreenPicture picture{area, {}};
    XImage* image = XGetImage(X(), DefaultRootWindow(X()), area.Left, area.Top, static_cast<unsigned>(RectWidth(area)),
                              static_cast<unsigned>(RectHeight(area)), AllPlanes, ZPixmap);
    if (!image) return picture;
    for (int y = 0; y < image->height; ++y)
      for (int x = 0; x < image->width; ++x) picture.Pixels.push_back(XGetPixel(image, x, y) & 0xFFFFFF);
    XDestroyImage(image);
    return picture;
  }

  // The area's picture once it stopped changing (two reads a second apart
  // alike) and shows something drawn; nothing within the limit.
  std::optional<TScreenPicture> SettledPicture(const TRect& area) const {
    const auto deadline = Clock::now() + 120s;
    TScreenPicture last = Picture(area);
    while (Clock::now() < deadline) {
      std::this_thread::sleep_for(1s);
      TScreenPicture now = Picture(area);
      if (now == last && Colours(now) > 2) return now;
      last = std::move(now);
    }
    return std::nullopt;
  }

  static std::size_t Colours(const TScreenPicture& picture) {
    std::vector<unsigned long> seen;
    for (const unsigned long pixel : picture.Pixels)
      if (std::find(seen.begin(), seen.end(), pixel) == seen.end()) {
        seen.push_back(pixel);
        if (seen.size() > 8) break;
      }
    return seen.size();
  }

  // Waits until the area shows the picture again; false when the limit
  // passed.
  bool ShowsAgain(const TScreenPicture& picture) const {
    const auto deadline = Clock::now() + 30s;
    while (Picture(picture.Area) != picture)
      if (Clock::now() > deadline) return false;
      else std::this_thread::sleep_for(20ms);
    return true;
  }

  // Another client's window laid over the area, then taken away, as an
  // xterm moved across it: kept until the server shows it.
  void CoverAndUncover(const TRect& area) const {
    XSetWindowAttributes cover{};
    cover.override_redirect = True;
    cover.background_pixel = kCoverColour;
    const Window lid = XCreateWindow(X(), DefaultRootWindow(X()), area.Left, area.Top,
                                     static_cast<unsigned>(RectWidth(area)), static_cast<unsigned>(RectHeight(area)),
                                     0, CopyFromParent, InputOutput, CopyFromParent,
                                     CWOverrideRedirect | CWBackPixel, &cover);
    XMapRaised(X(), lid);
    XSync(X(), False);
    const TRect middle{area.Left + RectWidth(area) / 2, area.Top + RectHeight(area) / 2,
                       area.Left + RectWidth(area) / 2 + 1, area.Top + RectHeight(area) / 2 + 1};
    const auto deadline = Clock::now() + 10s;
    while (Picture(middle).Pixels != std::vector<unsigned long>{kCoverColour} && Clock::now() < deadline)
      std::this_thread::sleep_for(10ms);
    XDestroyWindow(X(), lid);
    XSync(X(), False);
  }

};

// The idle converter and the idle task list: a part of each covered and
// uncovered shows what it showed, at once and without a change of its own
// to prompt a paint.
TEST_P(ExposedWindowTest, AnUncoveredWindowShowsItsOwnPictureAgain) {
  struct TModeCase {
    std::string Name;
    std::vector<std::string> Arguments;
    std::string Ready;
  };
  const TModeCase cases[] = {{"converter", {}, "window open: converter"},
                             {"task-list", {"-TaskListMode"}, "window open: task list"}};
  for (const TModeCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TProgramRun run(fRoot, c.Arguments, c.Name, {}, "x11");
    ASSERT_TRUE(run.Started());
    ASSERT_TRUE(run.WaitForOutput(c.Ready, 180s)) << run.Output();
    const std::vector<Window> windows = WaitForClosableWindows(X(), run.Pid(), 60s);
    ASSERT_EQ(windows.size(), 1u) << run.Output();
    const Window main = windows.front();
    const TRect client = ReadClient(X(), main).Rect;

    const TRect part{client.Left + 40, client.Top + 40, client.Left + 340, client.Top + 240};
    const std::optional<TScreenPicture> before = SettledPicture(part);
    ASSERT_TRUE(before) << "the window never settled\n" << run.Output();
    CoverAndUncover(part);
    EXPECT_TRUE(ShowsAgain(*before)) << "the uncovered part kept the cover's pixels";

    SendCloseMessage(X(), main);
    ASSERT_TRUE(run.Exited(kProgramEndLimit)) << run.Output();
    EXPECT_EQ(run.ExitCode(), 0) << run.Output();
  }
}

INSTANTIATE_TEST_SUITE_P(WindowManagers, ExposedWindowTest, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? std::string("Openbox") : std::string("NoWindowManager");
                         });

}  // namespace
}  // namespace tamrel
