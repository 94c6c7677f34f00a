// The process's one font engine: fontconfig matches faces, FreeType reads
// metrics and outlines and rasterises, HarfBuzz shapes lines. Every thread
// that renders text uses it (the main thread, the slide loader and render
// threads, the thumbnail workers), so fontconfig and FreeType are reached
// only under the engine's lock; faces and their HarfBuzz fonts are made once
// under it and never change afterwards, so shaping runs without it.
//
// Sizes are pixels; coordinates are unhinted floats with y up from the
// baseline unless an operation says otherwise. A font file is read once and
// stays in memory until the engine is shut down; faces are cached by file
// and index, matches by family and style.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/calc/kxFloatTypes.h"
#include "imaging/pixels/kxColorTypes.h"
#include "text/paths/kxRasterizerTypes.h"

namespace tamrel {

// Engine-owned; valid until FinalizeFontEngine.
struct TFontFace;
struct TFontMatch;

// A face as it is drawn: with emboldening or a slant made up by the engine
// when the family has no bold or italic face of its own.
struct TFaceStyle {
  const TFontFace* Face = nullptr;
  bool Embolden = false;
  bool Oblique = false;
};

// A matched face at a pixel size; what the line operations take.
struct TFont {
  const TFontMatch* Match = nullptr;
  TFaceStyle Style;
  float PixelSize = 0;
  // Whether the family has the asked weight and slant; when not, Style
  // makes them up.
  bool WeightFound = false;
  bool SlantFound = false;

  bool Valid() const noexcept { return Style.Face != nullptr; }
};

struct TFontMetrics {
  float Ascent = 0;              // above the baseline
  float Descent = 0;             // below the baseline, positive
  float UnderlinePosition = 0;   // top of the underline, negative below the baseline
  float UnderlineThickness = 0;
  float StrikeOutPosition = 0;   // top of the strike-out bar, up from the baseline
  float StrikeOutThickness = 0;
};

struct TShapedGlyph {
  TFaceStyle Style;
  uint32_t Glyph = 0;  // 0: the face has no glyph for the character
  float X = 0;         // pen position from the line's origin
  float Y = 0;         // offset from the baseline, up
  float Advance = 0;
  int32_t Cluster = 0;  // 0-based UTF-16 index of the glyph's first character
};

struct TShapedLine {
  std::vector<TShapedGlyph> Glyphs;  // in drawing order
  float PixelSize = 0;
  float Width = 0;                   // the sum of the advances
  // Count + 1 entries: entry i is the width of the first i UTF-16 units;
  // the units of one cluster share its width evenly.
  std::vector<float> Carets;
  // Every character has a glyph in some face.
  bool Complete = true;
};

// The ink of glyphs, y up; Empty for blanks.
struct TInkBounds {
  float Left = 0, Bottom = 0, Right = 0, Top = 0;
  bool Empty = true;
};

// A 32-bit straight-alpha canvas with row 0 at the top.
struct TCanvas32 {
  TFColorA* const* Rows = nullptr;
  int32_t Width = 0;
  int32_t Height = 0;
};

class TFontEngine {
public:
  TFontEngine();
  ~TFontEngine();
  TFontEngine(const TFontEngine&) = delete;
  TFontEngine& operator=(const TFontEngine&) = delete;

  // The face fontconfig answers for a family (UTF-8) and style; an unknown
  // family gets its best match, and files FreeType cannot open are passed
  // over. Invalid only when no font at all can be opened.
  TFont MatchFace(const std::string& family, bool bold, bool italic, float pixelSize);
  // The family fontconfig answers for "sans-serif", asked once.
  std::string SystemFamily();
  // The face's file and collection index, for reports and tests.
  static std::string FaceFile(const TFontFace* face);
  static std::string FaceFamily(const TFontFace* face);

  TFontMetrics Metrics(const TFont& font);
  // 0 when the face has no glyph for the code point.
  uint32_t GlyphIndex(const TFaceStyle& style, char32_t codePoint);
  float Advance(const TFaceStyle& style, float pixelSize, uint32_t glyph);
  TInkBounds InkBounds(const TFaceStyle& style, float pixelSize, uint32_t glyph);
  // Appends the glyph's outline in pixels, y up, origin at the pen: codes
  // move 0, line 1, quadratic 2, cubic 3, and a close 9 after each contour.
  void Outline(const TFaceStyle& style, float pixelSize, uint32_t glyph, TPath& path);

  // One line of UTF-16 text; characters the font lacks come from the faces
  // fontconfig proposes for them.
  TShapedLine ShapeLine(const TFont& font, const char16_t* text, int32_t count);
  // The face fontconfig proposes for a character the font lacks (the face
  // ShapeLine takes), with the font's style made up where the face lacks it;
  // invalid when no installed face covers it. Cached per match and character.
  TFaceStyle FallbackFace(const TFont& font, char32_t codePoint);
  // The ink of a shaped line relative to its origin, y up.
  TInkBounds LineInkBounds(const TShapedLine& line);
  // Renders the line anti-aliased, unhinted, with its origin at (penX,
  // baseline) in canvas pixels (y down from the top), composited in colour
  // over what the canvas holds.
  void DrawLine(const TShapedLine& line, const TCanvas32& canvas, float penX, float baseline, TColor color);

private:
  struct TState;
  std::unique_ptr<TState> fState;
};

// The engine, made on first use (fontconfig reads its configuration then:
// FONTCONFIG_FILE must be set before). Any thread.
TFontEngine& FontEngine();
// Releases the engine with every face and file it holds.
void FinalizeFontEngine();

}  // namespace tamrel
