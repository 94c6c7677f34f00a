/*
 * Exercises the FreeType-backed font services reached through the global FontUtils: default font
 * parameters, cutting a run out of a string, rounding of font metrics, measuring and drawing text,
 * and turning a drawn background into alpha. Expected sizes come from TFontReference, which reads
 * the pinned font files, and are rounded with Even before being compared with the engine's
 * integers. Most tests use the installed FontUtils directly. The few that swap it out or change
 * the screen scale put it back, or rely on a scoped install object, so later tests see the normal
 * engine.
 */
#include "text/fonts/FreeTypeTextServices.h"

#include <gtest/gtest.h>

#include <cmath>

#include "imaging/bitmaps/SysBitmap.h"
#include "imaging/images/kxImage.h"
#include "tests/fakeplatform/FakeScreen.h"
#include "tests/text/fonts/FontReference.h"

namespace tamrel {
namespace {

// Builds font parameters with text colour Color1, background Color2 and a flag that is 1 for a
// transparent background. The channels are in B, G, R order, so the text is red 200, which the
// edge check in the transparency test relies on.
TFontParams ColouredFont(const UString& name, float size, TFontStyleSet style = 0, bool transparent = true) {
  TFontParams params;
  params.Name = name;
  params.Size = size;
  params.Style = style;
  params.Colors = {TFColor{0, 0, 200}, TFColor{240, 230, 220}, static_cast<uint8_t>(transparent ? 1 : 0)};
  return params;
}

// Style values are bit flags, so they can be combined with bitwise or.
constexpr TFontStyleSet kBold = 1;
constexpr TFontStyleSet kItalic = 2;
constexpr TFontStyleSet kUnderline = 4;

TSysBitmap* Pixels(TImage* image) { return image->GetSysBitmap(true, false, false); }

// Compares colour channels only and ignores alpha, so a pixel from a transparent drawing can be
// matched against an opaque one.
bool SameRGB(const TFColorA& p, const TFColor& c) { return p.B == c.B && p.G == c.G && p.R == c.R; }

// The engine's override and the base class answer differently. The qualified call on the base
// skips virtual dispatch, which reaches the base default ("Arial", 9) through the same object.
TEST(TextServices, FontUtilsIsTheEnginesAndTheBaseKeepsItsOwnDefault) {
  ASSERT_NE(FontUtils, nullptr);
  TFontParams params;
  FontUtils->GetDefaultFont(params);
  EXPECT_EQ(params.Name, u"default");
  EXPECT_EQ(params.Size, 12.0f);
  EXPECT_EQ(params.Style, 0);
  EXPECT_EQ(params.Colors.Flag, 1);
  EXPECT_TRUE(SameFColor(params.Colors.Color1, kFColorBlack));
  EXPECT_TRUE(SameFColor(params.Colors.Color2, kFColorWhite));

  params.Name.clear();
  FontUtils->TFontUtils::GetDefaultFont(params);
  EXPECT_EQ(params.Name, u"Arial");
  EXPECT_EQ(params.Size, 9.0f);
}

// Only EXPECT is used while FontUtils is null. An ASSERT would return early and leave the global
// unset for every later test. Without an engine, the offset is still written back as zero.
TEST(TextServices, DrawTextImageWithoutFontUtilsAnswersNil) {
  TFontUtils* installed = FontUtils;
  FontUtils = nullptr;
  TPoint offset{5, 5};
  EXPECT_EQ(DrawTextImage(ColouredFont(u"Arial", 12), u"abc", 1, 3, offset), nullptr);
  EXPECT_EQ(offset.X, 0);
  EXPECT_EQ(offset.Y, 0);
  FontUtils = installed;
  TRef<TImage> image = DrawTextImage(ColouredFont(u"Arial", 12), u"abc", 1, 3, offset);
  EXPECT_NE(image, nullptr);
}

// The start is 1-based and the count is cut to the text. For example, (2, 2) on "abcde" gives "bc"
// and (3, 100) gives "cde". A start past the end or a negative count gives an empty run.
TEST(TextServices, TextRunCutsStartAndCount) {
  EXPECT_EQ(TextRun(u"abcde", 2, 2), u"bc");
  EXPECT_EQ(TextRun(u"abcde", 3, 100), u"cde");
  EXPECT_EQ(TextRun(u"abcde", 0, 2), u"ab");
  EXPECT_EQ(TextRun(u"abcde", 6, 1), u"");
  EXPECT_EQ(TextRun(u"abcde", 1, -1), u"");
}

TEST(TextServices, GetFontSizeRoundsAscentAndDescentOfThePinnedFont) {
  const TFontReference reference;
  for (const float size : {6.0f, 9.0f, 11.0f, 12.0f, 13.5f, 17.0f, 24.0f, 40.0f}) {
    kxTextElement::TFontSize metrics{};
    FontUtils->GetFontSize(metrics, ColouredFont(u"DejaVu Sans", size));
    const int32_t a = Even(reference.Ascent(size));
    const int32_t d = Even(reference.Descent(size));
    // The reported Ascent already includes one descent and Height adds a second. With rounded a
    // and d, the test expects Ascent = a + d, Descent = d and Height = a + 2d.
    EXPECT_EQ(metrics.Ascent, a + d) << size;
    EXPECT_EQ(metrics.Descent, d) << size;
    EXPECT_EQ(metrics.Height, a + 2 * d) << size;
  }
}

TEST(TextServices, FontBoxRoundsAscentAndDescentHalfToEven) {
  struct TCase {
    float A, D;
    int32_t Ascent, Descent, Height;
  };
  // Each row is {ascent, descent, expected Ascent, Descent, Height}. Take 10.4 and 2.6: they round
  // to 10 and 3, giving 13, 3 and 16. Take 10.5 and 2.5: halves go to even, so 10 and 2 give 12, 2
  // and 14. Take 11.5 and 3.5: they become 12 and 4, giving 16, 4 and 20. Zero stays zero.
  const TCase cases[] = {{10.4f, 2.6f, 13, 3, 16}, {10.5f, 2.5f, 12, 2, 14}, {11.5f, 3.5f, 16, 4, 20},
                         {0, 0, 0, 0, 0}};
  for (const TCase& c : cases) {
    // Reserved is prefilled with 7, 8 and 9 to show that FontSizeFromMetrics leaves it untouched.
    kxTextElement::TFontSize size{0, 0, 0, {7, 8, 9}};
    FontSizeFromMetrics(size, c.A, c.D);
    EXPECT_EQ(size.Ascent, c.Ascent) << c.A;
    EXPECT_EQ(size.Descent, c.Descent) << c.A;
    EXPECT_EQ(size.Height, c.Height) << c.A;
    EXPECT_EQ(size.Reserved[0], 7);
  }
}

// A size of zero must give the same metrics and widths as 12, so zero selects the default size.
TEST(TextServices, SizeZeroIsTwelve) {
  kxTextElement::TFontSize zero{};
  kxTextElement::TFontSize twelve{};
  FontUtils->GetFontSize(zero, ColouredFont(u"Arial", 0));
  FontUtils->GetFontSize(twelve, ColouredFont(u"Arial", 12));
  EXPECT_EQ(zero.Height, twelve.Height);
  EXPECT_EQ(zero.Ascent, twelve.Ascent);
  EXPECT_EQ(FontUtils->MeasureText(ColouredFont(u"Arial", 0), u"Sample", 1, 6),
            FontUtils->MeasureText(ColouredFont(u"Arial", 12), u"Sample", 1, 6));
}

// Negative and NaN sizes fall back to the same height as 12. A huge size still measures to a
// positive width, but drawing gives no image and the offset is still reset to zero.
TEST(TextServices, NegativeAndUndefinedSizesAreTheDefaultAndHugeOnesDrawNothing) {
  kxTextElement::TFontSize twelve{};
  FontUtils->GetFontSize(twelve, ColouredFont(u"Arial", 12));
  for (const float size : {-5.0f, std::nanf("")}) {
    kxTextElement::TFontSize metrics{};
    FontUtils->GetFontSize(metrics, ColouredFont(u"Arial", size));
    EXPECT_EQ(metrics.Height, twelve.Height);
  }
  const UString text(200, u'W');
  TPoint offset{3, 3};
  EXPECT_EQ(FontUtils->DrawText(ColouredFont(u"Arial", 1e9f), text, 1, 200, offset), nullptr);
  EXPECT_EQ(offset.X, 0);
  EXPECT_GT(FontUtils->MeasureText(ColouredFont(u"Arial", 1e9f), text, 1, 200), 0);
}

// An empty or "default" name with no style maps to DejaVu Sans, while bold or underline maps it to
// Helvetica. An explicit family name is kept unchanged. The bold default still resolves to the
// bold DejaVu face under the pinned fonts root, with WeightFound set.
TEST(TextServices, DefaultNameResolvesToTheSystemFamilyOrHelvetica) {
  EXPECT_EQ(TFreeTypeFontUtils::PlatformFamily(ColouredFont(u"default", 12)), u"DejaVu Sans");
  EXPECT_EQ(TFreeTypeFontUtils::PlatformFamily(ColouredFont(u"", 12)), u"DejaVu Sans");
  EXPECT_EQ(TFreeTypeFontUtils::PlatformFamily(ColouredFont(u"default", 12, kBold)), u"Helvetica");
  EXPECT_EQ(TFreeTypeFontUtils::PlatformFamily(ColouredFont(u"", 12, kUnderline)), u"Helvetica");
  EXPECT_EQ(TFreeTypeFontUtils::PlatformFamily(ColouredFont(u"Serif", 12, kBold)), u"Serif");

  const TFont bold = TFreeTypeFontUtils::PlatformFont(ColouredFont(u"default", 12, kBold));
  EXPECT_EQ(TFontEngine::FaceFile(bold.Style.Face), PinnedFontsRoot() + "/fonts/DejaVuSans-Bold.ttf");
  EXPECT_TRUE(bold.WeightFound);
  const TFont plain = TFreeTypeFontUtils::PlatformFont(ColouredFont(u"", 12));
  EXPECT_EQ(TFontEngine::FaceFile(plain.Style.Face), PinnedFontsRoot() + "/fonts/DejaVuSans.ttf");
}

// The position comes back negative, below the baseline, and is rounded from the reference value at
// 40 like the thickness.
TEST(TextServices, UnderlineMetricsAreThePostTablesRounded) {
  const TFontReference reference;
  int32_t position = 0;
  int32_t thickness = 0;
  FontUtils->GetUnderlineMetrics(ColouredFont(u"Arial", 40), position, thickness);
  EXPECT_EQ(position, Even(reference.UnderlinePosition(40)));
  EXPECT_EQ(thickness, Even(reference.UnderlineThickness(40)));
  EXPECT_LT(position, 0);
}

// Widths come from HarfBuzz shaping of the whole run, summed and rounded once. A per-glyph sum of
// rounded advances could differ from these expected values.
TEST(TextServices, MeasureTextIsTheRoundedSumOfHarfBuzzAdvances) {
  const TFontReference reference;
  for (const UString& word : {UString(u"Hello"), UString(u"Typography"), UString(u"AVA WAVE"), UString(u"x")}) {
    for (const float size : {9.0f, 12.0f, 31.0f}) {
      EXPECT_EQ(FontUtils->MeasureText(ColouredFont(u"Arial", size), word, 1, static_cast<int32_t>(word.size())),
                Even(reference.ShapedWidth(word, size)));
    }
  }
}

// An over-long count is cut at the end of the text, so start 3 with count 100 measures the same as
// "cde". A start past the end, or empty text, measures zero.
TEST(TextServices, StartAndCountBeyondTheTextAreCut) {
  const TFontParams font = ColouredFont(u"Arial", 12);
  EXPECT_EQ(FontUtils->MeasureText(font, u"abcde", 3, 100), FontUtils->MeasureText(font, u"cde", 1, 3));
  EXPECT_EQ(FontUtils->MeasureText(font, u"abcde", 9, 2), 0);
  EXPECT_EQ(FontUtils->MeasureText(font, u"", 1, 5), 0);
}

// Both bearings are prefilled with -1, so the checks show they were written. The italic right
// overhang is positive, yet the advance width equals the upright width. The upright run reports no
// overhang.
TEST(TextServices, ItalicLastLetterOverhangsAndMeasureTextIgnoresIt) {
  const TFontParams italic = ColouredFont(u"Arial", 40, kItalic);
  int32_t left = -1;
  int32_t right = -1;
  const int32_t width = FontUtils->MeasureTextEx(italic, u"ell", 1, 3, left, right);
  EXPECT_GT(right, 0);
  EXPECT_GE(left, 0);
  EXPECT_EQ(FontUtils->MeasureText(italic, u"ell", 1, 3), width);
  // The slant the engine makes up moves ink, never the advances.
  EXPECT_EQ(width, FontUtils->MeasureText(ColouredFont(u"Arial", 40), u"ell", 1, 3));

  FontUtils->MeasureTextEx(ColouredFont(u"Arial", 40), u"ell", 1, 3, left, right);
  EXPECT_EQ(right, 0);
}

// The same text is drawn twice, once over a transparent and once over an opaque background. Each
// pixel of the opaque image then tells what the transparent one must hold. Background pixels must
// have alpha 0 and text-colour pixels alpha 255; anything else is an edge.
TEST(TextServices, DrawTextTransparentBackgroundBecomesAlpha) {
  const TFontParams transparent = ColouredFont(u"Arial", 40);
  const TFontParams opaque = ColouredFont(u"Arial", 40, 0, false);
  TPoint offset{7, 7};
  TRef<TImage> image = FontUtils->DrawText(transparent, u"HI", 1, 2, offset);
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(offset.X, 0);
  EXPECT_EQ(offset.Y, 0);
  // The offset is reused here; the first call has already reset it to zero.
  TRef<TImage> reference = FontUtils->DrawText(opaque, u"HI", 1, 2, offset);
  TSysBitmap* bitmap = Pixels(image.Get());
  TSysBitmap* drawn = Pixels(reference.Get());
  EXPECT_EQ(bitmap->Width(), FontUtils->MeasureText(transparent, u"HI", 1, 2));
  const TFontReference font;
  // The image height is the full line height from GetFontSize (ascent plus two descents), and the
  // width is the measured advance.
  EXPECT_EQ(bitmap->Height(), Even(font.Ascent(40) + 2 * font.Descent(40)));
  ASSERT_EQ(drawn->Width(), bitmap->Width());
  int32_t clear = 0;
  int32_t solid = 0;
  int32_t edges = 0;
  for (int32_t y = 0; y < bitmap->Height(); ++y) {
    for (int32_t x = 0; x < bitmap->Width(); ++x) {
      const TFColorA was = drawn->Row32(y)[x];
      const TFColorA p = bitmap->Row32(y)[x];
      if (SameRGB(was, transparent.Colors.Color2)) {
        EXPECT_EQ(p.A, 0);
        ++clear;
      } else if (SameRGB(was, transparent.Colors.Color1)) {
        EXPECT_EQ(p.A, 255);
        ++solid;
      } else {
        // Anti-aliased edges keep the text colour with partial alpha (the
        // fainter, the coarser the recovered colour).
        EXPECT_GT(p.A, 0);
        EXPECT_LT(p.A, 255);
        // Only fairly opaque edges are checked for the text's red of 200. The recovered colour
        // grows coarser as alpha falls, so faint edges are skipped.
        if (p.A >= 100) { EXPECT_NEAR(p.R, 200, 4); }
        ++edges;
      }
    }
  }
  EXPECT_GT(clear, 0);
  EXPECT_GT(solid, 0);
  EXPECT_GT(edges, 0);
}

// With the transparency flag off, every pixel stays fully opaque. The top-left corner lies outside
// "Wg", so it must be plain background.
TEST(TextServices, DrawTextOpaqueBackgroundStaysOpaque) {
  const TFontParams font = ColouredFont(u"Arial", 30, 0, false);
  TPoint offset{};
  TRef<TImage> image = FontUtils->DrawText(font, u"Wg", 1, 2, offset);
  TSysBitmap* bitmap = Pixels(image.Get());
  bool inked = false;
  for (int32_t y = 0; y < bitmap->Height(); ++y)
    for (int32_t x = 0; x < bitmap->Width(); ++x) {
      EXPECT_EQ(bitmap->Row32(y)[x].A, 255);
      inked |= !SameRGB(bitmap->Row32(y)[x], font.Colors.Color2);
    }
  EXPECT_TRUE(inked);
  EXPECT_TRUE(SameRGB(bitmap->Row32(0)[0], font.Colors.Color2));
}

// Returns false on any size difference, then compares all four channels, so two images match only
// pixel for pixel.
bool SameSysPixels(TSysBitmap* a, TSysBitmap* b) {
  if (a->Width() != b->Width() || a->Height() != b->Height()) return false;
  for (int32_t y = 0; y < a->Height(); ++y)
    for (int32_t x = 0; x < a->Width(); ++x) {
      const TFColorA p = a->Row32(y)[x];
      const TFColorA q = b->Row32(y)[x];
      if (p.B != q.B || p.G != q.G || p.R != q.R || p.A != q.A) return false;
    }
  return true;
}

// Tab, 127 and 1 must each draw exactly like "?" in the middle of "a?b", so control characters are
// replaced before shaping.
TEST(TextServices, ControlCharactersDrawAsQuestionMarks) {
  const TFontParams font = ColouredFont(u"Arial", 20);
  TPoint offset{};
  TRef<TImage> question = FontUtils->DrawText(font, u"a?b", 1, 3, offset);
  for (const char16_t control : {u'\t', char16_t{127}, char16_t{1}}) {
    const UString text{u'a', control, u'b'};
    TRef<TImage> drawn = FontUtils->DrawText(font, text, 1, 3, offset);
    EXPECT_TRUE(SameSysPixels(Pixels(drawn.Get()), Pixels(question.Get()))) << int(control);
  }
}

// Drawing only blanks leaves the underline as the only ink. Every row in the band must be text
// colour and every other row background.
TEST(TextServices, UnderlineBandLiesBelowTheBaseline) {
  const TFontParams font = ColouredFont(u"Arial", 40, kUnderline, false);
  int32_t position = 0;
  int32_t thickness = 0;
  FontUtils->GetUnderlineMetrics(font, position, thickness);
  TPoint offset{};
  // Blanks only: every text-coloured pixel is the band's.
  TRef<TImage> image = FontUtils->DrawText(font, u"   ", 1, 3, offset);
  TSysBitmap* bitmap = Pixels(image.Get());
  // The reference descent is truncated, not rounded, to find the baseline row from the bottom of
  // the image.
  const int32_t descent = static_cast<int32_t>(TFontReference().Descent(40));
  // The position is negative, so subtracting it puts the band's top row below the baseline. For
  // example, a descent of 9 and a position of -4 in a 50-row image put the band at row 45.
  const int32_t top = bitmap->Height() - descent - position;
  for (int32_t y = 0; y < bitmap->Height(); ++y) {
    const bool band = y >= top && y < top + thickness;
    for (int32_t x = 0; x < bitmap->Width(); ++x)
      EXPECT_EQ(SameRGB(bitmap->Row32(y)[x], band ? font.Colors.Color1 : font.Colors.Color2), true)
          << x << "," << y;
  }
}

// An empty range reports zero width and zero bearings. Drawing from start 4 of "abc" still yields
// an image, one pixel wide and about a line tall.
TEST(TextServices, EmptyRunMeasuresZeroAndDrawsOnePixelWide) {
  const TFontParams font = ColouredFont(u"Arial", 12);
  int32_t left = -1;
  int32_t right = -1;
  EXPECT_EQ(FontUtils->MeasureTextEx(font, u"", 1, 0, left, right), 0);
  EXPECT_EQ(left, 0);
  EXPECT_EQ(right, 0);
  TPoint offset{};
  TRef<TImage> image = FontUtils->DrawText(font, u"abc", 4, 2, offset);
  ASSERT_NE(image, nullptr);
  kxTextElement::TFontSize size{};
  FontUtils->GetFontSize(size, font);
  EXPECT_EQ(Pixels(image.Get())->Width(), 1);
  EXPECT_GE(Pixels(image.Get())->Height(), size.Height - 1);
}

// After the fake screen is set to scale 2 and the screen instance is reset, widths equal the
// reference width at 24 backing pixels. They also come within 1 of twice the unscaled width.
TEST(TextServices, SizesFollowTheBackingScale) {
  const TFontParams font = ColouredFont(u"Arial", 12);
  const int32_t plain = FontUtils->MeasureText(font, u"Scaled text", 1, 11);
  TFakeScreenInstall screen;
  screen->Scale = 2.0;
  ResetScreenInstance();
  EXPECT_EQ(FontUtils->MeasureText(font, u"Scaled text", 1, 11),
            Even(TFontReference().ShapedWidth(u"Scaled text", 24)));
  EXPECT_NEAR(FontUtils->MeasureText(font, u"Scaled text", 1, 11), 2 * plain, 1);
}

struct TAlphaCase {
  TFColor Pixel;
  TFColorA Expected;
};

// Pixels start with alpha 77 so each case shows ConvertColorToAlpha replaces alpha instead of
// blending with it. The background maps to alpha 0 with its channels kept, and the text colour
// maps to alpha 255.
TEST(TextServices, ColorToAlphaFormula) {
  const TFColor back{200, 100, 50};  // B, G, R
  const TFColor text{10, 20, 30};
  const TAlphaCase cases[] = {
      {{200, 100, 50}, {200, 100, 50, 0}},    // the background
      {{10, 20, 30}, {10, 20, 30, 255}},      // the text colour
      // p < g: round((g - p) * 255 / g); the greatest channel wins:
      // B 100/200 -> 128 (127.5 to even), G 50/100 -> 128 (127.5), R 0;
      // then B -100 * 255 / 128 + 200 = 0.78 -> 1, G 0.39 -> 0.
      {{100, 50, 50}, {1, 0, 50, 128}},
      // g < p on red: (250 - 50) * 255 / 205 = 248.78 -> 249.
      {{200, 100, 250}, {200, 100, 255, 249}},
      // alpha from blue (200 - 190) * 255 / 200 = 12.75 -> 13, channels
      // (p - g) * 255 / 13 + g clamped.
      {{190, 100, 50}, {4, 100, 50, 13}},
  };
  for (const TAlphaCase& c : cases) {
    TFColorA pixel{c.Pixel.B, c.Pixel.G, c.Pixel.R, 77};
    ConvertColorToAlpha(pixel, back, text);
    EXPECT_EQ(pixel.B, c.Expected.B);
    EXPECT_EQ(pixel.G, c.Expected.G);
    EXPECT_EQ(pixel.R, c.Expected.R);
    EXPECT_EQ(pixel.A, c.Expected.A);
  }
}

}  // namespace
}  // namespace tamrel
