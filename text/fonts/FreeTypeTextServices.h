// The font services on the process's font engine (fontconfig, FreeType,
// HarfBuzz). Sizes are points at 96 DPI scaled by the main display's
// backing scale, so 1 point is 1 pixel on a display of scale 1.
#pragma once

#include <cstdint>

#include "text/fonts/FontEngine.h"
#include "text/fonts/kxTextServices.h"

namespace tamrel {

class TFreeTypeFontUtils : public TFontUtils {
public:
  // "default", 12, no style, black on white, transparent.
  void GetDefaultFont(TFontParams& params) override;
  // With A and D the font's ascent and descent rounded: (A + D, D, A + 2D).
  void GetFontSize(kxTextElement::TFontSize& size, const TFontParams& params) override;
  void GetUnderlineMetrics(const TFontParams& params, int32_t& position, int32_t& thickness) override;
  int32_t MeasureTextEx(const TFontParams& params, const UString& text, int32_t start, int32_t count,
                        int32_t& leftBearing, int32_t& rightOverhang) override;
  // A 32-bit image of the run in its text box, advance wide (at least 1
  // pixel), with the ink's left overhang inside; offset (0, 0). Nil when
  // the image would exceed the bitmap limit.
  TRef<TImage> DrawText(const TFontParams& params, const UString& text, int32_t start, int32_t count,
                        TPoint& offset) override;

  // The engine's font for the parameters: size 0 (or below, or NaN) is 12,
  // sizes are capped at 10000 points, scaled by the
  // display resolution / 96; "default" or an empty name is the system
  // family, or "Helvetica" when any style is asked.
  static TFont PlatformFont(const TFontParams& params);
  // The family PlatformFont asks for.
  static UString PlatformFamily(const TFontParams& params);
};

// The text box of a font with ascent A and descent D (pixels): with both
// rounded half to even, Ascent A + D, Descent D, Height A + 2D; the other
// fields stay.
void FontSizeFromMetrics(kxTextElement::TFontSize& size, float ascent, float descent);

// One pixel of a text rendered over an opaque background, made transparent
// against that background: equal to back it gets alpha 0, equal to text
// 255; any other gets the least alpha that explains it over back.
void ConvertColorToAlpha(TFColorA& pixel, const TFColor& back, const TFColor& text) noexcept;

}  // namespace tamrel
