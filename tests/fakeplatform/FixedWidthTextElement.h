// A text element without fonts: every character is GlyphWidth pixels wide,
// so widths, carets and fits are plain arithmetic. It counts its calls to
// MeasureSubText, so tests see when the shared caches answer instead.
#pragma once

#include <vector>

#include "text/elements/kxTextElement.h"

namespace tamrel {

class TFixedWidthTextElement : public TTextElement {
public:
  TFixedWidthTextElement(const UString& text, const TFontParams& font, int32_t glyphWidth = 10,
                         TRunDirectionOverride directionOverride = rdoNone);

  kxTextElement::TFontSize GetFontSize() override;
  TCaretPos GetCaretPos(int32_t index) override;
  bool ReservedQuery() override { return false; }
  int32_t GetUnderlineThickness() override { return UnderlineThickness; }
  int32_t GetUnderlinePosition() override { return UnderlinePosition; }
  int32_t MeasureSubText(int32_t start, int32_t len) override;
  TTextSize GetTextSize() override;
  TRef<TTextElement> CreateSubElement(int32_t start, int32_t len) override;

  const UString& Text() const noexcept { return fText; }

  int32_t GlyphWidth;
  int32_t Ascent = 12;
  int32_t Descent = 4;
  int32_t UnderlineThickness = 1;
  int32_t UnderlinePosition = -2;
  // The ink starts LeftBearing after the pen and ends RightBearing before
  // the advance.
  int32_t LeftBearing = 0;
  int32_t RightBearing = 0;
  // Every MeasureSubText call as (start, len).
  std::vector<std::pair<int32_t, int32_t>> Measured;

private:
  UString fText;
};

}  // namespace tamrel
