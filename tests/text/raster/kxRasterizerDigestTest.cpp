// The coverage of a fixed glyph set, folded into one digest: any change to
// the rasteriser's arithmetic (speed work included) that moves one coverage
// value anywhere fails here. The digests were taken from the scanline
// rasteriser as first built.
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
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

// A pinned font set to a size in pixels; no face when it cannot be opened.
class TPinnedFace {
public:
  TPinnedFace(const char* file, float pixels) {
    if (FT_Init_FreeType(&fLibrary) != 0) return;
    if (FT_New_Face(fLibrary, PinnedFontPath(file).c_str(), 0, &fFace) != 0) {
      fFace = nullptr;
      return;
    }
    FT_Set_Char_Size(fFace, 0, static_cast<FT_F26Dot6>(pixels * 64), 72, 72);
  }
  ~TPinnedFace() {
    if (fFace) FT_Done_Face(fFace);
    if (fLibrary) FT_Done_FreeType(fLibrary);
  }
  TPinnedFace(const TPinnedFace&) = delete;
  TPinnedFace& operator=(const TPinnedFace&) = delete;
  FT_Face Face() const { return fFace; }

private:
  FT_Library fLibrary = nullptr;
  FT_Face fFace = nullptr;
};

// The glyph outlines of a font as polygons through all their points (curve
// controls included), y down, rasterised under each placement and rule.
uint64_t FontDigest(const char* file, float pixels) {
  const TPinnedFace pinned(file, pixels);
  const FT_Face face = pinned.Face();
  if (!face) return 0;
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

// A glyph's outline as a path (curves kept as curves), y down, shifted by
// (dx, dy) pixels; empty when the glyph does not load.
TPath GlyphPath(FT_Face face, FT_UInt index, float dx, float dy) {
  TPath path;
  if (FT_Load_Glyph(face, index, FT_LOAD_NO_BITMAP | FT_LOAD_NO_HINTING) != 0) return path;
  struct TBuilder {
    TPath* Path;
    float DX, DY;
    void Add(int32_t code, const FT_Vector* v) const {
      AddPathItem(*Path, code, static_cast<float>(v->x) / 64 + DX, DY - static_cast<float>(v->y) / 64);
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
  TBuilder builder{&path, dx, dy};
  FT_Outline_Decompose(&face->glyph->outline, &funcs, &builder);
  return path;
}

void AddPixels(TCoverageDigest& digest, const TDirectBitmap& bitmap) {
  for (int32_t y = 0; y < bitmap.Height(); ++y)
    for (int32_t x = 0; x < bitmap.Width(); ++x) digest.Add(FColorAToColor(bitmap.Row32(y)[x]));
}

// The helper's own path: curves flattened, coverage blended into 32-bit
// pixels with a gradient-free colour.
TEST(RasterizerDigestTest, HelperGlyphPixelsAreUnchanged) {
  const TPinnedFace pinned("DejaVuSerif.ttf", 37);
  const FT_Face face = pinned.Face();
  ASSERT_NE(face, nullptr);
  auto helper = MakeRef<TRasterHelper>();
  helper->SetColor(0xC0336699u);
  TCoverageDigest digest;
  for (FT_UInt index = 1; index <= 60; ++index) {
    if (FT_Load_Glyph(face, index, FT_LOAD_NO_BITMAP | FT_LOAD_NO_HINTING) != 0) continue;
    const TPath path = GlyphPath(face, index, 0.37f, 40);
    auto bitmap = MakeRef<TDirectBitmap>(44, 50, FormatA8R8G8B8);
    bitmap->FillRect(bitmap->Bounds(), 0x20FFFFFFu);
    helper->SetContext(bitmap.Get());
    helper->FillPath(path, index % 2 == 0);
    helper->ExtractBitmap();
    AddPixels(digest, *bitmap);
  }
  EXPECT_EQ(digest.Value(), 15200408272552061057ull);
}

// Glyphs drawn the ways text pictures draw them, many into one bitmap: opaque
// and translucent colours (full pixels of an opaque colour are stored, not
// blended), a gradient, a scaling transform with sub-pixel offsets, strokes,
// and glyphs cut by the bitmap's edges.
TEST(RasterizerDigestTest, HelperOpaqueGradientAndStrokedPixelsAreUnchanged) {
  const TPinnedFace pinned("DejaVuSans.ttf", 29);
  const FT_Face face = pinned.Face();
  ASSERT_NE(face, nullptr);
  auto helper = MakeRef<TRasterHelper>();
  auto gradient = MakeRef<TLinearGradient>();
  gradient->AddStop(0xFF2040E0u, 0);
  gradient->AddStop(0x80E04020u, 0.6f);
  gradient->AddStop(0xFFFFFFFFu, 1);
  gradient->SetDirection({0, 0}, {200, 120});
  gradient->Build(0.9f);
  auto bitmap = MakeRef<TDirectBitmap>(203, 121, FormatA8R8G8B8);
  bitmap->FillRect(bitmap->Bounds(), 0x00FFFFFFu);
  helper->SetContext(bitmap.Get());
  const TColor colors[] = {0xFFFFFFFFu, 0xFF102030u, 0x7FFFFFFFu, 0x00FFFFFFu};
  for (FT_UInt index = 1; index <= 90; ++index) {
    const float x = static_cast<float>(index % 9) * 23.3f - 9, y = static_cast<float>(index / 9) * 12.71f - 4;
    const TPath path = GlyphPath(face, index, 0, 0);
    if (path.Count == 0) continue;
    helper->SetColor(colors[index % 4]);
    helper->SetGradient(index % 5 == 0 ? gradient.Get() : nullptr);
    helper->SetTransform(MakeMatrix(index % 3 == 0 ? 0.73f : 1, 0, 0, 1, x + 0.125f * static_cast<float>(index % 8), y + 30));
    if (index % 7 == 0) helper->StrokePath(path, 0.5f + static_cast<float>(index % 3), index % 2 == 0);
    else helper->FillPath(path, index % 6 == 0);
  }
  helper->SetGradient(nullptr);
  helper->ExtractBitmap();
  TCoverageDigest digest;
  AddPixels(digest, *bitmap);
  EXPECT_EQ(digest.Value(), 6901184354553828880ull);
}

// Random polygons, many crossing themselves (windings beyond one, both
// rules), from a few pixels to coordinates that saturate the 28.4 range, on
// rasters of several sizes.
TEST(RasterizerDigestTest, SelfCrossingAndHugeOutlinesAreUnchanged) {
  std::mt19937 random(20261215);
  auto unit = [&random] { return static_cast<float>(random() >> 8) / 16777216.0f; };  // [0, 1)
  const float spans[] = {6, 40, 300, 5e4f, 3e7f, 2e8f, 1e12f};
  TCoverageDigest digest;
  auto outline = MakeRef<TOutline>();
  auto rasterizer = MakeRef<TRasterizer>();
  outline->SetOnSpan(TSpanProc::Bind<&TCoverageDigest::OnSpan>(&digest));
  for (int32_t round = 0; round < 700; ++round) {
    const float span = spans[round % 7];
    const int32_t width = 1 + static_cast<int32_t>(unit() * 70), height = 1 + static_cast<int32_t>(unit() * 70);
    outline->Reset();
    outline->SetEvenOdd(round % 2 == 1);
    const int32_t contours = 1 + round % 3;
    for (int32_t c = 0; c < contours; ++c) {
      const int32_t corners = 3 + static_cast<int32_t>(unit() * 14);
      for (int32_t k = 0; k < corners; ++k) {
        const TFloatPoint p{(unit() - 0.2f) * span, (unit() - 0.2f) * span};
        if (k == 0) outline->MoveTo(p);
        else outline->LineTo(p);
      }
    }
    rasterizer->Rasterize(outline.Get(), width, height);
  }
  EXPECT_EQ(digest.Value(), 13856698012235992111ull);
}

}  // namespace
}  // namespace tamrel
