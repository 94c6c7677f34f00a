/*
 * Puts the font services on the shared font engine: each request turns its parameters into an
 * engine font through PlatformFont, whose family comes from PlatformFamily and whose pixel size is
 * the point size scaled by the display's vertical DPI over 96. Measuring shapes the run into a
 * line and rounds its advance and ink overhangs half to even. Drawing shapes the same line and
 * paints it into a fresh 32-bit bitmap filled with the background colour. It can make the
 * background transparent pixel by pixel, adds any underline, and hands the bitmap to an image.
 */
#include "text/fonts/FreeTypeTextServices.h"

#include <algorithm>
#include <cmath>

#include "core/screen/kxScreen.h"
#include "core/text/kxUTF8.h"
#include "imaging/dib/FastDIB.h"
#include "imaging/images/SysImage.h"
#include "imaging/images/kxImage.h"

namespace tamrel {

namespace {

// Half to even, held within int32 (NaN counts as 0).
int32_t RoundEven(float value) {
  // A NaN is the only value unequal to itself. nearbyint follows the current rounding mode, half
  // to even by default, so 2.5 gives 2 and 3.5 gives 4; the clamp keeps huge values and infinities
  // inside int32 before the cast.
  if (!(value == value)) return 0;
  const double rounded = std::nearbyint(static_cast<double>(value));
  return static_cast<int32_t>(std::clamp(rounded, -2147483648.0, 2147483647.0));
}

constexpr float kMaxServicePoints = 10000.0f;
constexpr TFontStyleSet kBoldBit = 1u << fs_Bold;
constexpr TFontStyleSet kItalicBit = 1u << fs_Italic;
constexpr TFontStyleSet kUnderlineBit = 1u << fs_Underline;

// A shaped line with its advance and ink overhangs already rounded to whole pixels; the overhangs
// stay 0 unless the line is complete and has ink.
struct TMeasuredLine {
  TShapedLine Line;
  int32_t Width = 0;
  int32_t LeftBearing = 0;
  int32_t RightOverhang = 0;
};

TMeasuredLine MeasureLine(const TFont& font, const UString& run) {
  TFontEngine& engine = FontEngine();
  TMeasuredLine measured;
  measured.Line = engine.ShapeLine(font, run.data(), static_cast<int32_t>(run.size()));
  measured.Width = RoundEven(measured.Line.Width);
  // Only a line whose characters all have glyphs tells its overhangs.
  if (!run.empty() && measured.Line.Complete) {
    const TInkBounds ink = engine.LineInkBounds(measured.Line);
    if (!ink.Empty) {
      // Ink left of the pen origin has a negative Left: ink.Left -1.6 gives a bearing of 2, and
      // ink starting right of the origin gives 0.
      measured.LeftBearing = std::max(0, RoundEven(-ink.Left));
      // Ink reaching past the advance: Right 51.3 on an advance of 50.0 gives 1.
      measured.RightOverhang = std::max(0, RoundEven(ink.Right - measured.Line.Width));
    }
  }
  return measured;
}

TColor OpaqueColor(const TFColor& c) { return MakeColor(c.R, c.G, c.B, 255); }

}  // namespace

UString TFreeTypeFontUtils::PlatformFamily(const TFontParams& params) {
  // A style with no name falls back to Helvetica rather than the system family; a real name passes
  // through unchanged whatever the style.
  if (!params.Name.empty() && params.Name != u"default") return params.Name;
  if (params.Style != 0) return u"Helvetica";
  return Utf8ToUtf16(FontEngine().SystemFamily());
}

TFont TFreeTypeFontUtils::PlatformFont(const TFontParams& params) {
  // 0 is the default size; a negative or undefined one is taken as it too,
  // and sizes beyond any display are capped.
  float points = params.Size > 0 ? params.Size : 12.0f;
  points = std::min(points, kMaxServicePoints);
  // For example 12 points at a vertical DPI of 192 ask the engine for 24 pixels.
  const float pixels = points * static_cast<float>(DisplayDpi().Y) / 96.0f;
  return FontEngine().MatchFace(Utf16ToUtf8(PlatformFamily(params)), (params.Style & kBoldBit) != 0,
                                (params.Style & kItalicBit) != 0, pixels);
}

void TFreeTypeFontUtils::GetDefaultFont(TFontParams& params) {
  params.Name = u"default";
  params.Size = 12.0f;
  params.Style = 0;
  params.Colors = {kFColorBlack, kFColorWhite, 1};
}

void TFreeTypeFontUtils::GetFontSize(kxTextElement::TFontSize& size, const TFontParams& params) {
  const TFontMetrics metrics = FontEngine().Metrics(PlatformFont(params));
  FontSizeFromMetrics(size, metrics.Ascent, metrics.Descent);
}

void FontSizeFromMetrics(kxTextElement::TFontSize& size, float ascent, float descent) {
  // Both are rounded before they are added, so ascent 10.5 and descent 2.5 give a 10 and d 2:
  // Ascent 12, Descent 2, Height 14.
  const int32_t a = RoundEven(ascent);
  const int32_t d = RoundEven(descent);
  size.Ascent = a + d;
  size.Descent = d;
  size.Height = a + 2 * d;
}

void TFreeTypeFontUtils::GetUnderlineMetrics(const TFontParams& params, int32_t& position, int32_t& thickness) {
  const TFontMetrics metrics = FontEngine().Metrics(PlatformFont(params));
  position = RoundEven(metrics.UnderlinePosition);
  thickness = RoundEven(metrics.UnderlineThickness);
}

int32_t TFreeTypeFontUtils::MeasureTextEx(const TFontParams& params, const UString& text, int32_t start,
                                          int32_t count, int32_t& leftBearing, int32_t& rightOverhang) {
  const TMeasuredLine measured = MeasureLine(PlatformFont(params), TextRun(text, start, count));
  leftBearing = measured.LeftBearing;
  rightOverhang = measured.RightOverhang;
  return measured.Width;
}

TRef<TImage> TFreeTypeFontUtils::DrawText(const TFontParams& params, const UString& text, int32_t start,
                                          int32_t count, TPoint& offset) {
  offset = {0, 0};
  UString run = TextRun(text, start, count);
  // Control characters have no glyphs worth drawing; they show as "?".
  for (char16_t& unit : run)
    if (unit < 32 || unit == 127) unit = u'?';
  const TFont font = PlatformFont(params);
  const TMeasuredLine measured = MeasureLine(font, run);
  const TFontMetrics metrics = FontEngine().Metrics(font);
  // An empty run still gets a bitmap 1 pixel wide, and a font of no height one 1 pixel high.
  const int32_t width = std::max(measured.Width, 1);
  const int32_t height = std::max(RoundEven(metrics.Ascent + 2 * metrics.Descent), 1);

  TRef<TDibBitmap> bitmap;
  try {
    bitmap = CreateDibBitmap(width, height, 32);
  } catch (const EBitmapSizeError&) {
    return nullptr;  // larger than any bitmap may be: nothing to draw
  }
  // The background is painted opaque here; only the optional pass below takes alpha out of it.
  bitmap->FillRect(bitmap->Bounds(), OpaqueColor(params.Colors.Color2));
  // Row pointers are gathered once so the engine can draw through a plain canvas over the bitmap's
  // rows.
  std::vector<TFColorA*> rows(static_cast<std::size_t>(height));
  for (int32_t y = 0; y < height; ++y) rows[static_cast<std::size_t>(y)] = bitmap->Row32(y);
  const TCanvas32 canvas{rows.data(), width, height};
  // The baseline lies the descent above the bottom edge.
  FontEngine().DrawLine(measured.Line, canvas, static_cast<float>(measured.LeftBearing),
                        static_cast<float>(height) - metrics.Descent, OpaqueColor(params.Colors.Color1));

  // Every pixel, glyph edges included, is turned into text colour with alpha against the
  // background, so the image can later be laid over any background.
  if (params.Colors.Flag != 0) {
    for (TFColorA* row : rows)
      for (int32_t x = 0; x < width; ++x) ConvertColorToAlpha(row[x], params.Colors.Color2, params.Colors.Color1);
  }

  if (params.Style & kUnderlineBit) {
    int32_t position = 0;
    int32_t thickness = 0;
    GetUnderlineMetrics(params, position, thickness);
    // The metrics are of the font at its display size already; a thin
    // underline still gets one row so that it shows.
    const int32_t top = height - static_cast<int32_t>(metrics.Descent) - position;
    bitmap->FillRect({0, top, width, top + std::max(thickness, 1)}, OpaqueColor(params.Colors.Color1));
  }

  // Detaching keeps this function's reference from releasing the bitmap; ImageFromBitmap receives
  // the raw pointer.
  TDibBitmap* handed = bitmap.Detach();
  return ImageFromBitmap(handed, true, UString());
}

void ConvertColorToAlpha(TFColorA& pixel, const TFColor& back, const TFColor& text) noexcept {
  // Exact matches settle alpha without arithmetic; the background test comes first, so when text
  // and background colours are equal the pixel becomes transparent.
  if (pixel.B == back.B && pixel.G == back.G && pixel.R == back.R) {
    pixel.A = 0;
    return;
  }
  if (pixel.B == text.B && pixel.G == text.G && pixel.R == text.R) {
    pixel.A = 255;
    return;
  }
  uint8_t* channels[3] = {&pixel.B, &pixel.G, &pixel.R};
  const int32_t backs[3] = {back.B, back.G, back.R};
  double alpha = 0;
  // Each channel needs enough alpha for text over back to reach it: above back the text must lie
  // between back and 255, below it between 0 and back. The largest need wins; for a white back and
  // a grey 128 pixel it is round(127 * 255 / 255) = 127.
  for (int i = 0; i < 3; ++i) {
    const int32_t p = *channels[i];
    const int32_t g = backs[i];
    double need = 0;
    if (g < p) need = std::nearbyint((p - g) * 255.0 / (255 - g));
    else if (p < g) need = std::nearbyint((g - p) * 255.0 / g);
    alpha = std::max(alpha, need);
  }
  for (int i = 0; i < 3; ++i) {
    if (alpha > 0) {
      // The colour is solved back from the chosen alpha: (128 - 255) * 255 / 127 + 255 = 0, so the
      // grey becomes black at alpha 127; the clamp keeps rounding inside 0..255.
      const double v = std::nearbyint((*channels[i] - backs[i]) * 255.0 / alpha + backs[i]);
      *channels[i] = static_cast<uint8_t>(std::clamp(v, 0.0, 255.0));
    } else {
      *channels[i] = 0;
    }
  }
  pixel.A = static_cast<uint8_t>(std::min(alpha, 255.0));
}

}  // namespace tamrel
