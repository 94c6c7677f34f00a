#include "controls/standard/kxStyledButton.h"

#include <gtest/gtest.h>

#include "tests/controls/standard/StdControlsTestKit.h"
#include "tests/fakeplatform/RecordingDrawSurface.h"
#include "ui/controls/kxFrameControlStyles.h"

namespace tamrel {
namespace {

// Push buttons at (10, 10) and (10, 50), a plain tab stop, clicks counted.
struct TStyledButtons {
  TControlWindow Window;
  TStyledButton* A = Make("a", 10, 10);
  TStyledButton* B = Make("b", 10, 50);
  TFrameControl* Plain = Window.Add(Window.Root.Get(), "plain", true, {300, 0, 320, 20});
  TRef<TClickCounter> Counter = MakeRef<TClickCounter>();
  TMouseDriver Mouse{Window};

  TStyledButtons() {
    Counter->Follow(A);
    Counter->Follow(B);
  }
  TStyledButton* Make(const char* name, int32_t x, int32_t y) {
    auto* button = dynamic_cast<TStyledButton*>(MakeStd<TFrameButton>(NewButton, Window.Root.Get(), name));
    if (button) button->SetPosition(x, y);
    return button;
  }
  void Key(uint8_t kind, uint16_t key) {
    auto record = KeyRecord(kind, key);
    DeliverKey(Window.Root.Get(), record.Get());
  }
};

int32_t LineHeightOf(TControlWindow& window) {
  TStyleState* state = window.Root->Styles->GetStyleItem(u"btn")->GetState(u"def", 1);
  kxTextElement::TFontSize metrics{};
  TDrawFrame::GetFontMetrics(window.Root->Frame(), metrics, state->Font());
  return metrics.Height;
}

TEST(StyledButton, TheHookMakesStyledButtonsOfTheDefaultSize) {
  TStyledButtons w;
  ASSERT_TRUE(w.A && w.B);
  EXPECT_EQ(Utf8Of(w.A->Name().ToText()), "a");
  EXPECT_TRUE(w.A->TabStop());
  const int32_t height = LineHeightOf(w.Window) + 12;
  EXPECT_EQ(w.A->Width(), 85);
  EXPECT_EQ(w.A->Height(), height);
  // The default modes hold the size whatever is asked.
  w.A->SetSize(200, 3);
  EXPECT_EQ(w.A->Width(), 85);
  EXPECT_EQ(w.A->Height(), height);
  EXPECT_EQ(w.A->GetHeight(), height);
  EXPECT_EQ(Utf8Of(w.A->StateName()), "def");
  EXPECT_NE(w.A->HitRegion(), nullptr);

  // Following the caption: its wanted width plus 20, at least 85 with flag 1.
  TFrameCaption* caption = w.A->GetCaption();
  caption->SetText(u"A much longer caption than fits");
  w.A->SetWidthMode(kButtonSizeFollowCaption);
  EXPECT_EQ(w.A->Width(), caption->GetWidth() + 20);
  w.A->SetWidthMode(kButtonSizeFollowCaption | kButtonSizeAtMostDefault);
  EXPECT_EQ(w.A->Width(), 85);
  w.A->SetWidthMode(kButtonSizeFollowCaption);
  caption->SetText(u"Go");
  EXPECT_EQ(w.A->Width(), caption->GetWidth() + 20);
  // The caption sits inside the margins.
  EXPECT_EQ(RectText(caption->GetBounds()), RectText(MakeRect(10, 6, w.A->Width() - 10, height - 6)));

  // At scale 2 the margins and the width double; the font unit stays.
  TControlWindow doubled(192);
  auto* big = dynamic_cast<TStyledButton*>(MakeStd<TFrameButton>(NewButton, doubled.Root.Get(), "big"));
  ASSERT_NE(big, nullptr);
  EXPECT_EQ(big->Width(), 170);
}

TEST(StyledButton, PressLeaveAndReturn) {
  TStyledButtons w;
  w.Mouse.Move(20, 20);
  EXPECT_TRUE(w.A->Hot());
  EXPECT_EQ(Utf8Of(w.A->StateName()), "hot");
  w.Mouse.Press(20, 20);
  EXPECT_EQ(Utf8Of(w.A->StateName()), "down");
  EXPECT_EQ(w.Window.Root->FocusedChild(), w.A);
  // Leaving while pressed shows "hot"; a release outside does not click.
  w.Mouse.Move(250, 250);
  EXPECT_EQ(Utf8Of(w.A->StateName()), "hot");
  w.Mouse.Release(250, 250);
  EXPECT_EQ(w.Counter->Clicks, 0);
  EXPECT_FALSE(w.A->MousePressed());

  // Coming back before the release shows "down" again and clicks.
  w.Mouse.Move(20, 20);
  w.Mouse.Press(20, 20);
  w.Mouse.Move(250, 250);
  w.Mouse.Move(21, 21);
  EXPECT_EQ(Utf8Of(w.A->StateName()), "down");
  w.Mouse.Release(21, 21);
  EXPECT_EQ(w.Counter->Clicks, 1);
  EXPECT_EQ(w.Counter->Last, w.A);

  // A press that starts outside and ends over the button does not click.
  w.Mouse.Move(250, 250);
  w.Mouse.Press(250, 250);
  w.Mouse.Move(20, 20);
  w.Mouse.Release(20, 20);
  EXPECT_EQ(w.Counter->Clicks, 1);
}

TEST(StyledButton, SpaceClicksOnReleaseUnlessTheFocusGoes) {
  TStyledButtons w;
  w.A->TakeFocus();
  w.Key(kKeyboardDown, kKeySpace);
  EXPECT_EQ(Utf8Of(w.A->StateName()), "down");
  w.Key(kKeyboardDown, kKeySpace);  // the repeat changes nothing
  EXPECT_EQ(w.Counter->Clicks, 0);
  w.Key(kKeyboardUp, kKeySpace);
  EXPECT_EQ(w.Counter->Clicks, 1);
  EXPECT_EQ(Utf8Of(w.A->StateName()), "focused");

  w.Key(kKeyboardDown, kKeySpace);
  w.Plain->TakeFocus();
  EXPECT_FALSE(w.A->SpaceDown());
  w.A->TakeFocus();
  w.Key(kKeyboardUp, kKeySpace);
  EXPECT_EQ(w.Counter->Clicks, 1);
}

TEST(StyledButton, DisabledLook) {
  TStyledButtons w;
  TFrameCaption* caption = w.A->GetCaption();
  caption->SetText(u"Off");
  w.A->SetEnabled(false);
  EXPECT_EQ(Utf8Of(w.A->StateName()), "disabled");
  const TFColor shadow = ColorToFColor(w.Window.Root->Styles->Shadow3D);
  TFontParams font;
  w.A->GetFontParams(font);
  EXPECT_EQ(font.Colors.Color1.R, shadow.R);
  EXPECT_EQ(caption->Font().Colors.Color1.R, shadow.R);
  EXPECT_EQ(caption->Font().Colors.Color1.B, shadow.B);

  // The mouse and Space pass it by.
  w.Mouse.Move(20, 20);
  w.Mouse.Press(20, 20);
  w.Mouse.Release(20, 20);
  w.A->TakeFocus();
  w.Key(kKeyboardDown, kKeySpace);
  w.Key(kKeyboardUp, kKeySpace);
  EXPECT_EQ(w.Counter->Clicks, 0);
  EXPECT_EQ(Utf8Of(w.A->StateName()), "disabled");

  w.A->SetEnabled(true);
  EXPECT_NE(Utf8Of(w.A->StateName()), "disabled");
}

TEST(StyledButton, TheDefaultButtonLooksActiveWhileNoPushButtonHasTheFocus) {
  TStyledButtons w;
  w.B->SetDefault(true);
  EXPECT_EQ(Utf8Of(w.B->StateName()), "focused");
  w.A->TakeFocus();
  EXPECT_EQ(Utf8Of(w.A->StateName()), "focused");
  EXPECT_EQ(Utf8Of(w.B->StateName()), "def");
  w.Plain->TakeFocus();
  EXPECT_EQ(Utf8Of(w.A->StateName()), "def");
  EXPECT_EQ(Utf8Of(w.B->StateName()), "focused");
  w.B->SetDefault(false);
  EXPECT_EQ(Utf8Of(w.B->StateName()), "def");
  w.B->SetDown(true);
  EXPECT_EQ(Utf8Of(w.B->StateName()), "down");
}

TEST(StyledButton, PaintsTheBoxOfItsState) {
  TStyledButtons w;
  TRect rect = MakeRect(0, 0, 0, 0);
  w.A->GetPaintRect(rect);
  ASSERT_NE(w.A->BoxImage(), nullptr);
  EXPECT_EQ(RectText(rect), RectText(MakeRect(0, 0, w.A->Width(), w.A->Height())));
  auto surface = MakeRef<TRecordingDrawSurface>(100, 40);
  w.A->Paint(surface.Get());
  ASSERT_EQ(surface->CallsOf("DrawImage").size(), 1u);
  // The light sheet's "def" box: an opaque face inside its frame.
  EXPECT_EQ(surface->Pixel(40, 12), 0xFFE1E1E1u);

  // A new state drops the picture; the next paint makes the new one.
  w.Mouse.Move(20, 20);
  EXPECT_EQ(w.A->BoxImage(), nullptr);
  w.A->GetPaintRect(rect);
  EXPECT_NE(w.A->BoxImage(), nullptr);
}

}  // namespace
}  // namespace tamrel
