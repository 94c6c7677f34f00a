// The float-edit helper, its caption drag area and the repeat-click helper
// on the fake platform: dragging with limits, parsing and writing values,
// keys and wheel, the right-button menu, the focus slider with its arrow
// zones, and repeats paced by frame ticks under the manual clock.
#include "controls/edit/kxFloatEditHelper.h"

#include <gtest/gtest.h>

#include <vector>

#include "controls/edit/kxFrameEdit.h"
#include "controls/edit/kxFrameSpinEditHelper.h"
#include "controls/media/kxFrameMediaControls.h"
#include "formats/local/kxLocal.h"
#include "tests/controls/standard/StdControlsTestKit.h"
#include "tests/fakeplatform/FakeFormServices.h"
#include "tests/fakeplatform/FakePlatform.h"
#include "ui/controls/kxCommFrameControls.h"
#include "ui/controls/kxFrameCaption.h"
#include "ui/forms/kxForms.h"

namespace tamrel {
namespace {

using kxDrawFrameUtils::kMouseDoubleClick;
using kxDrawFrameUtils::kMouseDown;
using kxDrawFrameUtils::kMouseMove;
using kxDrawFrameUtils::kMouseUp;

// Any button at window coordinates; held buttons as given.
void SendMouse(TControlWindow& window, uint8_t kind, int32_t button, uint8_t held, int32_t x, int32_t y) {
  window.Device->DispatchMouse(window.Root->Frame(), TPoint{x, y}, TPoint{x, y}, held, kind, button, true);
}

// A caption "Alpha" over (10, 10)-(60, 30) beside an edit at (70, 10) on a
// host group that takes the slider, in a window with form services.
struct TFloatFixture {
  TFakePlatform Platform;
  TControlWindow Window;
  TRef<TFakeFormServices> Services = MakeRef<TFakeFormServices>();
  TFrameControl* Host = nullptr;
  TFrameCaption* Caption = nullptr;
  TFrameEdit* Edit = nullptr;
  TFrameControl* Other = nullptr;
  TMouseDriver Mouse{Window};

  TFloatFixture() {
    Services->SetRootControl(Window.Root.Get());
    Host = Window.Add(Window.Root.Get(), "host", false, {0, 0, 400, 200});
    Caption = new TFrameCaption(Host->NewChildFrame());
    TRefObject::DropReference(Caption);
    Caption->SetText(u"Alpha");
    Caption->SetBoundsRect({10, 10, 60, 30});
    Edit = NewFrameEdit(Host->NewChildFrame());
    TRefObject::DropReference(Edit);
    Edit->SetAutoHeight(false);
    Edit->SetBoundsRect({70, 10, 170, 32});
    Other = Window.Add(Window.Root.Get(), "other", true, {300, 250, 320, 270});
  }
  ~TFloatFixture() { Services->SetRootControl(nullptr); }

  TFloatEditHelper* Attach() { return AttachFloatEditHelper(Edit, Caption, 0, 0, true); }
  std::string Text() const { return Utf8Of(Edit->GetText()); }
  bool Key(uint16_t code) {
    auto key = KeyRecord(kKeyboardDown, code);
    DeliverKey(Window.Root.Get(), key.Get());
    return key->Handled != 0;
  }
  void Tick(int32_t ms) {
    Platform.Clock.Advance(ms);
    Window.Device->RunFrameTicks();
  }
};

TEST(FloatEditHelper, DraggingTheCaptionStopsAtTheLimitAndTurnsBackAtOnce) {
  TFloatFixture f;
  TFloatEditHelper* helper = f.Attach();
  ASSERT_NE(helper->MouseHook(), nullptr);
  EXPECT_EQ(f.Attach(), helper);
  EXPECT_EQ(AttachFloatEditHelper(f.Edit, f.Caption, 0, 0, false), helper);
  helper->SetLimits(kFloatLimitDrag, 0, 255);
  helper->SetValue(200);
  f.Mouse.Press(20, 20);
  EXPECT_TRUE(helper->IsDragging());
  f.Mouse.Move(120, 20);
  EXPECT_EQ(f.Text(), "255");
  f.Mouse.Move(320, 20);
  EXPECT_EQ(f.Text(), "255");
  // One pixel back is one unit down, however far the pointer went.
  f.Mouse.Move(310, 20);
  EXPECT_EQ(f.Text(), "245");
  f.Mouse.Release(310, 20);
  EXPECT_FALSE(helper->IsDragging());

  // Without the drag flag the value follows the pointer freely.
  helper->SetLimits(0, 0, 255);
  f.Mouse.Press(20, 20);
  f.Mouse.Move(40, 25);
  EXPECT_EQ(f.Text(), "265");
  f.Mouse.Release(40, 25);
}

TEST(FloatEditHelper, TheHookCoversTheCaptionLessItsInsets) {
  TFloatFixture f;
  TFloatEditHelper* helper = AttachFloatEditHelper(f.Edit, f.Caption, 5, 2, true);
  TMouseHook* hook = helper->MouseHook();
  ASSERT_NE(hook, nullptr);
  EXPECT_EQ(hook->Hooked, f.Caption);
  // Points of the caption (50 x 20) in the hook's own coordinates.
  const TPoint at = hook->GetPosition();
  auto inside = [&](int32_t x, int32_t y) { return hook->ContainsPoint(x - at.X, y - at.Y); };
  EXPECT_TRUE(inside(5, 2));
  EXPECT_TRUE(inside(44, 17));
  EXPECT_FALSE(inside(4, 10));
  EXPECT_FALSE(inside(45, 10));
  EXPECT_FALSE(inside(10, 18));
  EXPECT_FALSE(inside(10, 1));
  EXPECT_TRUE(hook->AcceptsWheel() == f.Caption->AcceptsWheel());
  // The cursor over the area is the left-right one.
  auto mouse = MakeRef<kxDrawFrameUtils::TMouseData>();
  mouse->Kind = kMouseMove;
  hook->MouseEvent(mouse.Get());
  EXPECT_EQ(mouse->Result, kCursorSizeLeftRight);
}

TEST(FloatEditHelper, ParsesEitherSeparatorAndWritesTheLocaleOne) {
  TFloatFixture f;
  TFloatEditHelper* helper = f.Attach();
  helper->DefaultValue = 7;
  struct TCase {
    const char16_t* Text;
    double Value;
  };
  const TCase cases[] = {{u"12,5", 12.5}, {u"12.5", 12.5}, {u"", 7}, {u"  3 ", 3}, {u"1x", 7}, {u"-2.25", -2.25}};
  for (const TCase& c : cases) {
    f.Edit->SetText(c.Text);
    EXPECT_EQ(helper->GetValue(), c.Value) << Utf8Of(c.Text);
  }
  // Parsing is clamped only with the value flag.
  helper->SetLimits(kFloatLimitValue, 0, 10);
  f.Edit->SetText(u"300");
  EXPECT_EQ(helper->GetValue(), 10);
  // Limits with minimum >= maximum switch the flags off.
  helper->SetLimits(kFloatLimitValue | kFloatLimitDrag, 10, 10);
  EXPECT_EQ(helper->Flags(), 0);
  EXPECT_EQ(helper->GetValue(), 300);

  helper->SetValue(2.5);
  EXPECT_EQ(f.Text(), "2.5");
  helper->SetValue(200);
  EXPECT_EQ(f.Text(), "200");
  helper->SetValue(1.23456);
  EXPECT_EQ(f.Text(), "1.235");
  const char16_t separator = DecimalSeparator();
  SetDecimalSeparator(u',');
  helper->SetValue(2.5);
  SetDecimalSeparator(separator);
  EXPECT_EQ(f.Text(), "2,5");
}

TEST(FloatEditHelper, KeysStepWithinLimitsAndResetsGoToTheDefault) {
  TFloatFixture f;
  TFloatEditHelper* helper = f.Attach();
  helper->SetLimits(kFloatLimitValue, 0, 25);
  helper->DefaultValue = 5;
  helper->SetValue(10);
  f.Edit->Text()->TakeFocus();
  struct TStep {
    uint16_t Key;
    const char* Shown;
  };
  const TStep steps[] = {{kKeyUp, "11"}, {kKeyPageUp, "21"}, {kKeyPageUp, "25"}, {kKeyDown, "24"},
                         {kKeyPageDown, "14"}};
  for (const TStep& step : steps) {
    EXPECT_TRUE(f.Key(step.Key));
    EXPECT_EQ(f.Text(), step.Shown);
  }
  // The middle button and a double click over the caption reset.
  SendMouse(f.Window, kMouseDown, kMouseButtonMiddle, kMouseMiddleBit, 20, 20);
  SendMouse(f.Window, kMouseUp, kMouseButtonMiddle, 0, 20, 20);
  EXPECT_EQ(f.Text(), "5");
  helper->SetValue(9);
  SendMouse(f.Window, kMouseDoubleClick, kMouseButtonLeft, kMouseLeftBit, 20, 20);
  EXPECT_EQ(f.Text(), "5");
  EXPECT_FALSE(helper->IsDragging());
  // A reset callback replaces the default.
  int32_t resets = 0;
  helper->ResetProc = [&](TFloatEditHelper*) { ++resets; };
  SendMouse(f.Window, kMouseDoubleClick, kMouseButtonLeft, kMouseLeftBit, 20, 20);
  EXPECT_EQ(resets, 1);
}

TEST(FloatEditHelper, LeavingTheEditNormalisesItsTextEvenWithoutASlider) {
  TFloatFixture f;
  TFloatEditHelper* helper = f.Attach();
  ASSERT_EQ(helper->SliderHost, nullptr);
  helper->SetLimits(kFloatLimitValue, 0, 100);
  f.Edit->Text()->TakeFocus();
  f.Edit->SetText(u" 250,50 ");
  f.Other->TakeFocus();
  EXPECT_EQ(f.Text(), "100");
  f.Edit->Text()->TakeFocus();
  f.Edit->SetText(u"x");
  f.Other->TakeFocus();
  EXPECT_EQ(f.Text(), "0");
}

TEST(FloatEditHelper, WithASpinHelperAKeyStepsOnce) {
  TFloatFixture f;
  f.Edit->SetText(u"10");
  GetSpinEditHelper(f.Edit)->SetRange(0, 255);
  TFloatEditHelper* helper = f.Attach();
  helper->SetLimits(kFloatLimitValue, 0, 255);
  f.Edit->Text()->TakeFocus();
  EXPECT_TRUE(f.Key(kKeyUp));
  EXPECT_EQ(f.Text(), "11");
}

TEST(FloatEditHelper, TheRightButtonMenuOffersTheDistinctWholeLimits) {
  TFloatFixture f;
  TFloatEditHelper* helper = f.Attach();
  helper->SetLimits(kFloatLimitDrag, 0, 255);
  helper->DefaultValue = 0;
  f.Services->Menus->ChooseIndex = 1;
  SendMouse(f.Window, kMouseDown, kMouseButtonRight, kMouseRightBit, 20, 20);
  SendMouse(f.Window, kMouseUp, kMouseButtonRight, 0, 20, 20);
  f.Platform.App->Pump();
  ASSERT_EQ(f.Services->Menus->Shown.size(), 1u);
  const auto& shown = f.Services->Menus->Shown[0];
  EXPECT_EQ(shown.X, 20);
  EXPECT_EQ(shown.Y, 20);
  ASSERT_EQ(shown.Desc->Count(), 2);
  EXPECT_EQ(shown.Desc->Item(0).Caption, u"0");
  EXPECT_EQ(shown.Desc->Item(1).Caption, u"255");
  EXPECT_EQ(f.Text(), "255");

  // Rounded items; one at the largest integer is left out.
  helper->SetLimits(kFloatLimitDrag, -1.4, 2147483647.0);
  helper->DefaultValue = 7.6;
  f.Services->Menus->ChooseIndex = -1;
  SendMouse(f.Window, kMouseDown, kMouseButtonRight, kMouseRightBit, 20, 20);
  f.Platform.App->Pump();
  ASSERT_EQ(f.Services->Menus->Shown.size(), 2u);
  const TMenuDesc* menu = f.Services->Menus->Shown[1].Desc.Get();
  ASSERT_EQ(menu->Count(), 2);
  EXPECT_EQ(menu->Item(0).Caption, u"-1");
  EXPECT_EQ(menu->Item(1).Caption, u"8");
}

TEST(FloatEditHelper, TheSliderShowsUnderTheFocusedEditAndFollowsTheText) {
  TFloatFixture f;
  TFloatEditHelper* helper = GetFloatEditHelper(f.Edit, true, f.Host);
  EXPECT_EQ(GetFloatEditHelper(f.Edit, false, nullptr), helper);
  helper->SetLimits(kFloatLimitDrag, 0, 200);
  helper->SetValue(50);
  EXPECT_EQ(helper->Slider(), nullptr);
  const int32_t children = f.Host->ChildCount();

  f.Edit->Text()->TakeFocus();
  TFrameMediaTracker* slider = helper->Slider();
  ASSERT_NE(slider, nullptr);
  EXPECT_EQ(slider->Parent(), f.Host);
  EXPECT_EQ(slider->GetPosition(), (TPoint{70, 32}));
  EXPECT_EQ(slider->Width(), 100);
  EXPECT_FLOAT_EQ(slider->Position(), 0.25f);
  ASSERT_NE(helper->Zone(0), nullptr);
  ASSERT_NE(helper->Zone(1), nullptr);
  const int32_t thumbWidth = slider->Thumb()->Params().Size.X;
  EXPECT_EQ(helper->Zone(0)->GetPosition(), (TPoint{1 - thumbWidth, 0}));
  EXPECT_EQ(helper->Zone(1)->GetPosition(), (TPoint{99, 0}));

  // Text to slider and slider to text.
  f.Edit->SetText(u"100");
  EXPECT_FLOAT_EQ(slider->Position(), 0.5f);
  slider->SetPosition(true, 0.75f);
  EXPECT_EQ(f.Text(), "150");
  // While the slider shows, the wheel steps and the middle button resets.
  auto wheel = MakeRef<kxDrawFrameUtils::TMouseData>();
  wheel->Kind = kxDrawFrameUtils::kMouseWheel;
  InitWheelRecord(wheel->Wheel, -2, 0, nullptr);
  f.Edit->Text()->MouseEvent(wheel.Get());
  EXPECT_EQ(f.Text(), "149");
  helper->DefaultValue = 20;
  auto middle = MakeRef<kxDrawFrameUtils::TMouseData>();
  middle->Kind = kMouseDown;
  middle->Button = kMouseButtonMiddle;
  slider->MouseEvent(middle.Get());
  EXPECT_EQ(f.Text(), "20");
  helper->SetValue(150);
  // A resized edit moves the slider along.
  f.Edit->SetBoundsRect({70, 10, 230, 40});
  EXPECT_EQ(slider->GetPosition(), (TPoint{70, 40}));
  EXPECT_EQ(slider->Width(), 160);

  f.Other->TakeFocus();
  EXPECT_EQ(helper->Slider(), nullptr);
  EXPECT_EQ(helper->Zone(0), nullptr);
  EXPECT_EQ(f.Host->ChildCount(), children);
}

TEST(FloatEditHelper, AHeldArrowZoneStepsTheValue) {
  TFloatFixture f;
  TFloatEditHelper* helper = GetFloatEditHelper(f.Edit, true, f.Host);
  helper->SetLimits(kFloatLimitDrag, 0, 200);
  helper->SetValue(50);
  f.Edit->Text()->TakeFocus();
  ASSERT_NE(helper->Slider(), nullptr);
  TFrameImage* zone = helper->Zone(1);
  // The zone's middle in window coordinates; the thumb is opaque there.
  const TPoint at = TFrameControl::LocalToForm(zone, zone->Width() / 2, zone->Height() / 2);
  f.Mouse.Move(at.X, at.Y);
  f.Mouse.Press(at.X, at.Y);
  EXPECT_EQ(f.Text(), "51");
  f.Tick(250);
  EXPECT_EQ(f.Text(), "52");
  f.Tick(50);
  EXPECT_EQ(f.Text(), "54");
  f.Mouse.Release(at.X, at.Y);
  // The left zone steps down.
  TFrameImage* left = helper->Zone(0);
  const TPoint low = TFrameControl::LocalToForm(left, left->Width() / 2, left->Height() / 2);
  f.Mouse.Move(low.X, low.Y);
  f.Mouse.Press(low.X, low.Y);
  f.Mouse.Release(low.X, low.Y);
  EXPECT_EQ(f.Text(), "53");
}

// --- Repeat clicks ---

struct TRepeatFixture {
  TFakePlatform Platform;
  TControlWindow Window;
  TFrameControl* Button = nullptr;
  TRepeatClickHelper* Repeat = nullptr;
  TMouseDriver Mouse{Window};
  std::vector<int32_t> Calls;  // n of each call

  TRepeatFixture() {
    Button = Window.Add(Window.Root.Get(), "button", false, {10, 10, 40, 30});
    Repeat = AttachRepeatClickHelper(Button, kZoneRepeatFirstDelayMs, kZoneRepeatIntervalMs);
    Repeat->OnRepeat = [this](TRepeatClickHelper*, int32_t n) { Calls.push_back(n); };
  }
  void Tick(int32_t ms) {
    Platform.Clock.Advance(ms);
    Window.Device->RunFrameTicks();
  }
  int32_t Total() const {
    int32_t sum = 0;
    for (int32_t n : Calls) sum += n;
    return sum;
  }
};

TEST(RepeatClickHelper, FiresOnThePressThenAfter250ThenEvery25Milliseconds) {
  TRepeatFixture f;
  EXPECT_EQ(f.Button->FindTagOfClass<TRepeatClickHelper>(), f.Repeat);
  f.Mouse.Press(20, 20);
  EXPECT_EQ(f.Calls, (std::vector<int32_t>{1}));
  f.Tick(249);
  EXPECT_EQ(f.Total(), 1);
  f.Tick(1);
  EXPECT_EQ(f.Total(), 2);
  f.Tick(25);
  f.Tick(25);
  // Held for 300 ms: the press, 250, 275 and 300.
  EXPECT_EQ(f.Total(), 4);
  // A tick 100 ms late brings every due repeat in one call.
  f.Tick(100);
  EXPECT_EQ(f.Calls.back(), 4);
  EXPECT_EQ(f.Total(), 8);
  f.Mouse.Release(20, 20);
  f.Tick(100);
  EXPECT_EQ(f.Total(), 8);
  EXPECT_FALSE(f.Repeat->Pressed());
}

TEST(RepeatClickHelper, LeavingTheControlStopsAndComingBackResumes) {
  TRepeatFixture f;
  f.Mouse.Press(20, 20);
  f.Tick(250);
  EXPECT_EQ(f.Total(), 2);
  f.Mouse.Move(100, 100);
  EXPECT_FALSE(f.Repeat->Pressed());
  f.Tick(200);
  EXPECT_EQ(f.Total(), 2);
  f.Mouse.Move(20, 20);
  EXPECT_TRUE(f.Repeat->Pressed());
  // Repeats missed while away are not made up for: one interval later.
  f.Tick(1);
  EXPECT_EQ(f.Total(), 2);
  f.Tick(24);
  EXPECT_EQ(f.Total(), 3);
  f.Tick(25);
  EXPECT_EQ(f.Total(), 4);
}

TEST(RepeatClickHelper, WithoutACallbackTheControlClicksOncePerCall) {
  TRepeatFixture f;
  f.Repeat->OnRepeat = nullptr;
  TClickCounter clicks;
  clicks.Follow(f.Button);
  f.Mouse.Press(20, 20);
  f.Tick(300);  // late: four repeats due, one click
  EXPECT_EQ(clicks.Clicks, 2);
  // Another button held with the left one starts nothing.
  f.Mouse.Release(20, 20);
  SendMouse(f.Window, kMouseDown, kMouseButtonLeft, kMouseLeftBit | kMouseRightBit, 20, 20);
  EXPECT_EQ(clicks.Clicks, 2);
}

TEST(RepeatClickHelper, AControlDestroyedWhilePressedIsForgotten) {
  TRepeatFixture f;
  TRef<TRepeatClickHelper> keep = TRef<TRepeatClickHelper>::Share(f.Repeat);
  f.Mouse.Press(20, 20);
  f.Window.Root->RemoveChildAt(f.Button->IndexInParent()).Reset();
  EXPECT_EQ(keep->Control(), nullptr);
  EXPECT_FALSE(keep->Pressed());
  f.Tick(300);
  EXPECT_EQ(f.Total(), 1);
}

// The focused value steps with the wheel only over its edit; over the
// caption's drag area or elsewhere the wheel goes to what lies there.
TEST(FloatEditHelper, TheWheelStepsTheFocusedValueOnlyOverItsEdit) {
  TFloatFixture f;
  TFloatEditHelper* helper = f.Attach();
  helper->SliderHost = f.Host;
  helper->SetValue(50);
  f.Edit->Text()->TakeFocus();
  ASSERT_NE(helper->Slider(), nullptr);
  auto wheelAt = [&](TPoint at) {
    f.Mouse.Move(at.X, at.Y);
    TMouseWheelRecord wheel;
    InitWheelRecord(wheel, 1, 0, nullptr);
    f.Window.Device->DispatchWheel(f.Window.Root->Frame(), 0, wheel);
  };
  for (TPoint at : {TPoint{20, 20}, TPoint{250, 100}, TPoint{310, 260}}) {
    SCOPED_TRACE(testing::PrintToString(at));
    wheelAt(at);
    EXPECT_EQ(f.Text(), "50");
  }
  wheelAt({120, 20});
  EXPECT_EQ(f.Text(), "51");
}

}  // namespace
}  // namespace tamrel
