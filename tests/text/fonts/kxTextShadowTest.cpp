/*
 * Exercises TTextShadow: the text is drawn black on white, turned into a padded image in the
 * shadow colour, blurred, and placed by an offset. The heavy variant blurs more and uses a
 * different offset. Setters render again only when text, colour, heaviness or font actually
 * change, and there is text to render. TCountingInstall counts draws to show this.
 */
#include "text/fonts/kxTextShadow.h"

#include <gtest/gtest.h>

#include "imaging/bitmaps/SysBitmap.h"
#include "imaging/bitmaps/kxBitmap.h"
#include "imaging/images/kxImage.h"
#include "imaging/pixels/kxPixelFormat.h"
#include "tests/text/fonts/CountingFontUtils.h"

namespace tamrel {
namespace {

TFontParams ShadowFont(float size) {
  TFontParams params;
  params.Name = u"Arial";
  params.Size = size;
  // The font colours are neither black nor white, so the test that checks the last drawn colours
  // can show the shadow ignores them.
  params.Colors = {TFColor{0, 0, 255}, TFColor{0, 255, 0}, 1};
  return params;
}

// The text is set last. Setters called before any text exists render nothing, so the shadow is
// built only once there is text.
TTextShadow Shadow(const UString& text, bool heavy = false) {
  TTextShadow shadow;
  shadow.SetFont(ShadowFont(20));
  shadow.SetColor(TFColor{10, 20, 30});
  shadow.SetHeavy(heavy);
  shadow.SetText(text);
  return shadow;
}

int32_t MaxAlpha(TImage* image) {
  TSysBitmap* bitmap = image->GetSysBitmap(true, false, false);
  int32_t best = 0;
  for (int32_t y = 0; y < bitmap->Height(); ++y)
    for (int32_t x = 0; x < bitmap->Width(); ++x) best = std::max<int32_t>(best, bitmap->Row32(y)[x].A);
  return best;
}

// A normal shadow sits at (-3, -5) and is 8 pixels larger than the plain text image in each
// direction. A heavy shadow sits at (-2, -6). TextWidth is the measured advance, not the image
// width.
TEST(TextShadow, OffsetsAndSizeOfNormalAndHeavyShadows) {
  TPoint textOffset{};
  TRef<TImage> text = FontUtils->DrawText(ShadowFont(20), u"Shadow", 1, 6, textOffset);
  const TTextShadow normal = Shadow(u"Shadow");
  ASSERT_NE(normal.Image, nullptr);
  EXPECT_EQ(normal.Offset.X, -3);
  EXPECT_EQ(normal.Offset.Y, -5);
  EXPECT_EQ(normal.Image->Params().Size.X, text->Params().Size.X + 8);
  EXPECT_EQ(normal.Image->Params().Size.Y, text->Params().Size.Y + 8);
  EXPECT_EQ(normal.TextWidth, FontUtils->MeasureText(ShadowFont(20), u"Shadow", 1, 6));

  const TTextShadow heavy = Shadow(u"Shadow", true);
  EXPECT_EQ(heavy.Offset.X, -2);
  EXPECT_EQ(heavy.Offset.Y, -6);
  // Two more passes spread the same coverage thinner.
  EXPECT_LT(MaxAlpha(heavy.Image.Get()), MaxAlpha(normal.Image.Get()));
}

// Every pixel carries the shadow colour (B 10, G 20, R 30) and only alpha varies. The top row
// stays empty because the blur spreads less than the 4-pixel border.
TEST(TextShadow, EveryPixelTakesTheShadowColour) {
  const TTextShadow shadow = Shadow(u"Tint");
  TSysBitmap* bitmap = shadow.Image->GetSysBitmap(true, false, false);
  bool covered = false;
  for (int32_t y = 0; y < bitmap->Height(); ++y)
    for (int32_t x = 0; x < bitmap->Width(); ++x) {
      const TFColorA p = bitmap->Row32(y)[x];
      EXPECT_EQ(p.B, 10);
      EXPECT_EQ(p.G, 20);
      EXPECT_EQ(p.R, 30);
      covered |= p.A > 0;
    }
  EXPECT_TRUE(covered);
  // Nothing reaches the outer border row: the blur spreads less than 4 pixels.
  for (int32_t x = 0; x < bitmap->Width(); ++x) EXPECT_EQ(bitmap->Row32(0)[x].A, 0);
}

// Only the centre is set, with 255 in blue and alpha, green is 255 - v and red a constant 7. The
// pass to the right takes the mean of each pixel and its right neighbour, so blue row 1 becomes
// 127, 127, 0. Then each pixel takes the mean with the one above, so rows 1 and 2 give 63 at x 0
// and 1. Green traces the same way, for example (127 + 255) / 2 = 191. Red is uniform and so stays
// 7.
TEST(TextShadow, BlurOnceAveragesRightThenUpward) {
  TRef<TDirectBitmap> bitmap = MakeRef<TDirectBitmap>(3, 3, FormatA8R8G8B8);
  for (int32_t y = 0; y < 3; ++y)
    for (int32_t x = 0; x < 3; ++x) {
      const uint8_t v = (x == 1 && y == 1) ? 255 : 0;
      bitmap->Row32(y)[x] = {v, static_cast<uint8_t>(255 - v), 7, v};
    }
  TTextShadow::BlurOnce(bitmap.Get());
  const uint8_t blue[3][3] = {{0, 0, 0}, {63, 63, 0}, {63, 63, 0}};
  const uint8_t green[3][3] = {{255, 255, 255}, {191, 191, 255}, {191, 191, 255}};
  for (int32_t y = 0; y < 3; ++y)
    for (int32_t x = 0; x < 3; ++x) {
      const TFColorA p = bitmap->Row32(y)[x];
      EXPECT_EQ(p.B, blue[y][x]) << x << "," << y;
      EXPECT_EQ(p.A, blue[y][x]) << x << "," << y;
      EXPECT_EQ(p.G, green[y][x]) << x << "," << y;
      EXPECT_EQ(p.R, 7);
    }
}

// Setting equal values keeps both the draw count and the image. One changed colour draws once,
// with the text black on white. Heavy plus new text adds two more draws, one per change.
TEST(TextShadow, EqualTextOrColourRendersNothingNew) {
  TCountingInstall counting;
  TTextShadow shadow = Shadow(u"Same");
  const int32_t draws = counting->Draws;
  TImage* image = shadow.Image.Get();
  shadow.SetText(u"Same");
  shadow.SetColor(TFColor{10, 20, 30});
  shadow.SetHeavy(false);
  EXPECT_EQ(counting->Draws, draws);
  EXPECT_EQ(shadow.Image.Get(), image);

  shadow.SetColor(TFColor{10, 20, 31});
  EXPECT_EQ(counting->Draws, draws + 1);
  // The text is rendered black on white whatever the font's colours.
  EXPECT_TRUE(SameFColor(counting->LastDrawn.Colors.Color1, kFColorBlack));
  EXPECT_TRUE(SameFColor(counting->LastDrawn.Colors.Color2, kFColorWhite));
  shadow.SetHeavy(true);
  shadow.SetText(u"Other");
  EXPECT_EQ(counting->Draws, draws + 3);
}

// With no text, nothing is drawn and there is no image, but the font size is still taken from the
// font.
TEST(TextShadow, ChangesWithoutTextRenderNothing) {
  TCountingInstall counting;
  TTextShadow shadow;
  shadow.SetFont(ShadowFont(30));
  shadow.SetColor(TFColor{1, 2, 3});
  shadow.SetHeavy(true);
  EXPECT_EQ(counting->Draws, 0);
  EXPECT_EQ(shadow.Image, nullptr);
  EXPECT_GT(shadow.FontSize.Height, 0);
}

// A new font renders the same text again, updating the width, the image height and the font size
// to the values FontUtils gives at 40.
TEST(TextShadow, ALargerFontRendersTheSameTextAnew) {
  TTextShadow shadow = Shadow(u"Grow");
  const int32_t width = shadow.TextWidth;
  const int32_t imageHeight = shadow.Image->Params().Size.Y;
  shadow.SetFont(ShadowFont(40));
  EXPECT_EQ(shadow.TextWidth, FontUtils->MeasureText(ShadowFont(40), u"Grow", 1, 4));
  EXPECT_GT(shadow.TextWidth, width);
  EXPECT_GT(shadow.Image->Params().Size.Y, imageHeight);
  kxTextElement::TFontSize size{};
  FontUtils->GetFontSize(size, ShadowFont(40));
  EXPECT_EQ(shadow.FontSize.Height, size.Height);
}

// The position is the shadow offset plus the rectangle's top-left corner plus half the spare room,
// where the room is the rectangle size minus TextWidth or the font height. Example: a 10-wide
// rectangle with TextWidth 25 gives (10 - 25) / 2 = -7, since integer division cuts toward zero.
// So X = -3 + 100 - 7 = 90.
TEST(TextShadow, DrawPositionCentresTheText) {
  TTextShadow shadow = Shadow(u"Centre");
  const TRect wide{100, 50, 300, 90};
  const TPoint pos = shadow.GetDrawPos(wide);
  EXPECT_EQ(pos.X, -3 + 100 + (200 - shadow.TextWidth) / 2);
  EXPECT_EQ(pos.Y, -5 + 50 + (40 - shadow.FontSize.Height) / 2);
  // Narrower than the text: left of the rectangle, the odd half cut toward zero.
  shadow.TextWidth = 25;
  const TPoint narrow = shadow.GetDrawPos({100, 50, 110, 60});
  EXPECT_EQ(narrow.X, -3 + 100 - 7);
  EXPECT_LT(narrow.X, 100);
}

// Reset clears the text, image, font height and width. Without FontUtils the text is kept but the
// offset, width and height all stay zero. GetDrawPos then only halves the rectangle, giving (5,
// 10) for 10 by 20.
TEST(TextShadow, ResetAndMissingFontUtils) {
  TTextShadow shadow = Shadow(u"Gone");
  shadow.Reset();
  EXPECT_TRUE(shadow.Text.empty());
  EXPECT_EQ(shadow.Image, nullptr);
  EXPECT_EQ(shadow.FontSize.Height, 0);
  EXPECT_EQ(shadow.TextWidth, 0);

  TNoFontUtils none;
  TTextShadow bare;
  bare.SetFont(ShadowFont(20));
  bare.SetText(u"Kept");
  EXPECT_EQ(bare.Text, u"Kept");
  EXPECT_EQ(bare.Image, nullptr);
  EXPECT_EQ(bare.FontSize.Height, 0);
  const TPoint pos = bare.GetDrawPos({0, 0, 10, 20});
  EXPECT_EQ(pos.X, 5);
  EXPECT_EQ(pos.Y, 10);
}

}  // namespace
}  // namespace tamrel
