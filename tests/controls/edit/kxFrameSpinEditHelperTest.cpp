// The spin edit helper on the fake platform: formatting when the field is
// left, stepping by buttons, keys and wheel, live checking while typing,
// and the read-only and range edge cases.
#include "controls/edit/kxFrameSpinEditHelper.h"

#include <gtest/gtest.h>

#include "controls/edit/kxFrameEdit.h"
#include "tests/controls/standard/StdControlsTestKit.h"
#include "tests/fakeplatform/FakePlatform.h"

namespace tamrel {
namespace {

// A spin field of 100 x 23 at (10, 10) made from an edit showing text, and
// a plain control that takes the focus away.
struct TSpinFixture {
  TFakePlatform Platform;
  TControlWindow Window;
  TFrameEdit* Edit = nullptr;
  TFrameControl* Other = nullptr;
  TSpinEditHelper* Spin = nullptr;
  TMouseDriver Mouse{Window};

  explicit TSpinFixture(const UString& text = UString()) {
    Edit = NewFrameEdit(Window.Root->NewChildFrame());
    TRefObject::DropReference(Edit);
    Edit->SetAutoHeight(false);
    Edit->SetBoundsRect({10, 10, 110, 33});
    Edit->SetText(text);
    Other = Window.Add(Window.Root.Get(), "other", true, {200, 200, 220, 220});
    Spin = GetSpinEditHelper(Edit);
  }
  void Focus() { Edit->Text()->TakeFocus(); }
  void Leave() { Other->TakeFocus(); }
  // Typed into the focused field.
  void Type(const UString& text) {
    for (char16_t c : text) DeliverKey(Window.Root.Get(), KeyRecord(kKeyboardChar, c).Get());
  }
  bool Key(uint16_t code) {
    auto key = KeyRecord(kKeyboardDown, code);
    DeliverKey(Window.Root.Get(), key.Get());
    return key->Handled != 0;
  }
  void Wheel(int32_t steps) {
    auto mouse = MakeRef<kxDrawFrameUtils::TMouseData>();
    mouse->Kind = kxDrawFrameUtils::kMouseWheel;
    InitWheelRecord(mouse->Wheel, steps, 0, nullptr);
    Edit->Text()->MouseEvent(mouse.Get());
  }
  void Tick(int32_t ms) {
    Platform.Clock.Advance(ms);
    Window.Device->RunFrameTicks();
  }
};

TEST(SpinEditHelper, AttachingGivesSpinButtonsFasterRepeatsAndOneHelper) {
  TSpinFixture f(u"42");
  EXPECT_EQ(f.Edit->ButtonKind(), kEditButtonsSpin);
  EXPECT_EQ(GetSpinEditHelper(f.Edit), f.Spin);
  EXPECT_EQ(f.Spin->FallbackValue, 42.0);
  const TRepeatHelper* repeat = f.Edit->FindTagOfClass<TRepeatHelper>();
  ASSERT_NE(repeat, nullptr);
  EXPECT_EQ(repeat->FirstDelayMs, 300);
  EXPECT_EQ(repeat->IntervalMs, 50);
  EXPECT_EQ(GetSpinEditHelper(nullptr), nullptr);
  // A text that is no number gives a fallback of 0.
  TSpinFixture letters(u"abc");
  EXPECT_EQ(letters.Spin->FallbackValue, 0.0);
}

TEST(SpinEditHelper, LeavingTheFieldFormatsTheNumber) {
  struct TCase {
    const char* Name;
    uint8_t Kind;
    char16_t Separator;
    int32_t Decimals;
    double Minimum, Maximum;
    const char16_t* Initial;  // gives the fallback value
    const char16_t* Typed;
    const char16_t* Shown;
  };
  const TCase cases[] = {
      {"two decimals added", kSpinDecimal, u',', 2, 0, 1000, u"", u"1.5", u"1,50"},
      {"separator appended", kSpinDecimal, u',', 2, 0, 1000, u"", u"2", u"2,00"},
      {"third digit kept", kSpinDecimal, u',', 2, 0, 1000, u"", u"1.125", u"1,125"},
      {"fourth digit dropped", kSpinDecimal, u',', 2, 0, 1000, u"", u"1.1254", u"1,125"},
      {"own separator read", kSpinDecimal, u',', 2, 0, 1000, u"", u"3,25", u"3,25"},
      {"point separator", kSpinDecimal, u'.', 1, 0, 1000, u"", u"0.5", u"0.5"},
      {"leading point", kSpinDecimal, u'.', 2, 0, 1000, u"", u".5", u"0.50"},
      {"not a number: fallback", kSpinDecimal, u',', 2, 0, 1000, u"7", u"x1", u"7,00"},
      {"integer truncated", kSpinInteger, u'.', 0, 0, 100, u"", u"12.9", u"12"},
      {"integer clamped", kSpinInteger, u'.', 0, 0, 100, u"", u"250", u"100"},
      {"integer below", kSpinInteger, u'.', 0, 10, 100, u"", u"-3", u"10"},
      {"equal bounds: no clamping", kSpinInteger, u'.', 0, 5, 5, u"", u"250", u"250"},
      {"integer fallback", kSpinInteger, u'.', 0, 0, 100, u"42", u"4x", u"42"},
      {"empty integer", kSpinInteger, u'.', 0, 0, 100, u"3", u"", u"3"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TSpinFixture f(c.Initial);
    f.Spin->NumberKind = c.Kind;
    f.Spin->Separator = c.Separator;
    f.Spin->Decimals = c.Decimals;
    f.Spin->SetRange(c.Minimum, c.Maximum);
    f.Focus();
    f.Edit->SetText(c.Typed);
    f.Leave();
    EXPECT_EQ(Utf8Of(f.Edit->GetText()), Utf8Of(c.Shown));
  }
}

TEST(SpinEditHelper, ReturnValidatesAndLetsTheKeyGoOn) {
  // The default kind is the integer one: no decimals are shown.
  TSpinFixture f;
  f.Spin->SetRange(0, 10);
  f.Focus();
  f.Edit->SetText(u"99");
  EXPECT_FALSE(f.Key(kKeyEnter));
  EXPECT_EQ(Utf8Of(f.Edit->GetText()), "10");
  // Focused: the corrected text is selected for overtyping.
  EXPECT_EQ(f.Edit->Text()->GetSelectedText(), u"10");
}

TEST(SpinEditHelper, StepsByButtonsKeysAndWheelWithinTheRange) {
  TSpinFixture f(u"5");
  f.Spin->SetRange(0, 7);
  f.Spin->StepSize = 2.9;  // integers step by the truncated 2
  // The up button: (81, 2)-(98, 11) in the edit.
  f.Mouse.Move(100, 14);
  f.Mouse.Press(100, 14);
  f.Mouse.Release(100, 14);
  EXPECT_EQ(Utf8Of(f.Edit->GetText()), "7");
  // The button gave the text the focus with all of it selected.
  EXPECT_TRUE(f.Edit->Text()->Focused());
  EXPECT_EQ(f.Edit->Text()->GetSelectedText(), u"7");
  EXPECT_TRUE(f.Key(kKeyUp));
  EXPECT_EQ(Utf8Of(f.Edit->GetText()), "7");
  EXPECT_TRUE(f.Key(kKeyDown));
  EXPECT_EQ(Utf8Of(f.Edit->GetText()), "5");
  f.Wheel(-1);
  EXPECT_EQ(Utf8Of(f.Edit->GetText()), "3");
  f.Wheel(2);
  EXPECT_EQ(Utf8Of(f.Edit->GetText()), "5");
  // The down button, held: 300 ms, then every 50 ms.
  f.Tick(16);
  f.Mouse.Move(100, 28);
  f.Mouse.Press(100, 28);
  EXPECT_EQ(Utf8Of(f.Edit->GetText()), "3");
  f.Tick(300);
  EXPECT_EQ(Utf8Of(f.Edit->GetText()), "1");
  f.Tick(50);
  EXPECT_EQ(Utf8Of(f.Edit->GetText()), "0");
  f.Mouse.Release(100, 28);
}

TEST(SpinEditHelper, StepEdgeCases) {
  {
    SCOPED_TRACE("the sum never wraps at the top of the 32-bit range");
    TSpinFixture f(u"2147483647");
    f.Spin->Step(kSpinUp);
    EXPECT_EQ(Utf8Of(f.Edit->GetText()), "2147483647");
    f.Spin->SetRange(3, 3);  // no clamping: still no wrap
    f.Spin->Step(kSpinUp);
    EXPECT_EQ(Utf8Of(f.Edit->GetText()), "2147483647");
  }
  {
    SCOPED_TRACE("a step of 0 moves by 1");
    TSpinFixture f(u"4");
    f.Spin->StepSize = 0;
    f.Spin->Step(kSpinUp);
    EXPECT_EQ(Utf8Of(f.Edit->GetText()), "5");
    f.Spin->StepSize = 0.4;  // truncated to 0 for integers
    f.Spin->Step(kSpinDown);
    EXPECT_EQ(Utf8Of(f.Edit->GetText()), "4");
  }
  {
    SCOPED_TRACE("decimal steps keep the format");
    TSpinFixture f(u"1,5");
    f.Spin->NumberKind = kSpinDecimal;
    f.Spin->Separator = u',';
    f.Spin->StepSize = 0.25;
    f.Spin->SetRange(0, 1.6);
    f.Spin->Step(kSpinUp);
    EXPECT_EQ(Utf8Of(f.Edit->GetText()), "1,60");
    f.Spin->Step(kSpinDown);
    EXPECT_EQ(Utf8Of(f.Edit->GetText()), "1,35");
  }
  {
    SCOPED_TRACE("an invalid text stays");
    TSpinFixture f(u"abc");
    f.Spin->Step(kSpinUp);
    f.Spin->Step(kSpinNone);
    EXPECT_EQ(Utf8Of(f.Edit->GetText()), "abc");
  }
}

TEST(SpinEditHelper, AReadOnlyEditIgnoresButtonsKeysAndWheel) {
  TSpinFixture f(u"5");
  f.Edit->Text()->SetReadOnly(true);
  f.Mouse.Move(100, 14);
  f.Mouse.Press(100, 14);
  f.Mouse.Release(100, 14);
  f.Focus();
  f.Key(kKeyUp);
  f.Key(kKeyDown);
  f.Wheel(3);
  EXPECT_EQ(Utf8Of(f.Edit->GetText()), "5");
}

TEST(SpinEditHelper, LiveCheckingPutsTheFallbackBackSelected) {
  TSpinFixture f(u"42");
  f.Spin->SetRange(0, 100);
  f.Spin->Live = true;
  f.Focus();
  f.Edit->Text()->SelectAll();
  f.Type(u"8");
  EXPECT_EQ(Utf8Of(f.Edit->GetText()), "8");
  f.Type(u"a");
  EXPECT_EQ(Utf8Of(f.Edit->GetText()), "42");
  EXPECT_EQ(f.Edit->Text()->GetSelectedText(), u"42");
  // Out of range while typing: clamped at once.
  f.Type(u"555");
  EXPECT_EQ(Utf8Of(f.Edit->GetText()), "100");
  // Without the focus nothing is checked while the text changes.
  f.Leave();
  f.Edit->SetText(u"x");
  EXPECT_EQ(Utf8Of(f.Edit->GetText()), "x");
}

TEST(SpinEditHelper, ChangingTheKindRewritesTheText) {
  TSpinFixture f(u"12.75");
  f.Spin->NumberKind = kSpinDecimal;
  f.Spin->SetNumberKind(kSpinInteger);
  EXPECT_EQ(Utf8Of(f.Edit->GetText()), "12");
  EXPECT_EQ(f.Spin->Decimals, 0);
  f.Spin->Decimals = 1;
  f.Spin->Separator = u',';
  f.Spin->SetNumberKind(kSpinDecimal);
  EXPECT_EQ(Utf8Of(f.Edit->GetText()), "12");
  f.Edit->SetText(u"1,5");
  EXPECT_TRUE(f.Spin->IsValidNumber(f.Edit->GetText()));
  EXPECT_EQ(f.Spin->GetFloatValue(), 1.5);
  f.Spin->SetNumberKind(kSpinInteger);
  EXPECT_EQ(Utf8Of(f.Edit->GetText()), "1");
  EXPECT_FALSE(f.Spin->IsValidNumber(u"2147483648"));
  EXPECT_FALSE(f.Spin->IsValidNumber(u"1.5"));
  EXPECT_TRUE(f.Spin->IsValidNumber(u""));
  // An invalid text goes when the kind changes.
  f.Edit->SetText(u"x");
  f.Spin->SetNumberKind(kSpinDecimal);
  EXPECT_EQ(Utf8Of(f.Edit->GetText()), "");
  f.Spin->NumberKind = 5;
  EXPECT_FALSE(f.Spin->IsValidNumber(u"1"));
}

}  // namespace
}  // namespace tamrel
