/*
 * Gives every character GlyphWidth pixels and uses 1-based character positions, so measures are
 * counts times the width.
 */
#include "tests/fakeplatform/FixedWidthTextElement.h"

#include <algorithm>

namespace tamrel {

TFixedWidthTextElement::TFixedWidthTextElement(const UString& text, const TFontParams& font, int32_t glyphWidth,
                                               TRunDirectionOverride directionOverride)
    : TTextElement(font, directionOverride), GlyphWidth(glyphWidth), fText(text) {
  // The element's count is the number of UString units in the text.
  SetCount(static_cast<int32_t>(text.size()));
}

kxTextElement::TFontSize TFixedWidthTextElement::GetFontSize() {
  return kxTextElement::TFontSize{Ascent, Descent, Ascent + Descent, {0, 0, 0}};
}

TCaretPos TFixedWidthTextElement::GetCaretPos(int32_t index) {
  if (index <= 0) return TCaretPos{0, 0};
  index = std::min(index, Count());
  // Caret index i spans glyph i: at width 10, index 3 gives (20, 30). Indexes past Count clamp to
  // the last glyph, and 0 or below gives (0, 0).
  return TCaretPos{(index - 1) * GlyphWidth, index * GlyphWidth};
}

int32_t TFixedWidthTextElement::MeasureSubText(int32_t start, int32_t len) {
  Measured.emplace_back(start, len);
  // The measured range is cut to positions 1..Count: start 0 with len 3 covers positions 1 and 2,
  // giving 20 at width 10; an empty result gives 0.
  const int32_t first = std::max(start, 1);
  const int32_t last = std::min(start + len - 1, Count());
  return last < first ? 0 : (last - first + 1) * GlyphWidth;
}

TTextSize TFixedWidthTextElement::GetTextSize() {
  const int32_t advance = Count() * GlyphWidth;
  // The bearings narrow the ink width, which never drops below zero, while the advance stays Count
  // times GlyphWidth.
  return TTextSize{LeftBearing, RightBearing, std::max(advance - LeftBearing - RightBearing, 0), advance};
}

TRef<TTextElement> TFixedWidthTextElement::CreateSubElement(int32_t start, int32_t len) {
  // The clamps keep first - 1 a valid substr offset and n within the rest of the text, so a start
  // past the end gives an empty sub-element.
  const int32_t first = std::clamp(start, 1, Count() + 1);
  const int32_t n = std::clamp(len, 0, Count() - first + 1);
  return TRef<TTextElement>::Adopt(new TFixedWidthTextElement(fText.substr(static_cast<std::size_t>(first - 1),
                                                                           static_cast<std::size_t>(n)),
                                                              Font(), GlyphWidth, DirectionOverride()));
}

}  // namespace tamrel
