/*
 * Tests the scanline rasteriser. TOutline collects MoveTo, LineTo and LinesTo points as edges in
 * 1/16-pixel fixed point. TRasterizer::Rasterize closes and sorts those edges and reports each
 * covered row to the outline's span handler, here a TCoverageRecorder. Coverage counts 16 x 16
 * samples per pixel, so 256 is a full pixel and each sample adds one. Later tests check arbitrary
 * polygons against a brute-force sample count, and against copies of themselves shifted far right.
 */
#include "text/raster/kxRasterizer.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/text/raster/CoverageRecorder.h"

namespace tamrel {
namespace {

using testing::TCoverageRecorder;

struct RasterizerFixture : ::testing::Test {
  TRef<TOutline> outline = MakeRef<TOutline>();
  TRef<TRasterizer> rasterizer = MakeRef<TRasterizer>();
  TCoverageRecorder recorder;

  // The recorder is bound to this outline once; tests that swap the handler must attach it again.
  RasterizerFixture() { recorder.Attach(*outline); }

  // Opens a contour at the first point and adds edges to the rest without closing it; Rasterize or
  // Finish adds the closing edge.
  void Polygon(std::initializer_list<TFloatPoint> points) {
    bool first = true;
    for (TFloatPoint p : points) {
      if (first) outline->MoveTo(p);
      else outline->LineTo(p);
      first = false;
    }
  }
  // A rectangle, clockwise on screen (y down) or the other way.
  void Rect(float l, float t, float r, float b, bool clockwise = true) {
    if (clockwise) Polygon({{l, t}, {r, t}, {r, b}, {l, b}});
    else Polygon({{l, t}, {l, b}, {r, b}, {r, t}});
  }
  void Rasterize(int32_t width, int32_t height) {
    // Clearing first keeps spans of earlier passes out of At, Rows and RowRepeated.
    recorder.Clear();
    rasterizer->Rasterize(outline.Get(), width, height);
  }
};

// One pixel is 16 units. Out-of-range values and infinities clamp to plus or minus 2147483647, not
// to the int32 minimum.
TEST(PixelsToFixed, RoundsHalfToEvenSaturatesAndTakesNaNAsZero) {
  EXPECT_EQ(PixelsToFixed(1.0f), 16);
  EXPECT_EQ(PixelsToFixed(1.0f / 32), 0);   // 0.5 sub-pixel: to even
  EXPECT_EQ(PixelsToFixed(3.0f / 32), 2);   // 1.5
  EXPECT_EQ(PixelsToFixed(-3.0f / 32), -2);
  EXPECT_EQ(PixelsToFixed(1e30f), 2147483647);
  EXPECT_EQ(PixelsToFixed(-1e30f), -2147483647);
  EXPECT_EQ(PixelsToFixed(std::numeric_limits<float>::infinity()), 2147483647);
  EXPECT_EQ(PixelsToFixed(std::numeric_limits<float>::quiet_NaN()), 0);
}

TEST_F(RasterizerFixture, OutlineKeepsEdgesWithDirectionAndDropsHorizontalOnes) {
  // Of this 1 x 2 rectangle's four sides only the two vertical ones survive. Each is stored from
  // its upper end, with DY carrying the direction: +32 (2 pixels down) or -32.
  Rect(0, 0, 1, 2);
  outline->Finish();
  ASSERT_EQ(outline->Count(), 2);
  const TOutlineItem down = outline->Items()[0];  // (1, 0) to (1, 2)
  const TOutlineItem up = outline->Items()[1];    // (0, 2) to (0, 0): stored from its upper end
  EXPECT_EQ(down.X, 16);
  EXPECT_EQ(down.Y, 0);
  EXPECT_EQ(down.DY, 32);
  EXPECT_EQ(up.X, 0);
  EXPECT_EQ(up.Y, 0);
  EXPECT_EQ(up.DY, -32);
  outline->Reset();
  Polygon({{0, 0}, {2, 1}, {1, 3}});
  outline->Finish();
  ASSERT_EQ(outline->Count(), 3);
  // Slope is the change in x per change in y. (0,0) to (2,1) gives 2, (2,1) to (1,3) gives -1/2,
  // and the closing edge, taken from (0,0) to (1,3), gives 1/3.
  EXPECT_FLOAT_EQ(outline->Items()[0].Slope, 2.0f);
  EXPECT_FLOAT_EQ(outline->Items()[1].Slope, -0.5f);
  EXPECT_EQ(outline->Items()[2].Y, 0);  // drawn upwards from (1, 3)
  EXPECT_FLOAT_EQ(outline->Items()[2].Slope, 1.0f / 3);
  // Sorted by upper end, equal ends by index.
  const std::vector<int32_t> order(outline->Order().begin(), outline->Order().end());
  // Edges 0 and 2 both start at y 0 and keep their index order; edge 1 starts at y 16.
  EXPECT_EQ(order, (std::vector<int32_t>{0, 2, 1}));
}

TEST_F(RasterizerFixture, UnitSquareIsOneFullSpan) {
  Rect(0, 0, 1, 1);
  Rasterize(4, 4);
  ASSERT_EQ(recorder.Spans.size(), 1u);
  EXPECT_EQ(recorder.Spans[0].Y, 0);
  EXPECT_EQ(recorder.Spans[0].X1, 0);
  EXPECT_EQ(recorder.Spans[0].X2, 0);
  EXPECT_EQ(recorder.Spans[0].Coverage, (std::vector<uint16_t>{256}));
}

TEST_F(RasterizerFixture, PartialCoverageCountsSamples) {
  struct TCase {
    float L, T, R, B;
    std::vector<uint16_t> Row0;
  } cases[] = {
      {0.5f, 0, 2, 1, {128, 256}},
      {0, 0, 1, 0.5f, {128}},
      {0.25f, 0.25f, 0.75f, 0.75f, {64}},
      {0, 0, 3.0f / 16, 1, {48}},  // three sample columns of sixteen
  };
  // In the first case pixel 0 holds 8 of its 16 sample columns, giving 128, and pixel 1 is full.
  // The 0.5-pixel square holds 8 x 8 samples, giving 64.
  for (const TCase& c : cases) {
    outline->Reset();
    Rect(c.L, c.T, c.R, c.B);
    Rasterize(8, 8);
    ASSERT_EQ(recorder.Spans.size(), 1u) << c.L;
    EXPECT_EQ(recorder.Spans[0].Coverage, c.Row0) << c.L << " " << c.R;
  }
}

TEST_F(RasterizerFixture, NestedSquaresUnderBothRulesAndDirections) {
  struct TCase {
    bool SameDirection;
    bool EvenOdd;
    int32_t Inner;
  } cases[] = {{true, false, 256}, {true, true, 0}, {false, false, 0}, {false, true, 0}};
  // Nonzero winding fills the inner square only when both squares wind the same way (winding 2).
  // Even-odd empties it in both directions, and opposite directions cancel to winding 0.
  for (const TCase& c : cases) {
    outline->Reset();
    outline->SetEvenOdd(c.EvenOdd);
    Rect(0, 0, 6, 6);
    Rect(2, 2, 4, 4, c.SameDirection);
    Rasterize(8, 8);
    EXPECT_EQ(recorder.At(3, 3), c.Inner) << c.SameDirection << c.EvenOdd;
    EXPECT_EQ(recorder.At(1, 3), 256);
    EXPECT_EQ(recorder.At(5, 3), 256);
    // Column 6 lies just outside the 6-pixel square, so no span reaches it.
    EXPECT_EQ(recorder.At(6, 3), 0);
  }
}

TEST_F(RasterizerFixture, ShapesOutsideTheAreaAndAcrossItsEdges) {
  Rect(-5, 1, -1, 3);  // wholly left of column 0
  Rasterize(8, 8);
  EXPECT_TRUE(recorder.Spans.empty());
  outline->Reset();
  Rect(1, -5, 3, -1);  // wholly above row 0
  Rasterize(8, 8);
  EXPECT_TRUE(recorder.Spans.empty());
  outline->Reset();
  // Only rows 0 to 0.75 fall on the raster, 12 of 16 sample rows per pixel, which gives 192.
  Rect(1, -2.5f, 3, 0.75f);  // across the top edge
  Rasterize(8, 8);
  ASSERT_EQ(recorder.Spans.size(), 1u);
  EXPECT_EQ(recorder.Spans[0].Y, 0);
  EXPECT_EQ(recorder.Spans[0].Coverage, (std::vector<uint16_t>{192, 192}));
  outline->Reset();
  Rect(-2, 0, 1.5f, 1);  // across the left edge
  Rasterize(8, 8);
  ASSERT_EQ(recorder.Spans.size(), 1u);
  EXPECT_EQ(recorder.Spans[0].Coverage, (std::vector<uint16_t>{256, 128}));
  outline->Reset();
  Rect(6.5f, 0, 20, 1);  // across the right edge
  Rasterize(8, 8);
  ASSERT_EQ(recorder.Spans.size(), 1u);
  EXPECT_EQ(recorder.Spans[0].X1, 6);
  EXPECT_EQ(recorder.Spans[0].Coverage, (std::vector<uint16_t>{128, 256}));
  outline->Reset();
  // Rows 6.5 to 8 fall on the raster: row 6 gets its lower half, row 7 is full, and everything
  // below row 7 is cut off.
  Rect(1, 6.5f, 2, 20);  // across the bottom edge
  Rasterize(8, 8);
  EXPECT_EQ(recorder.Rows(), (std::set<int32_t>{6, 7}));
  EXPECT_EQ(recorder.At(1, 6), 128);
}

TEST_F(RasterizerFixture, NothingWithoutAreaHandlerOrEdges) {
  Rect(0, 0, 2, 2);
  // A zero or negative width or height yields no spans.
  Rasterize(0, 4);
  Rasterize(4, 0);
  Rasterize(-3, 4);
  EXPECT_TRUE(recorder.Spans.empty());
  // With an empty handler nothing is reported.
  outline->SetOnSpan(TSpanProc());
  Rasterize(4, 4);
  EXPECT_TRUE(recorder.Spans.empty());
  recorder.Attach(*outline);
  outline->Reset();
  // Both edges of this contour, forward and closing, are horizontal, so none are kept.
  Polygon({{0, 1}, {3, 1}});  // horizontal edges only
  Rasterize(4, 4);
  EXPECT_EQ(outline->Count(), 0);
  EXPECT_TRUE(recorder.Spans.empty());
  // A null outline must be accepted without reporting anything.
  rasterizer->Rasterize(nullptr, 4, 4);
}

TEST_F(RasterizerFixture, HorizontalEdgesChangeNothing) {
  // The collinear horizontal points along the top and bottom add nothing, leaving the two vertical
  // sides of a 2 x 1 rectangle.
  Polygon({{0, 0}, {1, 0}, {2, 0}, {2, 1}, {1, 1}, {0, 1}});
  Rasterize(4, 4);
  ASSERT_EQ(recorder.Spans.size(), 1u);
  EXPECT_EQ(recorder.Spans[0].Coverage, (std::vector<uint16_t>{256, 256}));
}

TEST_F(RasterizerFixture, UnfinishedTriangleIsClosedByRasterize) {
  outline->MoveTo({0, 0});
  outline->LineTo({4, 0});
  outline->LineTo({0, 4});
  Rasterize(4, 4);
  // Rasterize added the closing edge from (0, 4) back to (0, 0).
  EXPECT_TRUE(outline->Finished());
  EXPECT_EQ(recorder.At(0, 0), 256);
  // Pixel (3, 3) lies past the hypotenuse x + y = 4.
  EXPECT_EQ(recorder.At(3, 3), 0);
  EXPECT_GT(recorder.At(1, 2), 0);
  // The sorted order is reused by a second pass with the same result.
  const auto first = recorder.Spans;
  Rasterize(4, 4);
  ASSERT_EQ(recorder.Spans.size(), first.size());
  for (std::size_t i = 0; i < first.size(); ++i) EXPECT_EQ(recorder.Spans[i].Coverage, first[i].Coverage);
}

TEST_F(RasterizerFixture, ALineWithoutAnOpenContourIsIgnored) {
  // With no MoveTo yet, the point is dropped rather than taken as a start.
  outline->LineTo({3, 3});
  EXPECT_EQ(outline->Count(), 0);
  Rect(0, 0, 1, 1);
  outline->Finish();
  // Finish ended the contour, so this point is dropped too, and the count stays at the square's
  // two vertical edges.
  outline->LineTo({5, 5});
  EXPECT_EQ(outline->Count(), 2);
  Rasterize(4, 4);
  EXPECT_EQ(recorder.Spans.size(), 1u);
}

TEST_F(RasterizerFixture, RowsComeInOrderOnceEachAndRowsWithoutPixelsAreSkipped) {
  Rect(0, 0, 2, 2);
  Rect(1, 5, 3, 6.5f);
  Polygon({{3, 0}, {6, 3}, {3, 6}, {0.5f, 3}});
  Rasterize(8, 8);
  EXPECT_FALSE(recorder.RowRepeated);
  int32_t previous = -1;
  // Spans come in non-decreasing rows, and pixels with no coverage are not reported, so every
  // value lies in 1..256.
  for (const auto& span : recorder.Spans) {
    EXPECT_GE(span.Y, previous);
    previous = span.Y;
    for (uint16_t c : span.Coverage) {
      EXPECT_GE(c, 1);
      EXPECT_LE(c, 256);
    }
  }
  outline->Reset();
  Rect(0, 0, 1, 1);
  Rect(0, 5, 1, 6);
  Rasterize(8, 8);
  // Rows 1 to 4 hold no covered pixels and get no span.
  EXPECT_EQ(recorder.Rows(), (std::set<int32_t>{0, 5}));
}

// A handler that raises on the first span, so the rasteriser is left in the middle of a row.
void RaiseOnSpan(TOutline*, int32_t, int32_t, int32_t, std::span<const uint16_t>) { throw std::runtime_error("stop"); }

TEST_F(RasterizerFixture, CellsAreClearAgainAfterAHandlerRaises) {
  Rect(0, 0, 2, 2);
  outline->SetOnSpan(TSpanProc::Of<&RaiseOnSpan>());
  EXPECT_THROW(rasterizer->Rasterize(outline.Get(), 4, 4), std::runtime_error);
  recorder.Attach(*outline);
  outline->Reset();
  Rect(2, 0, 3, 1);
  // Cells left over from the aborted 2 x 2 square would show here as extra spans or as coverage in
  // columns 0 and 1.
  Rasterize(4, 4);
  ASSERT_EQ(recorder.Spans.size(), 1u);
  EXPECT_EQ(recorder.Spans[0].X1, 2);
  EXPECT_EQ(recorder.Spans[0].Coverage, (std::vector<uint16_t>{256}));
}

TEST_F(RasterizerFixture, NaNAndHugeCoordinatesStayDefined) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  Polygon({{nan, 0}, {2, 0}, {2, 2}, {nan, 2}});  // NaN counts as 0
  Rasterize(4, 4);
  EXPECT_EQ(recorder.At(0, 0), 256);
  EXPECT_EQ(recorder.At(1, 1), 256);
  outline->Reset();
  // Coordinates of plus or minus 1e30 saturate in fixed point yet still enclose the 3 x 3 raster,
  // so every pixel is full.
  Polygon({{-1e30f, -1e30f}, {1e30f, -1e30f}, {1e30f, 1e30f}, {-1e30f, 1e30f}});
  Rasterize(3, 3);
  for (int32_t y = 0; y < 3; ++y)
    for (int32_t x = 0; x < 3; ++x) EXPECT_EQ(recorder.At(x, y), 256) << x << "," << y;
}

// LinesTo takes several points at a time where their ends and slopes allow:
// the same edges (to the bit), bounds and open contour as LineTo one by one,
// for contours mixing such points with far, saturating, infinite and NaN
// ones, horizontal runs, repeated points and steep or long edges, of every
// length around the groups' size.
TEST(OutlineLinesTo, AddsWhatLineToAddsPointByPoint) {
  std::mt19937 random(1357);
  std::uniform_real_distribution<float> unit(0, 1);
  const float specials[] = {1e30f, -1e30f, 3.3e7f, -3.4e7f, 1.7e6f, std::numeric_limits<float>::infinity(),
                            std::numeric_limits<float>::quiet_NaN()};
  auto coordinate = [&](float span) {
    const float draw = unit(random);
    // About 6% of coordinates are far, saturating, infinite or NaN values.
    if (draw < 0.06f) return specials[random() % std::size(specials)];
    return (unit(random) - 0.3f) * span;
  };
  auto bits = [](float x) { return std::bit_cast<uint32_t>(x); };
  auto stepwise = MakeRef<TOutline>(), grouped = MakeRef<TOutline>();
  for (int round = 0; round < 3000; ++round) {
    const float span = round % 3 == 0 ? 60.0f : round % 3 == 1 ? 2e5f : 4e6f;
    // round % 13 gives 0 to 12 points per round, including none.
    std::vector<TFloatPoint> points(static_cast<std::size_t>(round % 13));
    for (TFloatPoint& p : points) {
      const float shape = unit(random);
      // Horizontal and vertical runs, repeats and free points.
      if (shape < 0.15f && &p != points.data()) p = TFloatPoint{coordinate(span), (&p - 1)->Y};
      else if (shape < 0.25f && &p != points.data()) p = TFloatPoint{(&p - 1)->X, coordinate(span)};
      else if (shape < 0.3f && &p != points.data()) p = *(&p - 1);
      else p = TFloatPoint{coordinate(span), coordinate(span)};
    }
    const TFloatPoint start{coordinate(span), coordinate(span)};
    for (TOutline* outline : {stepwise.Get(), grouped.Get()}) {
      outline->Reset();
      if (round % 7 != 0) outline->MoveTo(start);  // without a contour both ignore the points
    }
    for (const TFloatPoint& p : points) stepwise->LineTo(p);
    grouped->LinesTo(points);
    ASSERT_EQ(grouped->Count(), stepwise->Count()) << "round " << round;
    for (int32_t i = 0; i < stepwise->Count(); ++i) {
      const TOutlineItem& a = stepwise->Items()[static_cast<std::size_t>(i)];
      const TOutlineItem& b = grouped->Items()[static_cast<std::size_t>(i)];
      // Slope is compared by its bits, so NaN and signed-zero slopes must match too.
      ASSERT_TRUE(a.X == b.X && a.Y == b.Y && a.DY == b.DY && bits(a.Slope) == bits(b.Slope))
          << "round " << round << ", edge " << i;
    }
    const TRect& a = stepwise->FixedBounds();
    const TRect& b = grouped->FixedBounds();
    // The fixed-point bounds must match as well.
    ASSERT_TRUE(a.Left == b.Left && a.Top == b.Top && a.Right == b.Right && a.Bottom == b.Bottom) << "round " << round;
    // The contour goes on from the same point: closing adds the same edge.
    stepwise->Finish();
    grouped->Finish();
    ASSERT_EQ(grouped->Count(), stepwise->Count()) << "round " << round;
    if (stepwise->Count() > 0) {
      const TOutlineItem& last = stepwise->Items().back();
      const TOutlineItem& other = grouped->Items().back();
      ASSERT_TRUE(last.X == other.X && last.Y == other.Y && last.DY == other.DY) << "round " << round;
    }
  }
}

// --- Against a brute-force count of the sample points ---

struct TSubPoint {
  int32_t X, Y;  // 1/16 pixel
};

// Coverage bounds of one pixel: samples whose side of some edge is a tie (or
// within float noise of one) may go either way.
struct TCoverageRange {
  int32_t Min = 0, Max = 0;
};

// For every pixel, counts how many of its 16 x 16 samples lie inside the polygon; each sample sits
// at the centre of its sub-pixel cell.
std::vector<TCoverageRange> BruteForce(const std::vector<TSubPoint>& polygon, bool evenOdd, int32_t width,
                                       int32_t height) {
  std::vector<TCoverageRange> pixels(static_cast<std::size_t>(width * height));
  const std::size_t n = polygon.size();
  for (int32_t s = 0; s < height * 16; ++s) {
    for (int32_t c = 0; c < width * 16; ++c) {
      int32_t winding = 0;
      bool uncertain = false;
      for (std::size_t i = 0; i < n; ++i) {
        const TSubPoint a = polygon[i], b = polygon[(i + 1) % n];
        if (a.Y == b.Y) continue;
        const TSubPoint upper = a.Y < b.Y ? a : b, lower = a.Y < b.Y ? b : a;
        // Each edge covers the sub-rows from its upper end up to but not including its lower end,
        // so a corner shared by two edges is counted once.
        if (s < upper.Y || s >= lower.Y) continue;
        // x is the edge's crossing, in sixteenths, at the sample row's centre s + 0.5.
        const double x = upper.X + (s + 0.5 - upper.Y) * (lower.X - upper.X) / double(lower.Y - upper.Y);
        if (std::fabs(x - (c + 0.5)) < 1e-3) uncertain = true;
        // A crossing that rounds to at most c lies left of the sample at c + 0.5. For example, x =
        // 3.4 rounds to 3 and counts for samples with c of 3 or more. Downward edges add 1 and
        // upward edges subtract 1.
        if (std::nearbyint(x) <= c) winding += b.Y > a.Y ? 1 : -1;
      }
      const bool inside = evenOdd ? (winding & 1) != 0 : winding != 0;
      TCoverageRange& pixel = pixels[static_cast<std::size_t>((s / 16) * width + c / 16)];
      // A sample within 1e-3 of a crossing may fall either way, so it raises only the upper bound.
      if (uncertain) ++pixel.Max;
      else if (inside) ++pixel.Min, ++pixel.Max;
    }
  }
  return pixels;
}

// Rasterises the polygon (corners in 1/16 pixel) and checks every pixel
// against the brute-force count.
void ExpectBruteForceCoverage(RasterizerFixture& f, const std::vector<TSubPoint>& polygon, bool evenOdd,
                              int32_t width, int32_t height, const char* what) {
  f.outline->Reset();
  f.outline->SetEvenOdd(evenOdd);
  // Corners in sixteenths convert exactly to float pixels. The closing edge comes from Rasterize,
  // matching the brute-force edge from the last corner back to the first.
  f.outline->MoveTo({polygon[0].X / 16.0f, polygon[0].Y / 16.0f});
  for (std::size_t i = 1; i < polygon.size(); ++i) f.outline->LineTo({polygon[i].X / 16.0f, polygon[i].Y / 16.0f});
  f.Rasterize(width, height);
  // Each row must be reported in one run.
  EXPECT_FALSE(f.recorder.RowRepeated);
  const auto expected = BruteForce(polygon, evenOdd, width, height);
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) {
      const TCoverageRange range = expected[static_cast<std::size_t>(y * width + x)];
      const int32_t got = f.recorder.At(x, y);
      ASSERT_TRUE(got >= range.Min && got <= range.Max)
          << what << " pixel " << x << "," << y << ": " << got << " not in " << range.Min << ".." << range.Max;
    }
  }
}

TEST_F(RasterizerFixture, RandomPolygonsMatchABruteForceSampleCount) {
  std::mt19937 random(1234);
  const int32_t width = 20, height = 16;
  // Up to 24 corners: self-crossing polygons whose crossings change order
  // from one sub-row to the next, a few at a time or many at once.
  for (int round = 0; round < 60; ++round) {
    std::uniform_int_distribution<int32_t> count(3, round < 30 ? 8 : 24);
    // Corners reach 3 pixels beyond every side, so the raster's edges also cut the polygons.
    std::uniform_int_distribution<int32_t> xs(-48, width * 16 + 48);
    std::uniform_int_distribution<int32_t> ys(-48, height * 16 + 48);
    std::vector<TSubPoint> polygon(static_cast<std::size_t>(count(random)));
    for (TSubPoint& p : polygon) p = {xs(random), ys(random)};
    // Nonzero and even-odd alternate from round to round.
    ExpectBruteForceCoverage(*this, polygon, round % 2 == 0, width, height, ("round " + std::to_string(round)).c_str());
  }
}

// Combs whose teeth start and end inside pixel rows beside other teeth
// (pairs of chains meeting at a corner with chains right of them), alone or
// joined to a frame around them, and tall polygons whose chains outlast
// many rows.
TEST_F(RasterizerFixture, CombsAndTallPolygonsMatchABruteForceSampleCount) {
  const int32_t width = 24, height = 40;
  // Tooth k rises from (8 + 40k, bottom - 3k) to (28 + 40k, top + 7k), so tooth ends fall on
  // different sub-rows of the rows they share. A positive flat adds a horizontal top that many
  // sixteenths long, and the last three corners close the comb with a bar 37 sixteenths below
  // bottom.
  auto comb = [](int32_t teeth, int32_t top, int32_t bottom, int32_t flat) {
    std::vector<TSubPoint> polygon;
    for (int32_t k = 0; k < teeth; ++k) {
      polygon.push_back({8 + k * 40, bottom - k * 3});
      polygon.push_back({28 + k * 40, top + k * 7});
      if (flat > 0) polygon.push_back({28 + k * 40 + flat, top + k * 7});
    }
    polygon.push_back({8 + teeth * 40, bottom});
    polygon.push_back({8 + teeth * 40, bottom + 37});
    polygon.push_back({8, bottom + 37});
    return polygon;
  };
  std::mt19937 random(4321);
  std::uniform_int_distribution<int32_t> xs(-40, width * 16 + 40), ys(-40, height * 16 + 40);
  for (int round = 0; round < 16; ++round) {
    std::vector<TSubPoint> polygon;
    if (round < 6) {
      polygon = comb(9, 21 + round, 300 + 5 * round, round % 3 == 0 ? 0 : round % 3 * 5);
    } else if (round < 9) {
      polygon = comb(8, 37 + round, 420, 0);
      // The frame's corners continue the comb's list of corners, so the frame joins the comb as
      // one polygon.
      const std::vector<TSubPoint> frame{{0, 3}, {0, 600}, {383, 600}, {383, 3}};
      polygon.insert(polygon.end(), frame.begin(), frame.end());
    } else {
      polygon.resize(static_cast<std::size_t>(4 + round % 7));
      for (TSubPoint& p : polygon) p = {xs(random), ys(random)};
    }
    // Here even-odd runs on the odd rounds.
    ExpectBruteForceCoverage(*this, polygon, round % 2 == 1, width, height, ("round " + std::to_string(round)).c_str());
  }
}

// Rows wider than 2047 pixels have crossings beyond 16 bits: the same
// polygons, moved right by whole pixels into such a row, cover the same
// pixels alike. Many corners make crossings turn back within a pixel row.
TEST_F(RasterizerFixture, PolygonsInRowsBeyondSixteenBitCrossingsCoverAlike) {
  std::mt19937 random(2468);
  // Shifted by 2900 pixels, crossings exceed 46400 sixteenths, beyond the signed 16-bit range.
  const int32_t narrow = 40, wide = 3000, shift = 2900, height = 24;
  // Corners stay between columns 2 and 38, so the narrow raster holds the polygon's whole width;
  // rows may run one pixel past the top and bottom.
  std::uniform_int_distribution<int32_t> count(6, 24), xs(32, (narrow - 2) * 16), ys(-16, height * 16 + 16);
  for (int round = 0; round < 40; ++round) {
    std::vector<TSubPoint> polygon(static_cast<std::size_t>(count(random)));
    for (TSubPoint& p : polygon) p = {xs(random), ys(random)};
    auto draw = [&](int32_t dx, int32_t width) {
      outline->Reset();
      outline->SetEvenOdd(round % 2 == 0);
      outline->MoveTo({polygon[0].X / 16.0f + dx, polygon[0].Y / 16.0f});
      for (std::size_t i = 1; i < polygon.size(); ++i) outline->LineTo({polygon[i].X / 16.0f + dx, polygon[i].Y / 16.0f});
      Rasterize(width, height);
      std::vector<int32_t> coverage;
      for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < narrow; ++x) coverage.push_back(recorder.At(x + dx, y));
      return coverage;
    };
    const std::vector<int32_t> expected = draw(0, narrow);
    EXPECT_EQ(draw(shift, wide), expected) << "round " << round;
  }
}

}  // namespace
}  // namespace tamrel
