// The roll geometry: ranges, the strips of both walks with their front and
// back marks, and the flat and 3D mappings.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "engine/transitions/RollTriangles3.h"

namespace tamrel {
namespace {

// A float π, so the angle checks compare in the same precision as the roller's fields.
constexpr float kPi = std::numbers::pi_v<float>;

// One triangle as the roller reports it through OnTriangle: its three vertices and whether it was
// emitted as back-facing.
struct TStrip {
  bool Back;
  TRollVertex V[3];
};

// Builds a roller over a 400 × 300 sheet at the origin, with depth 0.5 and radius 100 by default,
// and collects every triangle it emits into Strips.
struct TRollRig {
  TRollRig(int32_t code, bool use3D, float depth = 0.5f, float radius = 100)
      : Roller(MakeRef<TRoller3>(code, use3D, 0, 0, 400, 300, depth)) {
    // The event carries a pointer to Strips as its context, so each emitted triangle is appended
    // by Collect.
    Roller->OnTriangle = TRollTriangleEvent::Of<&Collect>(&Strips);
    Roller->MaxAngle = kPi;
    Roller->CurveStep = 8;
    Roller->SetRadius(radius);
  }
  static void Collect(std::vector<TStrip>* strips, bool back, const TRollVertex& a, const TRollVertex& b,
                      const TRollVertex& c) {
    strips->push_back({back, {a, b, c}});
  }
  // Triangles are emitted during SetPosition, so the list is cleared first; the returned reference
  // is overwritten by the next call to At.
  const std::vector<TStrip>& At(float position) {
    Strips.clear();
    Roller->SetPosition(position);
    return Strips;
  }
  TRef<TRoller3> Roller;
  std::vector<TStrip> Strips;
};

// Half the absolute cross product, computed in double. For example, (0,0), (400,0), (0,300) gives
// 60000, so two such halves make the 120000 of the whole sheet.
double AreaOf(const TStrip& s) {
  return std::fabs((static_cast<double>(s.V[1].X) - s.V[0].X) * (s.V[2].Y - s.V[0].Y) -
                   (static_cast<double>(s.V[2].X) - s.V[0].X) * (s.V[1].Y - s.V[0].Y)) /
         2;
}

// For each code, an empty strip list and an identity MapPoint with Z 0 show that no roll was set
// up.
TEST(RollerTest, ACodeOutsideTheTableRollsNothing) {
  for (int32_t code : {0, 9, -1}) {
    TRollRig rig(code, true);
    EXPECT_TRUE(rig.At(100).empty()) << code;
    const T3DPoint p = rig.Roller->MapPoint({123, 45});
    EXPECT_EQ(p.X, 123);
    EXPECT_EQ(p.Y, 45);
    EXPECT_EQ(p.Z, 0);
  }
}

TEST(RollerTest, AFlatRollFromTheLeftStartsRolledUpOutsideAndEndsFlat) {
  TRollRig rig(1, false);
  float start = 0, end = 0;
  // With radius 100 and width 400, the range runs from minus the radius to the width.
  rig.Roller->GetRange(start, end);
  EXPECT_EQ(start, -100);
  EXPECT_EQ(end, 400);
  rig.At(start);
  for (float x : {0.0f, 1.0f, 100.0f, 250.0f, 400.0f})
    for (float y : {0.0f, 150.0f, 300.0f}) {
      const T3DPoint p = rig.Roller->MapPoint({x, y});
      EXPECT_LE(p.X, 1e-4f) << x;
      EXPECT_EQ(p.Y, y);
    }
  rig.At(end);
  for (float x : {0.0f, 200.0f, 399.0f}) {
    const T3DPoint p = rig.Roller->MapPoint({x, 10});
    EXPECT_EQ(p.X, x);
    EXPECT_EQ(p.Z, 0);
  }
}

// Worked starts: code 5 gives −(−50 + 70.71) ≈ −20.71, code 8 gives 400 + 20.71 ≈ 420.71, and code
// 1 in 3D gives −100·π/2 ≈ −157.08.
TEST(RollerTest, RangesOfTheOtherDirectionsAndOf3D) {
  struct Case {
    int32_t code;
    bool use3D;
    float start, end;
  } cases[] = {{2, false, 500, 0},
               {3, false, 400, 0},
               {4, false, -100, 300},
               {1, true, -100 * kPi / 2, 400},
               {5, false, -(-50 + 100 / 1.41421356f), 400},
               {8, false, 400 - (-50 + 100 / 1.41421356f) * -1, 0}};
  for (const Case& c : cases) {
    TRollRig rig(c.code, c.use3D);
    float start = 0, end = 0;
    rig.Roller->GetRange(start, end);
    // Only the start is compared with a tolerance, because its expected values come from π and √2;
    // every end is exact.
    EXPECT_NEAR(start, c.start, 1e-3) << c.code;
    EXPECT_EQ(end, c.end) << c.code;
  }
}

TEST(RollerTest, AWrapBeyondOneAndAHalfTurnsIsLowered) {
  TRollRig rig(1, false);
  rig.Roller->MaxAngle = 2 * kPi;
  // Setting the position is what lowers a MaxAngle of 2π to one and a half turns.
  rig.At(-100);
  EXPECT_FLOAT_EQ(rig.Roller->MaxAngle, 1.5f * kPi);
  // In the top view the sheet beyond the wrap lies on one line, P − R.
  EXPECT_NEAR(rig.Roller->MapPoint({380, 5}).X, -200, 1e-3);
  // Both 380 and 395 lie past the wrap, so they land on the same X of −200.
  EXPECT_NEAR(rig.Roller->MapPoint({395, 5}).X, -200, 1e-3);
}

// At position 100 the silhouette lies at 100 + 100·π/2 ≈ 257.08. Strips wholly left of it must be
// front and all others back, and no strip may straddle it.
TEST(RollerTest, TheStripsCoverTheSlideAndSplitAtTheSilhouette) {
  TRollRig rig(1, false);
  const std::vector<TStrip>& strips = rig.At(100);
  const float silhouette = 100 + 100 * kPi / 2;
  double area = 0;
  bool split = false;
  for (const TStrip& s : strips) {
    area += AreaOf(s);
    float lo = 1e9f, hi = -1e9f;
    for (const TRollVertex& v : s.V) {
      lo = std::min(lo, v.X), hi = std::max(hi, v.X);
      // Exact float equality holds only if the split vertex is computed by the same expression the
      // roller uses.
      split |= v.X == rig.Roller->Position + 100 * rig.Roller->SilhouetteTheta();
    }
    // The 1e-3 slack lets a strip ending exactly on the silhouette count as front.
    if (hi <= silhouette + 1e-3f)
      EXPECT_FALSE(s.Back) << lo;
    else
      EXPECT_TRUE(s.Back) << lo;
    EXPECT_FALSE(lo < silhouette - 1e-3f && hi > silhouette + 1e-3f) << lo << " .. " << hi;
  }
  EXPECT_TRUE(split);
  // The strips partition the flat sheet, so their areas sum to 400 × 300 = 120000.
  EXPECT_NEAR(area, 400.0 * 300.0, 1e-2);
  // The shade is LightMax where the sheet lies flat and LightMin on the top.
  for (const TStrip& s : strips)
    for (const TRollVertex& v : s.V) {
      // Vertices at or left of the position 100 lie flat, so their shade is the full 255.
      if (v.X <= 100) { EXPECT_EQ(v.V, 255); }
      if (std::fabs(v.X - silhouette) < 1e-3f) { EXPECT_NEAR(v.V, 50, 1e-3); }
    }
}

TEST(RollerTest, TheDiagonalWalkBreaksAtBothCornersAndEndsAtTheFar) {
  TRollRig rig(5, false);
  float start = 0, end = 0;
  rig.Roller->GetRange(start, end);
  const std::vector<TStrip>& strips = rig.At(start);
  double area = 0;
  bool bottomLeft = false, topRight = false, farCorner = false;
  for (const TStrip& s : strips) {
    area += AreaOf(s);
    for (const TRollVertex& v : s.V) {
      // Every vertex lies on the rectangle's edges.
      EXPECT_TRUE(v.X == 0 || v.X == 400 || v.Y == 0 || v.Y == 300) << v.X << ", " << v.Y;
      bottomLeft |= v.X == 0 && v.Y == 300;
      topRight |= v.X == 400 && v.Y == 0;
      farCorner |= v.X == 400 && v.Y == 300;
    }
  }
  EXPECT_TRUE(bottomLeft && topRight && farCorner);
  EXPECT_NEAR(area, 400.0 * 300.0, 1e-2);
  // Long past the slide every strip is flat: 0 .. 350 in steps of 50, seven
  // strips of two triangles.
  EXPECT_EQ(rig.At(1000).size(), 14u);
}

TEST(RollerTest, In3DAtTheStartTheSheetIsTurnedAQuarterAboutTheStartEdge) {
  TRollRig rig(1, true, 0.5f);
  float start = 0, end = 0;
  rig.Roller->GetRange(start, end);
  rig.At(start);
  for (float x : {1.0f, 2.0f, 4.0f}) {
    const T3DPoint p = rig.Roller->MapPoint({x, 50});
    // The tolerances scale with x: 2% on X and 1% on Z. At x = 4, for example, Z must be −2 within
    // 0.04.
    EXPECT_NEAR(p.X, 0, 0.02f * x) << x;
    EXPECT_NEAR(p.Z, -0.5f * x, 0.01f * x) << x;
  }
  rig.At(end);
  EXPECT_EQ(rig.Roller->MapPoint({200, 50}).Z, 0);
}

TEST(RollerTest, ADepthFactorOfZeroMapsFlat) {
  TRollRig rig(5, true, 0);
  // A depth factor of 0 switches Use3D off, even though the rig asked for 3D.
  EXPECT_FALSE(rig.Roller->Use3D);
  float start = 0, end = 0;
  rig.Roller->GetRange(start, end);
  // The check runs at 0%, 30% and 70% of the range, so mapping is flat both at the start and
  // mid-roll.
  for (float t : {0.0f, 0.3f, 0.7f}) {
    for (const TStrip& s : rig.At(start + (end - start) * t))
      for (const TRollVertex& v : s.V) {
        const T3DPoint p = rig.Roller->MapPoint({v.X, v.Y});
        EXPECT_TRUE(std::isfinite(p.X) && std::isfinite(p.Y)) << t;
        EXPECT_EQ(p.Z, 0);
      }
  }
}

TEST(RollerTest, CellsAreVisitedFromTheStartSide) {
  auto order = [](int32_t code) {
    TRollRig rig(code, false);
    std::vector<std::pair<int32_t, int32_t>> cells;
    // The grid is 2 × 2, so each code yields one of the four orders: code 1 starts at (0,0), code
    // 2 at (1,0), code 3 at (0,1) and code 8 at (1,1).
    rig.Roller->ForEachCell([&](int32_t i, int32_t j) { cells.emplace_back(i, j); }, 2, 2);
    return cells;
  };
  using V = std::vector<std::pair<int32_t, int32_t>>;
  EXPECT_EQ(order(1), (V{{0, 0}, {0, 1}, {1, 0}, {1, 1}}));
  EXPECT_EQ(order(2), (V{{1, 0}, {1, 1}, {0, 0}, {0, 1}}));
  EXPECT_EQ(order(3), (V{{0, 1}, {0, 0}, {1, 1}, {1, 0}}));
  EXPECT_EQ(order(8), (V{{1, 1}, {1, 0}, {0, 1}, {0, 0}}));
}

TEST(RollerTest, ADiagonalRollIn3DStartsTurnedAQuarterAboutTheStartCorner) {
  TRollRig rig(5, true, 0.5f);
  float start = 0, end = 0;
  rig.Roller->GetRange(start, end);
  rig.At(start);
  for (float a : {1.0f, 2.0f}) {
    // a along both axes: a·√2 along the roll from the corner.
    const T3DPoint p = rig.Roller->MapPoint({a, a});
    EXPECT_NEAR(p.X, 0, 0.03f * a) << a;
    EXPECT_NEAR(p.Y, 0, 0.03f * a) << a;
    // At a = 2, for example, Z should be −0.5·2·1.414 ≈ −1.414.
    EXPECT_NEAR(p.Z, -0.5f * a * 1.41421356f, 0.02f * a) << a;
  }
  // A position of 1000 past the end leaves the sheet entirely unrolled, so MapPoint is the
  // identity.
  rig.At(end + 1000);
  const T3DPoint flat = rig.Roller->MapPoint({120, 80});
  EXPECT_NEAR(flat.X, 120, 1e-3);
  EXPECT_NEAR(flat.Y, 80, 1e-3);
  EXPECT_EQ(flat.Z, 0);
}

TEST(RollerTest, In3DTheStripsSplitAtTheGrazingAngle) {
  for (int32_t code : {1, 3, 6}) {
    SCOPED_TRACE(code);
    // Radius 60 at 40% of the range gives a partly rolled sheet with both front and back strips.
    TRollRig rig(code, true, 0.5f, 60);
    float start = 0, end = 0;
    rig.Roller->GetRange(start, end);
    const std::vector<TStrip>& strips = rig.At(start + (end - start) * 0.4f);
    const float theta = rig.Roller->SilhouetteTheta();
    // Seen from a finite distance the grazing line lies past the top.
    EXPECT_GT(theta, 0);
    EXPECT_LT(theta, kPi);
    EXPECT_NE(theta, kPi / 2);
    double area = 0;
    int32_t front = 0, back = 0;
    for (const TStrip& s : strips) {
      area += AreaOf(s);
      (s.Back ? back : front)++;
      for (const TRollVertex& v : s.V) {
        const T3DPoint p = rig.Roller->MapPoint({v.X, v.Y});
        EXPECT_TRUE(std::isfinite(p.X) && std::isfinite(p.Y) && std::isfinite(p.Z));
        // The rolled part rises toward the viewer only as negative Z, so no mapped vertex may
        // exceed 0.
        EXPECT_LE(p.Z, 0);
      }
    }
    // The tolerance here is 0.5 rather than 1e-2, since three codes in 3D are summed over many
    // strips.
    EXPECT_NEAR(area, 400.0 * 300.0, 0.5);
    EXPECT_GT(front, 0);
    EXPECT_GT(back, 0);
  }
}

TEST(RollerTest, SilhouetteAngleCases) {
  // No grazing line: the top of the cylinder.
  EXPECT_FLOAT_EQ(SilhouetteAngle(100, 100, 0), kPi / 2);
  // Both roots: the smaller angle.
  const float theta = SilhouetteAngle(10, 15, 30);
  // Worked: disc = 900 − 30·2.5 = 825 and root ≈ 28.72, so t1 ≈ −0.256 and t2 ≈ −11.74. The
  // expectation takes the smaller of the two angles π − 2·atan(1/t).
  const double disc = 30.0 * 30 - 2 * 15 * (10 - 7.5), root = std::sqrt(disc);
  const double t1 = (root - 30) / 5, t2 = (-30 - root) / 5;
  EXPECT_NEAR(theta, std::min(kPi - 2 * std::atan(1 / t1), kPi - 2 * std::atan(1 / t2)), 1e-5);
}

}  // namespace
}  // namespace tamrel
