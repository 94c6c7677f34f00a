// Glyph rasterising: the outlines of 2000 glyphs of DejaVu Sans at 48 px,
// read with FreeType, filled through TRasterHelper into 32-bit bitmaps and
// rendered by FreeType's own grey rasteriser into 8-bit bitmaps. The ratio
// benchmark times both in one run; "ratio" is helper time / FreeType time.
#include <benchmark/benchmark.h>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <chrono>
#include <algorithm>
#include <mutex>
#include <vector>

#include "core/CoreInit.h"
#include "formats/FormatsInit.h"
#include "imaging/ImagingInit.h"
#include "imaging/pixels/kxPixelFormat.h"
#include "text/raster/kxRasterizerUtils.h"

namespace tamrel {
namespace {

// An absolute system path. If the file is absent, the face fails to open, no glyphs are gathered
// and every benchmark skips.
constexpr const char* kFontFile = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
constexpr int kGlyphCount = 2000;
constexpr int kPixelSize = 48;

// One glyph, held for both rasterisers: the same outline as a path (y down)
// and as a FreeType outline moved to the bitmap's origin, and a bitmap each.
struct TGlyph {
  // Pixels with y pointing down, with the origin at the bitmap's top-left corner.
  TPath Path;
  // A copy of the glyph's outline in 26.6 units, moved so the box's lower-left corner sits at
  // (0,0).
  FT_Outline Outline{};
  TRef<TDirectBitmap> Target;
  // One byte per pixel, Width * Rows bytes, with a row pitch of Width.
  std::vector<unsigned char> Grey;
  int Width = 0;
  int Rows = 0;
};

// Converts 26.6 points to float pixels relative to the box's top-left corner and flips y. Example:
// with Left 128 and Top 3072, the point (192, 1024) becomes (1, 32).
struct TPathBuilder {
  TPath* Path;
  FT_Pos Left, Top;
  void Add(int32_t code, const FT_Vector* v) const {
    AddPathItem(*Path, code, static_cast<float>(v->x - Left) / 64, static_cast<float>(Top - v->y) / 64);
  }
};

int MoveTo(const FT_Vector* to, void* user) {
  static_cast<TPathBuilder*>(user)->Add(kPathMove, to);
  return 0;
}
int LineTo(const FT_Vector* to, void* user) {
  static_cast<TPathBuilder*>(user)->Add(kPathLine, to);
  return 0;
}
// A conic is recorded as its control point tagged kPathQuadratic, then its end point tagged
// kPathLine.
int ConicTo(const FT_Vector* control, const FT_Vector* to, void* user) {
  static_cast<TPathBuilder*>(user)->Add(kPathQuadratic, control);
  static_cast<TPathBuilder*>(user)->Add(kPathLine, to);
  return 0;
}
// A cubic is recorded as three items in fixed order: c1 tagged kPathCubic, c2 tagged
// kPathQuadratic, and the end tagged kPathLine.
int CubicTo(const FT_Vector* c1, const FT_Vector* c2, const FT_Vector* to, void* user) {
  static_cast<TPathBuilder*>(user)->Add(kPathCubic, c1);
  static_cast<TPathBuilder*>(user)->Add(kPathQuadratic, c2);
  static_cast<TPathBuilder*>(user)->Add(kPathLine, to);
  return 0;
}

class TGlyphSet {
public:
  TGlyphSet() {
    InitializeCore();
    InitializeFormats();
    InitializeImaging();
    // An early return leaves Glyphs short, so Ready() reports false instead of the benchmarks
    // running on partial data.
    if (FT_Init_FreeType(&fLibrary) != 0) return;
    FT_Face face = nullptr;
    if (FT_New_Face(fLibrary, kFontFile, 0, &face) != 0) return;
    FT_Set_Pixel_Sizes(face, 0, kPixelSize);
    const FT_Outline_Funcs funcs{&MoveTo, &LineTo, &ConicTo, &CubicTo, 0, 0};
    // Starts at index 1, which skips glyph 0. Stops after kGlyphCount glyphs or at the end of the
    // font, whichever comes first.
    for (FT_Long index = 1; index < face->num_glyphs && static_cast<int>(Glyphs.size()) < kGlyphCount; ++index) {
      if (FT_Load_Glyph(face, static_cast<FT_UInt>(index), FT_LOAD_NO_BITMAP | FT_LOAD_NO_HINTING) != 0) continue;
      const FT_Outline& source = face->glyph->outline;
      // Skips bitmap glyphs and empty outlines such as a space.
      if (face->glyph->format != FT_GLYPH_FORMAT_OUTLINE || source.n_contours <= 0) continue;
      FT_BBox box;
      FT_Outline_Get_CBox(&source, &box);
      // & ~63 floors to a whole pixel, and adding 63 first gives the ceiling. Example: xMin -10
      // becomes -64 and xMax 650 becomes 704, so Width = 768 / 64 = 12.
      const FT_Pos left = box.xMin & ~63, bottom = box.yMin & ~63;
      const FT_Pos right = (box.xMax + 63) & ~63, top = (box.yMax + 63) & ~63;
      TGlyph glyph;
      glyph.Width = static_cast<int>((right - left) / 64);
      glyph.Rows = static_cast<int>((top - bottom) / 64);
      if (glyph.Width <= 0 || glyph.Rows <= 0) continue;
      TPathBuilder builder{&glyph.Path, left, top};
      FT_Outline_Decompose(const_cast<FT_Outline*>(&source), &funcs, &builder);
      // The outline is copied because the next FT_Load_Glyph overwrites the slot. The copy is
      // allocated from fLibrary, which must therefore outlive it.
      FT_Outline_New(fLibrary, static_cast<FT_UInt>(source.n_points), source.n_contours, &glyph.Outline);
      FT_Outline_Copy(&source, &glyph.Outline);
      FT_Outline_Translate(&glyph.Outline, -left, -bottom);
      glyph.Target = MakeRef<TDirectBitmap>(glyph.Width, glyph.Rows, FormatA8R8G8B8);
      glyph.Grey.assign(static_cast<std::size_t>(glyph.Width * glyph.Rows), 0);
      Glyphs.push_back(std::move(glyph));
    }
    // Only the face is freed. The copied outlines and fLibrary stay alive for FT_Outline_Render.
    FT_Done_Face(face);
  }

  // True only when exactly kGlyphCount glyphs were gathered.
  bool Ready() const { return static_cast<int>(Glyphs.size()) == kGlyphCount; }

  void FillWithHelper(TRasterHelper* helper) {
    for (TGlyph& glyph : Glyphs) {
      // The context is switched per glyph so each path fills its own 32-bit bitmap. ExtractBitmap
      // is called once, after all the glyphs.
      helper->SetContext(glyph.Target.Get());
      helper->FillPath(glyph.Path, false);
    }
    helper->ExtractBitmap();
  }

  void RenderWithFreeType() {
    for (TGlyph& glyph : Glyphs) {
      // Wraps the glyph's Grey buffer without allocating, with one byte per pixel and a pitch
      // equal to the width.
      FT_Bitmap target{};
      target.rows = static_cast<unsigned>(glyph.Rows);
      target.width = static_cast<unsigned>(glyph.Width);
      target.pitch = glyph.Width;
      target.buffer = glyph.Grey.data();
      target.num_grays = 256;
      target.pixel_mode = FT_PIXEL_MODE_GRAY;
      FT_Raster_Params params{};
      params.target = &target;
      // Asks for anti-aliased coverage with 256 grey levels rather than a mono bitmap.
      params.flags = FT_RASTER_FLAG_AA;
      FT_Outline_Render(fLibrary, &glyph.Outline, &params);
    }
  }

  // Coverage of one pass of each on cleared bitmaps, summed over all glyphs
  // (alpha against grey levels).
  double CoverageRatio(TRasterHelper* helper) {
    // Both bitmaps are cleared so the sums cover only this single pass, not ink left by the timing
    // loop.
    for (TGlyph& glyph : Glyphs) {
      glyph.Target->FillRect(glyph.Target->Bounds(), 0);
      std::fill(glyph.Grey.begin(), glyph.Grey.end(), 0);
    }
    FillWithHelper(helper);
    RenderWithFreeType();
    double alpha = 0, grey = 0;
    for (const TGlyph& glyph : Glyphs) {
      for (int y = 0; y < glyph.Rows; ++y) {
        const TFColorA* row = glyph.Target->Row32(y);
        for (int x = 0; x < glyph.Width; ++x) {
          alpha += row[x].A;
          grey += glyph.Grey[static_cast<std::size_t>(y * glyph.Width + x)];
        }
      }
    }
    // Returns 0 when FreeType left no ink, which avoids dividing by zero. A value of 1.0 means the
    // helper's total alpha equals FreeType's total grey.
    return grey > 0 ? alpha / grey : 0;
  }

  std::vector<TGlyph> Glyphs;

private:
  FT_Library fLibrary = nullptr;
};

// Built on first use and shared by all three benchmarks, so loading the font and outlines happens
// once and is never timed.
TGlyphSet& Glyphs() {
  static TGlyphSet* set = new TGlyphSet;  // lives to the end of the program
  return *set;
}

void BM_GlyphsRasterHelper(benchmark::State& state) {
  TGlyphSet& glyphs = Glyphs();
  if (!glyphs.Ready()) return state.SkipWithError("DejaVu Sans or FreeType missing");
  auto helper = MakeRef<TRasterHelper>();
  for (auto _ : state) glyphs.FillWithHelper(helper.Get());
  // One item is one glyph, 2000 per pass.
  state.SetItemsProcessed(state.iterations() * kGlyphCount);
}
BENCHMARK(BM_GlyphsRasterHelper)->Unit(benchmark::kMillisecond);

void BM_GlyphsFreeTypeGrey(benchmark::State& state) {
  TGlyphSet& glyphs = Glyphs();
  if (!glyphs.Ready()) return state.SkipWithError("DejaVu Sans or FreeType missing");
  for (auto _ : state) glyphs.RenderWithFreeType();
  state.SetItemsProcessed(state.iterations() * kGlyphCount);
}
BENCHMARK(BM_GlyphsFreeTypeGrey)->Unit(benchmark::kMillisecond);

// Both in turn in every iteration; counters: milliseconds of each per pass,
// their ratio, and the ratio of the coverage they left.
void BM_GlyphsRatioHelperToFreeType(benchmark::State& state) {
  TGlyphSet& glyphs = Glyphs();
  if (!glyphs.Ready()) return state.SkipWithError("DejaVu Sans or FreeType missing");
  auto helper = MakeRef<TRasterHelper>();
  using TClock = std::chrono::steady_clock;
  // Each rasteriser's time is summed over every iteration, with both timed back to back inside the
  // same iteration.
  TClock::duration helperTime{}, freetypeTime{};
  for (auto _ : state) {
    const auto t0 = TClock::now();
    glyphs.FillWithHelper(helper.Get());
    const auto t1 = TClock::now();
    glyphs.RenderWithFreeType();
    const auto t2 = TClock::now();
    helperTime += t1 - t0;
    freetypeTime += t2 - t1;
  }
  // Dividing the totals by the iteration count gives milliseconds per pass over the 2000 glyphs.
  const double passes = static_cast<double>(state.iterations());
  state.counters["helper_ms"] = std::chrono::duration<double, std::milli>(helperTime).count() / passes;
  state.counters["freetype_ms"] = std::chrono::duration<double, std::milli>(freetypeTime).count() / passes;
  state.counters["ratio"] = std::chrono::duration<double>(helperTime).count() /
                            std::chrono::duration<double>(freetypeTime).count();
  // Computed after the timing loop, so the extra passes it runs do not affect the timings.
  state.counters["coverage_ratio"] = glyphs.CoverageRatio(helper.Get());
}
BENCHMARK(BM_GlyphsRatioHelperToFreeType)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tamrel
