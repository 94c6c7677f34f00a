// Without a compositor the X server keeps nothing of what another client's
// window covered: the built program's window, and a hint open over it,
// show their own pictures again once the cover goes, with a window manager
// and without one.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/app/startup/ProgramRun.h"
#include "tests/core/TestFolder.h"
#include "tests/platform_x11/XvfbServer.h"

// Last: Xlib's macros (None, Status, Bool) would clash with the headers
// above.
#include "tests/platform_x11/WindowManager.h"
#include "tests/platform_x11/X11ClientWindows.h"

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

class ExposedWindowTest : public TestFolder, public ::testing::WithParamInterface<bool> {
protected:
  void SetUp() override {
    TestFolder::SetUp();
    ASSERT_TRUE(fServer.Started()) << "Xvfb did not start";
    fDisplay.reset(XOpenDisplay(fServer.Display().c_str()));
    ASSERT_TRUE(fDisplay) << fServer.Display();
    if (GetParam()) {
      fManager = std::make_unique<TWindowManager>();
      ASSERT_TRUE(fManager->Running()) << "openbox did not start";
    }
  }
  void TearDown() override {
    fManager.reset();
    fDisplay.reset();
    TestFolder::TearDown();
  }

  Display* X() const { return fDisplay.get(); }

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

  // A shown window of the process besides the given one: a hint is an
  // override-redirect pop-up, which no closable-window listing holds.
  std::optional<TRect> OtherWindowOf(pid_t pid, Window main) const {
    const TXErrorsIgnored windowsMayGo(X());
    Window root = 0, parent = 0;
    Window* raw = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(X(), DefaultRootWindow(X()), &root, &parent, &raw, &count)) return std::nullopt;
    const TXData<Window> children(raw);
    std::optional<TRect> found;
    for (unsigned int i = 0; i < count; ++i) {
      const Window window = children.get()[i];
      XWindowAttributes attributes;
      if (window == main || !XGetWindowAttributes(X(), window, &attributes) || attributes.map_state != IsViewable ||
          !attributes.override_redirect || WindowPid(X(), window) != pid)
        continue;
      found = ReadClient(X(), window).Rect;
    }
    return found;
  }

  TXvfbServer fServer{1280, 800};
  TXDisplay fDisplay;
  std::unique_ptr<TWindowManager> fManager;
};

// The idle converter: a part of it covered and uncovered shows what it
// showed. Then a hint opens over its "Add file" button, under the resting
// pointer; a cover over the hint and the window around it goes, and both
// show their pictures again: the hint is not wiped by the window it lies
// over.
TEST_P(ExposedWindowTest, AnUncoveredWindowAndAHintOverItShowTheirOwnPicturesAgain) {
  TProgramRun run(fRoot, {}, "converter", {}, "x11");
  ASSERT_TRUE(run.Started());
  ASSERT_TRUE(run.WaitForOutput("window open: converter", 180s)) << run.Output();
  const std::vector<Window> windows = WaitForClosableWindows(X(), run.Pid(), 60s);
  ASSERT_EQ(windows.size(), 1u) << run.Output();
  const Window main = windows.front();
  const TRect client = ReadClient(X(), main).Rect;

  const TRect part{client.Left + 40, client.Top + 40, client.Left + 340, client.Top + 240};
  const std::optional<TScreenPicture> before = SettledPicture(part);
  ASSERT_TRUE(before) << "the window never settled\n" << run.Output();
  CoverAndUncover(part);
  EXPECT_TRUE(ShowsAgain(*before)) << "the uncovered part kept the cover's pixels";

  // The pointer rests on "Add file", the first button of the bar above the
  // status bar, and its hint opens below it.
  const TPoint pointer{client.Left + 54, client.Bottom - 45};
  XTestFakeMotionEvent(X(), -1, pointer.X, pointer.Y, CurrentTime);
  XSync(X(), False);
  std::optional<TRect> hint;
  const auto deadline = Clock::now() + 60s;
  while (!(hint = OtherWindowOf(run.Pid(), main)) && Clock::now() < deadline) std::this_thread::sleep_for(100ms);
  ASSERT_TRUE(hint) << "no hint opened over the window\n" << run.Output();
  // The hint and the window left and right of it, clear of the pointer.
  const TRect around{hint->Left - 40, hint->Top, hint->Right + 40, hint->Bottom};
  ASSERT_FALSE(pointer.X >= around.Left && pointer.X < around.Right && pointer.Y >= around.Top &&
               pointer.Y < around.Bottom)
      << "the hint opened over the pointer";
  const std::optional<TScreenPicture> withHint = SettledPicture(around);
  ASSERT_TRUE(withHint) << run.Output();
  CoverAndUncover(around);
  EXPECT_TRUE(ShowsAgain(*withHint)) << "the hint or the window around it kept the cover's pixels";
  EXPECT_TRUE(OtherWindowOf(run.Pid(), main)) << "the hint closed";

  SendCloseMessage(X(), main);
  ASSERT_TRUE(run.Exited(kProgramEndLimit)) << run.Output();
  EXPECT_EQ(run.ExitCode(), 0) << run.Output();
}

INSTANTIATE_TEST_SUITE_P(WindowManagers, ExposedWindowTest, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? std::string("Openbox") : std::string("NoWindowManager");
                         });

}  // namespace
}  // namespace tamrel
