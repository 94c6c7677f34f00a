// The vector text's element of one 200-character line (selector, outlines,
// boxes, carets of the shaped line) against what it cannot do without: the
// line shaped with HarfBuzz and every glyph's outline loaded and decomposed
// with FreeType, in one prepared font. Both run in every iteration of the
// ratio benchmark ("ratio" is element time / HarfBuzz + FreeType time).
// Fonts are pinned to DejaVu Sans as in the tests.
#include <benchmark/benchmark.h>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include <hb.h>


#include "bench/BenchRatio.h"
#include "bench/text/TextBenchStart.h"
#include "text/fonts/FreeTypeTextElement2.h"

namespace tamrel {
namespace {

constexpr float kSize = 72;

// Builds the same line on every run. The generator advances from seed 11, and bits 16 and up,
// taken modulo 7, pick a word; a space follows each word. Once the line has at least 200
// characters it is cut to exactly 200, so the last word may be truncated.
UString Line() {
  static const char16_t* const words[] = {u"Slide", u"show", u"title,", u"Typography", u"of", u"AV", u"(2026)"};
  UString line;
  unsigned seed = 11;
  while (line.size() < 200) {
    seed = seed * 1103515245u + 12345u;
    line += words[(seed >> 16) % 7];
    line += u' ';
  }
  line.resize(200);
  return line;
}

TFontParams LineFont() {
  TFontParams params;
  params.Name = u"DejaVu Sans";
  params.Size = kSize;
  return params;
}

// Returns the advance so the benchmark has a value to keep alive and the build is not optimised
// away.
int64_t BuildElement(const UString& line, const TFontParams& font) {
  TRef<TTextElement2> element = MakeRef<TTextElement2>(font, line);
  return element->GetTextSize().Advance;
}

// Every callback adds to an int64_t that the user pointer points to. Move and line add 1 point, a
// conic adds 2 (control and end), a cubic adds 3.
int CountPoint(const FT_Vector*, void* user) {
  ++*static_cast<int64_t*>(user);
  return 0;
}
int CountConic(const FT_Vector*, const FT_Vector*, void* user) {
  *static_cast<int64_t*>(user) += 2;
  return 0;
}
int CountCubic(const FT_Vector*, const FT_Vector*, const FT_Vector*, void* user) {
  *static_cast<int64_t*>(user) += 3;
  return 0;
}

// Opens DejaVu Sans twice from the same file, once as a FreeType face and once as a HarfBuzz font.
// The HarfBuzz blob and face are released once the font holds them.
class TPlainFreeType {
public:
  TPlainFreeType() {
    const std::string file = PinnedFontPath("DejaVuSans.ttf");
    FT_Init_FreeType(&fLibrary);
    FT_New_Face(fLibrary, file.c_str(), 0, &fFace);
    FT_Set_Char_Size(fFace, 0, static_cast<FT_F26Dot6>(kSize * 64), 72, 72);
    hb_blob_t* blob = hb_blob_create_from_file(file.c_str());
    hb_face_t* face = hb_face_create(blob, 0);
    fFont = hb_font_create(face);
    hb_face_destroy(face);
    hb_blob_destroy(blob);
    fBuffer = hb_buffer_create();
    fFuncs.move_to = CountPoint;
    fFuncs.line_to = CountPoint;
    fFuncs.conic_to = CountConic;
    fFuncs.cubic_to = CountCubic;
  }
  ~TPlainFreeType() {
    hb_buffer_destroy(fBuffer);
    hb_font_destroy(fFont);
    FT_Done_Face(fFace);
    FT_Done_FreeType(fLibrary);
  }

  // The buffer is cleared first so the previous call's glyphs do not pile up. Segment properties
  // must be guessed before hb_shape.
  int64_t ShapeAndOutline(const UString& line) {
    hb_buffer_clear_contents(fBuffer);
    hb_buffer_add_utf16(fBuffer, reinterpret_cast<const uint16_t*>(line.data()), static_cast<int>(line.size()), 0,
                        -1);
    hb_buffer_guess_segment_properties(fBuffer);
    hb_shape(fFont, fBuffer, nullptr, 0);
    unsigned count = 0;
    const hb_glyph_info_t* infos = hb_buffer_get_glyph_infos(fBuffer, &count);
    int64_t points = 0;
    for (unsigned g = 0; g < count; ++g) {
      // After shaping, the codepoint field holds a glyph index, so it goes straight to
      // FT_Load_Glyph. Glyphs that fail to load are skipped and add no points.
      if (FT_Load_Glyph(fFace, infos[g].codepoint, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) != 0) continue;
      FT_Outline_Decompose(&fFace->glyph->outline, &fFuncs, &points);
    }
    return points;
  }

private:
  FT_Library fLibrary = nullptr;
  FT_Face fFace = nullptr;
  hb_font_t* fFont = nullptr;
  hb_buffer_t* fBuffer = nullptr;
  // Shift and delta stay zero, so coordinates are passed to the callbacks unscaled.
  FT_Outline_Funcs fFuncs{};
};

void BM_TextElement2Line(benchmark::State& state) {
  StartText();
  const UString line = Line();
  const TFontParams font = LineFont();
  for (auto _ : state) benchmark::DoNotOptimize(BuildElement(line, font));
  // One item is one of the line's 200 characters.
  state.SetItemsProcessed(state.iterations() * 200);
}
BENCHMARK(BM_TextElement2Line)->Unit(benchmark::kMicrosecond);

void BM_TextElement2RatioToHarfBuzzFreeType(benchmark::State& state) {
  StartText();
  const UString line = Line();
  const TFontParams font = LineFont();
  // Built before timing, so opening the font and creating the buffer is not measured.
  TPlainFreeType plain;
  TimeAgainstFloor(
      state, "element", [&] { return BuildElement(line, font); }, "hb_ft",
      [&] { return plain.ShapeAndOutline(line); });
}
BENCHMARK(BM_TextElement2RatioToHarfBuzzFreeType)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace tamrel
