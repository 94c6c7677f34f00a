// The show viewer's control logic on a recording frame device: the engine
// made on first open with the viewport at the control's place in the
// window, following moves of any parent, the redraw widening, the position
// events and the pause state handed to engine and animator.
#include "engine/viewer/kxFrameShowViewer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "engine/show/kxPlayAnimator.h"
#include "engine/show/kxZylEngineUtils2.h"
#include "tests/fakeplatform/FakePlatform.h"
#include "tests/projectfiles/ProjectWriter.h"
#include "ui/controls/kxFrameControls.h"
#include "ui/styles/kxControlStyles.h"
#include "ui/frames/kxDrawFrameUtils.h"
#include "ui/frames/kxDrawFrames.h"
#include "ui/input/kxInputTypes.h"

namespace tamrel {
namespace {

std::string Text(const TRect& r) {
  return std::to_string(r.Left) + "," + std::to_string(r.Top) + "," + std::to_string(r.Right) + "," +
         std::to_string(r.Bottom);
}

class TRecordingDevice : public TFrameDevice {
 public:
  TRecordingDevice() : TFrameDevice(96, 96) {}
  void SetTickTimer(bool) override {}
  TPoint GetScreenOrigin(TDrawFrame*) override { return {300, 200}; }
  void InvalidateRect(const TRect&) override { ++Invalidations; }
  TRef<TTextElement> CreateTextElement(const UString&, int32_t, int32_t, const TFontParams&, uint32_t) override {
    return nullptr;
  }
  void GetFontMetrics(kxTextElement::TFontSize& size, const TFontParams&) override { size = {}; }
  int32_t Invalidations = 0;
};

class ShowViewer : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    fRoot = MakeRef<TGroupControl>(NewRootFrame(fDevice.Get()).Detach());
    fRoot->SetBoundsRect({0, 0, 800, 600});
    fPanel = new TGroupControl(fRoot->NewChildFrame());
    fPanel->SetBoundsRect({40, 30, 640, 530});
    TRefObject::DropReference(fPanel);  // the root's list holds it
    fViewer = TFormComponent::Create<TFrameShowViewer>(fPanel, false, false, false);
    fViewer->SetBoundsRect({10, 20, 330, 200});
  }
  void TearDown() override {
    fViewer.Reset();
    fRoot.Reset();
  }
  void OpenTwoSlides() {
    projectfiles::TProjectWriter show(64, 64);
    show.Option(u"opt_scr_full", u"0");
    for (int32_t bgr : {0x0000FF, 0xFF0000})
      show.Slide({.Duration = 1000, .Transition = projectfiles::TTransition{.Ref = u"quick", .Time = 0},
                  .Keys = {{u"bstyle", u"1"}, {u"bcolor", IntegerToText(bgr)}}});
    fViewer->OpenShow(nullptr, show.Document(), 0);
  }

  TFakePlatform fPlatform;
  TRef<TRecordingDevice> fDevice = MakeRef<TRecordingDevice>();
  TRef<TGroupControl> fRoot;
  TGroupControl* fPanel = nullptr;
  TRef<TFrameShowViewer> fViewer;
};

TEST_F(ShowViewer, TheEngineIsMadeOnFirstOpenWithTheViewportOfTheControl) {
  EXPECT_EQ(fViewer->Engine(), nullptr);
  EXPECT_TRUE(fViewer->Paused());
  int created = 0;
  struct TCounter {
    int* Count;
    void Created(TFrameShowViewer*) { ++*Count; }
  } counter{&created};
  fViewer->OnEngineCreated = TFrameShowViewer::TViewerHandler::Bind<&TCounter::Created>(&counter);
  fViewer->SetBackColor(0x123456);
  OpenTwoSlides();
  TZylEngine* engine = fViewer->Engine();
  ASSERT_NE(engine, nullptr);
  EXPECT_EQ(created, 1);
  EXPECT_TRUE(engine->BackColorOverride);
  EXPECT_EQ(engine->BackColor, 0x123456u);
  const TRect expected{50, 50, 370, 230};
  EXPECT_EQ(Text(engine->DrawController()->GetViewport()), Text(expected));
  // A second open keeps the engine.
  OpenTwoSlides();
  EXPECT_EQ(fViewer->Engine(), engine);
  EXPECT_EQ(created, 1);
}

TEST(ShowViewerBackground, TheLightDefaultIsThePanelColourMixedTowardsAMidGreyPaletteEntry) {
  // Light sheet: panel #F0F0F0 taken 235/256 of the way to ramp entry 123
  // (#848484): a mid grey, never the ramp's far (black) end. The dark sheet
  // keeps its own background.
  const uint8_t kind = ThemeKind;
  ThemeKind = 0;
  const uint32_t light = TFrameShowViewer::DefaultBackColor();
  ThemeKind = 1;
  const uint32_t dark = TFrameShowViewer::DefaultBackColor();
  ThemeKind = kind;
  EXPECT_EQ(light, 0x8D8D8Du);
  EXPECT_EQ(dark, 0x383838u);
}

TEST_F(ShowViewer, AFreshMainButtonPressClicksThePanel) {
  struct TClicks : TEventHandler {
    int Count = 0;
    void HandleEvent(TRefObject*, int32_t eventId, TRefObject*) override { Count += eventId == kCtlClick; }
  };
  TRef<TClicks> clicks = MakeRef<TClicks>();
  TFrameControl::GetEvents(fViewer.Get())->Subscribe(kCtlClick, clicks.Get());
  struct TCase {
    uint8_t Kind;
    int32_t Button;
    uint8_t Captured;
    int Clicks;
  };
  for (const TCase& c : {TCase{kxDrawFrameUtils::kMouseDown, kMouseButtonLeft, 0, 1},
                         TCase{kxDrawFrameUtils::kMouseDown, kMouseButtonLeft, 1, 0},
                         TCase{kxDrawFrameUtils::kMouseUp, kMouseButtonLeft, 0, 0},
                         TCase{kxDrawFrameUtils::kMouseDown, kMouseButtonRight, 0, 0}}) {
    clicks->Count = 0;
    TRef<kxDrawFrameUtils::TMouseData> mouse = MakeRef<kxDrawFrameUtils::TMouseData>();
    mouse->Kind = c.Kind;
    mouse->Button = c.Button;
    mouse->Captured = c.Captured;
    fViewer->MouseEvent(mouse.Get());
    EXPECT_EQ(clicks->Count, c.Clicks) << int(c.Kind) << " " << c.Button << " " << int(c.Captured);
  }
  TFrameControl::GetEvents(fViewer.Get())->Unsubscribe(kCtlClick, clicks.Get());
}

TEST_F(ShowViewer, MovingAParentOrResizingMovesTheEnginesViewport) {
  OpenTwoSlides();
  TZylDrawController* controller = fViewer->Engine()->DrawController();
  fPanel->SetPosition(100, 60);
  EXPECT_EQ(Text(controller->GetViewport()), "110,80,430,260");
  fViewer->SetPosition(0, 0);
  EXPECT_EQ(Text(controller->GetViewport()), "100,60,420,240");
  fViewer->SetSize(200, 100);
  EXPECT_EQ(Text(controller->GetViewport()), "100,60,300,160");
}

struct TClipCase {
  TRect Given;
  bool Changed;
  TRect Result;
};

TEST_F(ShowViewer, ClipRedrawWidensRectanglesThatCutTheViewport) {
  TRect untouched{0, 0, 10, 10};
  EXPECT_FALSE(fViewer->ClipRedraw(untouched));  // no engine yet
  OpenTwoSlides();
  // The viewport is (50, 50, 370, 230).
  const TClipCase cases[] = {
      {{0, 0, 100, 100}, true, {0, 0, 370, 230}},         // overlaps a corner
      {{200, 100, 250, 150}, true, {50, 50, 370, 230}},   // inside it
      {{0, 0, 800, 600}, false, {0, 0, 800, 600}},        // holds it already
      {{50, 50, 370, 230}, false, {50, 50, 370, 230}},    // is it
      {{400, 300, 500, 400}, false, {400, 300, 500, 400}},  // elsewhere
      {{0, 0, 50, 50}, false, {0, 0, 50, 50}},            // touches only
  };
  for (const TClipCase& c : cases) {
    TRect rect = c.Given;
    EXPECT_EQ(fViewer->ClipRedraw(rect), c.Changed) << c.Given.Left << "," << c.Given.Top;
    EXPECT_EQ(Text(rect), Text(c.Result)) << c.Given.Left << "," << c.Given.Top;
  }
}

TEST_F(ShowViewer, PlayingAndSeekingReachEngineAndAnimator) {
  // SetPositionEx without an engine does nothing.
  fViewer->SetPositionEx(500, false);
  EXPECT_TRUE(fViewer->Paused());
  OpenTwoSlides();
  TZylEngine* engine = fViewer->Engine();
  fViewer->SetPositionEx(1500, false);
  EXPECT_FALSE(fViewer->Paused());
  EXPECT_TRUE(engine->IsPlaying());
  EXPECT_FALSE(fViewer->Animator()->Stopped());
  EXPECT_EQ(engine->LoaderTime(), 1500);
  fViewer->SetPosition(250);  // keeps playing
  EXPECT_FALSE(fViewer->Paused());
  fViewer->SetPaused(true);
  EXPECT_FALSE(engine->IsPlaying());
  EXPECT_TRUE(fViewer->Animator()->Stopped());
}

TEST_F(ShowViewer, PositionEventsGiveTheDuration) {
  OpenTwoSlides();
  struct TPositions {
    int32_t Last = -1;
    void Position(TFrameShowViewer*, int32_t position, int32_t, bool) { Last = position; }
  } positions;
  fViewer->OnPosition = TFrameShowViewer::TPositionHandler::Bind<&TPositions::Position>(&positions);
  fViewer->SetPositionEx(700, true);
  fViewer->Engine()->Idle();
  ASSERT_TRUE(fPlatform.App->PumpUntil([&] { return positions.Last == 700; }, 5000));
  EXPECT_EQ(fViewer->Duration, 2000);
}

TEST_F(ShowViewer, PausedSlidesArrivingNotReadyKeepAskingForFrameTicks) {
  OpenTwoSlides();
  TZylEngine* engine = fViewer->Engine();
  // The engine reports the slides' arrival as a change; without a 3-D
  // screen they never become drawable, as a video whose first frame is
  // still being decoded: only the ticks' check would redraw them.
  ASSERT_TRUE(fPlatform.App->PumpUntil([&] { return engine->Slides().Count() > 0; }, 5000));
  EXPECT_TRUE(fViewer->WaitingForSlides());
  EXPECT_EQ(fDevice->TickCount(), 1);
  fDevice->RunFrameTicks();
  EXPECT_TRUE(fViewer->WaitingForSlides());
  EXPECT_EQ(fDevice->TickCount(), 1);
}

TEST_F(ShowViewer, APausedSeekToSlidesNotReadyKeepsAskingForFrameTicks) {
  OpenTwoSlides();
  TZylEngine* engine = fViewer->Engine();
  // Without a 3-D screen the slides never become drawable.
  ASSERT_TRUE(fPlatform.App->PumpUntil([&] { return engine->Slides().Count() > 0; }, 5000));
  fViewer->SetPositionEx(500, true);
  EXPECT_TRUE(fViewer->WaitingForSlides());
  EXPECT_EQ(fDevice->TickCount(), 1);
  for (int tick = 0; tick < 3; ++tick) {
    fDevice->RunFrameTicks();
    EXPECT_TRUE(fViewer->WaitingForSlides()) << tick;
    EXPECT_EQ(fDevice->TickCount(), 1) << tick;  // asked again at every tick
  }
  // Playing ends the wait.
  fViewer->SetPositionEx(500, false);
  EXPECT_FALSE(fViewer->WaitingForSlides());
}

}  // namespace
}  // namespace tamrel
