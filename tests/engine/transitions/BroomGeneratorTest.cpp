// The broom's geometry: each direction class's pivot and range, the sweep
// rasterised from its fan (untouched at the start, all swept at the end),
// TBroomDown's range across 2π, the apex values and the fan's step sizes.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <numbers>
#include <string>
#include <vector>

#include "engine/transitions/BroomGenerator.h"
#include "tests/engine/transitions/TriangleRaster.h"

namespace tamrel {
namespace {

constexpr double kRayStep = 2 * std::numbers::pi / 1000;


using TMakeBroom = std::function<TRef<TBroom>(float top, float height, float left, float width, float margin,
                                              float band)>;
template <class TClass>
TMakeBroom Maker() {
  return [](float top, float height, float left, float width, float margin, float band) -> TRef<TBroom> {
    return MakeRef<TClass>(top, height, left, width, margin, band);
  };
}

struct TBroomRig {
  explicit TBroomRig(TRef<TBroom> broom) : Broom(std::move(broom)) {
    Broom->OnTriangle = TValueTriangleEvent::Of<&Collect>(&Triangles);
  }
  const std::vector<TTriangle>& Emit(float angle) {
    Triangles.clear();
    Broom->SetAngle(angle);
    return Triangles;
  }
  TTriangleRaster Raster(float angle) {
    Emit(angle);
    TTriangleRaster raster(static_cast<int32_t>(Broom->Width), static_cast<int32_t>(Broom->Height), Broom->Left,
                           Broom->Top);
    for (const TTriangle& t : Triangles) raster.Add(t.A, t.B, t.C);
    return raster;
  }
  TRef<TBroom> Broom;
  std::vector<TTriangle> Triangles;
};

TEST(BroomGeneratorTest, ARightBroomWithoutMarginPivotsOnTheRightEdge) {
  TBroomRight broom(0, 600, 0, 800, 0, 40);
  EXPECT_EQ(broom.PivotX, 800);
  EXPECT_EQ(broom.PivotY, 300);
  const float a = static_cast<float>(2 * std::atan(20.0 / 400));
  EXPECT_FLOAT_EQ(broom.BandAngle, a);
  float start, end;
  broom.GetRange(start, end);
  // From straight down, through left, to straight up.
  EXPECT_FLOAT_EQ(start, static_cast<float>(std::numbers::pi) - a);
  EXPECT_FLOAT_EQ(end, static_cast<float>(2 * std::numbers::pi));
  EXPECT_FLOAT_EQ(broom.PivotXRatio(), 1);
  EXPECT_FLOAT_EQ(broom.PivotYRatio(), 0.5f);
}

TEST(BroomGeneratorTest, EveryClassStartsUntouchedAndEndsAllSwept) {
  struct Case {
    const char* name;
    TMakeBroom make;
    float pivotX, pivotY;  // for the rectangle (30, 20) .. (150, 110) and margin 25
  } cases[] = {
      {"right", Maker<TBroomRight>(), 175, 65},         {"left", Maker<TBroomLeft>(), 5, 65},
      {"up", Maker<TBroomUp>(), 90, -5},                {"down", Maker<TBroomDown>(), 90, 135},
      {"down right", Maker<TBroomDownRight>(), 175, 135}, {"up right", Maker<TBroomUpRight>(), 175, -5},
      {"down left", Maker<TBroomDownLeft>(), 5, 135},   {"up left", Maker<TBroomUpLeft>(), 5, -5},
  };
  for (const Case& c : cases)
    for (float margin : {25.0f, 0.0f}) {
      SCOPED_TRACE(std::string(c.name) + " with margin " + std::to_string(margin));
      TBroomRig rig(c.make(20, 90, 30, 120, margin, 16));
      if (margin > 0) {
        EXPECT_EQ(rig.Broom->PivotX, c.pivotX);
        EXPECT_EQ(rig.Broom->PivotY, c.pivotY);
      }
      float start, end;
      rig.Broom->GetRange(start, end);
      ASSERT_LT(start, end);
      for (bool atEnd : {false, true}) {
        TTriangleRaster raster = rig.Raster(atEnd ? end : start);
        const float expected = atEnd ? 0.0f : 255.0f;
        int32_t faults = 0;
        for (int32_t y = 0; y < raster.Height; ++y)
          for (int32_t x = 0; x < raster.Width; ++x)
            if ((raster.Count(x, y) != 1 || std::fabs(raster.Value(x, y) - expected) > 0.5f) && ++faults <= 3)
              ADD_FAILURE() << (atEnd ? "end" : "start") << " pixel " << x << "," << y << ": count "
                            << raster.Count(x, y) << ", value " << raster.Value(x, y);
        EXPECT_EQ(faults, 0);
      }
      // Half-way some of the rectangle is swept and some is not.
      TTriangleRaster middle = rig.Raster((start + end) / 2);
      int32_t swept = 0, untouched = 0;
      for (int32_t y = 0; y < middle.Height; ++y)
        for (int32_t x = 0; x < middle.Width; ++x) {
          ASSERT_EQ(middle.Count(x, y), 1);
          swept += middle.Value(x, y) == 0;
          untouched += middle.Value(x, y) == 255;
        }
      EXPECT_GT(swept, 1000);
      EXPECT_GT(untouched, 1000);
    }
}

TEST(BroomGeneratorTest, TheDownBroomsRangeRunsOnAcross2Pi) {
  TBroomRig rig(MakeRef<TBroomDown>(0, 100, 0, 200, 20, 10));
  float start, end;
  rig.Broom->GetRange(start, end);
  const double aW2 = std::atan(2.0 * 20 / 200), a = 2 * std::atan(5.0 / (50 + 20));
  EXPECT_FLOAT_EQ(start, static_cast<float>(1.5 * std::numbers::pi - a + aW2));
  EXPECT_FLOAT_EQ(end, static_cast<float>(2.5 * std::numbers::pi - aW2));
  // Pointing straight up, past 2π on the way right: the left half is swept,
  // and the right half, at angles below π, is still to come.
  TTriangleRaster up = rig.Raster(static_cast<float>(2 * std::numbers::pi + 0.01));
  EXPECT_EQ(up.Value(20, 50), 0);
  EXPECT_EQ(up.Value(180, 50), 255);
  // A little further, the rays just right of straight up are swept too.
  TTriangleRaster further = rig.Raster(static_cast<float>(2 * std::numbers::pi + 0.3));
  EXPECT_EQ(further.Value(110, 10), 0);
  EXPECT_EQ(further.Value(195, 95), 255);
}

TEST(BroomGeneratorTest, TheFanIsCoarseAwayFromTheBandAndTheApexTakesTheMean) {
  TBroomRig rig(MakeRef<TBroomLeft>(0, 300, 0, 400, 30, 60));
  const double band = rig.Broom->BandAngle;
  for (float angle : {0.5f, 1.3f, 2.9f}) {
    SCOPED_TRACE(angle);
    const std::vector<TTriangle>& fan = rig.Emit(angle);
    int32_t coarse = 0, fine = 0;
    double turned = 0;
    for (const TTriangle& t : fan) {
      // The apex at the pivot with the mean of its two rays.
      EXPECT_EQ(t.A.X, rig.Broom->PivotX);
      EXPECT_EQ(t.A.Y, rig.Broom->PivotY);
      EXPECT_EQ(t.A.V, (t.B.V + t.C.V) / 2);
      // t.C is the ray the step starts from, t.B the one it ends on.
      double from = std::atan2(t.C.X - rig.Broom->PivotX, rig.Broom->PivotY - t.C.Y);
      double to = std::atan2(t.B.X - rig.Broom->PivotX, rig.Broom->PivotY - t.B.Y);
      if (from < -1e-9) from += 2 * std::numbers::pi;
      if (to <= from) to += 2 * std::numbers::pi;
      const double steps = std::round((to - from) / kRayStep);
      turned += to - from;
      // The last step, which ends the turn at 2π, takes what is left.
      const bool last = std::fabs(to - 2 * std::numbers::pi) < 1e-4;
      if (steps == 10 || last) {
        ++coarse;
      } else {
        ++fine;
        // Fine steps lie across the band and the ten steps before it.
        EXPECT_GE(from, angle - 11 * kRayStep);
        EXPECT_LE(from, angle + band + kRayStep);
      }
    }
    EXPECT_NEAR(turned, 2 * std::numbers::pi, 1e-4);
    EXPECT_LE(coarse, 100);
    EXPECT_LE(fine, static_cast<int32_t>(band / kRayStep) + 12);
    EXPECT_GE(fine, static_cast<int32_t>(band / kRayStep));
  }
}

}  // namespace
}  // namespace tamrel
