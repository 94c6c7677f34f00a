// User-interface text through the font services: a page of 60 lines of 80
// characters laid out and measured through FontUtils (matching, shaping
// with fallback checks, overhangs), against plain HarfBuzz shaping (hb_shape)
// of the same lines with one prepared font; the ratio benchmark times both in
// one run ("ratio" is FontUtils time / HarfBuzz time). DrawText of one line
// is timed in microseconds. Fonts are pinned to DejaVu Sans as in the tests.
#include <benchmark/benchmark.h>

#include <hb.h>

#include <vector>

#include "bench/BenchRatio.h"
#include "bench/text/TextBenchStart.h"
#include "imaging/images/kxImage.h"
#include "text/fonts/kxTextServices.h"

namespace tamrel {
namespace {

constexpr int kLines = 60;
constexpr int kColumns = 80;
constexpr float kSize = 12;

TFontParams PageFont() {
  TFontParams params;
  params.Name = u"default";
  params.Size = kSize;
  params.Colors = {TFColor{0, 0, 0}, TFColor{255, 255, 255}, 1};
  return params;
}

// Lines of words of varying length, no two lines alike.
std::vector<UString> Page() {
  static const char16_t* const words[] = {u"slide", u"show", u"video", u"converter", u"frame", u"render",
                                          u"Text", u"of", u"a", u"caption", u"WAVE", u"typography,",
                                          u"glyph", u"1080p", u"(preview)", u"AVI"};
  std::vector<UString> lines;
  unsigned seed = 7;
  for (int i = 0; i < kLines; ++i) {
    UString line;
    while (line.size() < kColumns) {
      seed = seed * 1103515245u + 12345u;
      line += words[(seed >> 16) % 16];
      line += u' ';
    }
    line.resize(kColumns);
    lines.push_back(line);
  }
  return lines;
}

int64_t MeasurePageWithFontUtils(const std::vector<UString>& page, const TFontParams& font) {
  int64_t total = 0;
  for (const UString& line : page) {
    int32_t left = 0;
    int32_t right = 0;
    total += FontUtils->MeasureTextEx(font, line, 1, static_cast<int32_t>(line.size()), left, right);
  }
  return total;
}

class TPlainHarfBuzz {
public:
  TPlainHarfBuzz() {
    hb_blob_t* blob = hb_blob_create_from_file(PinnedFontPath("DejaVuSans.ttf").c_str());
    hb_face_t* face = hb_face_create(blob, 0);
    fUpem = hb_face_get_upem(face);
    fFont = hb_font_create(face);
    hb_font_set_scale(fFont, static_cast<int>(fUpem), static_cast<int>(fUpem));
    hb_face_destroy(face);
    hb_blob_destroy(blob);
    fBuffer = hb_buffer_create();
  }
  ~TPlainHarfBuzz() {
    hb_buffer_destroy(fBuffer);
    hb_font_destroy(fFont);
  }

  int64_t ShapePage(const std::vector<UString>& page) {
    int64_t total = 0;
    for (const UString& line : page) {
      hb_buffer_clear_contents(fBuffer);
      hb_buffer_add_utf16(fBuffer, reinterpret_cast<const uint16_t*>(line.data()), static_cast<int>(line.size()), 0,
                          -1);
      hb_buffer_guess_segment_properties(fBuffer);
      hb_shape(fFont, fBuffer, nullptr, 0);
      unsigned count = 0;
      const hb_glyph_position_t* positions = hb_buffer_get_glyph_positions(fBuffer, &count);
      int64_t units = 0;
      for (unsigned g = 0; g < count; ++g) units += positions[g].x_advance;
      total += static_cast<int64_t>(units * kSize / fUpem + 0.5f);
    }
    return total;
  }

private:
  hb_font_t* fFont = nullptr;
  hb_buffer_t* fBuffer = nullptr;
  unsigned fUpem = 1;
};

void BM_PageThroughFontUtils(benchmark::State& state) {
  StartText();
  const std::vector<UString> page = Page();
  const TFontParams font = PageFont();
  for (auto _ : state) benchmark::DoNotOptimize(MeasurePageWithFontUtils(page, font));
  state.SetItemsProcessed(state.iterations() * kLines);
}
BENCHMARK(BM_PageThroughFontUtils)->Unit(benchmark::kMicrosecond);

void BM_PagePlainHarfBuzz(benchmark::State& state) {
  StartText();
  const std::vector<UString> page = Page();
  TPlainHarfBuzz harfbuzz;
  for (auto _ : state) benchmark::DoNotOptimize(harfbuzz.ShapePage(page));
  state.SetItemsProcessed(state.iterations() * kLines);
}
BENCHMARK(BM_PagePlainHarfBuzz)->Unit(benchmark::kMicrosecond);

// Both in turn in every iteration; counters: microseconds of each per page
// and their ratio.
void BM_PageRatioFontUtilsToHarfBuzz(benchmark::State& state) {
  StartText();
  const std::vector<UString> page = Page();
  const TFontParams font = PageFont();
  TPlainHarfBuzz harfbuzz;
  TimeAgainstFloor(
      state, "fontutils", [&] { return MeasurePageWithFontUtils(page, font); }, "harfbuzz",
      [&] { return harfbuzz.ShapePage(page); });
}
BENCHMARK(BM_PageRatioFontUtilsToHarfBuzz)->Unit(benchmark::kMicrosecond);

void BM_DrawTextLine(benchmark::State& state) {
  StartText();
  const UString line = Page().front();
  const TFontParams font = PageFont();
  for (auto _ : state) {
    TPoint offset{};
    TRef<TImage> image = FontUtils->DrawText(font, line, 1, static_cast<int32_t>(line.size()), offset);
    benchmark::DoNotOptimize(image.Get());
  }
}
BENCHMARK(BM_DrawTextLine)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace tamrel
