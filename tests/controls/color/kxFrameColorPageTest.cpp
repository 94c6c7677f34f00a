/*
 * Checks the colour page, a square field with a caret beside a vertical bar and its colour strip,
 * through its layout, its colour read-back and its mouse handling. TPageWindow builds a 216 x 172
 * page in a test window and logs only the page's kCtlChanged events. Tests set colours through the
 * setters and then check the caret, the bar and GetColor. They also check that setter calls leave
 * the log empty while pointer edits add to it. Layout is checked at scale 1 and at 128 DPI.
 */
#include "controls/color/kxFrameColorPage.h"

#include <gtest/gtest.h>

#include "controls/bevels/kxFrameBevel.h"
#include "tests/controls/standard/StdControlsTestKit.h"

namespace tamrel {
namespace {

// Puts all four edges in one string, so a layout check is one comparison and a failure prints the
// whole rectangle.
std::string BoundsOf(TFrameControl* control) {
  const TRect r = control->GetBounds();
  return std::to_string(r.Left) + "," + std::to_string(r.Top) + "," + std::to_string(r.Right) + "," +
         std::to_string(r.Bottom);
}

// A page at the window's origin, 216 x 172: the field at (12, 12), 148 x 148;
// the strip at (179, 12), 20 x 148.
struct TPageWindow {
  TControlWindow Window;
  TFrameColorPage* Page;
  TLines Log;
  TEventLogger Logger{&Log};
  TPageWindow(int32_t model, int32_t mode) {
    Page = new TFrameColorPage(Window.Root->NewChildFrame(), model, mode);
    TRefObject::DropReference(Page);
    Page->SetNameText(NameOf("page"));
    Page->SetBoundsRect({0, 0, 216, 172});
    // Only change reports are followed, so Log.size() counts the changes the page itself
    // announced.
    Logger.Follow(Page, {kCtlChanged});
  }
};

TEST(ColorPage, LayoutAndSizes) {
  TPageWindow w(kColorModelHSB, kColorModeHue);
  TFrameColorPage* page = w.Page;
  EXPECT_EQ(page->GetWidth(), 216);
  // The frame's 2-pixel border puts the field's 2,2 at page (12, 12). The frame is 152 = 148 + 4
  // wide.
  EXPECT_EQ(BoundsOf(page->Field()), "2,2,150,150");
  EXPECT_EQ(BoundsOf(page->FieldFrame()), "10,10,162,162");
  // The bar frame spans 24 pixels and the strip 20 inside it, which puts the strip at page x 179.
  EXPECT_EQ(BoundsOf(page->BarFrame()), "177,10,201,162");
  EXPECT_EQ(BoundsOf(page->Strip()), "2,2,22,150");
  // The bar reaches 4 pixels past each end of the strip. The mouse tests press at 12 - 4 to reach
  // value 0 and release at 12 + 148 + 3 to reach value 1.
  EXPECT_EQ(page->Bar()->Height(), 148 + 8);
  // Too narrow: widened to 216; the field stays square in a tall page.
  page->SetBoundsRect({0, 0, 100, 400});
  // The field takes whichever size the width and height both allow: a 216-wide page gives 216 - 68
  // = 148, and a 200-high page gives 200 - 24 = 176, which is less than the 232 that 300 wide
  // would allow.
  EXPECT_EQ(page->Width(), 216);
  EXPECT_EQ(page->Field()->Width(), page->Field()->Height());
  EXPECT_EQ(page->Field()->Width(), 148);
  page->SetBoundsRect({0, 0, 300, 200});
  EXPECT_EQ(page->Field()->Width(), 176);
  EXPECT_EQ(page->Field()->Height(), 176);
}

TEST(ColorPage, AtAFractionalScaleTheStripFillsItsFrame) {
  // At 128 DPI the bar is trunc(20 x 4/3) = 26 wide; rounding would give 27
  // and push the strip one pixel out of its frame.
  TControlWindow window(128);
  auto* page = new TFrameColorPage(window.Root->NewChildFrame(), kColorModelHSB, kColorModeHue);
  TRefObject::DropReference(page);
  page->SetBoundsRect({0, 0, 400, 300});
  EXPECT_EQ(page->Strip()->GetWidth(), 26);
  EXPECT_EQ(page->Strip()->GetHeight(), 170);
  EXPECT_EQ(page->Strip()->Width(), 26);
  // The frame is the truncated strip width plus a 2-pixel border on each side, so the strip fits
  // exactly.
  EXPECT_EQ(page->BarFrame()->Width(), 2 * 2 + 26);
}

TEST(ColorPage, HueBarEndsBothGiveRed) {
  TPageWindow w(kColorModelHSB, kColorModeHue);
  w.Page->SetColor(0x00FF00);
  // A colour set in code is not reported as a change.
  EXPECT_TRUE(w.Log.empty());
  // The caret's last column stands for saturation 147 / 148.
  EXPECT_EQ(w.Page->Caret()->CaretPoint(), (TPoint{147, 0}));
  // The extra 2 comes from 255 x (1 - 147 / 148) = 1.7, rounded: the caret cannot reach full
  // saturation. GetColor also adds an opaque alpha byte.
  EXPECT_EQ(w.Page->GetColor(), 0xFF02FF02u);
  TMouseDriver mouse{w.Window};
  // x 189 is the middle of the strip (179 + 10).
  mouse.Press(189, 12 - 4);
  EXPECT_EQ(w.Page->Bar()->Value(), 0);
  EXPECT_EQ(w.Page->GetColor(), 0xFFFF0202u);
  EXPECT_EQ(w.Page->GetHSB().Hue, 360);
  EXPECT_EQ(w.Page->Field()->BarValue(), 0);
  mouse.Move(189, 12 + 148 + 3);
  mouse.Release(189, 12 + 148 + 3);
  EXPECT_EQ(w.Page->Bar()->Value(), 1);
  EXPECT_EQ(w.Page->GetColor(), 0xFFFF0202u);
  EXPECT_EQ(w.Page->GetHSB().Hue, 0);
  // The press and the drag together give two reports, and both bar ends read back as the same red.
  EXPECT_EQ(w.Log.size(), 2u);
}

TEST(ColorPage, GreyPutsTheCaretOnTheLeftEdge) {
  TPageWindow w(kColorModelHSB, kColorModeHue);
  w.Page->SetColor(0x00FF00);
  w.Page->SetColor(0x808080);
  EXPECT_EQ(w.Page->Caret()->CaretPoint().X, 0);
  EXPECT_EQ(w.Page->GetHSB().Hue, 0);
  EXPECT_EQ(w.Page->GetHSB().Saturation, 0);
  // Brightness 128 / 255 lands on row 73: 75 / 148 is a step lighter.
  EXPECT_EQ(w.Page->Caret()->CaretPoint(), (TPoint{0, 73}));
  // 0x81 is 255 x 75 / 148 = 129.2, rounded.
  EXPECT_EQ(w.Page->GetColor(), 0xFF818181u);
  EXPECT_TRUE(w.Log.empty());
}

TEST(ColorPage, ColorReadBackIsTheOneUnderTheCaret) {
  const struct {
    int32_t Model, Mode;
  } pages[] = {{kColorModelHSB, kColorModeHue}, {kColorModelHSB, kColorModeBrightness},
               {kColorModelHSB, kColorModeSaturation}, {kColorModelHSL, kColorModeLightness},
               {kColorModelHSL, kColorModeHue}, {kColorModelRGB, kColorModeRed}, {kColorModelRGB, kColorModeBlue}};
  for (const auto& p : pages) {
    // Tags each failure with its model and mode.
    SCOPED_TRACE(p.Model * 10 + p.Mode);
    TPageWindow w(p.Model, p.Mode);
    for (TColor color : {0x3366CCu, 0xF0A020u, 0x20C040u}) {
      w.Page->SetColor(color);
      const TColor back = w.Page->GetColor();
      // Three steps of slack per channel cover the caret's 148-step positions.
      EXPECT_LE(std::abs(ColorRed(back) - ColorRed(color)), 3);
      EXPECT_LE(std::abs(ColorGreen(back) - ColorGreen(color)), 3);
      EXPECT_LE(std::abs(ColorBlue(back) - ColorBlue(color)), 3);
    }
    w.Page->SetHSB(200, 0.6, 0.7);
    const TPoint caret = w.Page->Caret()->CaretPoint();
    // Only the HSB hue page has its caret mapped here: x is saturation x 148, and y is (1 -
    // brightness) x 148.
    if (p.Model == kColorModelHSB && p.Mode == kColorModeHue) {
      EXPECT_EQ(w.Page->GetColor(), 0xFF000000u | HSBToColor(200, caret.X / 148.0, 1 - caret.Y / 148.0));
    }
    EXPECT_TRUE(w.Log.empty());
  }
}

TEST(ColorPage, LightnessBarLeavesTheFieldPicture) {
  TPageWindow w(kColorModelHSL, kColorModeLightness);
  w.Page->SetHSL(120, 1, 0.5);
  // The count is taken before the click so the test can show that a lightness change leaves the
  // field's picture as it was.
  const int32_t rebuilds = w.Page->Field()->RebuildCount();
  const TColor before = w.Page->GetColor();
  TMouseDriver mouse{w.Window};
  mouse.Press(189, 12 + 20);
  mouse.Release(189, 12 + 20);
  EXPECT_NE(w.Page->GetColor(), before);
  EXPECT_GT(ColorRed(w.Page->GetColor()), ColorRed(before) + 100);
  EXPECT_EQ(w.Page->Field()->RebuildCount(), rebuilds);
  // The field keeps drawing at lightness 0.5 while the bar moves the colour away from it.
  EXPECT_EQ(w.Page->Field()->BarValue(), 0.5);
}

TEST(ColorPage, CaretFollowsTheLeftButtonOnly) {
  TPageWindow w(kColorModelHSB, kColorModeBrightness);
  w.Page->SetColor(0xFFFFFF);
  const TPoint start = w.Page->Caret()->CaretPoint();
  // A right press neither moves the caret nor starts tracking.
  w.Window.Device->DispatchMouse(w.Window.Root->Frame(), {60, 60}, {60, 60}, kMouseRightBit,
                                 kxDrawFrameUtils::kMouseDown, kMouseButtonRight, true);
  EXPECT_EQ(w.Page->Caret()->CaretPoint(), start);
  EXPECT_FALSE(w.Page->Caret()->Tracking());
  EXPECT_TRUE(w.Log.empty());
  w.Window.Device->DispatchMouse(w.Window.Root->Frame(), {60, 60}, {60, 60}, 0, kxDrawFrameUtils::kMouseUp,
                                 kMouseButtonRight, true);
  TMouseDriver mouse{w.Window};
  // The field starts at page (12, 12), so page (86, 49) is caret (74, 37).
  mouse.Press(12 + 74, 12 + 37);
  EXPECT_TRUE(w.Page->Caret()->Tracking());
  EXPECT_EQ(w.Page->Caret()->CaretPoint(), (TPoint{74, 37}));
  // The strip follows the caret in brightness mode: hue 180, saturation 0.75.
  EXPECT_DOUBLE_EQ(w.Page->Strip()->FirstComponent(), 0.5);
  EXPECT_DOUBLE_EQ(w.Page->Strip()->SecondComponent(), 0.75);
  // Dragged beyond the field the caret stops at its edge.
  mouse.Move(400, -30);
  // The caret is clamped to the field's corner, column 148 and row 0.
  EXPECT_EQ(w.Page->Caret()->CaretPoint(), (TPoint{148, 0}));
  mouse.Release(400, -30);
  EXPECT_FALSE(w.Page->Caret()->Tracking());
  mouse.Move(40, 40);
  // After release, pointer moves no longer reach the caret.
  EXPECT_EQ(w.Page->Caret()->CaretPoint(), (TPoint{148, 0}));
  EXPECT_EQ(w.Log.size(), 2u);
  // Top right of a brightness-1 field: hue 360, full saturation.
  EXPECT_EQ(w.Page->GetColor(), 0xFFFF0000u);
}

}  // namespace
}  // namespace tamrel
