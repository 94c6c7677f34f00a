// Values read straight from the pinned DejaVu Sans file with FreeType and
// HarfBuzz, the reference the font services are checked against.
#pragma once

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H
#include <hb.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/base/kpTypes.h"
#include "imaging/pixels/kxColorTypes.h"
#include "tests/text/PinnedFonts.h"

namespace tamrel {

// Font parameters of a name, pixel size and style, colours as made.
inline TFontParams NamedFont(const UString& name, float size, TFontStyleSet style = 0) {
  TFontParams params;
  params.Name = name;
  params.Size = size;
  params.Style = style;
  return params;
}

// A reference value in whole pixels, rounded as the services round.
inline int32_t Even(float v) { return static_cast<int32_t>(std::nearbyint(v)); }

class TFontReference {
public:
  explicit TFontReference(const char* file = "DejaVuSans.ttf") {
    FT_Init_FreeType(&fLibrary);
    FT_New_Face(fLibrary, PinnedFontPath(file).c_str(), 0, &fFace);
    hb_blob_t* blob = hb_blob_create_from_file(PinnedFontPath(file).c_str());
    hb_face_t* face = hb_face_create(blob, 0);
    fFont = hb_font_create(face);
    hb_font_set_scale(fFont, fFace->units_per_EM, fFace->units_per_EM);
    hb_face_destroy(face);
    hb_blob_destroy(blob);
  }
  ~TFontReference() {
    hb_font_destroy(fFont);
    FT_Done_Face(fFace);
    FT_Done_FreeType(fLibrary);
  }

  float Upem() const { return static_cast<float>(fFace->units_per_EM); }
  float Ascent(float pixels) const { return fFace->ascender * pixels / Upem(); }
  float Descent(float pixels) const { return -fFace->descender * pixels / Upem(); }
  float UnderlinePosition(float pixels) const { return Post()->underlinePosition * pixels / Upem(); }
  float UnderlineThickness(float pixels) const { return Post()->underlineThickness * pixels / Upem(); }
  float StrikeOutPosition(float pixels) const { return Os2()->yStrikeoutPosition * pixels / Upem(); }
  float StrikeOutThickness(float pixels) const { return Os2()->yStrikeoutSize * pixels / Upem(); }
  // The sum of HarfBuzz's advances of the text, in pixels.
  float ShapedWidth(const UString& text, float pixels) const {
    float width = 0;
    for (float advance : ShapedAdvances(text, pixels)) width += advance;
    return width;
  }
  // HarfBuzz's advance of each glyph of the shaped text, in pixels.
  std::vector<float> ShapedAdvances(const UString& text, float pixels) const {
    hb_buffer_t* buffer = hb_buffer_create();
    hb_buffer_add_utf16(buffer, reinterpret_cast<const uint16_t*>(text.data()), static_cast<int>(text.size()), 0,
                        -1);
    hb_buffer_guess_segment_properties(buffer);
    hb_shape(fFont, buffer, nullptr, 0);
    unsigned count = 0;
    const hb_glyph_position_t* positions = hb_buffer_get_glyph_positions(buffer, &count);
    std::vector<float> advances;
    for (unsigned i = 0; i < count; ++i) advances.push_back(static_cast<float>(positions[i].x_advance) * pixels / Upem());
    hb_buffer_destroy(buffer);
    return advances;
  }
  float GlyphAdvance(char32_t ch, float pixels) const {
    hb_codepoint_t glyph = 0;
    hb_font_get_nominal_glyph(fFont, ch, &glyph);
    return static_cast<float>(hb_font_get_glyph_h_advance(fFont, glyph)) * pixels / Upem();
  }

private:
  const TT_OS2* Os2() const { return static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(fFace, FT_SFNT_OS2)); }
  const TT_Postscript* Post() const {
    return static_cast<const TT_Postscript*>(FT_Get_Sfnt_Table(fFace, FT_SFNT_POST));
  }

  FT_Library fLibrary = nullptr;
  FT_Face fFace = nullptr;
  hb_font_t* fFont = nullptr;
};

}  // namespace tamrel
