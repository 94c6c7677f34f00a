// Text elements with glyph access: for every UTF-16 code unit of the line
// the glyph's key, box, ink and caret. The vector text layer draws slide
// texts glyph by glyph from these and keeps the outlines by glyph key.
#pragma once

#include <cstdint>

#include "core/base/kpTypes.h"
#include "imaging/pixels/kxColorTypes.h"
#include "text/elements/kxTextElement.h"

namespace tamrel {

// One glyph as the glyph caches know it. Key: the font name, a colon and
// the style words ("Helvetica:Bold,Italic", "Helvetica:"); the glyph itself
// may come from a fallback font, chosen again from the key when its outline
// is made.
struct TGlyphID {
  UString Key;
  char16_t Char = 0;
  float Size = 0;  // points

  friend bool operator==(const TGlyphID& a, const TGlyphID& b) noexcept {
    return a.Char == b.Char && a.Size == b.Size && a.Key == b.Key;
  }
};

struct TGlyphInfo {
  TGlyphID ID;
  TTextSize TextSize{};
  // How far the ink reaches above (Ascent) and below (Descent) the
  // baseline, both >= 0; Height their sum; the rest 0.
  kxTextElement::TFontSize InkSize{};
  int32_t CaretX = 0;  // the caret before this character in the laid-out line
};

// The style words of a font key: "Bold", "Italic", "Underline", "StrikeOut"
// in that order, joined by commas without blanks.
UString FontKeyStyleWords(TFontStyleSet style);

class TTextElementEx : public TTextElement {
public:
  using TTextElement::TTextElement;

  virtual int32_t GetGlyphCount() = 0;
  virtual void GetGlyphInfo(int32_t index, TGlyphInfo& info) = 0;
};

}  // namespace tamrel
