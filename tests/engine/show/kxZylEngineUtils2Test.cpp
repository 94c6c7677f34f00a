// The draw controller on an off-screen GL screen (llvmpipe, 64 x 64): the
// state bits through a lost render target, the viewport, drawing, and the
// display options of the command line on fake displays.
#include "engine/show/kxZylEngineUtils2.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "engine/draw/kx3DDrawer.h"
#include "formats/commandline/kpCommandLine.h"
#include "gpu/device/Device3D.h"
#include "gpu/screen/Screen3D.h"
#include "tests/fakeplatform/FakeScreen.h"

namespace tamrel {
namespace {

// Width and height of the off-screen device, and so of the screen the viewport is clipped to.
constexpr int32_t kUtilsSize = 64;
// Short names for the controller's state bits, which GetState combines with bitwise or.
constexpr uint32_t kDrawerReady = TZylDrawController::kDrawerReady;
constexpr uint32_t kRenderLost = TZylDrawController::kRenderLost;
constexpr uint32_t kRedrawNeeded = TZylDrawController::kRedrawNeeded;
constexpr uint32_t kScreenReady = TZylDrawController::kScreenReady;

// Pairs make the visible size comparable with std::make_pair in EXPECT_EQ.
std::pair<int32_t, int32_t> Pair(TPoint p) { return {p.X, p.Y}; }
std::pair<int32_t, int32_t> Visible(TZylDrawController* controller) { return Pair(controller->VisibleSize()); }

// Counts calls to Draw, so a test can tell whether DrawItem reached the item.
class TCountingItem : public TDrawItem {
 public:
  void Draw(TCustom3DDrawer*) override { ++Draws; }
  int Draws = 0;
};

class DrawController : public ::testing::Test {
 protected:
  void SetUp() override {
    // Each step needs the one before: the off-screen device comes from the engine, the screen is
    // given that device and must be ready before the controller is built on it.
    T3DEngine* engine = Device3DInfo();
    ASSERT_NE(engine, nullptr);
    fDevice = engine->CreateOffscreenDevice(kUtilsSize, kUtilsSize);
    ASSERT_TRUE(fDevice);
    fScreen = MakeRef<T3DScreen>();
    fScreen->SetDevice(fDevice.Get());
    ASSERT_TRUE(fScreen->IsReady());
    fController = MakeRef<TZylDrawController>(fScreen);
  }
  void TearDown() override {
    // Released in the reverse order of SetUp, the controller first because it is registered for
    // the screen's events.
    fController.Reset();
    fScreen.Reset();
    fDevice.Reset();
  }
  // One frame on the screen, which rebuilds a dropped renderer.
  void Frame() {
    fScreen->BeginDraw();
    fScreen->EndDraw(false);
  }

  TRef<TRendererDevice> fDevice;
  TRef<T3DScreen> fScreen;
  TRef<TZylDrawController> fController;
};

TEST_F(DrawController, BeforeInitThereIsNoDrawerBitAndNothingIsDrawn) {
  EXPECT_EQ(fController->GetState(), kScreenReady);
  fController->Invalidate();
  // GetState reports a pending redraw once and clears it, as the next read shows.
  EXPECT_EQ(fController->GetState(), kScreenReady | kRedrawNeeded);
  EXPECT_EQ(fController->GetState(), kScreenReady);  // the request was taken
  auto item = MakeRef<TCountingItem>();
  TDrawState state;
  state.Viewport = {0, 0, kUtilsSize, kUtilsSize};
  // Without Init there is no drawer, so DrawItem returns false and the item's Draw is never
  // called.
  EXPECT_FALSE(fController->DrawItem(item.Get(), state));
  EXPECT_EQ(item->Draws, 0);
}

TEST_F(DrawController, InitMakesTheDrawerOnceAndItDraws) {
  fController->Init();
  T3DDrawer* drawer = fController->Drawer();
  ASSERT_NE(drawer, nullptr);
  EXPECT_EQ(drawer->Screen(), fScreen.Get());
  fController->Init();  // a new open prepares the same drawer again
  EXPECT_EQ(fController->Drawer(), drawer);
  // After Init the state holds the drawer bit and a redraw request besides the screen bit.
  EXPECT_EQ(fController->GetState(), kDrawerReady | kRedrawNeeded | kScreenReady);

  auto item = MakeRef<TCountingItem>();
  TDrawState state;
  state.Viewport = {0, 0, kUtilsSize, kUtilsSize};
  state.ViewRect = {0, 0, kUtilsSize, kUtilsSize};
  state.ViewSize = {kUtilsSize, kUtilsSize};
  drawer->SetCaptureMode(true);
  // With viewport, view rect and view size all covering the 64 x 64 screen, DrawItem returns true
  // and calls Draw exactly once.
  EXPECT_TRUE(fController->DrawItem(item.Get(), state));
  EXPECT_EQ(item->Draws, 1);
}

TEST_F(DrawController, ALostTargetIsReportedUntilTheDrawerIsReadyAgain) {
  fController->Init();
  fController->GetState();
  fScreen->ResetRenderer();  // the renderer's device-lost handler
  // A lost renderer clears the drawer and screen bits and sets the lost bit, which stays on every
  // read until a frame rebuilds the renderer.
  EXPECT_EQ(fController->GetState() & (kDrawerReady | kRenderLost | kScreenReady), kRenderLost);
  EXPECT_EQ(fController->GetState() & kRenderLost, kRenderLost);  // not yet re-initialised

  Frame();
  ASSERT_TRUE(fScreen->IsReady());
  // The first read after the rebuild reports the drawer ready together with the loss; the loss is
  // then cleared, so the next read shows only the drawer bit.
  EXPECT_EQ(fController->GetState() & (kDrawerReady | kRenderLost), kDrawerReady | kRenderLost);
  EXPECT_EQ(fController->GetState() & (kDrawerReady | kRenderLost), kDrawerReady);
}

TEST_F(DrawController, TheViewportIsClippedToTheScreen) {
  EXPECT_EQ(Visible(fController.Get()), std::make_pair(0, 0));  // empty at start
  fController->SetViewport({-10, 4, 30, 100});
  // GetViewport keeps the rectangle as it was set, negative left edge included; only VisibleSize
  // is clipped.
  EXPECT_TRUE(RectsEqual(fController->GetViewport(), TRect{-10, 4, 30, 100}));
  // Clipping left -10, top 4, right 30, bottom 100 to the 0..64 screen gives width 30 - 0 = 30 and
  // height 64 - 4 = 60.
  EXPECT_EQ(Visible(fController.Get()), std::make_pair(30, kUtilsSize - 4));
  // A rectangle whose left edge is the screen's right edge, 64, has no visible part, so both sizes
  // are zero.
  fController->SetViewport({kUtilsSize, 0, kUtilsSize + 10, 10});
  EXPECT_EQ(Visible(fController.Get()), std::make_pair(0, 0));
}

TEST_F(DrawController, ReleasedItLeavesTheScreensEventsAndTheScreenGoesOn) {
  fController->Init();
  // Init registers the controller for the screen's events, so the screen's event list is no longer
  // empty.
  ASSERT_NE(fScreen->FirstEvent(), nullptr);
  fController.Reset();
  // Releasing the controller removes its registration, leaving the screen with no events.
  EXPECT_EQ(fScreen->FirstEvent(), nullptr);
  fScreen->ResetRenderer();  // reaches no released controller
  // The frame still rebuilds the renderer with no controller listening.
  Frame();
  EXPECT_TRUE(fScreen->IsReady());
}

class DisplayOptions : public ::testing::Test {
 protected:
  // Resets the global command line to an empty one, so switches do not carry over into later
  // tests.
  void TearDown() override { InitializeKpCommandLine(); }
  int32_t DisplayFor(const std::vector<std::string>& arguments) {
    // The first entry stands for the program path, so the switches follow it as on a real command
    // line.
    std::vector<std::string> line{"/app/x"};
    line.insert(line.end(), arguments.begin(), arguments.end());
    InitializeKpCommandLine(line);
    return DisplayOption();
  }

  TFakeScreenInstall fScreen;  // one 1920 x 1080 display
};

TEST_F(DisplayOptions, DisplayCountsFromOneAndFallsBackToTheMainDisplay) {
  // -display counts from 1, so 1 picks index 0; a value past the end, zero, a non-number or a
  // missing value falls back to the main display at index 0.
  EXPECT_EQ(DisplayFor({"-display", "1"}), 0);
  EXPECT_EQ(DisplayFor({"-display", "2"}), 0);  // no second display
  EXPECT_EQ(DisplayFor({"-display", "0"}), 0);
  EXPECT_EQ(DisplayFor({"-display", "two"}), 0);
  EXPECT_EQ(DisplayFor({"-display"}), 0);
  EXPECT_EQ(DisplayFor({}), 0);

  fScreen->AddDisplay({1920, 0, 3200, 1024}, {1920, 0, 3200, 1024});
  // With a second display, 2 picks index 1, while 3 is again past the end and falls back.
  EXPECT_EQ(DisplayFor({"-display", "2"}), 1);
  EXPECT_EQ(DisplayFor({"-display", "3"}), 0);
}

TEST_F(DisplayOptions, TheMainDisplayIsTheOneAtTheOrigin) {
  // A list whose first entry is not the main display.
  fScreen->Displays.clear();
  fScreen->AddDisplay({-1280, 0, 0, 1024}, {-1280, 0, 0, 1024});
  fScreen->AddDisplay({0, 0, 1920, 1080}, {0, 32, 1920, 1080});
  fScreen->AddDisplay({1920, 0, 3200, 1024}, {1920, 0, 3200, 1024});
  // 9 is out of range and falls back to index 1, the entry whose first rectangle starts at the
  // origin, not to the first entry.
  EXPECT_EQ(DisplayFor({"-display", "9"}), 1);
}

TEST_F(DisplayOptions, SwitchesArePresentOrNot) {
  // Each switch is true only when present, in any order; each InitializeKpCommandLine call
  // replaces the whole line.
  InitializeKpCommandLine({"/app/x", "-desktopalign"});
  EXPECT_TRUE(DesktopAlignOption());
  EXPECT_FALSE(ResizeOption());
  InitializeKpCommandLine({"/app/x", "-resize", "-desktopalign"});
  EXPECT_TRUE(ResizeOption());
  EXPECT_TRUE(DesktopAlignOption());
  InitializeKpCommandLine({"/app/x"});
  EXPECT_FALSE(DesktopAlignOption());
}

}  // namespace
}  // namespace tamrel
