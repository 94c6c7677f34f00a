/*
 * Tests the spline routines on curves of up to four control points: point evaluation, flattening
 * through the draw helper's point callbacks, splitting, degree elevation, interpolation and
 * distance search, plus the trapezoidal TSmoother. Helper binds a TPointLog to both callbacks, so
 * each test reads the emitted points and parameters back from the log. Two randomised tests are
 * seeded for repeatability. One compares area-limited flattening with full flattening by
 * rasterised coverage; the other checks flattened quadratic points bit for bit against
 * SplinePointAt.
 */
#include "text/paths/kxSplines.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "tests/text/raster/CoverageRecorder.h"
#include "text/raster/kxRasterizer.h"

namespace tamrel {
namespace {

// Times fills only from the timed callback, so it stays empty after SplineDraw.
struct TPointLog {
  std::vector<TFloatPoint> Points;
  std::vector<double> Times;
  void Add(TFloatPoint p) { Points.push_back(p); }
  void AddTimed(TFloatPoint p, double t) {
    Points.push_back(p);
    Times.push_back(t);
  }
};

// The returned helper keeps pointers to log, which must outlive it. Points are added in order, up
// to the spline's limit of four.
T2DSplineDrawHelper Helper(TPointLog& log, std::initializer_list<TFloatPoint> points, float barrier = 2.0f) {
  T2DSplineDrawHelper helper{};
  InitSplineDrawHelper(helper, barrier);
  helper.OnAddPoint = TAddPointProc::Bind<&TPointLog::Add>(&log);
  helper.OnAddPointTime = TAddPointTimeProc::Bind<&TPointLog::AddTimed>(&log);
  for (TFloatPoint p : points) SplineAddPoint(helper.Spline, p.X, p.Y);
  return helper;
}

TEST(Splines, Evaluation) {
  EXPECT_EQ(CubicBezierPoint(0, 0, 1, 1, 0.5), 0.5);
  T2DSplineParams s{};
  // With one point the curve is constant. Two points make a line, three a quadratic and four a
  // cubic; a fifth is refused.
  EXPECT_TRUE(SplineAddPoint(s, 0, 0));
  EXPECT_EQ(SplinePointAt(s, 0.7).X, 0);
  SplineAddPoint(s, 4, 8);
  // At 0.25 on the line from 0,0 to 4,8, Y is 0.25 x 8 = 2.
  EXPECT_FLOAT_EQ(SplinePointAt(s, 0.25).Y, 2);
  SplineAddPoint(s, 8, 0);  // quadratic
  // The quadratic 0,0 / 4,8 / 8,0 at 0.5 weighs its points 0.25, 0.5 and 0.25: X = 0.5 x 4 + 0.25
  // x 8 = 4 and Y = 0.5 x 8 = 4.
  EXPECT_FLOAT_EQ(SplinePointAt(s, 0.5).X, 4);
  EXPECT_FLOAT_EQ(SplinePointAt(s, 0.5).Y, 4);
  SplineAddPoint(s, 8, 8);  // cubic
  EXPECT_FALSE(SplineAddPoint(s, 9, 9));
  EXPECT_FLOAT_EQ(SplinePointAt(s, 1).X, 8);
  EXPECT_FLOAT_EQ(SplinePointAt(s, 1).Y, 8);
  SplineClear(s);
  // A cleared spline evaluates to the origin.
  EXPECT_EQ(SplinePointAt(s, 0.5).X, 0);
  EXPECT_EQ(static_cast<double>(CubicBezierPointExt(0, 0, 1, 1, 0.5L)), 0.5);
  // The weights 0.25, 0.5, 0.25 give 0.25 x 0 + 0.5 x 1 + 0.25 x 0 = 0.5.
  EXPECT_EQ(static_cast<double>(QuadraticBezierPointExt(0, 1, 0, 0.5L)), 0.5);
  EXPECT_EQ(LinearInterpolate(2, 6, 0.25), 3);
}

TEST(Splines, FlatteningEmitsEndPointsOnly) {
  TPointLog log;
  // A short cubic whose middle lies on its chord: one line.
  auto helper = Helper(log, {{0, 0}, {0.5f, 0.5f}, {1, 1}, {1.5f, 1.5f}});
  SplineDraw(helper);
  // Only segment ends are emitted, never the start, so a straight curve gives just its last point.
  ASSERT_EQ(log.Points.size(), 1u);
  EXPECT_EQ(log.Points[0].X, 1.5f);
  log.Points.clear();
  SplineDraw(Helper(log, {{3, 3}}));  // one point: nothing
  EXPECT_TRUE(log.Points.empty());
}

TEST(Splines, FlatteningFollowsTheCurveWithinTolerance) {
  TPointLog log;
  auto helper = Helper(log, {{0, 0}, {0, 100}, {100, 100}, {100, 0}});
  SplineDraw(helper);
  // With barrier 2, every step moves less than 2 units in each axis, and the last point is exactly
  // the end control point.
  ASSERT_GT(log.Points.size(), 50u);
  EXPECT_EQ(log.Points.back().X, 100);
  EXPECT_EQ(log.Points.back().Y, 0);
  TFloatPoint previous{0, 0};
  for (TFloatPoint p : log.Points) {
    EXPECT_LT(std::fabs(p.X - previous.X), 2.0f);
    EXPECT_LT(std::fabs(p.Y - previous.Y), 2.0f);
    previous = p;
  }
  // Timed: the part 0.5..1 ends at 1 and starts after the middle.
  log.Points.clear();
  // Reusing the helper, the timed draw covers parameters 0.5 to 1. The times rise strictly, the
  // start is not emitted, and the last time is exactly 1.
  SplineDrawTimed(helper, 0.5, 1);
  ASSERT_FALSE(log.Times.empty());
  EXPECT_GT(log.Times.front(), 0.5);
  EXPECT_EQ(log.Times.back(), 1.0);
  for (std::size_t i = 1; i < log.Times.size(); ++i) EXPECT_GT(log.Times[i], log.Times[i - 1]);
}

TEST(Splines, BarrierDecidesOnChordAndMiddle) {
  // The arguments are the curve's middle, the two chord ends and the barrier. A segment is
  // accepted only when both the chord and the middle's offset from it stay small.
  EXPECT_TRUE(DefaultBarrier({0.5f, 0.5f}, {0, 0}, {1, 1}, 2));
  EXPECT_FALSE(DefaultBarrier({0.5f, 0.5f}, {0, 0}, {3, 1}, 2));   // chord too wide
  EXPECT_FALSE(DefaultBarrier({0.5f, 1.1f}, {0, 0}, {1, 1}, 2));   // middle too far
}

TEST(Splines, FurtherOperations) {
  T2DSplineParams s{{{0, 0}, {3, -1}, {5, 4}, {2, 2}}, 4};
  // The bounds come from the control points: MinY -1 and MaxX 5 belong to inner control points,
  // although the curve's X never goes past about 3.5.
  const TSplineBounds b = SplineBounds(s);
  EXPECT_EQ(b.MinX, 0);
  EXPECT_EQ(b.MinY, -1);
  EXPECT_EQ(b.MaxX, 5);
  EXPECT_EQ(b.MaxY, 4);
  // Both halves meet at the curve point at 0.25, and each half is reparametrised over 0..1: the
  // left half at 0.5 is the whole curve at 0.125.
  const T2DSplineParams left = SplineSplitLeft(s, 0.25);
  const T2DSplineParams right = SplineSplitRight(s, 0.25);
  const TFloatPoint at = SplinePointAt(s, 0.25);
  EXPECT_NEAR(left.Points[3].X, at.X, 1e-5);
  EXPECT_NEAR(right.Points[0].Y, at.Y, 1e-5);
  EXPECT_NEAR(SplinePointAt(left, 0.5).X, SplinePointAt(s, 0.125).X, 1e-5);
  // The sub-segment maps 0..1 onto 0.25..0.75 of the original.
  const T2DSplineParams middle = SplineSubSegment(s, 0.25, 0.75);
  EXPECT_NEAR(SplinePointAt(middle, 0.5).X, SplinePointAt(s, 0.5).X, 1e-5);
  EXPECT_NEAR(SplinePointAt(middle, 1).Y, SplinePointAt(s, 0.75).Y, 1e-5);

  T2DSplineParams line{{{0, 0}, {6, 3}}, 2};
  EXPECT_TRUE(SplineElevate(line));
  EXPECT_EQ(line.Points[1].X, 3);
  EXPECT_TRUE(SplineElevate(line));
  EXPECT_EQ(line.Count, 4);
  EXPECT_NEAR(SplinePointAt(line, 0.3).X, 1.8, 1e-5);
  EXPECT_FALSE(SplineElevate(line));

  // The cubic through four points at thirds passes through them.
  const TCubicInnerPoints inner = CubicControlPoints({0, 0}, {1, 2}, {2, 2}, {3, 0});
  const T2DSplineParams through{{{0, 0}, inner.C1, inner.C2, {3, 0}}, 4};
  EXPECT_NEAR(SplinePointAt(through, 1.0 / 3).Y, 2, 1e-5);
  EXPECT_NEAR(SplinePointAt(through, 2.0 / 3).X, 2, 1e-5);

  // The control point makes the quadratic pass through the middle point at t. At 0.5 this gives (2
  // - 0.25 x 0 - 0.25 x 4) / 0.5 = 2 for X and 2 / 0.5 = 4 for Y. At t 0 and 1, the first and last
  // points are returned.
  const TFloatPoint control = QuadControlPoint({0, 0}, {2, 2}, {4, 0}, 0.5);
  EXPECT_FLOAT_EQ(control.X, 2);
  EXPECT_FLOAT_EQ(control.Y, 4);
  EXPECT_EQ(QuadControlPoint({1, 1}, {2, 2}, {4, 0}, 0).X, 1);
  EXPECT_EQ(QuadControlPoint({1, 1}, {2, 2}, {4, 0}, 1).X, 4);
}

TEST(Splines, DistanceToTheNearestCurvePoint) {
  TPointLog log;
  auto helper = Helper(log, {{0, 0}, {100, 0}});
  // The search is approximate, hence the tolerances; a point before the start clamps to t 0 with
  // the exact distance 5.
  const TSplineDistance d = SplineDistanceTo(helper, {30, 4});
  EXPECT_NEAR(d.T, 0.3, 0.02);
  EXPECT_NEAR(d.Distance, 4, 1);
  const TSplineDistance start = SplineDistanceTo(helper, {-5, 0});
  EXPECT_EQ(start.T, 0);
  EXPECT_EQ(start.Distance, 5);
}

// Flattening within an area changes no coverage inside it, and a far-off
// curve costs a few points only.
struct TOutlineSink {
  // Forwards each flattened point as a line of the outline, so the rasterised coverage reflects
  // the flattening.
  TOutline* Outline;
  void Add(TFloatPoint p) { Outline->LineTo(p); }
};

// Rasterises the chain of curves on a 12 by 10 grid and returns the coverage of each pixel. Each
// curve is flattened within area when one is given, and wholly otherwise. The outline starts at
// the first curve's start, and each curve is expected to begin where the previous one ends.
std::vector<std::vector<int32_t>> Coverage(const std::vector<T2DSplineParams>& curves, const TFloatRect* area) {
  auto outline = MakeRef<TOutline>();
  auto rasterizer = MakeRef<TRasterizer>();
  testing::TCoverageRecorder recorder;
  recorder.Attach(*outline);
  TOutlineSink sink{outline.Get()};
  T2DSplineDrawHelper helper{};
  InitSplineDrawHelper(helper, 2.0f);
  helper.OnAddPoint = TAddPointProc::Bind<&TOutlineSink::Add>(&sink);
  outline->MoveTo(curves[0].Points[0]);
  for (const T2DSplineParams& curve : curves) {
    helper.Spline = curve;
    if (area) SplineDrawWithin(helper, *area);
    else SplineDraw(helper);
  }
  rasterizer->Rasterize(outline.Get(), 12, 10);
  std::vector<std::vector<int32_t>> pixels(10, std::vector<int32_t>(12));
  for (int32_t y = 0; y < 10; ++y)
    for (int32_t x = 0; x < 12; ++x) pixels[y][x] = recorder.At(x, y);
  return pixels;
}

TEST(Splines, FlatteningWithinAnAreaKeepsItsCoverage) {
  std::mt19937 random(77);
  std::uniform_real_distribution<float> coordinate(-60, 70);
  // The area reaches one pixel beyond the 12 by 10 raster on every side.
  const TFloatRect area{-1, -1, 13, 11};
  for (int round = 0; round < 30; ++round) {
    // A closed chain of three curves whose control points often leave the area.
    std::vector<T2DSplineParams> curves;
    TFloatPoint start{coordinate(random), coordinate(random)};
    const TFloatPoint first = start;
    for (int k = 0; k < 3; ++k) {
      T2DSplineParams curve{};
      // The chain is cubic, quadratic, cubic, and the last curve ends at the first start, so the
      // outline is closed.
      curve.Count = k == 1 ? 3 : 4;
      curve.Points[0] = start;
      for (int i = 1; i < curve.Count; ++i) curve.Points[i] = {coordinate(random), coordinate(random)};
      if (k == 2) curve.Points[curve.Count - 1] = first;
      start = curve.Points[curve.Count - 1];
      curves.push_back(curve);
    }
    // Flattening within the area may simplify the curve outside it but must leave every pixel's
    // coverage unchanged.
    EXPECT_EQ(Coverage(curves, &area), Coverage(curves, nullptr)) << round;
  }
}

TEST(Splines, FarOffCurvesCostAFewPoints) {
  TPointLog log;
  // The quadratic's control point lies 6e7 units away, so flattening it fully would take a vast
  // number of points.
  auto helper = Helper(log, {{2, 0}, {2, 6.0e7f}, {2, 2}});
  SplineDrawWithin(helper, TFloatRect{-1, -1, 5, 5});
  EXPECT_LT(log.Points.size(), 100u);
  // The end point is still emitted exactly.
  EXPECT_EQ(log.Points.back().Y, 2);
}

// Every point of a flattened quadratic is the curve point at its parameter
// as SplinePointAt computes it in extended precision, to the bit: the
// flattening may take a shorter road only where it gives the same bits.
// Coordinates on a 1/64 grid, with full significands, of magnitudes far
// apart (down to subnormal); whole curves and parts, divided shallowly and
// deeply.
TEST(Splines, FlattenedQuadraticPointsAreTheCurvePointsAtTheirParameters) {
  std::mt19937 random(4242);
  std::uniform_real_distribution<float> unit(-1, 1);
  std::uniform_int_distribution<int> exponent(-40, 20);
  // Kind 0 gives multiples of 1/64 within 100, kind 1 any float within 100, and kind 2 magnitudes
  // from 2^-40 to 2^20. Kind 3 mixes values near 2^-140, below the smallest normal float, with
  // values up to a million.
  auto coordinate = [&](int kind) {
    switch (kind) {
      case 0:
        return static_cast<float>(static_cast<int>(unit(random) * 6400)) / 64;
      case 1:
        return unit(random) * 100;
      case 2:
        return std::ldexp(unit(random), exponent(random));
      default:
        return random() % 4 == 0 ? std::ldexp(unit(random), -140) : unit(random) * 1.0e6f;
    }
  };
  // Comparing bit patterns tells apart values that compare equal, such as 0 and -0.
  auto bits = [](float x) { return std::bit_cast<uint32_t>(x); };
  for (int round = 0; round < 600; ++round) {
    TPointLog log;
    const int kind = round % 4;
    // Small curves are divided far below a pixel; large ones until their
    // middle lies within half a pixel of the chord's.
    const float barrier = kind >= 2 ? 1e30f : round % 8 < 4 ? 2.0f : 0.05f;
    auto helper = Helper(log, {{coordinate(kind), coordinate(kind)}, {coordinate(kind), coordinate(kind)},
                              {coordinate(kind), coordinate(kind)}},
                         barrier);
    // One round in five draws only a part of the curve, from a t0 in 0..0.5 to a t1 in 0.5..1.
    const bool whole = round % 5 != 0;
    const double t0 = whole ? 0 : std::fabs(unit(random)) * 0.5, t1 = whole ? 1 : 0.5 + std::fabs(unit(random)) * 0.5;
    SplineDrawTimed(helper, t0, t1);
    // Every emitted point must carry its parameter.
    ASSERT_EQ(log.Points.size(), log.Times.size());
    for (std::size_t i = 0; i < log.Points.size(); ++i) {
      const TFloatPoint expected = SplinePointAt(helper.Spline, log.Times[i]);
      ASSERT_EQ(bits(log.Points[i].X), bits(expected.X)) << "round " << round << ", t " << log.Times[i];
      ASSERT_EQ(bits(log.Points[i].Y), bits(expected.Y)) << "round " << round << ", t " << log.Times[i];
    }
  }
}

TEST(Smoother, TrapezoidalProfile) {
  auto smoother = MakeRef<TSmoother>();
  // The value rises as 10 + G t^2 over the first unit, then linearly at 2G per unit over the next
  // two, then flattens symmetrically into 70. This gives 12.5 at 0.5, 40 at 2 and 70 - 10 x 0.25 =
  // 67.5 at 3.5. Before the start and after the end it holds 10 and 70.
  smoother->Init(1, 2, 1, 10, 70);  // G = 60 / 6 = 10
  EXPECT_EQ(smoother->ValueAt(-1.0f), 10);
  EXPECT_FLOAT_EQ(smoother->ValueAt(0.5f), 12.5f);
  EXPECT_FLOAT_EQ(smoother->ValueAt(1.0f), 20);
  EXPECT_FLOAT_EQ(smoother->ValueAt(2), 40);
  EXPECT_FLOAT_EQ(smoother->ValueAt(3.0f), 60);
  EXPECT_FLOAT_EQ(smoother->ValueAt(3.5f), 67.5f);
  EXPECT_EQ(smoother->ValueAt(4.0f), 70);
  EXPECT_EQ(smoother->ValueAt(9), 70);
  // With all durations zero the value jumps: it is the start value at 0 and the end value just
  // after it.
  smoother->Init(0, 0, 0, 1, 5);
  EXPECT_EQ(smoother->ValueAt(0.0f), 1);
  EXPECT_EQ(smoother->ValueAt(0.5f), 5);
}

}  // namespace
}  // namespace tamrel
