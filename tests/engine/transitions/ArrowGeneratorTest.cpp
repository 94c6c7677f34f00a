// The clock hand's geometry: the special angles, the ease table, the
// junction's values at its corners and edges, and what the triangles cover
// at many angles, rasterised: every pixel once, swept parts 0, the rest 255,
// the start band eased from 255 to 0 across its width.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "engine/transitions/ArrowGenerator.h"
#include "engine/transitions/EaseTable.h"
#include "tests/engine/transitions/TriangleRaster.h"

namespace tamrel {
namespace {

// A band's slices interpolate the ease curve linearly between lines whose
// values are rounded table entries: within this of the curve itself.
constexpr float kRampSlack = 5;


// An arrow over (0, 0) .. (width, height) that records what it emits.
struct TArrowRig {
  TArrowRig(float width, float height, float cx, float cy, float band)
      : Arrow(MakeRef<TArrow>(0, height, 0, width, cx, cy, band)) {
    Arrow->OnTriangle = TValueTriangleEvent::Of<&Collect>(&Triangles);
  }
  const std::vector<TTriangle>& Emit(float angle) {
    Triangles.clear();
    Arrow->SetAngle(angle);
    return Triangles;
  }
  TTriangleRaster Raster(float angle) {
    Emit(angle);
    TTriangleRaster raster(static_cast<int32_t>(Arrow->Width), static_cast<int32_t>(Arrow->Height));
    for (const TTriangle& t : Triangles) raster.Add(t.A, t.B, t.C);
    return raster;
  }
  TRef<TArrow> Arrow;
  std::vector<TTriangle> Triangles;
};

bool SamePoint(const TValuePoint& p, const TValuePoint& q) { return p.X == q.X && p.Y == q.Y && p.V == q.V; }

TEST(ArrowGeneratorTest, TheEaseTableRisesSymmetricallyAboutItsMiddle) {
  EXPECT_EQ(kEaseTable[0], 0);
  EXPECT_EQ(kEaseTable[127], 126);
  EXPECT_EQ(kEaseTable[128], 129);
  EXPECT_EQ(kEaseTable[255], 255);
  EXPECT_EQ(kEaseTable[11], 0);
  EXPECT_EQ(kEaseTable[12], 1);
  for (std::size_t i = 0; i < 256; ++i) {
    EXPECT_EQ(kEaseTable[i] + kEaseTable[255 - i], 255) << i;
    if (i > 0) { EXPECT_GE(kEaseTable[i], kEaseTable[i - 1]) << i; }
  }
  // Positions beyond either end read the end entries.
  EXPECT_EQ(EaseAt(-0.7), 0);
  EXPECT_EQ(EaseAt(255.4), 255);
  EXPECT_EQ(EaseAt(300), 255);
  EXPECT_EQ(EaseAt(std::nan("")), 0);
  // Halves round to the even neighbour.
  EXPECT_EQ(EaseAt(127.5), kEaseTable[128]);
  EXPECT_EQ(EaseAt(126.5), kEaseTable[126]);
}

TEST(ArrowGeneratorTest, SpecialAngles) {
  TArrowRig rig(200, 100, 100, 50, 20);
  EXPECT_TRUE(rig.Emit(0).empty());
  EXPECT_TRUE(rig.Emit(5e-7f).empty());
  EXPECT_TRUE(rig.Emit(-1).empty());

  const std::vector<TTriangle> full = rig.Emit(static_cast<float>(2 * std::numbers::pi));
  ASSERT_EQ(full.size(), 2u);
  TTriangleRaster whole = rig.Raster(static_cast<float>(2 * std::numbers::pi));
  for (int32_t y = 0; y < 100; ++y)
    for (int32_t x = 0; x < 200; ++x) {
      ASSERT_EQ(whole.Count(x, y), 1) << x << "," << y;
      ASSERT_EQ(whole.Value(x, y), 0) << x << "," << y;
    }

  // At π the bands would be parallel: it is drawn as π − 1e−6.
  const std::vector<TTriangle> atPi = rig.Emit(static_cast<float>(std::numbers::pi));
  EXPECT_EQ(rig.Arrow->Angle, 3.1415915f);
  const std::vector<TTriangle> justBelow = rig.Emit(3.1415915f);
  ASSERT_EQ(atPi.size(), justBelow.size());
  ASSERT_FALSE(atPi.empty());
  for (std::size_t i = 0; i < atPi.size(); ++i)
    ASSERT_TRUE(SamePoint(atPi[i].A, justBelow[i].A) && SamePoint(atPi[i].B, justBelow[i].B) &&
                SamePoint(atPi[i].C, justBelow[i].C))
        << i;

  // A band width of 0 is kept just above it.
  TArrowRig hard(200, 100, 100, 50, 0);
  EXPECT_EQ(hard.Arrow->BandWidth, 0.001f);
}

// The corners of the junction for the hand at theta: where the start band's
// edge x = cx + side·b meets the hand band's edge at distance ahead·b in
// the turning direction.
TValuePoint JunctionCorner(float cx, float cy, float band, double theta, double side, double ahead) {
  const double b = band / 2.0, x = cx + side * b;
  const double y = cy + (ahead * b - (x - cx) * std::cos(theta)) / std::sin(theta);
  return {static_cast<float>(x), static_cast<float>(y), 0};
}

TEST(ArrowGeneratorTest, JunctionCornersAndEdges) {
  TArrowRig rig(400, 300, 200, 150, 30);
  for (double theta : {0.3, 1.0, 2.0, 2.9, 3.0, 3.3, 4.0, 5.5, 6.2}) {
    SCOPED_TRACE(theta);
    rig.Emit(static_cast<float>(theta));
    // On both swept (0-) edges: swept; on both outer (255-) edges: not.
    const TValuePoint tip = JunctionCorner(200, 150, 30, theta, 1, -1);
    const TValuePoint back = JunctionCorner(200, 150, 30, theta, -1, 1);
    EXPECT_EQ(rig.Arrow->JunctionValue(tip.X, tip.Y), 0);
    EXPECT_EQ(rig.Arrow->JunctionValue(back.X, back.Y), 255);
    // On the start band's 255-edge and the hand band's 0-edge (the diagonal's
    // end), and a hair beyond both: the table's end entries, blended by
    // the sector's width.
    const bool narrow = theta < std::numbers::pi;
    const TValuePoint diagonal = JunctionCorner(200, 150, 30, theta, -1, -1);
    for (float dx : {0.0f, -0.002f}) {
      const float v = rig.Arrow->JunctionValue(diagonal.X + dx, diagonal.Y);
      EXPECT_EQ(v, narrow ? 255 : 0) << dx;
    }
  }
}

// Checks that the covering at theta is a partition of the rectangle whose
// value is 0 in the sector and 255 outside it, wherever a pixel lies clear of
// both bands. Returns the raster for further checks.
TTriangleRaster CheckCovering(TArrowRig& rig, double theta) {
  TTriangleRaster raster = rig.Raster(static_cast<float>(theta));
  const double cx = rig.Arrow->CenterX, cy = rig.Arrow->CenterY, b = rig.Arrow->BandWidth / 2.0;
  const double drawn = rig.Arrow->Angle;
  int32_t faults = 0;
  for (int32_t y = 0; y < raster.Height; ++y)
    for (int32_t x = 0; x < raster.Width; ++x) {
      const TTriangleRaster::TSample s = raster.SampleOf(x, y);
      const double dx = s.X - cx, dy = s.Y - cy;
      bool fault = raster.Count(x, y) != 1 || raster.Value(x, y) < 0 || raster.Value(x, y) > 255;
      // Distance to the start line and to the hand's line.
      const double fromStart = std::fabs(dx), fromHand = std::fabs(dx * std::cos(drawn) + dy * std::sin(drawn));
      if (fromStart > b + 1 && fromHand > b + 1) {
        double angle = std::atan2(dx, -dy);
        if (angle < 0) angle += 2 * std::numbers::pi;
        const float expected = angle < drawn ? 0.0f : 255.0f;
        fault |= std::fabs(raster.Value(x, y) - expected) > 1e-3f;
      }
      // In one band but clear of the junction: the start band eases across
      // its width up to the top, the hand band across its width out along
      // the hand; their other parts carry the value of the regions there.
      const double band = 2 * b, clear = 0.5 / band;
      const double u = (dx + b) / band, w = (b - (dx * std::cos(drawn) + dy * std::sin(drawn))) / band;
      auto inside = [clear](double p) { return p > clear && p < 1 - clear; };
      auto beyond = [clear](double p) { return p < -clear || p > 1 + clear; };
      const bool narrow = drawn < std::numbers::pi;
      const float behind = narrow ? 255.0f : 0.0f;
      if (inside(u) && beyond(w)) {
        const bool up = narrow ? w > 1 : w < 0;
        const float expected = up ? 255 - EaseAt(255 * u) : behind;
        fault |= std::fabs(raster.Value(x, y) - expected) > kRampSlack;
      } else if (inside(w) && beyond(u)) {
        const bool ahead = narrow ? u > 1 : u < 0;
        const float expected = ahead ? 255 - EaseAt(255 * w) : behind;
        fault |= std::fabs(raster.Value(x, y) - expected) > kRampSlack;
      }
      if (fault && ++faults <= 3)
        ADD_FAILURE() << "pixel " << x << "," << y << ": count " << raster.Count(x, y) << ", value "
                      << raster.Value(x, y);
    }
  EXPECT_EQ(faults, 0);
  return raster;
}

TEST(ArrowGeneratorTest, EveryAngleCoversTheRectangleOnceWithTheSectorSwept) {
  struct Case {
    const char* name;
    float cx, cy, band;
  } rigs[] = {
      {"centred, soft", 120, 90, 24},
      {"off centre, wide band", 60, 120, 50},
      {"hard edges", 120, 90, 0},
  };
  for (const Case& c : rigs) {
    TArrowRig rig(240, 180, c.cx, c.cy, c.band);
    for (double theta : {2e-6, 1e-4, 0.02, 0.4, std::numbers::pi / 2, 2.2, 0.93 * std::numbers::pi, std::numbers::pi, 1.05 * std::numbers::pi, 4.0, 1.5 * std::numbers::pi, 5.6,
                         2 * std::numbers::pi - 0.03, 2 * std::numbers::pi - 1e-4}) {
      SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(theta));
      CheckCovering(rig, theta);
    }
  }
}

TEST(ArrowGeneratorTest, NearlyParallelBandsStayWithinTheRectangle) {
  // Near 0 and π the bands' crossing reaches millions of pixels out; every
  // vertex is cut to the rectangle (one pixel wider) in double precision,
  // so the singles handed on keep the bands where they are.
  TArrowRig rig(240, 180, 120, 90, 24);
  for (double theta : {1.5e-6, 2e-6, 1e-5, std::numbers::pi - 2e-6, std::numbers::pi, std::numbers::pi + 2e-6, 2 * std::numbers::pi - 2e-6}) {
    SCOPED_TRACE(theta);
    CheckCovering(rig, theta);
    for (const TTriangle& t : rig.Triangles)
      for (const TValuePoint& p : {t.A, t.B, t.C}) {
        ASSERT_TRUE(p.X >= -1.001f && p.X <= 241.001f && p.Y >= -1.001f && p.Y <= 181.001f) << p.X << "," << p.Y;
        ASSERT_TRUE(p.V >= 0 && p.V <= 255) << p.V;
      }
  }
}

TEST(ArrowGeneratorTest, AThinWedgeKeepsTheStartBandsRampAboveTheJunction) {
  // The junction's tip lies about b / tan(θ / 2) = 400 pixels above the
  // centre: the start band above it runs from the top to y = 100.
  const float cx = 200, cy = 500, band = 40;
  TArrowRig rig(400, 600, cx, cy, band);
  const double theta = 0.1;
  TTriangleRaster raster = CheckCovering(rig, theta);
  const TValuePoint tip = JunctionCorner(cx, cy, band, theta, 1, -1);
  ASSERT_GT(tip.Y, 90);
  for (int32_t y = 0; y < 80; ++y) {
    // Pixel columns 180 .. 219 lie across the band.
    EXPECT_NEAR(raster.Value(180, y), 255, 3) << y;
    EXPECT_NEAR(raster.Value(219, y), 0, 3) << y;
    for (int32_t x = 180; x < 220; ++x) {
      const double across = (raster.SampleOf(x, y).X - (cx - band / 2)) / band;
      EXPECT_NEAR(raster.Value(x, y), 255 - EaseAt(255 * across), kRampSlack) << x << "," << y;
    }
  }
  // Hard edges: the band is a thousandth of a pixel, so the ramp is gone.
  TArrowRig hard(400, 600, cx, cy, 0);
  TTriangleRaster sharp = CheckCovering(hard, theta);
  for (int32_t y = 0; y < 600; y += 25) {
    EXPECT_EQ(sharp.Value(199, y), 255) << y;
    if (y < 480) { EXPECT_EQ(sharp.Value(200, y), 0) << y; }
  }
}

}  // namespace
}  // namespace tamrel
