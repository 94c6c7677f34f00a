// The vectorizer of vector text on the font engine: text elements and glyph
// outlines from TTextElement2, turned to the raster's downward y, and font
// metrics with the underline of the font services brought back from the
// display's backing pixels to points. InitializeText installs its factory
// in NewVectorizer. A vectorizer serves one thread at a time; the engine
// below it is locked, so every thread that renders text makes its own.
#pragma once

#include "core/base/SysObj.h"
#include "text/fonts/FreeTypeTextElement2.h"
#include "text/vector/kxTextVectorizer.h"

namespace tamrel {

class TFreeTypeVectorizer2 : public TVectorizer {
public:
  void Cleanup() override;

  // A new TTextElement2 of the line, without a forced direction.
  TRef<TTextElementEx> CreateTextElement(const TFontParams& font, const UString& text) override;
  // The path is cleared, then the shared outline element (made on first
  // use) builds the key's glyph, y negated. An empty glyph gives the two
  // points of the placeholder, and true.
  bool GetGlyphOutline(const TGlyphID& glyph, TPath& path) override;
  // Ascent and descent of an element of the font; underline and strike-out
  // of the font at the display's size, rounded, over the backing scale.
  void GetFontMetrics(const TFontParams& font, TVectorFontMetrics& metrics) override;
  // Every name renders: the engine substitutes what is not installed.
  bool IsFontAvailable(const TFontParams&) override { return true; }

private:
  TRef<TTextElement2> fOutlineElement;
};

// A new TFreeTypeVectorizer2; what NewVectorizer answers after start-up.
TRef<TVectorizer> VectorizerFactory();
// Installs VectorizerFactory in NewVectorizer.
void InitializeFreeTypeVectorizer();

}  // namespace tamrel
