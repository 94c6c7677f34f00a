// The coverage of a fixed glyph set, folded into one digest: any change to
// the rasteriser's arithmetic (speed work included) that moves one coverage
// value anywhere fails here. The digests were taken from the scanline
// rasteriser as first built.
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <gtest/gtest.h>

#include <cstdint>
#include <span>

#include "imaging/pixels/kxPixelFormat.h"
#include "tests/text/PinnedFonts.h"
#include "text/raster/kxRasterizer.h"
#include "text/raster/kxRasterizerUtils.h"

namespace tamrel {
namespace {

constexpr int32_t kGlyphsPerFont = 120;

// FNV-1a over every span: row, ends and coverage values.
class TCoverageDigest {
public:
  void OnSpan(TOutline*, int32_t y, int32_t x1, int32_t x2, std::span<const uint16_t> cells) {
    Add(static_cast<uint32_t>(y));
    Add(static_cast<uint32_t>(x1));
    Add(static_cast<uint32_t>(x2));
    for (int32_t x = x1; x <= x2; ++x) Add(cells[static_cast<std::size_t>(x)]);
  }
  void Add(uint32_t value) {
    for (int32_t i = 0; i < 4; ++i) {
      fHash ^= (value >> (8 * i)) & 0xFFu;
      fHash *= 1099511628211ull;
    }
  }
  uint64_t Value() const { return fHash; }

private:
  uint64_t fHash = 14695981039346656037ull;
};

// One placement of every glyph: a shift in pixels and a raster area that
// clips it (0 keeps the glyph's own box).
struct TPlacement {
  float DX, DY;
  int32_t Shrink;
};

// The glyph outlines of a font as polygons through all their points (curve
// controls included), y down, rasterised under each placement and rule.
uint64_t FontDigest(const char* file, float pixels) {
  FT_Library library = nullptr;
  FT_Face face = nullptr;
  if (FT_Init_FreeType(&library) != 0) return 0;
  if (FT_New_Face(library, PinnedFontPath(file).c_str(), 0, &face) != 0) {
    FT_Done_FreeType(library);
    return 0;
  }
  FT_Set_Char_Size(face, 0, static_cast<FT_F26Dot6>(pixels * 64), 72, 72);
  TCoverageDigest digest;
  auto outline = MakeRef<TOutline>();
  auto rasterizer = MakeRef<TRasterizer>();
  outline->SetOnSpan(TSpanProc::Bind<&TCoverageDigest::OnSpan>(&digest));
  const TPlacement placements[] = {{0, 0, 0}, {0.3f, 0.7f, 0}, {-3.25f, -2.1f, 2}, {0.5f, 0.5f, 5}};
  for (FT_Long index = 1; index <= kGlyphsPerFont && index < face->num_glyphs; ++index) {
    if (FT_Load_Glyph(face, static_cast<FT_UInt>(index), FT_LOAD_NO_BITMAP | FT_LOAD_NO_HINTING) != 0) continue;
    const FT_Outline& source = face->glyph->outline;
    if (source.n_contours <= 0) continue;
    FT_BBox box;
    FT_Outline_Get_CBox(&source, &box);
    const float left = static_cast<float>(box.xMin) / 64, top = static_cast<float>(box.yMax) / 64;
    const int32_t width = static_cast<int32_t>((box.xMax - box.xMin) / 64) + 2;
    const int32_t height = static_cast<int32_t>((box.yMax - box.yMin) / 64) + 2;
    for (const TPlacement& place : placements) {
      for (bool evenOdd : {false, true}) {
        outline->Reset();
        outline->SetEvenOdd(evenOdd);
        int32_t first = 0;
        for (int32_t c = 0; c < source.n_contours; ++c) {
          const int32_t last = source.contours[c];
          for (int32_t p = first; p <= last; ++p) {
            const TFloatPoint point{static_cast<float>(source.points[p].x) / 64 - left + place.DX,
                                    top - static_cast<float>(source.points[p].y) / 64 + place.DY};
            if (p == first) outline->MoveTo(point);
            else outline->LineTo(point);
          }
          first = last + 1;
        }
        rasterizer->Rasterize(outline.Get(), width - place.Shrink, height - place.Shrink);
      }
    }
  }
  FT_Done_Face(face);
  FT_Done_FreeType(library);
  return digest.Value();
}

struct TDigestCase {
  const char* File;
  float Pixels;
  uint64_t Digest;
};

TEST(RasterizerDigestTest, GlyphCoverageIsUnchanged) {
  const TDigestCase cases[] = {
      {"DejaVuSans.ttf", 9.0f, 14635260774741521917ull},
      {"DejaVuSans.ttf", 48.0f, 7289221971690773153ull},
      {"DejaVuSerif-Bold.ttf", 23.5f, 11080181743407787321ull},
      {"DejaVuSansMono.ttf", 71.0f, 6358562933899142349ull},
  };
  for (const TDigestCase& c : cases)
    EXPECT_EQ(FontDigest(c.File, c.Pixels), c.Digest) << c.File << " at " << c.Pixels;
}

// The helper's own path: curves flattened, coverage blended into 32-bit
// pixels with a gradient-free colour.
TEST(RasterizerDigestTest, HelperGlyphPixelsAreUnchanged) {
  FT_Library library = nullptr;
  FT_Face face = nullptr;
  ASSERT_EQ(FT_Init_FreeType(&library), 0);
  ASSERT_EQ(FT_New_Face(library, PinnedFontPath("DejaVuSerif.ttf").c_str(), 0, &face), 0);
  FT_Set_Char_Size(face, 0, 37 * 64, 72, 72);
  auto helper = MakeRef<TRasterHelper>();
  helper->SetColor(0xC0336699u);
  TCoverageDigest digest;
  struct TBuilder {
    TPath* Path;
    void Add(int32_t code, const FT_Vector* v) const {
      AddPathItem(*Path, code, static_cast<float>(v->x) / 64 + 0.37f, 40 - static_cast<float>(v->y) / 64);
    }
  };
  const FT_Outline_Funcs funcs{
      [](const FT_Vector* to, void* user) { return static_cast<TBuilder*>(user)->Add(kPathMove, to), 0; },
      [](const FT_Vector* to, void* user) { return static_cast<TBuilder*>(user)->Add(kPathLine, to), 0; },
      [](const FT_Vector* c, const FT_Vector* to, void* user) {
        static_cast<TBuilder*>(user)->Add(kPathQuadratic, c);
        return static_cast<TBuilder*>(user)->Add(kPathLine, to), 0;
      },
      [](const FT_Vector* c1, const FT_Vector* c2, const FT_Vector* to, void* user) {
        static_cast<TBuilder*>(user)->Add(kPathCubic, c1);
        static_cast<TBuilder*>(user)->Add(kPathQuadratic, c2);
        return static_cast<TBuilder*>(user)->Add(kPathLine, to), 0;
      },
      0, 0};
  for (FT_UInt index = 1; index <= 60; ++index) {
    if (FT_Load_Glyph(face, index, FT_LOAD_NO_BITMAP | FT_LOAD_NO_HINTING) != 0) continue;
    TPath path;
    TBuilder builder{&path};
    FT_Outline_Decompose(&face->glyph->outline, &funcs, &builder);
    auto bitmap = MakeRef<TDirectBitmap>(44, 50, FormatA8R8G8B8);
    bitmap->FillRect(bitmap->Bounds(), 0x20FFFFFFu);
    helper->SetContext(bitmap.Get());
    helper->FillPath(path, index % 2 == 0);
    helper->ExtractBitmap();
    for (int32_t y = 0; y < bitmap->Height(); ++y)
      for (int32_t x = 0; x < bitmap->Width(); ++x) digest.Add(FColorAToColor(bitmap->Row32(y)[x]));
  }
  FT_Done_Face(face);
  FT_Done_FreeType(library);
  EXPECT_EQ(digest.Value(), 15200408272552061057ull);
}

}  // namespace
}  // namespace tamrel
