/*
 * Tests for the slider combobox, which hangs a numeric slider pop-up off an edit or a speed
 * button. AttachEditSlider tags the edit with a scroll helper and a TEditNumChecker. The helper
 * maps the control's number onto the slider's 0 to 1 position between Minimum and Maximum, and
 * steps the number with Up and Down. It writes dragged values back through OnChange or into the
 * control. A click on the control opens the pop-up, and each close starts a reopen guard on the
 * fake clock that a test must step past before the next click opens it again.
 */
#include "controls/popup/kxFrameSliderCombobox.h"

#include <gtest/gtest.h>

#include <string>

#include "controls/edit/kxFrameEdit.h"
#include "controls/edit/kxStdFrameEdit.h"
#include "controls/media/kxFrameMediaControls.h"
#include "controls/standard/kxStdFrameControls.h"
#include "core/text/kxStringUtils.h"
#include "formats/local/kxLocal.h"
#include "tests/controls/popup/PopupTestKit.h"
#include "tests/controls/standard/StdControlsTestKit.h"
#include "ui/controls/kxFrameCaption.h"
#include "ui/controls/kxFrameScrollBar.h"

namespace tamrel {
namespace {

// Adds one to the int that the BeforeOpen delegate was bound to, once for each call.
void CountOpening(int* count, TFrameControl*) { ++*count; }

class SliderComboTest : public PopupWindowTest {
protected:
  // Builds the edit in a new child frame of the owner's root. The returned reference is dropped at
  // once, so the test holds only a raw pointer.
  TFrameEdit* Edit(const UString& text, TRect bounds = {10, 10, 160, 34}) {
    TFrameEdit* edit = NewFrameEdit(owner->RootControl()->NewChildFrame());
    TRefObject::DropReference(edit);
    edit->SetBoundsRect(bounds);
    edit->SetText(text);
    return edit;
  }
  // A second edit that takes the focus away.
  void FocusElsewhere() {
    // The second edit is made on first use at y 200 to 224, below the default bounds, and later
    // calls reuse it.
    if (!other) other = Edit(u"", {10, 200, 160, 224});
    other->Text()->TakeFocus();
  }
  void Key(uint16_t key, uint8_t shift = 0) { OwnerController()->Key(shift, key, kKeyboardDown); }
  static void Click(TFrameControl* control) { control->NotifyEvent(kCtlClick, nullptr); }
  static TFrameMediaTracker* Tracker(kxFrameSliderCombobox::TScrollHelper* helper) {
    return dynamic_cast<TFrameMediaTracker*>(helper->Slider());
  }
  // Closing alone is not enough before the next Click: until the clock passes the reopen guard,
  // that click is taken as the closing press and ignored.
  void Close(kxFrameSliderCombobox::TScrollHelper* helper) {
    if (helper->Form()) helper->Form()->Close();
    // Past the guard that keeps the closing press from reopening.
    platform.Clock.Advance(kComboReopenGuardMs + 1);
  }

  TFrameEdit* other = nullptr;
};

TEST_F(SliderComboTest, AttachingTagsAHelperAndAChecker) {
  TFrameEdit* edit = Edit(u"abc");
  kxFrameSliderCombobox::TScrollHelper* helper = AttachEditSlider(nullptr, edit);
  ASSERT_NE(helper, nullptr);
  // Attaching a second time to the same edit returns the helper it already has.
  EXPECT_EQ(AttachEditSlider(nullptr, edit), helper);
  EXPECT_EQ(GetScrollHelper(edit), helper);
  EXPECT_EQ(GetScrollHelper(nullptr), nullptr);
  // Attaching switches the side button to a drop-down, and without one a click does not open, as
  // the last case of ASecondClickClosesThePopup shows.
  EXPECT_EQ(edit->ButtonKind(), kEditButtonDropDown);
  EXPECT_EQ(helper->OwnerControl, owner->RootControl());
  auto* checker = edit->FindTagOfClass<TEditNumChecker>();
  ASSERT_NE(checker, nullptr);
  EXPECT_EQ(checker->LastGoodText(), u"0") << "no number at creation";
  EXPECT_EQ(checker->Helper(), helper);
  // The defaults are a range of 0 to 100, a step of 1 and no validation.
  EXPECT_EQ(helper->Minimum, 0);
  EXPECT_EQ(helper->Maximum, 100);
  EXPECT_EQ(helper->Step, 1);
  EXPECT_FALSE(helper->Validate);
}

TEST_F(SliderComboTest, IsNumberTextTakesACommaAsThePoint) {
  // Both the comma and the point act as the decimal point, and the exponent form counts. A
  // trailing letter, an empty text or a second comma do not.
  const std::pair<const char16_t*, bool> cases[] = {
      {u"3,5", true}, {u"-2.25", true}, {u"1e3", true}, {u"3,5x", false}, {u"", false}, {u"1,2,3", false},
  };
  for (const auto& [text, number] : cases) EXPECT_EQ(IsNumberText(text), number) << Utf8Of(text);
}

struct TStepCase {
  const char16_t* Start;
  uint16_t Key;
  const char* Expected;
};

TEST_F(SliderComboTest, UpAndDownStepTheClampedValue) {
  TFrameEdit* edit = Edit(u"");
  kxFrameSliderCombobox::TScrollHelper* helper = AttachEditSlider(nullptr, edit);
  helper->SetDecimals(1);
  // With one decimal on 0..100, 99.5 + 1 clamps to 100. Junk reads as the minimum 0, and 0 - 1
  // clamps to 0. 4.25 - 1 = 3.25 shows with one decimal as 3.2. 250 is clamped to 100 before the
  // step, giving 99. The empty text reads as 0 and steps to 1.
  const TStepCase cases[] = {
      {u"99.5", kKeyUp, "100"},  {u"junk", kKeyDown, "0"}, {u"50", kKeyUp, "51"},
      {u"4.25", kKeyDown, "3.2"}, {u"250", kKeyDown, "99"}, {u"", kKeyUp, "1"},
  };
  edit->Text()->TakeFocus();
  for (const TStepCase& c : cases) {
    SCOPED_TRACE(Utf8Of(c.Start));
    edit->SetText(c.Start);
    Key(c.Key);
    EXPECT_EQ(Utf8Of(edit->GetText()), c.Expected);
  }
  // Alt+Down neither steps nor opens the slider; the wheel does not step.
  edit->SetText(u"40");
  Key(kKeyDown, kModifierAlt);
  EXPECT_EQ(edit->GetText(), u"40");
  EXPECT_FALSE(helper->IsOpen());
  TRef<kxDrawFrameUtils::TMouseData> wheel = MakeRef<kxDrawFrameUtils::TMouseData>();
  wheel->Kind = kxDrawFrameUtils::kMouseWheel;
  wheel->Wheel.VertSteps = 1;
  edit->NotifyEvent(kCtlMouseEvent, wheel.Get());
  EXPECT_EQ(edit->GetText(), u"40");
}

TEST_F(SliderComboTest, SteppedValuesCarryTheDecimalSeparator) {
  const char16_t saved = DecimalSeparator();
  // The helper copies the separator when it is attached, so restoring the global right after still
  // leaves the helper on the comma.
  SetDecimalSeparator(u',');
  TFrameEdit* edit = Edit(u"1,5");
  kxFrameSliderCombobox::TScrollHelper* helper = AttachEditSlider(nullptr, edit);
  SetDecimalSeparator(saved);
  EXPECT_EQ(helper->DecimalSeparator, u',') << "the locale's separator at creation";
  helper->SetDecimals(2);
  helper->Step = 0.25;
  edit->Text()->TakeFocus();
  // 1,5 reads as 1.5, and one step of 0.25 gives 1.75, written back with the helper's comma and
  // two decimals.
  Key(kKeyUp);
  EXPECT_EQ(edit->GetText(), u"1,75");
  EXPECT_DOUBLE_EQ(helper->GetValue(), 1.75);
  // Formatted values always carry the point.
  EXPECT_EQ(helper->FormatValue(2), u"2.00");
}

struct TDragCase {
  int32_t Decimals;
  float Position;
  const char* Shown;
};

TEST_F(SliderComboTest, DraggingWritesFormattedValuesLive) {
  TFrameEdit* edit = Edit(u"10");
  kxFrameSliderCombobox::TScrollHelper* helper = AttachEditSlider(nullptr, edit);
  Click(edit);
  ASSERT_TRUE(helper->IsOpen());
  ASSERT_NE(helper->Form(), nullptr);
  EXPECT_TRUE(helper->Form()->IsShown());
  TFrameMediaTracker* tracker = Tracker(helper);
  ASSERT_NE(tracker, nullptr);
  EXPECT_EQ(tracker->Name(), TByteString::FromText(kSliderControlName));
  // The value 10 on the default 0..100 range sits at 10 / 100 = 0.1.
  EXPECT_FLOAT_EQ(tracker->Position(), 0.1f) << "the edit's number moved the slider";
  // The pop-up wraps the slider with its margin and hangs below the edit,
  // right-aligned.
  EXPECT_EQ(tracker->GetPosition().X, kSliderMargin);
  EXPECT_EQ(tracker->Width(), kSliderLength);
  EXPECT_EQ(helper->Form()->Width(), kSliderLength + 2 * kSliderMargin);
  // The window's right edge and top meet the edit's bottom-right corner in form coordinates.
  const TRect window = helper->Form()->Window()->GetBounds();
  const TPoint below = TFrameControl::LocalToForm(edit, edit->Width(), edit->Height());
  EXPECT_EQ(window.Right, below.X);
  EXPECT_EQ(window.Top, below.Y);

  // The position times the 0..100 range gives the value. 0.015 gives 1.5, shown as "1.50" with two
  // decimals. 0.333 gives 33.3, shown as "33" with none.
  const TDragCase cases[] = {{2, 0.015f, "1.50"}, {2, 0.02f, "2.00"}, {2, 0.0125f, "1.25"}, {0, 0.333f, "33"}};
  for (const TDragCase& c : cases) {
    SCOPED_TRACE(c.Position);
    helper->SetDecimals(c.Decimals);
    // From the far end, so the thumb surely moves and reports it.
    tracker->SetPosition(false, 1);
    tracker->SetPosition(false, c.Position);
    EXPECT_EQ(Utf8Of(edit->GetText()), c.Shown);
  }
  // Without Live only the value follows the slider.
  helper->Live = false;
  tracker->SetPosition(false, 0.9f);
  EXPECT_EQ(edit->GetText(), u"33");
  // The value follows 0.9 × 100 = 90, while the text keeps 33 from the last live write.
  EXPECT_NEAR(helper->Value(), 90, 1e-4);
}

TEST_F(SliderComboTest, OnChangeReceivesDraggedValuesInsteadOfTheEdit) {
  struct TRecorder {
    std::vector<std::string> Texts;
    void Changed(kxFrameSliderCombobox::TScrollHelper*, TFrameControl*, const UString& text, bool final) {
      Texts.push_back(Utf8Of(text) + (final ? "!" : ""));
    }
  } recorder;
  TFrameEdit* edit = Edit(u"0");
  kxFrameSliderCombobox::TScrollHelper* helper = AttachEditSlider(nullptr, edit);
  helper->Minimum = -50;
  helper->Maximum = 50;
  helper->OnChange = kxFrameSliderCombobox::TSliderChangeProc::Bind<&TRecorder::Changed>(&recorder);
  Click(edit);
  // The range -50..50 puts 0 at the middle, 0.5, and 0.75 maps to -50 + 0.75 × 100 = 25.
  EXPECT_FLOAT_EQ(Tracker(helper)->Position(), 0.5f);
  Tracker(helper)->SetPosition(false, 0.75f);
  // The drag is reported exactly once and not as final, and the edit keeps 0 because OnChange
  // takes the write.
  EXPECT_EQ(recorder.Texts, (std::vector<std::string>{"25"}));
  EXPECT_EQ(edit->GetText(), u"0");
}

TEST_F(SliderComboTest, ASecondClickClosesThePopup) {
  TFrameEdit* edit = Edit(u"5");
  kxFrameSliderCombobox::TScrollHelper* helper = AttachEditSlider(nullptr, edit);
  int beforeOpen = 0;
  helper->BeforeOpen = kxFrameSliderCombobox::TSliderBeforeOpen::Of<&CountOpening>(&beforeOpen);
  Click(edit);
  EXPECT_TRUE(helper->IsOpen());
  EXPECT_EQ(beforeOpen, 1);
  EXPECT_TRUE(edit->Text()->Focused()) << "the edit takes the focus";
  // A click while the pop-up is open closes it and hides its form.
  Click(edit);
  EXPECT_FALSE(helper->IsOpen());
  EXPECT_FALSE(helper->Form()->IsShown());
  // The closing click is not taken for a new opening; a later one opens.
  Click(edit);
  EXPECT_FALSE(helper->IsOpen());
  platform.Clock.Advance(kComboReopenGuardMs + 1);
  Click(edit);
  EXPECT_TRUE(helper->IsOpen());
  // A press in the owner window closes it too.
  OwnerController()->Mouse(kMouseLeftBit, 300, 250, kMouseButtonLeft, kMouseEventDown);
  OwnerController()->Mouse(0, 300, 250, kMouseButtonLeft, kMouseEventUp);
  EXPECT_FALSE(helper->IsOpen());
  // An edit whose side button is no drop-down does not open.
  platform.Clock.Advance(kComboReopenGuardMs + 1);
  edit->SetButtonKind(kEditButtonsNone);
  Click(edit);
  EXPECT_FALSE(helper->IsOpen());
}

TEST_F(SliderComboTest, ValidationReformatsTypedTextWhenTheFocusLeaves) {
  TFrameEdit* edit = Edit(u"");
  kxFrameSliderCombobox::TScrollHelper* helper = AttachEditSlider(nullptr, edit);
  helper->Validate = true;
  edit->Text()->TakeFocus();
  edit->SetText(u"12.7");
  EXPECT_EQ(edit->GetText(), u"12.7") << "nothing happens while typing";
  FocusElsewhere();
  // With the helper's starting decimals, 12.7 is rounded to 13 once the focus moves away.
  EXPECT_EQ(edit->GetText(), u"13");
  // A text set while the edit has no focus is checked at once.
  helper->SetDecimals(2);
  edit->SetText(u"4.5");
  EXPECT_EQ(edit->GetText(), u"4.50");
  edit->SetText(u"250");
  // 250 is clamped to Maximum 100 and padded to two decimals.
  EXPECT_EQ(edit->GetText(), u"100.00");
  // Without Validate typed text stays.
  helper->Validate = false;
  edit->SetText(u"7");
  EXPECT_EQ(edit->GetText(), u"7");
}

struct TNormalizeCase {
  int32_t Decimals;
  const char16_t* Text;
  const char* Normalized;
};

TEST_F(SliderComboTest, NormalizeTextBringsTextIntoTheNumberFormat) {
  TFrameEdit* edit = Edit(u"");
  kxFrameSliderCombobox::TScrollHelper* helper = AttachEditSlider(nullptr, edit);
  helper->DecimalSeparator = u',';
  // NormalizeText cuts extra digits rather than rounding: 12,7 becomes 12 and 1,234 becomes 1,23.
  // It pads short decimals with zeros, puts 0 before a leading separator and reads empty text as
  // 0. It returns true only when the text was already in that form.
  const TNormalizeCase cases[] = {
      {2, u"", "0,00"},   {2, u"1", "1,00"},    {2, u",5", "0,50"}, {2, u"1,234", "1,23"},
      {2, u"1,50", "1,50"}, {0, u"12,7", "12"}, {0, u",5", "0"},     {0, u"", "0"},
  };
  for (const TNormalizeCase& c : cases) {
    SCOPED_TRACE(Utf8Of(c.Text));
    helper->SetDecimals(c.Decimals);
    UString text = c.Text;
    const bool unchanged = helper->NormalizeText(text);
    EXPECT_EQ(Utf8Of(text), c.Normalized);
    EXPECT_EQ(unchanged, Utf8Of(c.Text) == c.Normalized);
  }
}

TEST_F(SliderComboTest, TheCheckerRestoresTheLastNumberOnFocusLoss) {
  TFrameEdit* edit = Edit(u"2");
  AttachEditSlider(nullptr, edit);
  auto* checker = edit->FindTagOfClass<TEditNumChecker>();
  // At creation the checker records the edit's starting number as the last good text.
  EXPECT_EQ(checker->LastGoodText(), u"2");
  edit->Text()->TakeFocus();
  edit->SetText(u"3,5");
  EXPECT_EQ(checker->LastGoodText(), u"3,5");
  // Text that is not a number leaves the last good value in place, and losing the focus puts 3,5
  // back.
  edit->SetText(u"3,5x");
  EXPECT_EQ(checker->LastGoodText(), u"3,5");
  FocusElsewhere();
  EXPECT_EQ(edit->GetText(), u"3,5");
}

TEST_F(SliderComboTest, ReadingClampsRoundsAndFallsBackToTheMinimum) {
  TFrameEdit* edit = Edit(u"");
  kxFrameSliderCombobox::TScrollHelper* helper = AttachEditSlider(nullptr, edit);
  helper->Minimum = 10;
  helper->Maximum = 20;
  helper->SetDecimals(1);
  // On 10..20, text that is not a number falls back to the minimum and out-of-range values clamp
  // to the nearer end. 12.34 is read in full even though only one decimal is shown.
  const std::pair<const char16_t*, double> cases[] = {{u"x", 10}, {u"25", 20}, {u"5", 10}, {u"12.34", 12.34}};
  for (const auto& [text, value] : cases) {
    edit->SetText(text);
    EXPECT_DOUBLE_EQ(helper->GetValue(), value) << Utf8Of(text);
  }
  // RoundOnRead rounds the read to the helper's one decimal, giving 12.3, and SetValue clamps 99
  // to 20.
  helper->RoundOnRead = true;
  EXPECT_DOUBLE_EQ(helper->GetValue(), 12.3);
  helper->SetValue(99);
  EXPECT_EQ(helper->Value(), 20);
}

TEST_F(SliderComboTest, TheSliderKindDecidesThePopupsControl) {
  TFrameEdit* edit = Edit(u"30");
  kxFrameSliderCombobox::TScrollHelper* helper = AttachEditSlider(nullptr, edit);
  Click(edit);
  // The default kind opens a media tracker that reports no tracking right after opening, whereas
  // the scroll bar kind reports tracking once open.
  EXPECT_NE(Tracker(helper), nullptr);
  EXPECT_TRUE(!helper->IsTracking());
  Close(helper);
  helper->SliderKind = kSliderScrollBar;
  Click(edit);
  auto* bar = dynamic_cast<TFrameScrollBar*>(helper->Slider());
  ASSERT_NE(bar, nullptr);
  // The scroll bar takes the slider length as its height.
  EXPECT_EQ(bar->Height(), kSliderLength);
  EXPECT_TRUE(helper->IsTracking());
  Close(helper);
  // A kind value of 2 opens a pop-up with no slider and a width of zero.
  helper->SliderKind = 2;
  Click(edit);
  EXPECT_EQ(helper->Slider(), nullptr);
  EXPECT_EQ(helper->Form()->Width(), 0);
}

TEST_F(SliderComboTest, ASpeedButtonShowsTheValueInItsCaption) {
  TFrameSpeedButton* button = NewSpeedButton(owner->RootControl()->NewChildFrame(), TByteString::FromText(u"zoom"));
  TRefObject::DropReference(button);
  button->SetBoundsRect({200, 10, 260, 34});
  button->GetCaption()->SetText(u"50");
  kxFrameSliderCombobox::TScrollHelper* helper = AttachSpeedButtonSlider(nullptr, button);
  ASSERT_NE(helper, nullptr);
  // Speed buttons get no number checker; the helper writes straight into the caption.
  EXPECT_EQ(button->FindTagOfClass<TEditNumChecker>(), nullptr);
  Click(button);
  ASSERT_TRUE(helper->IsOpen());
  // The button stays down while the pop-up is open and comes back up when it closes.
  EXPECT_TRUE(button->Down());
  Tracker(helper)->SetPosition(false, 0.8f);
  // 0.8 of the default 0..100 range is 80.
  EXPECT_EQ(button->GetCaption()->Text(), u"80");
  Close(helper);
  EXPECT_FALSE(button->Down());
}

TEST_F(SliderComboTest, ADraggedThumbWritesThroughThePopupsInput) {
  TFrameEdit* edit = Edit(u"0");
  kxFrameSliderCombobox::TScrollHelper* helper = AttachEditSlider(nullptr, edit);
  Click(edit);
  TFrameMediaTracker* tracker = Tracker(helper);
  ASSERT_NE(tracker, nullptr);
  TFakeFormController* popup = ControllerOf(helper->Form()->Window());
  const TRect thumb = tracker->ThumbRect();
  const int32_t y = (thumb.Top + thumb.Bottom) / 2;
  // Mouse events go to the pop-up's controller in its root's coordinates, so each form point has
  // the root's form origin subtracted.
  const TPoint origin = TFrameControl::LocalToForm(helper->Form()->Window()->RootControl(), 0, 0);
  TPoint from = TFrameControl::LocalToForm(tracker, (thumb.Left + thumb.Right) / 2, y);
  TPoint to = TFrameControl::LocalToForm(tracker, tracker->Width() / 2, y);
  from = {from.X - origin.X, from.Y - origin.Y};
  to = {to.X - origin.X, to.Y - origin.Y};
  // The pointer moves onto the thumb, presses there, then moves to the middle of the track, in the
  // same order a real drag arrives.
  popup->Mouse(0, from.X, from.Y, 0, kMouseEventMove);
  popup->Mouse(kMouseLeftBit, from.X, from.Y, kMouseButtonLeft, kMouseEventDown);
  popup->Mouse(kMouseLeftBit, to.X, to.Y, 0, kMouseEventMove);
  EXPECT_TRUE(helper->IsTracking());
  double shown = -1;
  // A return of 0 from TryTextToFloat means the text parsed as a number.
  ASSERT_EQ(TryTextToFloat(edit->GetText(), shown), 0) << Utf8Of(edit->GetText());
  EXPECT_NEAR(shown, 50, 2) << "the middle of the track";
  // Releasing the button ends the tracking.
  popup->Mouse(0, to.X, to.Y, kMouseButtonLeft, kMouseEventUp);
  EXPECT_FALSE(helper->IsTracking());
}

}  // namespace
}  // namespace tamrel
