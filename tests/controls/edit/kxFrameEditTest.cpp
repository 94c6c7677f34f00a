// The styled edit on the fake platform: its layout, fades on frame ticks
// under the manual clock, cached pictures, the disabled look and the
// auto-repeat of a held spin button, and which edit kinds the wheel hits.
#include "controls/edit/kxFrameEdit.h"

#include <gtest/gtest.h>

#include <string>

#include "controls/edit/kxFrameMemo.h"
#include "tests/controls/standard/StdControlsTestKit.h"
#include "tests/fakeplatform/FakePlatform.h"
#include "ui/controls/kxFrameControlStyles.h"

namespace tamrel {
namespace {

// Member-wise equality so layout rectangles can be compared inside EXPECT_TRUE.
bool operator==(const TRect& a, const TRect& b) {
  return a.Left == b.Left && a.Top == b.Top && a.Right == b.Right && a.Bottom == b.Bottom;
}

// An edit of 100 x 22 at (10, 10) with a plain control beside it.
struct TEditFixture {
  TFakePlatform Platform;
  TControlWindow Window;
  TFrameEdit* Edit = nullptr;
  TFrameControl* Other = nullptr;
  TMouseDriver Mouse{Window};

  explicit TEditFixture(int32_t kind = kEditButtonsNone) {
    Edit = NewFrameEdit(Window.Root->NewChildFrame());
    TRefObject::DropReference(Edit);
    Edit->SetNameText(NameOf("edit"));
    // Auto height is switched off before the bounds are set, since it would otherwise replace the
    // 22-pixel height with one derived from the text.
    Edit->SetAutoHeight(false);
    Edit->SetButtonKind(kind);
    Edit->SetBoundsRect({10, 10, 110, 32});
    Other = Window.Add(Window.Root.Get(), "other", true, {200, 200, 220, 220});
  }
  // Fades and repeats advance only on frame ticks, so the manual clock is moved first and the
  // ticks then see the elapsed time.
  void Tick(int32_t ms) {
    Platform.Clock.Advance(ms);
    Window.Device->RunFrameTicks();
  }
};

TEST(FrameEdit, LayoutOfBorderButtonsAndText) {
  TEditFixture f;
  TEditStyle* style = f.Edit->Style();
  ASSERT_NE(style, nullptr);
  struct TCase {
    const char* Name;
    int32_t Width, Height, Kind;
    int32_t PartCount;
    TRect Down, Up, Text;
  };
  // The button column is h - 6 wide and ends 2 pixels in from the right, and the text ends 3
  // pixels left of it: at h = 22 that is 16 wide from 82 with text to 79; at h = 23 it is 17 wide
  // from 81 with text to 78. The text otherwise keeps 5 pixels at the sides, 4 at top and bottom.
  const TCase cases[] = {
      {"plain", 100, 22, 0, 1, {0, 0, 0, 0}, {0, 0, 0, 0}, {5, 4, 95, 18}},
      // The button is 16 wide at w - 18; the text ends at w - 21.
      {"drop-down", 100, 22, 1, 2, {82, 2, 98, 20}, {0, 0, 0, 0}, {5, 4, 79, 18}},
      // half = 9: a one-pixel gap between the two buttons.
      {"spin", 100, 23, 2, 3, {81, 12, 98, 21}, {81, 2, 98, 11}, {5, 4, 78, 19}},
      {"kind 5 is none", 100, 22, 5, 1, {0, 0, 0, 0}, {0, 0, 0, 0}, {5, 4, 95, 18}},
      // Too narrow for the column: its left edge stays at 2.
      {"narrow", 10, 22, 1, 2, {2, 2, 8, 20}, {0, 0, 0, 0}, {5, 4, -11, 18}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TEditLayout layout;
    style->Layout(layout, c.Width, c.Height, c.Kind);
    EXPECT_EQ(layout.PartCount, c.PartCount);
    EXPECT_TRUE(layout.Parts[0].Rect == MakeRect(0, 0, c.Width, c.Height));
    EXPECT_TRUE(layout.Parts[kEditPartDown].Rect == c.Down);
    EXPECT_TRUE(layout.Parts[kEditPartUp].Rect == c.Up);
    EXPECT_TRUE(layout.TextRect == c.Text);
    // Every case gives the border part 30 ms to fade back to normal and 50 ms to fade to the
    // highlight, the rates the hover test checks.
    EXPECT_EQ(layout.Parts[0].FadeToNormalMs, 30);
    EXPECT_EQ(layout.Parts[0].FadeToHighlightMs, 50);
  }
  // SizeForText gives exactly the text rectangle asked for.
  for (int32_t kind : {0, 1, 2}) {
    const TPoint size = style->SizeForText(60, 13, kind);
    TEditLayout layout;
    style->Layout(layout, size.X, size.Y, kind);
    EXPECT_EQ(layout.TextRect.Right - layout.TextRect.Left, 60) << kind;
    EXPECT_EQ(layout.TextRect.Bottom - layout.TextRect.Top, 13) << kind;
  }
  // With no buttons the size is the text plus 10 across and 8 down: 60 + 10 = 70 and 13 + 8 = 21.
  EXPECT_EQ(style->SizeForText(60, 13, 0), (TPoint{70, 21}));
}

TEST(FrameEdit, ButtonKindAndAutoHeightFollowTheText) {
  TEditFixture f;
  f.Edit->SetButtonKind(5);
  // A kind outside the known ones is stored as none, leaving only the border part.
  EXPECT_EQ(f.Edit->ButtonKind(), kEditButtonsNone);
  EXPECT_EQ(f.Edit->Layout().PartCount, 1);
  f.Edit->SetButtonKind(kEditButtonsSpin);
  EXPECT_EQ(f.Edit->Layout().PartCount, 3);
  // The text control takes the text rectangle.
  EXPECT_EQ(f.Edit->Text()->GetBounds().Right, f.Edit->Layout().TextRect.Right);

  const int32_t textHeight = f.Edit->Text()->GetHeight();
  ASSERT_GT(textHeight, 0);
  f.Edit->SetAutoHeight(true);
  EXPECT_EQ(f.Edit->Height(), textHeight + 8);
  // Auto height keeps the height at the text height plus 8 even when a larger size is asked for.
  f.Edit->SetSize(150, 90);
  EXPECT_EQ(f.Edit->Height(), textHeight + 8);
  f.Edit->SetText(u"abcd");
  EXPECT_EQ(f.Edit->GetText(), u"abcd");
  // The width follows the text: 10 for the side insets plus the spin column, which is the height
  // less 6.
  EXPECT_EQ(f.Edit->GetWidth(), f.Edit->Text()->GetWidth() + 10 + (textHeight + 8 - 6));
}

TEST(FrameEdit, HoverFadesTheBorderInFiftyAndOutInThirtyMilliseconds) {
  TEditFixture f;
  // Over the border, outside the text.
  f.Mouse.Move(12, 12);
  EXPECT_TRUE(f.Edit->BorderHighlighted());
  f.Tick(25);
  // Fading in takes 50 ms, so 25 ms gives one half; fading out takes 30 ms, so 15 ms from full
  // gives one half again.
  EXPECT_FLOAT_EQ(f.Edit->PartFade(0), 0.5f);
  f.Tick(25);
  EXPECT_FLOAT_EQ(f.Edit->PartFade(0), 1.0f);
  f.Mouse.Move(300, 150);
  EXPECT_FALSE(f.Edit->BorderHighlighted());
  f.Tick(15);
  EXPECT_FLOAT_EQ(f.Edit->PartFade(0), 0.5f);
  // Cut short: the way back up starts from one half.
  f.Mouse.Move(12, 12);
  f.Tick(10);
  // The fade goes on from its current value rather than restarting: 0.5 plus 10 / 50 = 0.7.
  EXPECT_FLOAT_EQ(f.Edit->PartFade(0), 0.7f);
  f.Tick(100);
  EXPECT_FLOAT_EQ(f.Edit->PartFade(0), 1.0f);
  // The mouse over the text keeps the border lit.
  f.Mouse.Move(40, 20);
  EXPECT_TRUE(f.Edit->BorderHighlighted());
  EXPECT_EQ(f.Edit->HotPart(), kEditPartBorder);
  // So does the focus once the mouse is gone.
  f.Edit->Text()->TakeFocus();
  f.Mouse.Move(300, 150);
  EXPECT_TRUE(f.Edit->BorderHighlighted());
  f.Other->TakeFocus();
  EXPECT_FALSE(f.Edit->BorderHighlighted());
}

TEST(FrameEdit, PicturesAreRebuiltOnlyWhenTheirKeyChanges) {
  TEditFixture f(kEditButtonDropDown);
  f.Edit->Paint(nullptr);
  const int32_t built = f.Edit->PictureBuilds();
  ASSERT_NE(f.Edit->PartPicture(0), nullptr);
  // Picture names carry the part's size and state; while a name stays the same, painting again
  // reuses the cached picture.
  EXPECT_EQ(f.Edit->PartPicture(0)->Params().Name, u"DefEditTh:100,22,0,01");
  EXPECT_EQ(f.Edit->PartPicture(1)->Params().Name, u"DefEditTh:16,18,0,01");
  f.Edit->Paint(nullptr);
  f.Edit->Paint(nullptr);
  EXPECT_EQ(f.Edit->PictureBuilds(), built);
  // Over the button: both the border and the button start to fade.
  f.Mouse.Move(100, 20);
  EXPECT_EQ(f.Edit->HotPart(), kEditPartDown);
  f.Tick(25);
  f.Edit->Paint(nullptr);
  // Half way through the 50 ms fade, the border and the button both have new keys, so exactly two
  // pictures are rebuilt, and painting again rebuilds none.
  EXPECT_EQ(f.Edit->PictureBuilds(), built + 2);
  // The third field of the key reads 128 at half fade, and 256 once the fade is complete.
  EXPECT_EQ(f.Edit->PartPicture(1)->Params().Name, u"DefEditTh:16,18,128,01");
  f.Edit->Paint(nullptr);
  EXPECT_EQ(f.Edit->PictureBuilds(), built + 2);
  // The press draws the pressed button.
  f.Tick(100);
  f.Mouse.Press(100, 20);
  EXPECT_EQ(f.Edit->PartPicture(1)->Params().Name, u"DefEditTh:16,18,256,11");
  f.Mouse.Release(100, 20);
  EXPECT_EQ(f.Edit->PartPicture(1)->Params().Name, u"DefEditTh:16,18,256,01");
}

TEST(FrameEdit, BorderColourMovesTowardTheHighlight) {
  TEditFixture f;
  f.Edit->Paint(nullptr);
  TControlStyles* styles = f.Window.Root->GetStyles();
  TDirectBitmap* normal = f.Edit->PartPicture(0)->DirectBitmap();
  const TFColor& text = styles->TextFont.Colors.Color1;
  // Pixel (5, 0) lies on the top border and takes the text colour; (5, 5) lies inside and takes
  // the text background, both compared as opaque.
  EXPECT_TRUE(SameFColorA(normal->Row32(0)[5], MakeColor(text.R, text.G, text.B, 255), false));
  EXPECT_TRUE(SameFColorA(normal->Row32(5)[5], SetColorAlpha(styles->TextBackground, 255), false));
  f.Edit->Text()->TakeFocus();
  // Focus lights the border, and 60 ms passes the 50 ms fade, so the border pixel has reached the
  // highlight colour.
  f.Tick(60);
  f.Edit->Paint(nullptr);
  TDirectBitmap* lit = f.Edit->PartPicture(0)->DirectBitmap();
  const TColor highlight = SetColorAlpha(styles->Store()->GetColor(u"selfone", 0), 255);
  EXPECT_TRUE(SameFColorA(lit->Row32(0)[5], highlight, false));
}

TEST(FrameEdit, DisabledEditGreysItsTextAndIgnoresPresses) {
  TEditFixture f(kEditButtonsSpin);
  TClickCounter clicks;
  clicks.Follow(f.Edit);
  f.Edit->SetEnabled(false);
  TFontParams font;
  f.Edit->Text()->GetFontParams(font);
  TControlStyles* styles = f.Window.Root->GetStyles();
  EXPECT_TRUE(SameFColor(font.Colors.Color1, styles->Shadow3D));
  EXPECT_TRUE(f.Edit->Text()->ReadOnly());
  // At h = 22 the spin column runs from 82 to 98 inside the edit, so (100, 15) in the window falls
  // on the up button.
  f.Mouse.Press(100, 15);
  f.Mouse.Release(100, 15);
  EXPECT_EQ(clicks.Clicks, 0);
  EXPECT_EQ(f.Edit->PressedPart(), kEditPartNone);
  f.Edit->Paint(nullptr);
  // The disabled state shows in the key's last field as 00 instead of the enabled 01.
  EXPECT_EQ(f.Edit->PartPicture(0)->Params().Name, u"DefEditTh:100,22,0,00");
  f.Edit->SetEnabled(true);
  EXPECT_FALSE(f.Edit->Text()->ReadOnly());
  f.Mouse.Press(100, 15);
  EXPECT_EQ(clicks.Clicks, 1);
}

TEST(FrameEdit, HeldSpinButtonRepeatsAfterFiveHundredThenEveryHundredMilliseconds) {
  TEditFixture f(kEditButtonsSpin);
  // With both arguments zero, the repeat runs at the 500 and 100 ms the test name gives.
  SetAutoRepeat(f.Edit, 0, 0);
  TClickCounter clicks;
  clicks.Follow(f.Edit);
  // The up button: (82, 2)-(98, 11) inside the edit, (92, 12)-(108, 21) in the window.
  f.Mouse.Move(104, 14);
  f.Mouse.Press(104, 14);
  EXPECT_EQ(f.Edit->PressedPart(), kEditPartUp);
  EXPECT_EQ(clicks.Clicks, 1);
  f.Tick(499);
  EXPECT_EQ(clicks.Clicks, 1);
  f.Tick(1);
  EXPECT_EQ(clicks.Clicks, 2);
  f.Tick(99);
  EXPECT_EQ(clicks.Clicks, 2);
  f.Tick(1);
  EXPECT_EQ(clicks.Clicks, 3);
  // Off the button the repeats pause, back on they resume.
  f.Mouse.Move(40, 20);
  f.Tick(300);
  EXPECT_EQ(clicks.Clicks, 3);
  // Time off the button is not made up: after 300 ms away, only one click comes on the first tick
  // back, then one per 100 ms.
  f.Mouse.Move(104, 14);
  f.Tick(1);
  EXPECT_EQ(clicks.Clicks, 4);
  f.Tick(100);
  EXPECT_EQ(clicks.Clicks, 5);
  f.Mouse.Release(104, 14);
  f.Tick(500);
  EXPECT_EQ(clicks.Clicks, 5);
  EXPECT_FALSE(f.Edit->FindTagOfClass<TRepeatHelper>()->Active());
}

// A focused field takes the wheel only under the pointer, so that the
// wheel elsewhere reaches what lies there (the list the field sits in).
TEST(FrameEdit, TheWheelHitsAnEditKindOnlyWhileFocusedAndUnderThePointer) {
  TEditFixture f;
  auto* memo = NewFrameMemo(f.Window.Root->NewChildFrame(), NameOf("memo"));
  TRefObject::DropReference(memo);
  memo->SetBoundsRect({10, 50, 110, 110});
  struct TKind {
    const char* Name;
    TFrameControl* Hit;
    TFrameControl* Focus;
  };
  // For the plain edit, the framing edit is hit-tested while its inner text holds the focus.
  const TKind kinds[] = {{"edit", f.Edit, f.Edit->Text()}, {"text", f.Edit->Text(), f.Edit->Text()}, {"memo", memo, memo}};
  enum TClaim { kUnclaimed, kClaimedBySelf, kClaimedByOther };
  struct TCase {
    const char* Name;
    bool Focused, Inside;
    TClaim Claim;
    int32_t Hit;
  };
  // A wheel hits only when the control is focused and the pointer is inside, and when the gesture
  // is unclaimed or claimed by the control itself.
  const TCase cases[] = {
      {"focused, under the pointer", true, true, kUnclaimed, 1},
      {"focused, pointer elsewhere", true, false, kUnclaimed, 0},
      {"not focused, under the pointer", false, true, kUnclaimed, 0},
      {"focused, its own gesture", true, true, kClaimedBySelf, 1},
      {"focused, own gesture, pointer elsewhere", true, false, kClaimedBySelf, 0},
      {"focused, another control's gesture", true, true, kClaimedByOther, 0},
  };
  for (const TKind& kind : kinds) {
    for (const TCase& c : cases) {
      SCOPED_TRACE(std::string(kind.Name) + ": " + c.Name);
      (c.Focused ? kind.Focus : f.Other)->TakeFocus();
      auto wheel = MakeRef<kxDrawFrameUtils::TMouseData>();
      wheel->Kind = kxDrawFrameUtils::kMouseWheel;
      InitWheelRecord(wheel->Wheel, -1, 0, nullptr);
      // The self claim names the hit control, which for the plain edit is not the focused text.
      if (c.Claim != kUnclaimed) wheel->Wheel.Claimant = c.Claim == kClaimedBySelf ? kind.Hit : f.Other;
      // Outside means 5 pixels past the right edge, near the top.
      wheel->Pos = c.Inside ? TPoint{kind.Hit->Width() / 2, kind.Hit->Height() / 2} : TPoint{kind.Hit->Width() + 5, 2};
      EXPECT_EQ(kind.Hit->MouseHitTest(wheel.Get()), c.Hit);
      // Other events hit by the point alone.
      auto move = MakeRef<kxDrawFrameUtils::TMouseData>();
      move->Pos = wheel->Pos;
      EXPECT_EQ(kind.Hit->MouseHitTest(move.Get()), c.Inside ? 1 : 0);
    }
  }
}

TEST(FrameEdit, EditOfEditTextFindsTheFramingEdit) {
  TEditFixture f;
  TFrameEdit* edit = nullptr;
  // Any edit text is recognised, and the framing edit is reported through the out value.
  EXPECT_TRUE(EditOfEditText(f.Edit->Text(), edit));
  EXPECT_EQ(edit, f.Edit);
  auto* bare = NewFrameEditText(f.Window.Root->NewChildFrame(), NameOf("bare"));
  TRefObject::DropReference(bare);
  // A bare edit text still gives true, but with no framing edit the out value becomes null; a
  // control that is no edit text gives false.
  EXPECT_TRUE(EditOfEditText(bare, edit));
  EXPECT_EQ(edit, nullptr);
  EXPECT_FALSE(EditOfEditText(f.Other, edit));
}

}  // namespace
}  // namespace tamrel
