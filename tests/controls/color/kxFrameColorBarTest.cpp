/*
 * Tests the colour bar that sits over a colour strip. The bar's size comes from its strip plus a
 * margin on each side. Its 0..1 value maps to a marker position. Presses and drags set the value,
 * and the marker picture is drawn from a mirrored arrow or from a plain line. Each test builds its
 * controls in a test window. The fixture hangs the bar on a child frame of the strip, so resizing
 * the strip also resizes the bar.
 */
#include "controls/color/kxFrameColorBar.h"

#include <gtest/gtest.h>

#include "controls/color/kxColorPictures.h"
#include "controls/color/kxFrameColorPalette.h"
#include "imaging/bitmaps/kxBitmap.h"
#include "tests/controls/standard/StdControlsTestKit.h"

namespace tamrel {
namespace {

// Reads only the alpha byte of the 32-bit pixel at column x of row y.
uint8_t AlphaAt(TImage* image, int32_t x, int32_t y) { return image->DirectBitmap()->Row32(y)[x].A; }

// A vertical strip at (50, 40), 20 x 128, with the arrow bar over it.
struct TBarOnStrip {
  TControlWindow Window;
  TFrameColorLineEx* Strip = nullptr;
  TFrameZYLColorBar* Bar = nullptr;
  TBarOnStrip() {
    Strip = Window.Add<TFrameColorLineEx>(Window.Root.Get(), "strip", false, {0, 0, 0, 0});
    Strip->SetOrientation(kColorStripVertical);
    Strip->SetBoundsRect({50, 40, 70, 168});
    Bar = new TFrameZYLColorBar(Strip->NewChildFrame());
    TRefObject::DropReference(Bar);
  }
};

// Margins widen the bar on both sides: 20 + 2 x 11 = 42 across and 128 + 2 x 4 = 136 down.
TEST(ColorBar, ArrowBarReachesBeyondTheStrip) {
  TBarOnStrip page;
  ASSERT_TRUE(page.Bar->Arrow());
  EXPECT_EQ(page.Bar->Arrow()->GetBitmap()->Width(), 8);
  EXPECT_EQ(page.Bar->Arrow()->GetBitmap()->Height(), 9);
  EXPECT_EQ(page.Bar->HorizontalMargin(), 11);
  EXPECT_EQ(page.Bar->VerticalMargin(), 4);
  EXPECT_EQ(page.Bar->Width(), 20 + 22);
  EXPECT_EQ(page.Bar->Height(), 128 + 8);
  // Parent's resize: the bar follows and the marker keeps its relative place.
  page.Bar->SetValue(0.25);
  // The marker is centred on value x strip height, offset by the top margin. With a marker size of
  // 42: 4 + 0.25 x 128 - 21 = 15, and after the resize to 256 it is 4 + 64 - 21 = 47.
  EXPECT_EQ(page.Bar->MarkerPosition().Y, 4 + 32 - 42 / 2);
  page.Strip->SetSize(20, 256);
  EXPECT_EQ(page.Bar->Height(), 256 + 8);
  EXPECT_EQ(page.Bar->MarkerPosition().Y, 4 + 64 - 42 / 2);
}

// The press at y 36 lies 4 pixels above the strip, on the top margin, and gives 0. The press at
// 171 lies in the bottom margin and gives 1, so the margins clamp to the ends.
TEST(ColorBar, PressesOnTheMarginsGiveTheEnds) {
  TBarOnStrip page;
  TMouseDriver mouse{page.Window};
  TLines log;
  TEventLogger logger(&log);
  logger.Follow(page.Bar, {kCtlChanged});
  page.Bar->SetValue(0.5);
  // Exactly on the upper margin (4 pixels above the strip).
  mouse.Press(60, 36);
  mouse.Release(60, 36);
  EXPECT_EQ(page.Bar->Value(), 0);
  mouse.Press(60, 40 + 128 + 3);
  EXPECT_EQ(page.Bar->Value(), 1);
  // A move while the button is held drags the value; after the release, moves no longer change it.
  mouse.Move(60, 40 + 64);
  EXPECT_EQ(page.Bar->Value(), 0.5);
  mouse.Release(60, 40 + 64);
  mouse.Move(60, 40 + 32);
  EXPECT_EQ(page.Bar->Value(), 0.5);
  // The same value twice fires twice.
  log.clear();
  // SetValue reports kCtlChanged even when the value does not change.
  page.Bar->SetValue(0.3);
  page.Bar->SetValue(0.3);
  EXPECT_EQ(log.size(), 2u);
}

// The right button is dispatched at the same spot that sets 0 with the left button, and the value
// must stay at 0.5.
TEST(ColorBar, RightPressMovesNothing) {
  TBarOnStrip page;
  page.Bar->SetValue(0.5);
  page.Window.Device->DispatchMouse(page.Window.Root->Frame(), {60, 36}, {60, 36}, kMouseRightBit,
                                    kxDrawFrameUtils::kMouseDown, kMouseButtonRight, true);
  EXPECT_EQ(page.Bar->Value(), 0.5);
}

TEST(ColorBar, ArrowMarkerIsMirroredAndTheLineStandsInForAMissingArrow) {
  TBarOnStrip page;
  const int32_t s = page.Bar->MarkerSize();
  ASSERT_EQ(s, 42);
  TRef<TImage> arrows = page.Bar->CreateIndicatorImage(s, s);
  ASSERT_TRUE(arrows);
  const int32_t middle = s / 2;
  // The arrow's base at the left edge, its mirror at the right, nothing between.
  EXPECT_GT(AlphaAt(arrows.Get(), 0, middle), 200);
  EXPECT_GT(AlphaAt(arrows.Get(), s - 1, middle), 200);
  EXPECT_EQ(AlphaAt(arrows.Get(), s / 2, middle), 0);
  for (int32_t y = 0; y < s; ++y)
    for (int32_t x = 0; x < s / 2; ++x) ASSERT_EQ(AlphaAt(arrows.Get(), x, y), AlphaAt(arrows.Get(), s - 1 - x, y));
  EXPECT_EQ(AlphaAt(arrows.Get(), 0, 0), 0);

  // With no arrow, the picture is a one-pixel black, opaque line across the middle row, with a
  // transparent row above it.
  page.Bar->SetArrow({});
  TRef<TImage> line = page.Bar->CreateIndicatorImage(s, s);
  for (int32_t x = 0; x < s; ++x) {
    EXPECT_EQ(line->DirectBitmap()->Row32(middle)[x].A, 255);
    EXPECT_EQ(line->DirectBitmap()->Row32(middle)[x].R, 0);
    EXPECT_EQ(AlphaAt(line.Get(), x, middle - 1), 0);
  }
}

TEST(ColorBar, PlainBarsAndTheirMargins) {
  TControlWindow window;
  auto* strip = window.Add<TFrameColorLineEx>(window.Root.Get(), "strip", false, {0, 0, 0, 0});
  strip->SetBoundsRect({10, 10, 138, 30});
  TFrameColorBar* bar = NewHorizontalColorBar(strip->NewChildFrame(), NameOf("bar"));
  TRefObject::DropReference(bar);
  // The plain horizontal bar has no side margin by default, so it is as wide as its 128-pixel
  // strip.
  EXPECT_EQ(bar->Width(), 128);
  // A negative margin reads as 0. The vertical margin of 2 makes the bar 20 + 2 x 2 = 24 high.
  bar->SetMargins(-3, 2);
  EXPECT_EQ(bar->HorizontalMargin(), 0);
  EXPECT_EQ(bar->Height(), 24);
  bar->SetValue(0.5);
  // 0.5 x 128 = 64 minus half of a 24-pixel marker gives 52.
  EXPECT_EQ(bar->MarkerPosition().X, 64 - 12);
  // Scale variants of the pictures.
  const struct {
    double Scale;
    int32_t Arrow, Caret, Pipette;
  } cases[] = {{1, 8, 9, 20}, {1.25, 10, 11, 25}, {1.5, 12, 14, 30}, {2, 16, 18, 40}, {3, 16, 18, 40}};
  for (const auto& c : cases) {
    EXPECT_EQ(LoadColorChooserPicture(TColorChooserPicture::BarArrow, c.Scale)->GetBitmap()->Width(), c.Arrow);
    EXPECT_EQ(LoadColorChooserPicture(TColorChooserPicture::BoxCaret, c.Scale)->GetBitmap()->Width(), c.Caret);
    EXPECT_EQ(LoadColorChooserPicture(TColorChooserPicture::Pipette, c.Scale)->GetBitmap()->Height(), c.Pipette);
  }
}

}  // namespace
}  // namespace tamrel
