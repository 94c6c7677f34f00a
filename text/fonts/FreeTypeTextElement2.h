// The vector text's text element on the font engine: for every UTF-16 code
// unit of one line, the outline of its glyph as a path (y up, in pixels at
// the size in points, unscaled), its box, ink and advance, and the caret
// before it in the laid-out line. Characters the line's font lacks come
// from other fonts through the font selector; the carets come from the
// whole line shaped in the element's own font with the engine's fallback.
// An element is laid out once at creation; one thread at a time.
#pragma once

#include <cstdint>
#include <vector>

#include "core/base/kpTypes.h"
#include "imaging/pixels/kxColorTypes.h"
#include "text/elements/kxTextElementEx.h"
#include "text/fonts/FontEngine.h"
#include "text/fonts/FreeTypeFontSelector.h"
#include "text/paths/kxRasterizerTypes.h"

namespace tamrel {

class TTextElement2 : public TTextElementEx {
public:
  // Glyph counts are 16-bit: longer texts are cut.
  static constexpr int32_t kMaxGlyphCount = 65535;

  // An empty name is "Helvetica" and a size of 0 is 12 (each says so on the
  // standard output); bold and italic the family has no face for leave the
  // plain face ("Font style can't be converted").
  TTextElement2(const TFontParams& params, const UString& text,
                TRunDirectionOverride directionOverride = TRunDirectionOverride::rdoNone);
  void Cleanup() override;

  // The font's ascent and descent rounded, Height their sum.
  kxTextElement::TFontSize GetFontSize() override;
  // 0 <= index <= GlyphCount: the carets before and after the character
  // (index GlyphCount ends at the line's end); other indexes (0, 0).
  TCaretPos GetCaretPos(int32_t index) override;
  bool ReservedQuery() override { return false; }
  int32_t GetUnderlineThickness() override { return 0; }
  int32_t GetUnderlinePosition() override { return 0; }
  // The caret distance across the run, cut to the text.
  int32_t MeasureSubText(int32_t start, int32_t len) override;
  // The whole line: its advance is the last caret, its bearings those of
  // the first and last ink (no ink: bearing 0, ink width 0).
  TTextSize GetTextSize() override;
  // Same font, no direction; nil for an empty run.
  TRef<TTextElement> CreateSubElement(int32_t start, int32_t len) override;
  int32_t GetGlyphCount() override { return fGlyphCount; }
  // The index cut to the glyphs; all zero for an element without text.
  void GetGlyphInfo(int32_t index, TGlyphInfo& info) override;

  // The outline of one glyph key, chosen afresh by the selector (empty
  // glyphs and characters no font covers get the placeholder outline). The
  // vectorizer's shared outline element answers every key through it.
  void GetGlyphOutline(const TGlyphID& id, TPath& path);
  // The stored outline of the last code unit equal to ch; a single (0, 0)
  // move when ch does not occur.
  void FindGlyphPath(char16_t ch, TPath& path) const;

  const TFont& PlatformFont() const noexcept { return fPlatformFont; }
  // Points, the size the element was laid out at.
  float FontPixelSize() const noexcept { return fPixelSize; }
  // The glyph number of a code unit, the index cut to the text; 0 without text.
  uint16_t GlyphIDAt(int32_t index) const noexcept;
  const UString& Text() const noexcept { return fText; }
  TFontSelector* Selector() const noexcept { return fSelector.Get(); }

private:
  void MakePlatformFont();
  void Layout();
  // The selector's font for the code unit's glyph into path (cleared
  // first); the glyph number and the advance in pixels.
  void BuildGlyph(char16_t ch, TFontStyleSet style, float size, TPath& path, uint16_t& glyph, float* advance);

  TFont fPlatformFont;
  float fPixelSize = 12;
  UString fText;
  int32_t fGlyphCount = 0;
  std::vector<TGlyphInfo> fGlyphInfos;
  std::vector<TPath> fGlyphPaths;
  std::vector<uint16_t> fGlyphIDs;
  std::vector<bool> fHasInk;
  std::vector<int32_t> fCaretOffsets{0};
  TRef<TFontSelector> fSelector;
};

// The two-item outline of a glyph without contours: (0, 0) move and
// (size, 0) close.
void AddPlaceholderOutline(TPath& path, float size);
// Name: the key up to its first colon; style: the words after it (up to a
// further colon, the rest ignored).
void ParseFontKey(const UString& key, UString& name, TFontStyleSet& style);
// "Bold", "Italic", "Underline", "StrikeOut" among the first four comma
// items, exact and case-sensitive; other items are ignored.
TFontStyleSet ParseStyleWords(const UString& text);
// The comma-separated items of text, each without its leading tabs and
// blanks (trailing ones stay); items 0 .. maxIndex are stored, the count of
// all items found is answered.
int32_t SplitCommaList(const UString& text, std::vector<UString>& items, int32_t maxIndex);
// The same at any separator.
int32_t SplitSeparatedList(const UString& text, std::vector<UString>& items, int32_t maxIndex, char16_t separator);

}  // namespace tamrel
