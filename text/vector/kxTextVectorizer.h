// The vector text layer's one source of font work: text elements that lay
// out a line, the outline of a single glyph and a font's vertical metrics.
// Vector texts never talk to the font engine directly; they ask the
// vectorizer the NewVectorizer hook makes. The font services install theirs
// at start-up (InitializeText); without it the hook answers nil.
#pragma once

#include <cstdint>

#include "core/base/Hooks.h"
#include "core/base/SysObj.h"
#include "core/base/kpTypes.h"
#include "imaging/pixels/kxColorTypes.h"
#include "text/elements/kxTextElementEx.h"
#include "text/paths/kxRasterizerTypes.h"

namespace tamrel {

// Pixels at the font's size. The positions are offsets from the baseline,
// up: a bar is drawn from y = -Position to y = Thickness - Position with y
// growing downwards.
struct TVectorFontMetrics {
  int32_t Ascent = 0;
  int32_t Descent = 0;
  float UnderlinePosition = 0;
  float UnderlineThickness = 0;
  float StrikeOutPosition = 0;
  float StrikeOutThickness = 0;
};

// One vectorizer serves one thread at a time.
class TVectorizer : public TRefObject {
public:
  // A new element for one line of text in the font; the caller owns it.
  virtual TRef<TTextElementEx> CreateTextElement(const TFontParams& font, const UString& text) = 0;
  // The glyph's outline in pixels at its size, y growing downwards, the
  // baseline at y 0 and the pen at x 0; true when the path has entries.
  virtual bool GetGlyphOutline(const TGlyphID& glyph, TPath& path) = 0;
  // Fills all six values for the font at its size.
  virtual void GetFontMetrics(const TFontParams& font, TVectorFontMetrics& metrics) = 0;
  // Whether the platform can render the font's name.
  virtual bool IsFontAvailable(const TFontParams& font) = 0;
};

using TVectorizerFactory = TMethod<TRef<TVectorizer>()>;

// A new vectorizer (the caller owns it) or nil. Answers nil until the font
// services install their factory; callers ask it each time they need one.
extern TVectorizerFactory NewVectorizer;

// Puts back the factory that answers nil (start-up and shut-down).
void ResetVectorizerFactory();

}  // namespace tamrel
