// A 10-line text picture at scale 1 from a warm glyph cache (the cached
// text read from its stream, every glyph fetched from the registry, laid
// out and filled by the producer) against FreeType's own renderer drawing
// the same glyphs of the same font at the same pen positions into a
// coverage canvas of the same size. Both run in every iteration of the
// ratio benchmark ("ratio" is producer time / FreeType time). Fonts are
// pinned to DejaVu Sans as in the tests.
#include <benchmark/benchmark.h>

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cmath>
#include <vector>

#include "bench/BenchRatio.h"
#include "bench/text/TextBenchStart.h"
#include "core/streams/kxStream.h"
#include "text/vector/kxGlyphCache.h"

namespace tamrel {
namespace {

constexpr float kSize = 72;

std::vector<UString> Lines() {
  return {u"The quick brown fox",   u"jumps over the lazy dog", u"Slide show title, 2026", u"Typography of AV",
          u"Pack my box with five", u"dozen liquor jugs",       u"Sphinx of black quartz", u"judge my vow",
          u"How vexingly quick",    u"daft zebras jump!"};
}

struct TPlacedGlyph {
  char16_t Char;
  double X, Y;  // pen origin on the baseline, picture pixels
};

class TFreeTypeCanvas {
public:
  TFreeTypeCanvas(int32_t width, int32_t height) : fWidth(width), fHeight(height) {
    FT_Init_FreeType(&fLibrary);
    FT_New_Face(fLibrary, PinnedFontPath("DejaVuSans.ttf").c_str(), 0, &fFace);
    FT_Set_Char_Size(fFace, 0, static_cast<FT_F26Dot6>(kSize * 64), 72, 72);
    fCanvas.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
  }
  ~TFreeTypeCanvas() {
    FT_Done_Face(fFace);
    FT_Done_FreeType(fLibrary);
  }

  int64_t Draw(const std::vector<TPlacedGlyph>& glyphs) {
    std::fill(fCanvas.begin(), fCanvas.end(), 0);
    int64_t inked = 0;
    for (const TPlacedGlyph& g : glyphs) {
      const double fx = std::floor(g.X), fy = std::floor(g.Y);
      FT_Vector delta{static_cast<FT_Pos>((g.X - fx) * 64), static_cast<FT_Pos>(-(g.Y - fy) * 64)};
      FT_Set_Transform(fFace, nullptr, &delta);
      if (FT_Load_Char(fFace, g.Char, FT_LOAD_NO_HINTING | FT_LOAD_RENDER) != 0) continue;
      const FT_GlyphSlot slot = fFace->glyph;
      const int32_t left = static_cast<int32_t>(fx) + slot->bitmap_left;
      const int32_t top = static_cast<int32_t>(fy) - slot->bitmap_top;
      for (unsigned row = 0; row < slot->bitmap.rows; ++row) {
        const int32_t y = top + static_cast<int32_t>(row);
        if (y < 0 || y >= fHeight) continue;
        const uint8_t* src = slot->bitmap.buffer + static_cast<std::ptrdiff_t>(row) * slot->bitmap.pitch;
        for (unsigned col = 0; col < slot->bitmap.width; ++col) {
          const int32_t x = left + static_cast<int32_t>(col);
          if (x < 0 || x >= fWidth || src[col] == 0) continue;
          uint8_t& dst = fCanvas[static_cast<std::size_t>(y) * fWidth + x];
          dst = static_cast<uint8_t>(dst + (255 - dst) * src[col] / 255);
          ++inked;
        }
      }
    }
    return inked;
  }

private:
  int32_t fWidth, fHeight;
  FT_Library fLibrary = nullptr;
  FT_Face fFace = nullptr;
  std::vector<uint8_t> fCanvas;
};

struct TWarmText {
  TRef<TMemoryStream> Stream;
  std::vector<TPlacedGlyph> Glyphs;
  TPoint Size{};
};

TWarmText PrepareText() {
  TWarmText warm;
  TFontParams font{.Name = u"Arial", .Size = kSize};
  TRef<TCachedVectorText> text = NewCachedVectorText(font, Lines());
  warm.Stream = MakeRef<TMemoryStream>();
  SaveToStream(text.Get(), warm.Stream.Get());
  TTextLayout layout;
  text->Layout(1.0, 0, layout);
  warm.Size = LayoutPictureSize(layout, text->FontMetrics, 1.0);
  for (int32_t i = 0; i < text->LineCount(); ++i)
    for (int32_t j = 0; j < text->GetGlyphCount(i); ++j) {
      const TGlyphPointer* p = text->Line(i)->GetPointer(j);
      warm.Glyphs.push_back({static_cast<char16_t>(p->Char), 1 + layout.Left + p->CaretX,
                             1 + layout.LineOrigins[static_cast<std::size_t>(i)].Y + layout.Top});
    }
  return warm;
}

int64_t ProduceFromCache(TMemoryStream* stream) {
  TRef<TCachedVectorText> text = LoadFromStream(stream, {});
  auto producer = MakeRef<TTextProducer>();
  producer->SetVectorText(text.Get(), false);
  TRef<TImage> image = producer->ProduceDefault(0xFFFFFFFFu, 0x00FFFFFFu, 1.0);
  return image ? image->Params().Size.X : 0;
}

void BM_TextProducerTenLines(benchmark::State& state) {
  StartText();
  TWarmText warm = PrepareText();
  for (auto _ : state) benchmark::DoNotOptimize(ProduceFromCache(warm.Stream.Get()));
}
BENCHMARK(BM_TextProducerTenLines)->Unit(benchmark::kMicrosecond);

void BM_TextProducerRatioToFreeTypeRenderer(benchmark::State& state) {
  StartText();
  TWarmText warm = PrepareText();
  TFreeTypeCanvas canvas(warm.Size.X, warm.Size.Y);
  TimeAgainstFloor(
      state, "producer", [&] { return ProduceFromCache(warm.Stream.Get()); }, "freetype",
      [&] { return canvas.Draw(warm.Glyphs); });
}
BENCHMARK(BM_TextProducerRatioToFreeTypeRenderer)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace tamrel
