/*
 * Checks the hint that a control shows once the pointer rests on it. A fixture puts one control in
 * a fake-platform window at a known screen origin, then drives the pointer and the fake clock. The
 * tests follow the hint through its idle, waiting and shown states, and check the popup window it
 * opens and releases. They also cover how the popup is kept on a display, how the hint text splits
 * into lines, and the display lookup and clamping helpers. The fixture removes the hint before it
 * detaches the root control from the services.
 */
#include "controls/options/kxFrameHint.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/controls/standard/StdControlsTestKit.h"
#include "tests/fakeplatform/FakeFormController.h"
#include "tests/fakeplatform/FakeFormServices.h"
#include "ui/services/kxDrawFormServices.h"
#include "tests/fakeplatform/FakePlatform.h"
#include "text/TextInit.h"
#include "text/fonts/kxTextServices.h"
#include "ui/controls/kxCommFrameControls.h"
#include "ui/controls/kxFrameCaption.h"
#include "ui/controls/kxFrameControlStyles.h"

namespace tamrel {
namespace {

// Form services whose active state a test can switch off, to check that an inactive window drops a
// waiting hint.
class TSwitchableServices : public TFakeFormServices {
public:
  bool IsActive() override { return Active; }
  // Starts true, so hints can appear until a test clears it.
  bool Active = true;
};

// A control at (50, 40) - (150, 60) on a window whose client area starts at
// (100, 200) on the screen.
struct THintWindow {
  TFakePlatform Platform;
  TControlWindow Window;
  TRef<TSwitchableServices> Services = MakeRef<TSwitchableServices>();
  TFrameControl* Control = nullptr;
  // Declared after Window, and members initialise in declaration order, so the driver is built
  // from a window that already exists.
  TMouseDriver Mouse{Window};

  THintWindow() {
    // Control coordinates map to the screen through this origin; the pointer at (70, 50) is at
    // screen (170, 250).
    Window.Device->ScreenOrigin = {100, 200};
    Services->SetRootControl(Window.Root.Get());
    Control = Window.Add(Window.Root.Get(), "ctl", true, {50, 40, 150, 60});
  }
  ~THintWindow() {
    // The hint goes first, while the services still hold the root control.
    RemoveControlHint(Control);
    Services->SetRootControl(nullptr);
  }
  TFrameControlHint* Hint(const UString& text = u"Adds files") {
    return SetControlHint(Control, text, kHintOneLine);
  }
  void Wait(int32_t ms) {
    // The clock moves before the frame ticks run, so the hint's timer sees the new time when it
    // compares against its delay.
    Platform.Clock.Advance(ms);
    Window.Device->RunFrameTicks();
  }
};

TEST(ControlHint, RestingLongerThanTheDelayShowsTheHintBelowThePointer) {
  THintWindow w;
  TFrameControlHint* hint = w.Hint();
  EXPECT_EQ(hint->Delay(), 1000);
  w.Mouse.Move(60, 50);
  EXPECT_EQ(hint->State(), TFrameControlHint::kWaiting);
  // The second move restarts the rest. The hint sits 16 pixels below the pointer: the screen
  // pointer is (170, 250) and the hint is at (170, 266).
  w.Mouse.Move(70, 50);
  EXPECT_EQ(hint->Position(), (TPoint{170, 266}));
  // A wait of exactly the 1000 ms delay still leaves the hint waiting; it shows only after one
  // more millisecond.
  w.Wait(1000);
  EXPECT_EQ(hint->State(), TFrameControlHint::kWaiting);
  EXPECT_EQ(hint->HintWindow(), nullptr);
  // Counts the live form services, so the test can see the popup add one and later give it back.
  const int32_t windows = FormServicesCount();
  w.Wait(1);
  ASSERT_EQ(hint->State(), TFrameControlHint::kShown);
  THintForm* form = hint->HintWindow();
  ASSERT_NE(form, nullptr);
  EXPECT_EQ(FormServicesCount(), windows + 1);
  TFormServices* services = form->FormServices();
  ASSERT_NE(services, nullptr);
  EXPECT_EQ(services->Kind(), kWindowKindPopup);
  EXPECT_EQ(services->GetBounds().Left, 170);
  EXPECT_EQ(services->GetBounds().Top, 266);
  // A one-pixel frame in the 3D-shadow colour around the "info" content.
  ASSERT_EQ(form->ChildCount(), 1);
  auto* frame = dynamic_cast<TFramePanel*>(form->ChildAt(0));
  ASSERT_NE(frame, nullptr);
  auto* content = dynamic_cast<TFramePanel*>(frame->ChildAt(0));
  ASSERT_NE(content, nullptr);
  TColorStyles& styles = *w.Window.Root->Styles;
  ASSERT_NE(styles.HintState, nullptr);
  EXPECT_EQ(content->Color(), styles.HintState->Background());
  // The content sits at (1, 1) in a frame two pixels wider, which leaves a one-pixel border on
  // each side.
  EXPECT_EQ(content->GetPosition(), (TPoint{1, 1}));
  EXPECT_EQ(frame->Width(), content->Width() + 2);
  // The popup window is exactly as wide as the frame it holds.
  EXPECT_EQ(services->GetBounds().Right - services->GetBounds().Left, frame->Width());
  ASSERT_EQ(content->ChildCount(), 1);
  auto* line = dynamic_cast<TFrameCaption*>(content->ChildAt(0));
  ASSERT_NE(line, nullptr);
  EXPECT_EQ(line->Text(), u"Adds files");

  // A press hides it and closes the window, which goes once the platform
  // lets go of it too.
  TRef<TFormServices> probe = TRef<TFormServices>::Share(services);
  w.Mouse.Press(70, 50);
  EXPECT_EQ(hint->State(), TFrameControlHint::kIdle);
  EXPECT_EQ(hint->HintWindow(), nullptr);
  // The window closed asking the platform to release it.
  EXPECT_FALSE(services->IsVisible());
  TFakeFormController* controller = TFakeFormController::Of(static_cast<TDrawFormServices*>(services)->Form());
  ASSERT_NE(controller, nullptr);
  // Closing the popup asks the platform to release it exactly once.
  EXPECT_EQ(controller->ReleaseRequests, 1);
  probe.Reset();
  EXPECT_EQ(FormServicesCount(), windows);
  // Ends the press, so the driver finishes with no button held.
  w.Mouse.Release(70, 50);
}

TEST(ControlHint, APointerThatKeepsMovingShowsNothing) {
  THintWindow w;
  TFrameControlHint* hint = w.Hint();
  // Each move restarts the 1000 ms wait, so ten rests of 600 ms (6000 ms in all) never show the
  // hint.
  for (int32_t i = 0; i < 10; ++i) {
    w.Mouse.Move(60 + i, 50);
    w.Wait(600);
  }
  EXPECT_EQ(hint->State(), TFrameControlHint::kWaiting);
  // Leaving the control ends the waiting.
  w.Mouse.Move(300, 250);
  EXPECT_EQ(hint->State(), TFrameControlHint::kIdle);
}

TEST(ControlHint, AMoveWhileFocusedAndAnInactiveWindowHide) {
  THintWindow w;
  TFrameControlHint* hint = w.Hint();
  w.Mouse.Move(60, 50);
  // With the window inactive, a single 10 ms tick is enough to send the waiting hint back to idle.
  w.Services->Active = false;
  w.Wait(10);
  EXPECT_EQ(hint->State(), TFrameControlHint::kIdle);
  w.Services->Active = true;
  w.Mouse.Move(60, 50);
  EXPECT_EQ(hint->State(), TFrameControlHint::kWaiting);
  // Once the control holds the focus, even a one-pixel move ends the wait.
  w.Control->TakeFocus();
  w.Mouse.Move(61, 50);
  EXPECT_EQ(hint->State(), TFrameControlHint::kIdle);
}

TEST(ControlHint, NearTheDisplayEdgesTheWindowIsShiftedOntoIt) {
  THintWindow w;
  // The pointer at (145, 55) now lands at screen (1995, 1055), past the right edge of a 1920 x
  // 1080 display, so the popup has to be shifted back onto it.
  w.Window.Device->ScreenOrigin = {1850, 1000};
  TFrameControlHint* hint = w.Hint(u"A rather long hint text");
  w.Mouse.Move(140, 55);
  w.Mouse.Move(145, 55);
  w.Wait(1001);
  ASSERT_NE(hint->HintWindow(), nullptr);
  const TRect bounds = hint->HintWindow()->FormServices()->GetBounds();
  EXPECT_LE(bounds.Right, 1920) << RectText(bounds);
  EXPECT_LE(bounds.Bottom, 1080) << RectText(bounds);
  // After the shift the popup is still wider than its two border pixels.
  EXPECT_GT(bounds.Right - bounds.Left, 2);
}

TEST(ControlHint, TextsLinesAndRemoval) {
  THintWindow w;
  // A null control has no hint and cannot be given one.
  EXPECT_EQ(GetControlHint(nullptr), nullptr);
  EXPECT_EQ(SetControlHint(nullptr, u"x", 100), nullptr);
  const UString text = u"one two three four five six seven eight nine ten";
  TFrameControlHint* hint = SetControlHint(w.Control, text, kHintOneLine);
  EXPECT_EQ(hint->Lines(), (std::vector<UString>{text}));
  EXPECT_EQ(GetControlHint(w.Control), hint);
  EXPECT_EQ(GetOrCreateControlHint(w.Control), hint);

  // Wrapping measures with the text services.
  InitializeText();
  struct TTextStop {
    // The guard calls FinalizeText on every exit, including an early return from a failed ASSERT.
    ~TTextStop() { FinalizeText(); }
  } stop;
  ASSERT_NE(FontUtils, nullptr);
  const TFontParams& font = w.Control->GetStyles()->DefaultFont;
  // The limit is one pixel more than the measured width of "one two", so those words fit on a line
  // and "three" wraps.
  const int32_t limit = FontUtils->MeasureText(font, u"one two", 1, 7) + 1;
  SetControlHint(w.Control, u"one two three", limit);
  EXPECT_EQ(hint->Lines(), (std::vector<UString>{u"one two", u"three"}));
  // An over-wide word stands alone.
  SetControlHint(w.Control, u"a extraordinarily b", FontUtils->MeasureText(font, u"a b", 1, 3) + 1);
  EXPECT_EQ(hint->Lines(), (std::vector<UString>{u"a", u"extraordinarily", u"b"}));

  // Null text removes the control's hint.
  SetControlHint(w.Control, nullptr, 100);
  EXPECT_EQ(GetControlHint(w.Control), nullptr);
  EXPECT_NE(SetControlHint(w.Control, u"again", 100), nullptr);
  RemoveControlHint(w.Control);
}

TEST(ScreenHelpers, DisplayLookupAndClamping) {
  TFakePlatform platform;
  // A second display to the right of the main one.
  platform.Screen->AddDisplay(TRect{1920, 0, 3840, 1080}, TRect{1920, 0, 3840, 1080});
  // A rectangle spanning both displays resolves to one of them, and a rectangle off every display
  // falls back to index 0.
  EXPECT_EQ(DisplayIndexFromRect(TRect{1900, 10, 2000, 20}, false), 1);
  EXPECT_EQ(DisplayIndexFromRect(TRect{1800, 10, 1930, 20}, true), 0);
  EXPECT_EQ(DisplayIndexFromRect(TRect{-500, -500, -400, -400}, false), 0);
  EXPECT_EQ(DisplayIndexFromPoint(TPoint{2000, 5}), 1);
  EXPECT_EQ(DisplayIndexFromPoint(TPoint{-5, 5}), 0);

  struct TCase {
    int32_t Index;
    TRect In;
    TRect Out;
    bool Moved;
  };
  // Worked case two: the right edge 1950 is 30 past 1920, so the rectangle moves left to 1870; the
  // bottom 1100 is 20 past 1080, so it moves up to 1050. Case three moves right 20 and down 5 onto
  // display 1.
  const TCase cases[] = {
      {0, {10, 10, 50, 50}, {10, 10, 50, 50}, false},
      {0, {1900, 1070, 1950, 1100}, {1870, 1050, 1920, 1080}, true},
      {1, {1900, -5, 1950, 20}, {1920, 0, 1970, 25}, true},
      // Larger than the display: left and top win.
      {0, {-10, -10, 2000, 1200}, {0, 0, 2010, 1210}, true},
      // An index outside the list takes the main display.
      {7, {1900, 0, 1950, 10}, {1870, 0, 1920, 10}, true},
  };
  for (const TCase& c : cases) {
    TRect r = c.In;
    // The return value tells whether the rectangle had to move.
    EXPECT_EQ(ClampRectToDisplay(c.Index, r, false), c.Moved) << RectText(c.In);
    EXPECT_EQ(RectText(r), RectText(c.Out));
  }
}

}  // namespace
}  // namespace tamrel
