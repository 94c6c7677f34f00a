// The time edit: formatting and parsing tables, typing that is undone when
// it does not parse, the range, stepping the field under the caret by keys,
// wheel and spin buttons, the 16-bit limit of the record, and its option
// property.
#include "controls/options/kxZylTimeEdit.h"

#include <gtest/gtest.h>

#include <string>

#include "controls/options/kxZylFrameOptionsProps.h"
#include "tests/controls/standard/StdControlsTestKit.h"
#include "tests/fakeplatform/FakePlatform.h"

namespace tamrel {
namespace {

// Fixture with the time edit at (10, 10) and 120 wide, plus a second control at 200..220 that
// tests focus to take the focus away from the edit.
struct TTimeFixture {
  TFakePlatform Platform;
  TControlWindow Window;
  TFrameTimeEdit* Edit = nullptr;
  TFrameControl* Other = nullptr;
  TMouseDriver Mouse{Window};

  TTimeFixture() {
    Edit = NewFrameTimeEdit(Window.Root->NewChildFrame(), NameOf("time"));
    TRefObject::DropReference(Edit);
    Edit->SetWidth(120);
    Edit->SetPosition(10, 10);
    Other = Window.Add(Window.Root.Get(), "other", true, {200, 200, 220, 220});
  }
  std::string Text() const { return Utf8Of(Edit->GetText()); }
  // Key sends one keyboard record to the root and returns whether a handler marked it handled. The
  // kind defaults to key-down.
  bool Key(uint16_t key, uint8_t kind = kKeyboardDown) {
    auto record = KeyRecord(kind, key);
    DeliverKey(Window.Root.Get(), record.Get());
    return record->Handled != 0;
  }
  void Type(const std::string& text) {
    // Each char goes out as its own character event, so the caret moves through the text as it
    // would under real typing.
    for (char c : text) Key(static_cast<uint16_t>(c), kKeyboardChar);
  }
  // Focus on the text, then the caret at position.
  void CaretAt(int32_t position) {
    Edit->Text()->TakeFocus();
    Edit->Text()->SetSelection(position, position);
  }
};

TEST(ZylTimeEdit, FormatsTheShownFields) {
  struct TCase {
    int64_t Ms;
    uint32_t Flags;
    bool Trim;
    const char* Text;
  };
  // Trim drops trailing fraction zeros but keeps one digit, so 1500 gives "1.5" and 0 gives "0.0".
  // Hours appear only when they are non-zero: 3725500 is 1 h 2 min 5.5 s and gives "1:02:05.500".
  const TCase cases[] = {
      {65000, 14, false, "1:05.000"},
      {5000, 14, false, "0:05.000"},
      {0, 14, false, "0:00.000"},
      {3725500, 14, false, "1:02:05.500"},
      {1500, 12, true, "1.5"},
      {65000, 12, true, "1:05.0"},
      {0, 12, true, "0.0"},
      {120000, 4, false, "2:00"},
      {0, 0, false, "0"},
      // Milliseconds alone keep their point, so the text reads back as shown.
      {500, 8, false, "0.500"},
      {500, 0, true, "0.5"},
      {kMaxTimeRecMs, 14, false, "65535:59:59.999"},
  };
  // Each row formats a non-negative record. The false argument is the sign.
  for (const TCase& c : cases)
    EXPECT_EQ(Utf8Of(FormatTimeRec(TimeRecOf(c.Ms), false, c.Flags, c.Trim)), c.Text) << c.Ms << " / " << c.Flags;
  // The same kind of record with the sign argument true gets a leading minus.
  EXPECT_EQ(Utf8Of(FormatTimeRec(TimeRecOf(60000), true, 14, false)), "-1:00.000");
}

TEST(ZylTimeEdit, ParsesTextsAndReportsTheFirstBadCharacter) {
  struct TCase {
    const char* Text;
    int32_t Bad;
    int64_t Ms;
    bool Negative;
  };
  // A non-zero Bad is a 1-based character position: "1a" gives 2, and "-1a" gives 3 because the
  // minus counts. "2.05" is 2050 because the fraction is read as decimal digits. A lone field is
  // seconds ("90" is 90000). Minutes past 59 are folded in (75 min is 4500000). Empty fields count
  // as zero. "--1" comes out positive. Values beyond the record report position 1.
  const TCase cases[] = {
      {"", 0, 0, false},
      {"2.5", 0, 2500, false},
      {"2.05", 0, 2050, false},
      {"2.1234", 2, 0, false},
      {"1:05.000", 0, 65000, false},
      {"1:02:05.5", 0, 3725500, false},
      {"90", 0, 90000, false},
      {"75:00", 0, 4500000, false},
      {"::5", 0, 5000, false},
      {"-1:00", 0, 60000, true},
      {"--1", 0, 1000, false},
      {"1a", 2, 0, false},
      {"-1a", 3, 0, false},
      {"1:2:3:4", 2, 0, false},
      {"5.x", 3, 0, false},
      {"1234567890123456789", 1, 0, false},
      // The record holds 65535 hours: more does not parse, at the hours.
      {"65535:59:59.999", 0, kMaxTimeRecMs, false},
      {"70000:00:00", 1, 0, false},
      {"1:4000000:00", 1, 0, false},
      {"3932160000", 1, 0, false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Text);
    TTimeRec time;
    // Hours is preset to 7 so that each row proves parsing overwrites the whole record. The empty
    // text, for example, must still give 0.
    time.Hours = 7;
    bool negative = false;
    const int32_t bad = ParseTimeText(U(c.Text), time, negative);
    EXPECT_EQ(bad, c.Bad);
    // A rejected text leaves the record unchecked.
    if (bad != 0) continue;
    EXPECT_EQ(TimeRecLength(time), c.Ms);
    EXPECT_EQ(negative, c.Negative);
  }
}

TEST(ZylTimeEdit, ShowsTimesClampedToTheRangeAndTheRecord) {
  TTimeFixture f;
  EXPECT_EQ(f.Text(), "0:00.000");
  // A freshly made edit shows zero in the minutes, seconds and milliseconds form.
  EXPECT_EQ(f.Edit->Layout().PartCount, 3);
  f.Edit->SetTime(65000);
  EXPECT_EQ(f.Text(), "1:05.000");
  // Without a range, a negative time is still shown and read back as zero.
  f.Edit->SetTime(-60000);
  EXPECT_EQ(f.Text(), "0:00.000");
  EXPECT_EQ(f.Edit->GetTime(), 0);
  // With the range 0..10000, setting 25000 is clamped to 10000.
  f.Edit->SetRange(0, 10000);
  f.Edit->SetTime(25000);
  EXPECT_EQ(f.Text(), "0:10.000");
  EXPECT_EQ(f.Edit->GetTime(), 10000);
  // Clamped to the minimum, a negative time takes the minimum's sign.
  f.Edit->SetRange(1000, 10000);
  f.Edit->SetTime(-5000);
  EXPECT_EQ(f.Edit->GetTime(), 1000);
  EXPECT_EQ(f.Text(), "0:01.000");
  // min >= max removes the range.
  f.Edit->SetRange(5, 5);
  EXPECT_FALSE(f.Edit->HasRange());
  // Beyond the record's 65535 hours the time stops at its end.
  f.Edit->SetTime(int64_t{70000} * 3600000);
  EXPECT_EQ(f.Text(), "65535:59:59.999");
  EXPECT_EQ(f.Edit->GetTime(), kMaxTimeRecMs);
}

TEST(ZylTimeEdit, TheExtremeTimesStopAtTheRecordsEnds) {
  TTimeFixture f;
  // The range spans both ends of the record, so only the record's own limit clamps here. INT64_MIN
  // has no positive counterpart in int64_t; both it and INT64_MIN + 1 must land on -kMaxTimeRecMs.
  f.Edit->SetRange(-kMaxTimeRecMs, kMaxTimeRecMs);
  const std::pair<int64_t, int64_t> cases[] = {{INT64_MIN, -kMaxTimeRecMs},
                                               {INT64_MIN + 1, -kMaxTimeRecMs},
                                               {INT64_MAX, kMaxTimeRecMs},
                                               {-1500, -1500}};
  for (const auto& [set, shown] : cases) {
    f.Edit->SetTime(set);
    EXPECT_EQ(f.Edit->GetTime(), shown) << set;
  }
}

TEST(ZylTimeEdit, TypingThatDoesNotParseIsUndoneWithTheCaretInPlace) {
  TTimeFixture f;
  f.Edit->SetTime(5000);
  // Caret 3 sits between "0:0" and "5". The 'x' makes the text unparseable, so the text, the
  // caret, the anchor and the time all return to what they were.
  f.CaretAt(3);
  f.Type("x");
  EXPECT_EQ(f.Text(), "0:05.000");
  EXPECT_EQ(f.Edit->Text()->Caret(), 3);
  EXPECT_EQ(f.Edit->Text()->Anchor(), 3);
  EXPECT_EQ(f.Edit->GetTime(), 5000);

  // A good text is kept as typed.
  f.Edit->Text()->SelectAll();
  // While the edit has focus, a typed text that parses is kept as typed, not reformatted.
  f.Type("2.5");
  EXPECT_EQ(f.Text(), "2.5");
  EXPECT_EQ(f.Edit->GetTime(), 2500);
  // A fourth fraction digit is refused.
  f.Type("123");
  EXPECT_EQ(f.Text(), "2.512");
  EXPECT_EQ(f.Edit->GetTime(), 2512);

  // Hours beyond the record are refused like a bad character.
  f.Edit->Text()->SelectAll();
  f.Type("6553:00:00");
  EXPECT_EQ(f.Edit->GetTime(), int64_t{6553} * 3600000);
  f.Edit->Text()->SetSelection(4, 4);
  // Inserting '6' at position 4 would make 65536 hours, one past the record. The insertion is
  // undone and the caret stays at 4.
  f.Type("6");
  EXPECT_EQ(f.Text(), "6553:00:00");
  EXPECT_EQ(f.Edit->Text()->Caret(), 4);
}

TEST(ZylTimeEdit, NegativeTimeIsKeptWhileTypingAndClearedOnEnter) {
  TTimeFixture f;
  f.Edit->Text()->TakeFocus();
  f.Edit->Text()->SelectAll();
  // While focused, the minus is kept and the time reads -60000. On Enter the text is reformatted,
  // and the sign is dropped just as SetTime(-60000) is clamped in the fixture's default state.
  f.Type("-1:00");
  EXPECT_EQ(f.Text(), "-1:00");
  EXPECT_EQ(f.Edit->GetTime(), -60000);
  f.Key(kKeyEnter);
  EXPECT_EQ(f.Text(), "0:00.000");
  EXPECT_FALSE(f.Edit->Negative());

  // Leaving the edit normalises the text as well.
  f.Edit->Text()->SelectAll();
  // "90" is 90 s. Once the focus moves to Other, the edit shows "1:30.000".
  f.Type("90");
  f.Other->TakeFocus();
  EXPECT_EQ(f.Text(), "1:30.000");
}

TEST(ZylTimeEdit, ArrowKeysStepTheFieldUnderTheCaretAndSelectIt) {
  struct TCase {
    const char* Name;
    int64_t Start;
    int32_t Caret;
    uint16_t Key;
    const char* Text;
    int32_t SelStart, SelEnd;
  };
  // In "1:05.000", positions 0..1 are the minutes, 2..4 the seconds and 5..8 the milliseconds. The
  // field that holds the caret steps, milliseconds by 100, and the reformatted field is then
  // selected. In "hours appear", 59:59 plus one minute becomes "1:00:59.000", and 2..4 is now its
  // minutes field. 50 ms minus 100 stops at 0, and at the end of the record the up key changes
  // nothing but selects the five-digit hours.
  const TCase cases[] = {
      {"seconds", 65000, 3, kKeyUp, "1:06.000", 2, 4},
      {"milliseconds", 65000, 6, kKeyUp, "1:05.100", 5, 8},
      {"minutes", 65000, 1, kKeyUp, "2:05.000", 0, 1},
      {"minutes down", 65000, 0, kKeyDown, "0:05.000", 0, 1},
      {"hours appear", 3599000, 1, kKeyUp, "1:00:59.000", 2, 4},
      {"hours", 3725500, 0, kKeyUp, "2:02:05.500", 0, 1},
      {"below zero stops at zero", 50, 6, kKeyDown, "0:00.000", 5, 8},
      {"the end of the record", kMaxTimeRecMs, 0, kKeyUp, "65535:59:59.999", 0, 5},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TTimeFixture f;
    f.Edit->SetTime(c.Start);
    f.CaretAt(c.Caret);
    // Every stepping key reports itself handled, even when the value cannot move.
    EXPECT_TRUE(f.Key(c.Key));
    EXPECT_EQ(f.Text(), c.Text);
    EXPECT_EQ(f.Edit->Text()->Anchor(), c.SelStart);
    EXPECT_EQ(f.Edit->Text()->Caret(), c.SelEnd);
  }
}

TEST(ZylTimeEdit, ASelectedFieldStepsAgainAndSelectsItself) {
  TTimeFixture f;
  f.Edit->SetTime(65000);
  f.CaretAt(3);
  f.Key(kKeyUp);
  // "06" is selected, the caret after it and before the '.'.
  f.Key(kKeyUp);
  EXPECT_EQ(f.Text(), "1:07.000");
  EXPECT_EQ(f.Edit->Text()->Anchor(), 2);
  EXPECT_EQ(f.Edit->Text()->Caret(), 4);
  // A read-only edit does not step.
  f.Edit->Text()->SetReadOnly(true);
  f.Key(kKeyUp);
  EXPECT_EQ(f.Text(), "1:07.000");
}

TEST(ZylTimeEdit, SpinButtonsStepByFiveHundredAndTheWheelWhileFocused) {
  TTimeFixture f;
  f.Edit->SetTime(1000);
  const TRect up = f.Edit->Layout().Parts[kEditPartUp].Rect;
  const TRect down = f.Edit->Layout().Parts[kEditPartDown].Rect;
  // The part rectangles are relative to the edit, so the edit's position of 10 is added to hit
  // each button's centre in window coordinates.
  const int32_t ux = 10 + (up.Left + up.Right) / 2, uy = 10 + (up.Top + up.Bottom) / 2;
  const int32_t dx = 10 + (down.Left + down.Right) / 2, dy = 10 + (down.Top + down.Bottom) / 2;
  f.Mouse.Move(ux, uy);
  f.Mouse.Press(ux, uy);
  f.Mouse.Release(ux, uy);
  // Clicking a spin button also gives the text the focus. The up button adds 500, taking 1000 to
  // 1500, and the down button takes 500 away again.
  EXPECT_TRUE(f.Edit->Text()->Focused());
  EXPECT_EQ(f.Text(), "0:01.500");
  f.Mouse.Move(dx, dy);
  f.Mouse.Press(dx, dy);
  f.Mouse.Release(dx, dy);
  EXPECT_EQ(f.Text(), "0:01.000");

  // The wheel steps one field per event with 100, while focused only.
  f.CaretAt(6);
  TMouseWheelRecord wheel;
  InitWheelRecord(wheel, 1, 0, nullptr);
  f.Mouse.Move(40, 20);
  f.Window.Device->DispatchWheel(f.Window.Root->Frame(), 0, wheel);
  EXPECT_EQ(f.Text(), "0:01.100");
  // With the focus on Other, a downward notch leaves the time at 1100.
  f.Other->TakeFocus();
  InitWheelRecord(wheel, -1, 0, nullptr);
  f.Window.Device->DispatchWheel(f.Window.Root->Frame(), 0, wheel);
  EXPECT_EQ(f.Edit->GetTime(), 1100);
}

TEST(ZylTimeEdit, OptionPropertyReadsAndWritesMilliseconds) {
  TFakePlatform platform;
  TControlWindow window;
  TOptionsProp* prop = NewTimeEditProp(window.Root->NewChildFrame());
  TRefObject::DropReference(prop);
  auto* timeProp = dynamic_cast<TTimeEditOptionsProp*>(prop);
  ASSERT_NE(timeProp, nullptr);
  ASSERT_NE(timeProp->TimeEdit, nullptr);
  EXPECT_TRUE(prop->HasValue());
  EXPECT_EQ(prop->Control(), timeProp->TimeEdit);
  // The property's edit uses the trimmed form: 0 shows "0.0", 1500 shows "1.5" and 65000 shows
  // "1:05.0", matching the trimmed rows of the format table.
  EXPECT_EQ(Utf8Of(timeProp->TimeEdit->GetText()), "0.0");
  EXPECT_EQ(Utf8Of(prop->GetValue()), "0");
  prop->SetValue(u"1500");
  EXPECT_EQ(Utf8Of(prop->GetValue()), "1500");
  EXPECT_EQ(Utf8Of(timeProp->TimeEdit->GetText()), "1.5");
  // An empty value is read back as empty, not as "0".
  prop->SetValue(u"");
  EXPECT_EQ(Utf8Of(prop->GetValue()), "");
  // A text that is not a number leaves the edit alone.
  prop->SetValue(u"65000");
  prop->SetValue(u"abc");
  EXPECT_EQ(Utf8Of(prop->GetValue()), "65000");
  EXPECT_EQ(Utf8Of(timeProp->TimeEdit->GetText()), "1:05.0");
}

TEST(ZylTimeEdit, GapUndoKeepsNothing) {
  TTimeFixture f;
  // A gap undo accepts the replacement through BeforeReplace but keeps nothing, so it has nothing
  // to apply in either direction.
  auto undo = MakeRef<TGapUndo>(f.Edit->Text());
  EXPECT_TRUE(undo->BeforeReplace(u"x"));
  EXPECT_FALSE(undo->CanApply(false));
  EXPECT_FALSE(undo->Apply(true));
  f.Edit->Text()->SetUndo(undo);
  f.Edit->Text()->TakeFocus();
  f.Edit->Text()->SelectAll();
  f.Type("7");
  EXPECT_EQ(f.Text(), "7");
  // With the gap undo installed, the undo step after typing fails and the typed "7" stays.
  EXPECT_FALSE(f.Edit->Text()->UndoStep(false));
  EXPECT_EQ(f.Text(), "7");
}

}  // namespace
}  // namespace tamrel
