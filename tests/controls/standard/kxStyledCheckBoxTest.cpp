/*
 * Tests the styled check box and radio button: their size from a 13-pixel box, a 6-pixel gap and
 * the caption, where a click lands, the order of toggled states, the icons painted per state and
 * how radio buttons in one group check each other. Each test builds its controls through
 * TCheckWindow, which hooks every control to one click counter, and drives them with simulated
 * mouse moves, presses and releases.
 */
#include "controls/standard/kxStyledCheckBox.h"

#include <gtest/gtest.h>

#include "controls/standard/kxStyledRadioButton.h"
#include "tests/controls/standard/StdControlsTestKit.h"
#include "tests/fakeplatform/RecordingDrawSurface.h"

namespace tamrel {
namespace {

// Holds one window, a click counter that every control made here reports to, and a mouse driver
// over that window.
struct TCheckWindow {
  TControlWindow Window;
  TRef<TClickCounter> Counter = MakeRef<TClickCounter>();
  TMouseDriver Mouse{Window};

  // Returns null when the factory made some other class. The caption is set before the bounds so
  // that the size change that follows counts it.
  TStyledCheckBox* CheckBox(const char* name, int32_t x, int32_t y, const char16_t* caption) {
    auto* box = dynamic_cast<TStyledCheckBox*>(MakeStd<TFrameCheckBox>(NewCheckBox, Window.Root.Get(), name));
    if (!box) return nullptr;
    if (caption) box->GetCaption()->SetText(caption);
    // The box does not follow its caption: the next size change applies it.
    box->SetBoundsRect(MakeRect(x, y, x + 1, y + 1));
    Counter->Follow(box);
    return box;
  }
  // The parent is a parameter so that several radios can share one group; the test shows that
  // checking one of them unchecks the other.
  TStyledRadioButton* Radio(TFrameControl* parent, const char* name, int32_t x, int32_t y) {
    auto* radio = dynamic_cast<TStyledRadioButton*>(MakeStd<TFrameRadioButton>(NewRadioButton, parent, name));
    if (!radio) return nullptr;
    radio->GetCaption()->SetText(u"Option");
    radio->SetBoundsRect(MakeRect(x, y, x + 1, y + 1));
    Counter->Follow(radio);
    return radio;
  }
  // Moves, presses and releases at the same point, so the whole click lands on one part.
  void Click(int32_t x, int32_t y) {
    Mouse.Move(x, y);
    Mouse.Press(x, y);
    Mouse.Release(x, y);
  }
};

TEST(StyledCheckBox, AutoSizeFollowsBoxGapAndCaption) {
  TCheckWindow w;
  TStyledCheckBox* bare = w.CheckBox("bare", 10, 10, nullptr);
  TStyledCheckBox* named = w.CheckBox("named", 10, 40, u"Remember me");
  ASSERT_TRUE(bare && named);
  // 13 for the box plus 6 for the gap; there is no caption.
  EXPECT_EQ(bare->Width(), 19);
  EXPECT_EQ(bare->Height(), 13);
  const int32_t captionWidth = named->Caption()->GetWidth();
  ASSERT_GT(captionWidth, 0);
  EXPECT_EQ(named->Width(), 13 + 6 + captionWidth);
  EXPECT_EQ(named->Height(), 13);
  EXPECT_EQ(RectText(named->Caption()->GetBounds()), RectText(MakeRect(19, 0, 19 + captionWidth, 13)));

  // Without AutoSize the asked width stays; the height is always the box's.
  named->SetAutoSize(false);
  named->SetSize(300, 40);
  EXPECT_EQ(named->Width(), 300);
  EXPECT_EQ(named->Height(), 13);

  // Right to left: the box at the right edge, the caption before it.
  named->RightToLeft = 1;
  // At width 200 the box takes 187..200, the gap 181..187, and the caption ends at 181.
  named->SetSize(200, 13);
  EXPECT_EQ(named->HitPart(195, 5), kCheckPartBox);
  // x = 2 lies before the caption, which starts at 181 - captionWidth.
  EXPECT_EQ(named->HitPart(2, 5), kCheckPartNone);
  EXPECT_EQ(RectText(named->Caption()->GetBounds()), RectText(MakeRect(181 - captionWidth, 0, 181, 13)));
  EXPECT_EQ(named->HitPart(183, 5), kCheckPartGap);

  // At scale 2 the box and the gap double.
  TControlWindow doubled(192);
  auto* big = MakeStd<TFrameCheckBox>(NewCheckBox, doubled.Root.Get(), "big");
  ASSERT_NE(big, nullptr);
  // Both dimensions double at 192 dpi: 2 × (13 + 6) = 38 wide and 2 × 13 = 26 high.
  EXPECT_EQ(big->Width(), 38);
  EXPECT_EQ(big->Height(), 26);
}

TEST(StyledCheckBox, ClicksOnBoxGapAndCaptionToggle) {
  TCheckWindow w;
  TStyledCheckBox* box = w.CheckBox("box", 10, 10, u"Caption");
  ASSERT_NE(box, nullptr);
  // The control's right edge in window coordinates.
  const int32_t right = 10 + box->Width();
  struct TCase {
    int32_t X, Y;
    uint8_t Part;
  };
  // Box, gap, caption; outside the control nothing is hit.
  for (const TCase c :
       {TCase{15, 15, kCheckPartBox}, TCase{26, 15, kCheckPartGap}, TCase{right - 2, 15, kCheckPartCaption}}) {
    SCOPED_TRACE(c.X);
    const uint8_t before = box->State();
    w.Click(c.X, c.Y);
    EXPECT_EQ(box->Hot(), c.Part);
    // Three toggles starting from unchecked leave the box checked, which the check after the loop
    // relies on.
    EXPECT_NE(box->State(), before);
  }
  EXPECT_EQ(w.Counter->Clicks, 3);
  EXPECT_EQ(box->State(), kCheckChecked);
  w.Click(right + 5, 15);
  EXPECT_EQ(w.Counter->Clicks, 3);

  // Pressing, moving off and releasing does not toggle.
  w.Mouse.Move(15, 15);
  w.Mouse.Press(15, 15);
  EXPECT_TRUE(box->MousePressed());
  w.Mouse.Move(15, 60);
  w.Mouse.Release(15, 60);
  EXPECT_FALSE(box->MousePressed());
  EXPECT_EQ(box->State(), kCheckChecked);
  EXPECT_EQ(w.Counter->Clicks, 3);

  // The cycle through the indeterminate state when allowed.
  box->AllowIndeterminate = 1;
  // From checked, the cycle goes to indeterminate and then to unchecked.
  w.Click(15, 15);
  EXPECT_EQ(box->State(), kCheckIndeterminate);
  w.Click(15, 15);
  EXPECT_EQ(box->State(), kCheckUnchecked);

  // Disabled: the mouse is ignored.
  box->SetEnabled(false);
  w.Click(15, 15);
  EXPECT_EQ(box->State(), kCheckUnchecked);
  // Five clicks: three from the loop plus the two in the indeterminate cycle; the disabled click
  // adds none.
  EXPECT_EQ(w.Counter->Clicks, 5);
}

TEST(StyledCheckBox, PaintsTheEmptyBoxThenTheMarkInTheEnabledColour) {
  TCheckWindow w;
  TStyledCheckBox* box = w.CheckBox("box", 0, 0, nullptr);
  ASSERT_NE(box, nullptr);
  TCheckBoxStyle* style = box->Style();
  box->SetChecked(true);
  auto enabled = MakeRef<TRecordingDrawSurface>(20, 20);
  box->Paint(enabled.Get());
  // The empty box is drawn first and the mark is drawn over it.
  ASSERT_EQ(enabled->Images.size(), 2u);
  EXPECT_EQ(enabled->Images[0], style->GetIcon(kCheckUnchecked, true));
  EXPECT_EQ(enabled->Images[1], style->GetIcon(kCheckChecked, true));

  box->SetEnabled(false);
  box->SetState(kCheckIndeterminate);
  auto disabled = MakeRef<TRecordingDrawSurface>(20, 20);
  box->Paint(disabled.Get());
  ASSERT_EQ(disabled->Images.size(), 2u);
  EXPECT_EQ(disabled->Images[0], style->GetIcon(kCheckUnchecked, false));
  EXPECT_EQ(disabled->Images[1], style->GetIcon(kCheckIndeterminate, false));
  // The disabled icons are drawn in the ramp's middle colour.
  TStylesStore* store = w.Window.Store.Get();
  // Only the RGB part is compared; the alpha is tested on its own and must be fully opaque.
  const TColor muted = store->RampColor(0.5f) & 0x00FFFFFFu;
  bool found = false;
  for (int32_t y = 0; y < 13 && !found; ++y)
    for (int32_t x = 0; x < 13 && !found; ++x) {
      const TColor pixel = disabled->Pixel(x, y);
      found = (pixel >> 24) == 0xFF && (pixel & 0x00FFFFFFu) == muted;
    }
  EXPECT_TRUE(found);
}

TEST(StyledRadioButton, BoxOrCaptionChecksTheButtonWithOneClick) {
  TCheckWindow w;
  TFrameControl* group = w.Window.Add(w.Window.Root.Get(), "group", false, {0, 0, 300, 100});
  TStyledRadioButton* a = w.Radio(group, "a", 10, 10);
  TStyledRadioButton* b = w.Radio(group, "b", 10, 40);
  ASSERT_TRUE(a && b);
  // 19 is the box plus the gap, as for the check box.
  EXPECT_EQ(a->Width(), 19 + a->Caption()->GetWidth());
  EXPECT_EQ(RectText(a->Box()->GetBounds()), RectText(MakeRect(0, 0, 13, 13)));
  EXPECT_EQ(a->Box()->ClickMode, kThumbClickOnPress);
  a->SetChecked(true);
  EXPECT_NE(a->Box()->Overlay(), nullptr);
  EXPECT_EQ(b->Box()->Overlay(), nullptr);

  // The round box clicks on the press.
  w.Mouse.Move(16, 46);
  // (16, 46) is (6, 6) inside b, which lies within its 13-pixel box.
  w.Mouse.Press(16, 46);
  EXPECT_TRUE(b->Checked());
  EXPECT_FALSE(a->Checked());
  EXPECT_EQ(w.Counter->Clicks, 1);
  EXPECT_EQ(w.Counter->Last, b);
  // The release does not click a second time.
  w.Mouse.Release(16, 46);
  EXPECT_EQ(w.Counter->Clicks, 1);
  EXPECT_EQ(a->Box()->Overlay(), nullptr);
  EXPECT_NE(b->Box()->Overlay(), nullptr);

  // The caption selects as well; the gap and the space beyond do not.
  w.Click(10 + a->Width() - 2, 15);
  EXPECT_TRUE(a->Checked());
  EXPECT_FALSE(b->Checked());
  EXPECT_EQ(w.Counter->Clicks, 2);
  EXPECT_EQ(w.Counter->Last, a);
  // This point lies 10 pixels past b's right edge.
  w.Click(10 + b->Width() + 10, 45);
  EXPECT_EQ(w.Counter->Clicks, 2);

  // Right to left: the box moves to the right edge.
  b->RightToLeft = 1;
  b->SetAutoSize(false);
  b->SetSize(200, 13);
  // The box sits at 200 - 13 = 187.
  EXPECT_EQ(RectText(b->Box()->GetBounds()), RectText(MakeRect(187, 0, 200, 13)));
}

}  // namespace
}  // namespace tamrel
