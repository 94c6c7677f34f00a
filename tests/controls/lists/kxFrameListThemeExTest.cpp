/*
 * Tests the bilinear stretch blits for 32-bit and 24-bit bitmaps, and the list theme that paints
 * selected and focused rows. Each blit test fills a target with a marker pixel, stretches a
 * gradient into a rectangle and compares every pixel with a double-precision reference, checking
 * that pixels outside the rectangle keep the marker. Further cases cover empty, mismatched and
 * out-of-range rectangles and the fill, over and onto-24 variants. The theme tests draw one row
 * onto a recording surface and compare the logged fill and tile calls, and the cached gradient
 * image, with a colour recipe written out in the fixture.
 */
#include "controls/lists/kxFrameListThemeEx.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "imaging/bitmaps/kxBitmap.h"
#include "imaging/pixels/kxPixelFormat.h"
#include "tests/fakeplatform/RecordingDrawSurface.h"
#include "tests/ui/controls/ControlTestKit.h"
#include "ui/controls/kxFrameControlStyles.h"
#include "ui/styles/kxControlStyles.h"

namespace tamrel {
namespace {

// --- Blits ---

// Every channel varies along one axis only, with its own slope: the
// blit's truncating mixes then stay within 1 of the exact bilinear value
// (along both axes at once their truncations could add up to almost 2).
TRef<TDirectBitmap> Gradient32(int32_t width, int32_t height) {
  // TFColorA fields run B, G, R, A, so blue rises 3 and alpha falls 4 per column while green falls
  // 2 and red rises 5 per row; up to 64 columns and 48 rows every channel stays in 0 to 255 (for
  // example 255 - 63 * 4 = 3).
  auto bitmap = MakeRef<TDirectBitmap>(width, height, FormatA8R8G8B8);
  for (int32_t y = 0; y < height; ++y)
    for (int32_t x = 0; x < width; ++x)
      bitmap->Row32(y)[x] = {static_cast<uint8_t>(x * 3), static_cast<uint8_t>(200 - y * 2),
                             static_cast<uint8_t>(y * 5 + 7), static_cast<uint8_t>(255 - x * 4)};
  return bitmap;
}

// Marks pixels a blit must leave alone.
constexpr TFColorA kUntouched{1, 2, 3, 4};

TRef<TDirectBitmap> Filled32(int32_t width, int32_t height, TFColorA pixel) {
  auto bitmap = MakeRef<TDirectBitmap>(width, height, FormatA8R8G8B8);
  for (int32_t y = 0; y < height; ++y)
    for (int32_t x = 0; x < width; ++x) bitmap->Row32(y)[x] = pixel;
  return bitmap;
}

// The bilinear sample in double precision: target offset i of n + 1 maps
// linearly onto source offsets 0 .. span, indexes limited to the source.
struct TReferenceAxis {
  int32_t Index0, Index1;
  double Fraction;
};
TReferenceAxis ReferenceAxis(int32_t i, int32_t d0, int32_t d1, int32_t s0, int32_t s1, int32_t sourceSize) {
  // n is the last target offset; a one-pixel-wide target gives n = 0, so s stays 0 and the first
  // source index is sampled.
  const int32_t n = d1 - d0 - 1;
  // Downscaling 64 to 16: n = 15 and s = i * 63 / 15, so offset 15 lands exactly on source index
  // 63.
  const double s = n > 0 ? double(i) * (s1 - s0 - 1) / n : 0.0;
  // The last usable index is limited by both the source edge and the rectangle's end: the
  // partly-outside case gives min(8, 10) - 1 = 7.
  const int32_t last = std::min(sourceSize, s1) - 1;
  // Negative source starts such as -2 are held at index 0.
  const int32_t index0 = std::clamp(static_cast<int32_t>(std::floor(s)) + s0, 0, last);
  // At the last index both samples are the same pixel, so the fraction has no effect there.
  return {index0, std::min(index0 + 1, last), s - std::floor(s)};
}

double ReferenceChannel(TDirectBitmap* source, const TReferenceAxis& x, const TReferenceAxis& y, int channel) {
  auto at = [&](int32_t px, int32_t py) {
    // The channel number indexes the pixel's bytes in memory order, the same order the test reads
    // from the target.
    const uint8_t* pixel = reinterpret_cast<const uint8_t*>(&source->Row32(py)[px]);
    return double(pixel[channel]);
  };
  // Interpolates along x on both rows, then along y between the two results.
  const double top = at(x.Index0, y.Index0) + (at(x.Index1, y.Index0) - at(x.Index0, y.Index0)) * x.Fraction;
  const double bottom = at(x.Index0, y.Index1) + (at(x.Index1, y.Index1) - at(x.Index0, y.Index1)) * x.Fraction;
  return top + (bottom - top) * y.Fraction;
}

TEST(StretchRect, StretchesAgainstTheDoubleReference) {
  struct Case {
    const char* name;
    TPoint sourceSize, targetSize;
    TRect targetRect, sourceRect;
  };
  const Case cases[] = {
      {"identity", {16, 12}, {16, 12}, {0, 0, 16, 12}, {0, 0, 16, 12}},
      {"downscale", {64, 48}, {16, 12}, {0, 0, 16, 12}, {0, 0, 64, 48}},
      {"upscale", {8, 6}, {40, 30}, {0, 0, 40, 30}, {0, 0, 8, 6}},
      {"one pixel wide", {12, 10}, {8, 20}, {5, 0, 6, 20}, {3, 0, 10, 6}},
      {"inner rectangles", {20, 20}, {30, 30}, {4, 6, 25, 19}, {2, 3, 17, 11}},
      {"partly outside", {8, 8}, {16, 12}, {-5, -4, 20, 15}, {-2, -2, 10, 10}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto source = Gradient32(c.sourceSize.X, c.sourceSize.Y);
    auto target = Filled32(c.targetSize.X, c.targetSize.Y, kUntouched);
    // The target rectangle may reach past the bitmap; the loops visit only the bitmap's pixels.
    ASSERT_TRUE(StretchRect32(target.Get(), source.Get(), c.targetRect, c.sourceRect));
    const TRect& d = c.targetRect;
    for (int32_t ty = 0; ty < c.targetSize.Y; ++ty)
      for (int32_t tx = 0; tx < c.targetSize.X; ++tx) {
        const TFColorA got = target->Row32(ty)[tx];
        const bool inside = tx >= d.Left && tx < d.Right && ty >= d.Top && ty < d.Bottom;
        if (!inside) {
          ASSERT_EQ(FColorAToColor(got), FColorAToColor(kUntouched)) << tx << "," << ty;
          continue;
        }
        // Offsets are taken from the unclipped left edge: in the partly-outside case left is -5,
        // so column 0 is offset 5 of the mapping.
        const auto rx = ReferenceAxis(tx - d.Left, d.Left, d.Right, c.sourceRect.Left, c.sourceRect.Right,
                                      c.sourceSize.X);
        const auto ry = ReferenceAxis(ty - d.Top, d.Top, d.Bottom, c.sourceRect.Top, c.sourceRect.Bottom,
                                      c.sourceSize.Y);
        const uint8_t* bytes = reinterpret_cast<const uint8_t*>(&got);
        for (int channel = 0; channel < 4; ++channel)
          ASSERT_NEAR(bytes[channel], ReferenceChannel(source.Get(), rx, ry, channel), 1.0)
              << tx << "," << ty << " channel " << channel;
      }
  }
}

TEST(StretchRect, AOnePixelWideTargetReadsTheFirstSourceColumnOnEveryRow) {
  auto source = Gradient32(12, 10);
  auto target = Filled32(4, 10, kUntouched);
  // The one-column target reads columns 5 to 11; ten rows onto ten gives n = 9 and s = i * 9 / 9 =
  // i, so each row copies source row i, column 5, exactly.
  ASSERT_TRUE(StretchRect32(target.Get(), source.Get(), {2, 0, 3, 10}, {5, 0, 12, 10}));
  for (int32_t y = 0; y < 10; ++y) EXPECT_EQ(FColorAToColor(target->Row32(y)[2]), FColorAToColor(source->Row32(y)[5]));
}

TEST(StretchRect, EmptyOrMismatchedInputDrawsNothing) {
  auto source = Gradient32(8, 8);
  auto target = Filled32(8, 8, kUntouched);
  auto target24 = MakeRef<TDirectBitmap>(8, 8, FormatR8G8B8);
  // A zero-width target rectangle, a source rectangle whose right lies left of its left, and a
  // target rectangle wholly past the 8 by 8 target all succeed and draw nothing.
  EXPECT_TRUE(StretchRect32(target.Get(), source.Get(), {4, 4, 4, 8}, {0, 0, 8, 8}));
  EXPECT_TRUE(StretchRect32(target.Get(), source.Get(), {0, 0, 8, 8}, {5, 0, 2, 8}));
  EXPECT_TRUE(StretchRect32(target.Get(), source.Get(), {20, 20, 30, 30}, {0, 0, 8, 8}));
  // A 24-bit target for the 32-bit blit, a 32-bit target for the 24-bit blit, and a null target
  // fail.
  EXPECT_FALSE(StretchRect32(target24.Get(), source.Get(), {0, 0, 8, 8}, {0, 0, 8, 8}));
  EXPECT_FALSE(StretchRect24(target.Get(), source.Get(), {0, 0, 8, 8}, {0, 0, 8, 8}));
  EXPECT_FALSE(StretchRect32(nullptr, source.Get(), {0, 0, 8, 8}, {0, 0, 8, 8}));
  for (int32_t y = 0; y < 8; ++y)
    for (int32_t x = 0; x < 8; ++x) ASSERT_EQ(FColorAToColor(target->Row32(y)[x]), FColorAToColor(kUntouched));
  // A source rectangle wholly past the source's edge reads only its last
  // pixel.
  EXPECT_TRUE(StretchRect32(target.Get(), source.Get(), {0, 0, 8, 8}, {20, 20, 30, 30}));
  // With the rectangle past both edges the last index is min(8, 30) - 1 = 7 on both axes, so every
  // pixel copies source (7, 7).
  EXPECT_EQ(FColorAToColor(target->Row32(0)[0]), FColorAToColor(source->Row32(7)[7]));
  EXPECT_EQ(FColorAToColor(target->Row32(7)[7]), FColorAToColor(source->Row32(7)[7]));
}

TEST(StretchRect, TwentyFourBitsMapLikeThirtyTwo) {
  auto source32 = Gradient32(20, 14);
  auto source24 = MakeRef<TDirectBitmap>(20, 14, FormatR8G8B8);
  for (int32_t y = 0; y < 14; ++y)
    for (int32_t x = 0; x < 20; ++x) {
      const TFColorA p = source32->Row32(y)[x];
      // TFColor is stored B, G, R; alpha is dropped.
      source24->Row24(y)[x] = {p.B, p.G, p.R};
    }
  auto target32 = Filled32(30, 9, kUntouched);
  auto target24 = MakeRef<TDirectBitmap>(30, 9, FormatR8G8B8);
  // The target rectangle starts at -3, so only columns 0 to 26 and rows 1 to 8 are drawn and
  // compared.
  const TRect targetRect{-3, 1, 27, 9}, sourceRect{2, 0, 19, 14};
  ASSERT_TRUE(StretchRect32(target32.Get(), source32.Get(), targetRect, sourceRect));
  ASSERT_TRUE(StretchRect24(target24.Get(), source24.Get(), targetRect, sourceRect));
  for (int32_t y = 1; y < 9; ++y)
    for (int32_t x = 0; x < 27; ++x) {
      const TFColorA a = target32->Row32(y)[x];
      const TFColor b = target24->Row24(y)[x];
      ASSERT_TRUE(a.B == b.B && a.G == b.G && a.R == b.R) << x << "," << y;
    }
}

TEST(StretchRect, FillReplacesTransparentResults) {
  auto source = Filled32(4, 4, {10, 20, 30, 255});
  // Row 0 of the source is fully transparent.
  for (int32_t x = 0; x < 4; ++x) source->Row32(0)[x] = {0, 0, 0, 0};
  auto target = Filled32(4, 4, kUntouched);
  ASSERT_TRUE(StretchRect32Fill(target.Get(), source.Get(), {0, 0, 4, 4}, {0, 0, 4, 4}, 0xFF112233u));
  EXPECT_EQ(FColorAToColor(target->Row32(0)[1]), 0xFF112233u);
  // Opaque pixels copy the source: R 30, G 20, B 10 read back as 0xFF1E140A.
  EXPECT_EQ(FColorAToColor(target->Row32(2)[1]), 0xFF1E140Au);
}

TEST(StretchRect, OverCompositesSourceOver) {
  auto source = Filled32(2, 2, {0, 0, 255, 128});
  auto target = Filled32(2, 2, {255, 0, 0, 255});
  ASSERT_TRUE(StretchRect32Over(target.Get(), source.Get(), {0, 0, 2, 2}, {0, 0, 2, 2}));
  TFColorA expected{255, 0, 0, 255};
  // The source pixel, written as 0xAARRGGBB, is alpha 0x80 red; blending it onto the opaque blue
  // target gives the expected pixel.
  BlendColorOntoPixel(expected, 0x80FF0000u);
  EXPECT_EQ(FColorAToColor(target->Row32(1)[1]), FColorAToColor(expected));
}

TEST(StretchRect, OntoTwentyFourBitsCopiesOpaqueAndBlendsTranslucentPixels) {
  struct Case {
    uint8_t alpha;
    TFColor expected;
  };
  // Target (200, 100, 40) as B, G, R; source (40, 100, 200).
  const Case cases[] = {{255, {40, 100, 200}}, {128, {200 + 128 * (40 - 200) / 256, 100, 40 + 128 * 160 / 256}}};
  for (const Case& c : cases) {
    auto source = Filled32(3, 3, {40, 100, 200, c.alpha});
    auto target = MakeRef<TDirectBitmap>(3, 3, FormatR8G8B8);
    for (int32_t y = 0; y < 3; ++y)
      for (int32_t x = 0; x < 3; ++x) target->Row24(y)[x] = {200, 100, 40};
    ASSERT_TRUE(StretchRect32Onto24(target.Get(), source.Get(), {0, 0, 3, 3}, {0, 0, 3, 3}));
    const TFColor got = target->Row24(1)[1];
    EXPECT_EQ(got.B, c.expected.B) << int(c.alpha);
    EXPECT_EQ(got.G, c.expected.G) << int(c.alpha);
    EXPECT_EQ(got.R, c.expected.R) << int(c.alpha);
  }
}

// --- The list theme ---

struct MyListThemeTest : ::testing::Test {
  TControlStyles* Styles() { return window.Root->Styles.Get(); }
  // Draws an enabled row into the rectangle 0, 0, 100, height of a fresh 100 by 40 recording
  // surface; join passes the top-edge mode and join bits.
  TRef<TRecordingDrawSurface> Row(bool active, uint8_t state, uint8_t join = 0, int32_t height = 20) {
    auto surface = TRef<TRecordingDrawSurface>::Adopt(new TRecordingDrawSurface(100, 40));
    theme->DrawItemBackground(active, true, state, join, surface.Get(), MakeRect(0, 0, 100, height));
    return surface;
  }
  // The colour recipe, written out.
  TColor Recipe(uint8_t r, uint8_t g, uint8_t b, bool focusedItem, bool active) {
    // An inactive selected row greys and halves alpha: 220, 235, 252 become (707 / 3) = 235 grey
    // at alpha 64, before RecolorColor maps it through the store's ramp.
    uint8_t alpha = focusedItem ? 255 : 128;
    if (!active) {
      r = g = b = static_cast<uint8_t>((r + g + b) / 3);
      alpha /= 2;
    }
    return RecolorColor(MakeColor(r, g, b, alpha), Styles()->Store()->Ramp());
  }
  // Upper-case #AARRGGBB, the form the recording surface uses in its call strings.
  static std::string Hex(TColor c) {
    char text[16];
    std::snprintf(text, sizeof text, "#%08X", c);
    return text;
  }
  TControlWindow window;
  TRef<TMyListTheme> theme = MakeRef<TMyListTheme>(window.Root->Styles.Get());
};

TEST_F(MyListThemeTest, TheFactoryMakesTheLightThemeAndLeavesDarkSheetsToTheEarlierOne) {
  EXPECT_NE(dynamic_cast<TMyListTheme*>(ListThemeOf(Styles())), nullptr);
  // The test itself asserts that this built-in store is dark.
  TRef<TStylesStore> dark = BuiltInStore(1);
  auto darkStyles = MakeRef<TControlStyles>(dark.Get(), window.Device.Get());
  ASSERT_TRUE(darkStyles->IsDarkTheme());
  TRef<TListTheme> darkTheme = NewMyListTheme(darkStyles.Get());
  ASSERT_TRUE(darkTheme);
  // On dark styles NewMyListTheme still returns a theme, but not a TMyListTheme.
  EXPECT_EQ(dynamic_cast<TMyListTheme*>(darkTheme.Get()), nullptr);
}

TEST_F(MyListThemeTest, AnUnselectedUnfocusedRowDrawsNothing) {
  // State 0 is neither selected nor focused.
  EXPECT_TRUE(Row(true, 0)->Calls.empty());
  auto disabled = TRef<TRecordingDrawSurface>::Adopt(new TRecordingDrawSurface(100, 40));
  // A selected row that is disabled, or one whose rectangle has zero width, draws nothing either.
  theme->DrawItemBackground(true, false, kItemSelected, 0, disabled.Get(), MakeRect(0, 0, 100, 20));
  theme->DrawItemBackground(true, true, kItemSelected, 0, disabled.Get(), MakeRect(10, 0, 10, 20));
  EXPECT_TRUE(disabled->Calls.empty());
}

TEST_F(MyListThemeTest, ASelectedRowOfAnInactiveListIsGreyAtAlpha64) {
  auto surface = Row(false, kItemSelected);
  // The selected, not focused gradient for an inactive list: 64 wide and as tall as the row.
  TImage* background = theme->Background(false, false);
  ASSERT_NE(background, nullptr);
  EXPECT_EQ(background->Params().Size.X, 64);
  EXPECT_EQ(background->Params().Size.Y, 20);
  const TColor top = PixelOf(background, 5, 0);
  EXPECT_EQ(ColorAlpha(top), 64);
  EXPECT_EQ(top, Recipe(220, 235, 252, false, false));
  EXPECT_EQ(ColorRed(top), ColorGreen(top));
  EXPECT_EQ(ColorGreen(top), ColorBlue(top));
  // The bottom half runs from the middle colour.
  EXPECT_EQ(PixelOf(background, 5, 10), Recipe(209, 229, 252, false, false));
  // Tiled from one pixel in, lines at the same alpha.
  EXPECT_EQ(surface->CallsOf("DrawTiled").at(0), "DrawTiled 1,0 99,20 origin 1,0");
  const std::string outer = Hex(Recipe(125, 162, 206, false, false));
  // The top outer line spans x 1 to 99 on row 0, at the same alpha 64 as the gradient.
  EXPECT_EQ(surface->CallsOf("FillRect").at(0), "FillRect 1,0 99,1 " + outer);
  EXPECT_EQ(ColorAlpha(Recipe(125, 162, 206, false, false)), 64);
}

TEST_F(MyListThemeTest, TheFocusedRowGetsTheWholeFrameEvenWhenJoined) {
  // A focused row in an active list uses alpha 255.
  const TColor outer = Recipe(125, 162, 206, true, true), inner = Recipe(175, 199, 227, true, true);
  // Edge mode 1 and a join below, both of which the focused frame ignores.
  auto surface = Row(true, kItemFocusedItem, 1 | kItemJoinedBelow);
  // Top line, its two inner corner pixels, bottom line, its two inner corners, then the left and
  // right sides between rows 1 and 19.
  const std::vector<std::string> expected = {
      "FillRect 1,0 99,1 " + Hex(outer),   "FillRect 1,1 2,2 " + Hex(inner),   "FillRect 98,1 99,2 " + Hex(inner),
      "FillRect 1,19 99,20 " + Hex(outer), "FillRect 1,18 2,19 " + Hex(inner), "FillRect 98,18 99,19 " + Hex(inner),
      "FillRect 0,1 1,19 " + Hex(outer),   "FillRect 99,1 100,19 " + Hex(outer)};
  EXPECT_EQ(surface->Calls, expected);
  // A selected row joined on both sides keeps only its side lines, which
  // then run the whole height.
  auto joined = Row(true, kItemSelected, 1 | kItemJoinedBelow);
  const TColor selectedOuter = Recipe(125, 162, 206, false, true);
  EXPECT_EQ(joined->CallsOf("FillRect"), (std::vector<std::string>{"FillRect 0,0 1,20 " + Hex(selectedOuter),
                                                                   "FillRect 99,0 100,20 " + Hex(selectedOuter)}));
  // Top-edge mode 2 draws the top line.
  EXPECT_EQ(Row(true, kItemSelected, 2 | kItemJoinedBelow)->CallsOf("FillRect").size(), 5u);
}

TEST_F(MyListThemeTest, AnotherRowHeightRebuildsThatGradient) {
  // The gradient is cached per row height: a second 24-row call returns the same image, a 20-row
  // call builds a new one.
  Row(true, kItemSelected, 0, 24);
  TImage* first = theme->Background(false, true);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->Params().Size.Y, 24);
  Row(true, kItemSelected, 0, 24);
  EXPECT_EQ(theme->Background(false, true), first);
  Row(true, kItemSelected, 0, 20);
  ASSERT_NE(theme->Background(false, true), nullptr);
  EXPECT_EQ(theme->Background(false, true)->Params().Size.Y, 20);
  // The focused variant was never drawn, so it has no image.
  EXPECT_EQ(theme->Background(true, true), nullptr);
}

TEST_F(MyListThemeTest, DisabledRowsTakeTheShadowColour) {
  TFontParams font = Styles()->TextFont;
  // An enabled selected row leaves the font alone and returns false.
  EXPECT_FALSE(theme->GetItemFont(true, true, kItemSelected, font));
  // A disabled row returns true and sets the text colour to Shadow3D.
  EXPECT_TRUE(theme->GetItemFont(true, false, 0, font));
  const TFColor expected = ColorToFColor(Styles()->Shadow3D);
  EXPECT_EQ(font.Colors.Color1.R, expected.R);
  EXPECT_EQ(font.Colors.Color1.G, expected.G);
  EXPECT_EQ(font.Colors.Color1.B, expected.B);
}

}  // namespace
}  // namespace tamrel
