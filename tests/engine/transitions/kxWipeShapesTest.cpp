// The wipe shapes: their factory rows, extents and offsets, the circle's
// segments, and what each shape covers at a moment, rasterised from the
// triangles it draws through a recording controller.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "engine/transitions/kxDrawFilter.h"
#include "formats/objtext/kxIni.h"
#include "slides/objects/kxZylTypes2.h"
#include "tests/engine/transitions/RecordingController.h"
#include "tests/engine/transitions/TriangleRaster.h"

namespace tamrel {
namespace {

// All 12 switches start off and only the listed indices are turned on. The integer parameters are
// taken as given.
TRef<TZylEffect> WipeEffect(int32_t kind, std::vector<int32_t> onSwitches, std::vector<int32_t> ints = {}) {
  auto effect = MakeRef<TZylEffect>(kind);
  effect->Switches.assign(12, false);
  for (int32_t s : onSwitches) effect->Switches[static_cast<std::size_t>(s)] = true;
  effect->IntParams = std::move(ints);
  return effect;
}

// Draws the filter at t into a raster of its Rect through a controller of
// one cell: area, larger than Rect, lets whole triangles through uncut.
TTriangleRaster Rasterise(kxDrawFilter::TCommonFilter& filter, double t, TRecordingController* controller = nullptr) {
  const TRect r = filter.Rect;
  TRef<TRecordingController> own;
  // Without a controller a private one covering Rect is made. A controller passed in is cleared
  // first, so it holds only this draw.
  if (!controller) {
    own = MakeRef<TRecordingController>(r);
    controller = own.Get();
  }
  controller->Batches.clear();
  filter.SetPosition(filter.Duration * t);
  filter.Draw(controller);
  EXPECT_EQ(controller->Stray, 0);
  // The raster is Rect's size with its origin at Rect's top-left corner, and only alpha triangles
  // are added, by their source points.
  TTriangleRaster raster(r.Right - r.Left, r.Bottom - r.Top, static_cast<float>(r.Left), static_cast<float>(r.Top));
  for (const TRecordedTriangle& tri : controller->Triangles(TRecordedTriangle::kAlpha))
    raster.Add(tri.Source[0], tri.Source[1], tri.Source[2]);
  return raster;
}

// --- The factory ---

TEST(WipeShapesFactoryTest, ShapesGatesAndPageRows) {
  struct Row {
    const char* name;
    TRef<TZylEffect> effect;
    const char* className;
    float centerX, centerY;
    bool reverse;
    // Rows without a mode keep -1 and false; these are read only when the filter turns out to be a
    // TDiagLines.
    int32_t mode = -1;  // the diagonal strips' mode and flip
    bool flip = false;
  } rows[] = {
      {"shapes circle", WipeEffect(kEffectShapes, {2, 3}, {25, 150}), "TCircleFilter", 0.25f, 1.5f, false},
      {"shapes circle reversed", WipeEffect(kEffectShapes, {0, 2}, {50, 50}), "TCircleFilter", 0.5f, 0.5f, true},
      {"shapes rhomb", WipeEffect(kEffectShapes, {3, 4}, {10, 90}), "TRhombFilter", 0.1f, 0.9f, false},
      {"shapes square reversed", WipeEffect(kEffectShapes, {0, 4}, {-50, 0}), "TSquareFilter", -0.5f, 0, true},
      {"gates 0", WipeEffect(kEffectGates, {0, 1}), "THLines", 0.5f, 0.5f, true},
      {"gates 1", WipeEffect(kEffectGates, {1}), "TVLines", 0.5f, 0.5f, true},
      {"gates 2", WipeEffect(kEffectGates, {2}), "TDiagLines", 0, 0, true, 1, false},
      {"gates 3", WipeEffect(kEffectGates, {3}), "TDiagLines", 0, 0, true, 1, true},
      {"gates 4", WipeEffect(kEffectGates, {4}), "THLines", 0.5f, 0.5f, false},
      {"gates 5", WipeEffect(kEffectGates, {5}), "TVLines", 0.5f, 0.5f, false},
      {"gates 6", WipeEffect(kEffectGates, {6}), "TDiagLines", 0, 0, false, 1, false},
      {"gates 7", WipeEffect(kEffectGates, {7}), "TDiagLines", 0, 0, false, 1, true},
      {"page 0", WipeEffect(kEffectPage, {0}), "TDiagLines", 0, 0, false, 2, false},
      {"page 1", WipeEffect(kEffectPage, {1}), "TVLines", 0, 1, false},
      {"page 2", WipeEffect(kEffectPage, {2}), "TDiagLines", 0, 0, false, 0, true},
      {"page 3", WipeEffect(kEffectPage, {3}), "THLines", 1, 0, false},
      {"page 4", WipeEffect(kEffectPage, {4}), "THLines", 0, 0, false},
      {"page 5", WipeEffect(kEffectPage, {5}), "TDiagLines", 0, 0, false, 2, true},
      {"page 6", WipeEffect(kEffectPage, {6}), "TVLines", 0, 0, false},
      {"page 7", WipeEffect(kEffectPage, {7}), "TDiagLines", 0, 0, false, 0, false},
  };
  for (const Row& row : rows) {
    TRef<TDrawFilter> filter = CreateFilterForEffect({640, 480}, row.effect.Get(), nullptr);
    ASSERT_NE(filter, nullptr) << row.name;
    EXPECT_EQ(filter->ClassName(), row.className) << row.name;
    auto* shape = dynamic_cast<kxDrawFilter::TCommonFilter*>(filter.Get());
    ASSERT_NE(shape, nullptr) << row.name;
    EXPECT_FLOAT_EQ(shape->CenterX, row.centerX) << row.name;
    EXPECT_FLOAT_EQ(shape->CenterY, row.centerY) << row.name;
    EXPECT_EQ(filter->Reverse, row.reverse) << row.name;
    EXPECT_FALSE(filter->Moves) << row.name;
    if (auto* diag = dynamic_cast<TDiagLines*>(filter.Get())) {
      EXPECT_EQ(diag->Mode, row.mode) << row.name;
      EXPECT_EQ(diag->Flip, row.flip) << row.name;
    }
  }
  // Without a shape or direction switch the transition is a cut.
  for (int32_t kind : {kEffectShapes, kEffectGates, kEffectPage})
    EXPECT_EQ(CreateFilterForEffect({640, 480}, WipeEffect(kind, {8, 9}).Get(), nullptr), nullptr) << kind;
  // Switches 0 and 1 alone pick no shape either, so the factory returns nothing.
  EXPECT_EQ(CreateFilterForEffect({640, 480}, WipeEffect(kEffectShapes, {0, 1}).Get(), nullptr), nullptr);
}

// --- Extents and offsets ---

TEST(WipeShapesTest, ACircleInsideHasNoOffsetAndAnInteriorFanOf64Triangles) {
  // The centre is (40, 60) inside 160×120, so NearDist is 0. FarDist reaches the corners on the
  // right: 120 across and 60 down. Extent adds the smoothing width of 10.
  TCircleFilter circle(false, 0.25f, 0.5f);
  circle.Init({0, 0}, {160, 120}, 1000, 10);
  EXPECT_EQ(circle.NearDist, 0);
  EXPECT_EQ(circle.Segments, 128);
  EXPECT_FLOAT_EQ(circle.FarDist, std::hypot(120.0f, 60.0f));
  EXPECT_FLOAT_EQ(circle.Extent, circle.FarDist + 10);

  // A cell far larger than Rect passes whole triangles: the interior is the
  // only band with a vertex at the centre.
  auto controller = MakeRef<TRecordingController>(TRect{-1000, -1000, 1000, 1000});
  circle.SetPosition(500);
  circle.Draw(controller.Get());
  int32_t fan = 0;
  for (const TRecordedTriangle& t : controller->Triangles(TRecordedTriangle::kAlpha)) {
    const bool atCentre = std::any_of(t.Source.begin(), t.Source.end(), [&](const TValuePoint& p) {
      return std::fabs(p.X - 40) < 1e-3f && std::fabs(p.Y - 60) < 1e-3f;
    });
    if (!atCentre) continue;
    ++fan;
    for (const TValuePoint& p : t.Source) EXPECT_EQ(p.V, 255);
  }
  EXPECT_EQ(fan, 64);
}

TEST(WipeShapesTest, ACircleOutsideUses256SegmentsAndStartsAtTheNearestPoint) {
  TCircleFilter circle(false, 1.5f, 0.5f);
  circle.Init({0, 0}, {160, 120}, 1000, 10);
  // The centre is at (240, 60), 80 beyond the right edge at 160.
  EXPECT_EQ(circle.NearDist, 80);
  EXPECT_EQ(circle.Segments, 256);
  // Extent covers only the span from the nearest point to the farthest corner, plus the smoothing
  // of 10.
  EXPECT_FLOAT_EQ(circle.Extent, circle.FarDist - 80 + 10);
  // Diagonally off Rect the offset is the distance to the corner.
  TCircleFilter corner(false, -0.25f, 1.5f);
  corner.Init({0, 0}, {160, 120}, 1000, 10);
  // The centre (−40, 180) is nearest the corner (0, 120): 40 across and 60 down.
  EXPECT_FLOAT_EQ(corner.NearDist, std::hypot(40.0f, 60.0f));

  // Early on only the middle of the right edge shows.
  TTriangleRaster early = Rasterise(circle, 0.06);
  EXPECT_GT(early.Alpha(159, 60), 0);
  for (int32_t y = 0; y < 120; ++y)
    for (int32_t x = 0; x < 160; ++x)
      if (early.Count(x, y)) {
        // Every covered pixel centre must lie within the offset plus the distance travelled at t =
        // 0.06, with 1 pixel of slack.
        EXPECT_LT(std::hypot(x + 0.5 - 240, y + 0.5 - 60), 80 + circle.Extent * 0.06 + 1) << x << "," << y;
      }
}

TEST(WipeShapesTest, ASquareDiagonallyOutsideCoversTheFarCornerExactlyAtTheEnd) {
  TSquareFilter square(-0.25f, -0.5f);
  square.Init({0, 0}, {160, 120}, 1000, 12);
  // x distance 40, y distance 60 scaled by 160 / 120.
  EXPECT_FLOAT_EQ(square.Offset, 80);
  // Extent is the width of 160 plus the smoothing of 12, and Aspect is 120/160.
  EXPECT_FLOAT_EQ(square.Extent, 160 + 12);
  EXPECT_DOUBLE_EQ(square.Aspect, 0.75);
  TTriangleRaster end = Rasterise(square, 1);
  for (int32_t y = 0; y < 120; ++y)
    for (int32_t x = 0; x < 160; ++x) {
      // At the end every pixel is covered exactly once and fully opaque.
      ASSERT_EQ(end.Count(x, y), 1) << x << "," << y;
      ASSERT_NEAR(end.Value(x, y), 255, 1e-3) << x << "," << y;
    }
  TTriangleRaster before = Rasterise(square, 0.98);
  // Just before the end the far corner is still fading while the near corner is already opaque.
  EXPECT_LT(before.Alpha(159, 119), 250);
  EXPECT_EQ(before.Alpha(0, 0), 255);
}

TEST(WipeShapesTest, DiagonalStartOffsets) {
  struct Case {
    int32_t family, variant;
    float top, bottom, extent;
  } cases[] = {
      {kDiagGates, 2, 1500, 420, 1500 + 30},  // apart from the diagonal through the centre
      {kDiagGates, 4, 420, 1500, 1500 + 30},  // the other diagonal
      {kDiagPage, 1, 0, -1080, 3000 + 30},    // from the top left corner
      {kDiagPage, 2, 3000, 1920, 3000 + 30},  // from the bottom right corner
      {kDiagPage, 3, -1080, 0, 3000 + 30},    // from the bottom left corner
      {kDiagPage, 4, 1920, 3000, 3000 + 30},  // from the top right corner
  };
  for (const Case& c : cases) {
    TDiagLines lines(c.family, c.variant);
    lines.Init({0, 0}, {1920, 1080}, 1000, 30);
    EXPECT_EQ(lines.TopOffset, c.top) << c.family << "/" << c.variant;
    EXPECT_EQ(lines.BottomOffset, c.bottom) << c.family << "/" << c.variant;
    EXPECT_EQ(lines.Extent, c.extent) << c.family << "/" << c.variant;
  }
  // Odd sums divide down.
  TDiagLines odd(kDiagGates, 2);
  // The offsets are measured from Left. Width 101 and height 100 give (201)/2 = 100 and 1/2 = 0
  // after integer division.
  odd.Init({10, 0}, {111, 100}, 1000, 0);
  EXPECT_EQ(odd.TopOffset, 100);
  EXPECT_EQ(odd.BottomOffset, 0);
}

TEST(WipeShapesTest, APageFromTheLeftEdgeReachesTheRightEdgeAndItsLeftStripNeverShows) {
  TRef<TDrawFilter> filter = CreateFilterForEffect({200, 100}, WipeEffect(kEffectPage, {4}).Get(), nullptr);
  ASSERT_NE(filter, nullptr);
  filter->Init({0, 0}, {200, 100}, 1000, 20);
  auto& page = static_cast<THLines&>(*filter);
  // Extent is the width of 200 plus the smoothing of 20.
  EXPECT_EQ(page.Extent, 220);
  for (double t : {0.2, 0.5, 0.8}) {
    TTriangleRaster raster = Rasterise(page, t);
    // The leading edge is at 220t, so at t = 0.5 columns up to 88 are opaque and columns past 110
    // are empty.
    const float edge = static_cast<float>(220 * t);
    for (int32_t x = 0; x < 200; ++x) {
      // A column is opaque behind the soft edge, fading across it, empty ahead.
      const float alpha = raster.Alpha(x, 50);
      EXPECT_LE(raster.Count(x, 50), 1) << t << " " << x;
      // The whole pixel must sit behind the 20-pixel soft band.
      if (x + 1 < edge - 20) { EXPECT_EQ(alpha, 255) << t << " " << x; }
      if (x > edge) { EXPECT_EQ(raster.Count(x, 50), 0) << t << " " << x; }
      // Alpha may only fall or stay level from left to right along the row.
      if (x > 0 && x < 199) { EXPECT_LE(raster.Alpha(x + 1, 50), alpha + 1e-3f) << t << " " << x; }
    }
  }
  TTriangleRaster end = Rasterise(page, 1);
  // At the end the whole of row 10 is opaque.
  for (int32_t x = 0; x < 200; ++x) EXPECT_EQ(end.Alpha(x, 10), 255) << x;
}

// --- Coverage of every shape ---

// The shape's radius at a point, in its own measure and less its offset, or
// a negative number where the shape never reaches.
using TMeasure = std::function<double(const kxDrawFilter::TCommonFilter&, double x, double y)>;

TEST(WipeShapesTest, EveryShapeIsOpaqueInsideFadesAcrossItsBandAndEmptyBeyond) {
  // The rect starts at (20, 10), so every measure also tests a non-zero origin.
  const TRect rect{20, 10, 180, 130};
  const double w = 160, h = 120;
  auto circle = [](const kxDrawFilter::TCommonFilter& f, double x, double y) {
    return std::hypot(x - f.Center.X, y - f.Center.Y) - static_cast<const TCircleFilter&>(f).NearDist;
  };
  auto rhomb = [](const kxDrawFilter::TCommonFilter& f, double x, double y) {
    return std::fabs(x - f.Center.X) + std::fabs(y - f.Center.Y) - static_cast<const TRhombFilter&>(f).Offset;
  };
  auto square = [w, h](const kxDrawFilter::TCommonFilter& f, double x, double y) {
    return std::max(std::fabs(x - f.Center.X), std::fabs(y - f.Center.Y) * w / h) -
           static_cast<const TSquareFilter&>(f).Offset;
  };
  auto hlines = [](const kxDrawFilter::TCommonFilter& f, double x, double) { return std::fabs(x - f.Center.X); };
  auto vlines = [](const kxDrawFilter::TCommonFilter& f, double, double y) { return std::fabs(y - f.Center.Y); };
  // The diagonal's x at height y is interpolated from TopOffset at the top to BottomOffset at the
  // bottom, relative to Left. In one-sided modes the far side of the line gets −1e9 so it counts
  // as never reached.
  auto diag = [h](const kxDrawFilter::TCommonFilter& f, double x, double y) {
    const auto& d = static_cast<const TDiagLines&>(f);
    const double line = f.Rect.Left + d.TopOffset + (y - f.Rect.Top) / h * (d.BottomOffset - d.TopOffset);
    const double ahead = x - line;
    switch (d.Mode) {
      case TDiagLines::kMoveRight: return ahead < 0 ? -1e9 : ahead;
      case TDiagLines::kMoveLeft: return ahead > 0 ? -1e9 : -ahead;
      default: return std::fabs(ahead);
    }
  };
  struct Shape {
    std::string name;
    std::function<TRef<kxDrawFilter::TCommonFilter>()> make;
    TMeasure measure;
  };
  const std::vector<Shape> shapes = {
      {"circle inside", [] { return MakeRef<TCircleFilter>(false, 0.3f, 0.6f); }, circle},
      {"circle outside", [] { return MakeRef<TCircleFilter>(false, 1.5f, 0.5f); }, circle},
      {"circle reversed", [] { return MakeRef<TCircleFilter>(true, 0.5f, 0.5f); }, circle},
      {"rhomb inside", [] { return MakeRef<TRhombFilter>(0.5f, 0.5f); }, rhomb},
      {"rhomb outside", [] { return MakeRef<TRhombFilter>(-0.2f, 1.3f); }, rhomb},
      {"square inside", [] { return MakeRef<TSquareFilter>(0.7f, 0.2f); }, square},
      {"square outside", [] { return MakeRef<TSquareFilter>(1.25f, -0.5f); }, square},
      {"horizontal lines", [] { return MakeRef<THLines>(0.5f, 0.5f); }, hlines},
      {"vertical lines from the bottom", [] { return MakeRef<TVLines>(0.0f, 1.0f); }, vlines},
      {"gates diagonal", [] { return MakeRef<TDiagLines>(kDiagGates, 2); }, diag},
      {"gates other diagonal, closing", [] { return MakeRef<TDiagLines>(kDiagGates, 3); }, diag},
      {"page from the top left", [] { return MakeRef<TDiagLines>(kDiagPage, 1); }, diag},
      {"page from the top right", [] { return MakeRef<TDiagLines>(kDiagPage, 4); }, diag},
  };
  const float smooth = 24;
  // Sampling and the polygons' chords are off the true shape by well under
  // this many pixels.
  const double slack = 1.5;
  for (const Shape& shape : shapes)
    for (double t : {0.1, 0.45, 0.8}) {
      SCOPED_TRACE(shape.name + " at " + std::to_string(t));
      TRef<kxDrawFilter::TCommonFilter> filter = shape.make();
      filter->Init({rect.Left, rect.Top}, {rect.Right, rect.Bottom}, 1000, smooth);
      TTriangleRaster raster = Rasterise(*filter, t);
      // The band's outer radius is Extent·t, measured back from Extent when reversed, and the
      // inner radius lies one smoothing width nearer. For example, Extent 200 at t = 0.45 gives
      // outer 90 and inner 66.
      double outer = filter->Extent * t;
      if (filter->Reverse) outer = filter->Extent - outer;
      const double inner = outer - smooth;
      int32_t opaque = 0, soft = 0, empty = 0, faults = 0;
      for (int32_t y = 0; y < raster.Height; ++y)
        for (int32_t x = 0; x < raster.Width; ++x) {
          const TTriangleRaster::TSample s = raster.SampleOf(x, y);
          const double r = shape.measure(*filter, s.X, s.Y);
          const int32_t count = raster.Count(x, y);
          const float alpha = raster.Alpha(x, y);
          // Any overlap of triangles or any alpha outside 0 to 255 is a fault wherever the pixel
          // lies.
          bool fault = count > 1 || alpha < -1e-3f || alpha > 255 + 1e-3f;
          // Well inside the band, a pixel must be covered once and fully opaque. Beyond it, or
          // where the shape never reaches, it must be uncovered. The slack keeps pixels near
          // either radius in the soft zone.
          if (r >= 0 && r < inner - slack) {
            fault |= count != 1 || std::fabs(alpha - 255) > 1e-3f;
            ++opaque;
          } else if (r < 0 || r > outer + slack) {
            fault |= count != 0;
            ++empty;
          } else {
            // Across the band the alpha follows the S-curve, merged bands
            // interpolating it linearly.
            const double across = std::clamp((r - inner) / smooth * 255, 0.0, 255.0);
            const double expected = 255 - kxDrawFilter::EdgeCurve(static_cast<float>(across));
            if (count == 1) fault |= std::fabs(alpha - expected) > 8;
            ++soft;
          }
          // Every fault is counted, but only the first three are described, which keeps a failing
          // shape's output short.
          if (fault && ++faults <= 3)
            ADD_FAILURE() << "pixel " << x << "," << y << " at radius " << r << " (inner " << inner << ", outer "
                          << outer << "): count " << count << ", alpha " << alpha;
        }
      EXPECT_EQ(faults, 0);
      // The soft band must show in every case, so a hard edge cannot pass.
      EXPECT_GT(soft, 0);
    }
}

}  // namespace
}  // namespace tamrel
