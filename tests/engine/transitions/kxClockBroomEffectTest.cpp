// The clock and broom transitions through a recording controller: what the
// swept part covers (as the alpha the multi-tile hands the cells), the
// mirror, the reversed broom, and a generator that fails mid-batch.
#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>
#include <string>

#include "engine/transitions/kxDrawFilter2.h"
#include "tests/engine/transitions/RecordingController.h"
#include "tests/engine/transitions/TriangleRaster.h"

namespace tamrel {
namespace {

const TRect kArea{0, 0, 120, 80};

// The filter drawn at t through a 2 × 2 grid, its alpha triangles rasterised.
TTriangleRaster Rasterise(TDrawFilter& filter, double t, TRef<TRecordingController>* keep = nullptr) {
  filter.SetPosition(t * filter.Duration);
  auto controller = MakeRef<TRecordingController>(kArea);
  const float xs[] = {0, 50, 120}, ys[] = {0, 30, 80};
  controller->SetGrid(xs, 2, ys, 2);
  filter.Draw(controller.Get());
  EXPECT_EQ(controller->Stray, 0);
  TTriangleRaster raster(kArea.Right, kArea.Bottom);
  for (const TRecordedTriangle& triangle : controller->Triangles(TRecordedTriangle::kAlpha))
    raster.Add(triangle.Source);
  if (keep) *keep = controller;
  return raster;
}

// The share of pixels at least this opaque.
double ShareAtLeast(const TTriangleRaster& raster, float alpha) {
  int32_t n = 0;
  for (int32_t y = 0; y < raster.Height; ++y)
    for (int32_t x = 0; x < raster.Width; ++x) n += raster.Alpha(x, y) >= alpha;
  return static_cast<double>(n) / (raster.Width * raster.Height);
}

// The largest alpha difference between raster a at (x, y) and b at map(x, y).
template <class TMap>
float LargestDifference(const TTriangleRaster& a, const TTriangleRaster& b, TMap map) {
  float worst = 0;
  for (int32_t y = 0; y < a.Height; ++y)
    for (int32_t x = 0; x < a.Width; ++x) {
      auto [mx, my] = map(x, y);
      worst = std::max(worst, std::fabs(a.Alpha(x, y) - b.Alpha(mx, my)));
    }
  return worst;
}

TEST(ClockEffectTest, OneTurnRevealsTheSlideFromNothingToNearlyAll) {
  TClockEffect clock(false, 0.5f, 0.5f);
  clock.Init({kArea.Left, kArea.Top}, {kArea.Right, kArea.Bottom}, 1000, 0);
  EXPECT_EQ(ShareAtLeast(Rasterise(clock, 0), 1), 0);
  ASSERT_NE(clock.Arrow, nullptr);
  EXPECT_EQ(clock.Arrow->CenterX, 60);
  EXPECT_EQ(clock.Arrow->CenterY, 40);
  EXPECT_GT(ShareAtLeast(Rasterise(clock, 0.99), 255), 0.97);
  // A quarter turn clockwise from straight up: the top right quadrant.
  const TTriangleRaster quarter = Rasterise(clock, 0.25);
  EXPECT_EQ(quarter.Alpha(100, 10), 255);
  EXPECT_EQ(quarter.Alpha(20, 10), 0);
  EXPECT_EQ(quarter.Alpha(100, 70), 0);
  EXPECT_EQ(quarter.Alpha(20, 70), 0);
  EXPECT_NEAR(ShareAtLeast(quarter, 128), 0.25, 0.02);
}

TEST(ClockEffectTest, TheMirroredClockIsTheLeftRightReflection) {
  for (double t : {0.1, 0.4, 0.7}) {
    SCOPED_TRACE(std::to_string(t));
    TClockEffect plain(false, 0.5f, 0.5f), mirrored(true, 0.5f, 0.5f);
    plain.Init({kArea.Left, kArea.Top}, {kArea.Right, kArea.Bottom}, 1000, 12);
    mirrored.Init({kArea.Left, kArea.Top}, {kArea.Right, kArea.Bottom}, 1000, 12);
    const TTriangleRaster a = Rasterise(plain, t), b = Rasterise(mirrored, t);
    // Pixel x's sample mirrors to just beside pixel 119 − x's: one pixel of
    // slack where an edge runs between them.
    int32_t off = 0;
    for (int32_t y = 0; y < a.Height; ++y)
      for (int32_t x = 0; x < a.Width; ++x) off += std::fabs(a.Alpha(x, y) - b.Alpha(kArea.Right - 1 - x, y)) > 1;
    EXPECT_LT(off, a.Width * a.Height / 100);
  }
}

TEST(ClockEffectTest, TheGeometryIsMappedOntoOutRectAboutTheCentre) {
  TClockEffect plain(false, 0.5f, 0.5f), halved(false, 0.5f, 0.5f);
  plain.Init({kArea.Left, kArea.Top}, {kArea.Right, kArea.Bottom}, 1000, 8);
  halved.Init({kArea.Left, kArea.Top}, {kArea.Right, kArea.Bottom}, 1000, 8);
  halved.OutRect = {30, 20, 90, 60};  // half the size about the same centre
  const TTriangleRaster a = Rasterise(plain, 0.3), b = Rasterise(halved, 0.3);
  int32_t off = 0;
  for (int32_t y = 20; y < 60; ++y)
    for (int32_t x = 30; x < 90; ++x) off += std::fabs(b.Alpha(x, y) - a.Alpha(2 * (x - 30), 2 * (y - 20))) > 32;
  EXPECT_LT(off, 60 * 40 / 50);
  EXPECT_EQ(b.Alpha(70, 25), 255);
  EXPECT_EQ(b.Alpha(40, 50), 0);
}

// One triangle of the top left corner (value 0: swept), then a failure.
void EmitOnceAndFail(TClockEffect* clock, const TValuePoint&, const TValuePoint&, const TValuePoint&) {
  clock->PutTriangle({0, 0, 0}, {120, 0, 0}, {0, 80, 0});
  throw std::runtime_error("generator failed");
}

TEST(ClockEffectTest, AFailingGeneratorIsDroppedAndTheBatchStillEnds) {
  TClockEffect clock(false, 0.5f, 0.5f);
  clock.Init({kArea.Left, kArea.Top}, {kArea.Right, kArea.Bottom}, 1000, 0);
  // A hand that emits one triangle and then fails.
  clock.Arrow = MakeRef<TArrow>(0, 80, 0, 120, 60, 40, 0);
  clock.Arrow->OnTriangle = TValueTriangleEvent::Of<&EmitOnceAndFail>(&clock);
  TRef<TRecordingController> controller;
  TTriangleRaster raster = Rasterise(clock, 0.5, &controller);
  EXPECT_EQ(clock.Tile, nullptr);
  // Every cell's batch ended, with the piece that was emitted before.
  ASSERT_EQ(controller->Batches.size(), 4u);
  EXPECT_EQ(raster.Alpha(10, 10), 255);
  EXPECT_EQ(raster.Alpha(110, 70), 0);
}

TEST(BroomEffectTest, KindsAboveEightRunTheSameBroomBackwards) {
  for (int32_t kind = 1; kind <= 8; ++kind) {
    SCOPED_TRACE(kind);
    TBroomEffect forward(kind, 40), backward(kind + 8, 40);
    forward.Init({kArea.Left, kArea.Top}, {kArea.Right, kArea.Bottom}, 1000, 10);
    backward.Init({kArea.Left, kArea.Top}, {kArea.Right, kArea.Bottom}, 1000, 10);
    EXPECT_EQ(backward.BroomKind, kind);
    EXPECT_TRUE(backward.Reverse);
    EXPECT_FALSE(forward.Reverse);
    auto same = [](int32_t x, int32_t y) { return std::pair{x, y}; };
    for (double t : {0.0, 0.3, 1.0})
      EXPECT_LT(LargestDifference(Rasterise(backward, t), Rasterise(forward, 1 - t), same), 1e-3f) << t;
    // The forward broom sweeps the whole slide over its range.
    EXPECT_EQ(ShareAtLeast(Rasterise(forward, 0), 1), 0);
    EXPECT_EQ(ShareAtLeast(Rasterise(forward, 1), 255), 1);
    EXPECT_FLOAT_EQ(forward.StartAngle, forward.Broom->StartAngle);
    EXPECT_FLOAT_EQ(forward.AngleSpan, forward.Broom->EndAngle - forward.Broom->StartAngle);
  }
}

TEST(BroomEffectTest, KindsOutsideTheTableDrawNothing) {
  for (int32_t kind : {0, -3, 17}) {
    TBroomEffect broom(kind, 40);
    broom.Init({kArea.Left, kArea.Top}, {kArea.Right, kArea.Bottom}, 1000, 10);
    TRef<TRecordingController> controller;
    Rasterise(broom, 0.5, &controller);
    EXPECT_TRUE(controller->Batches.empty()) << kind;
    EXPECT_EQ(broom.Broom, nullptr);
    broom.PutTriangle({0, 0, 0}, {1, 0, 0}, {0, 1, 0});  // before any broom: ignored
  }
}

TEST(BroomEffectTest, TheFanIsMappedOntoOutRectAboutThePivot) {
  TBroomEffect broom(1, 40), moved(1, 40);
  broom.Init({kArea.Left, kArea.Top}, {kArea.Right, kArea.Bottom}, 1000, 10);
  moved.Init({kArea.Left, kArea.Top}, {kArea.Right, kArea.Bottom}, 1000, 10);
  // The same size shifted by (−10, 5) about the pivot: a plain shift.
  moved.OutRect = {-10, 5, 110, 85};
  const TTriangleRaster a = Rasterise(broom, 0.5), b = Rasterise(moved, 0.5);
  float worst = 0;
  for (int32_t y = 0; y < 75; ++y)
    for (int32_t x = 10; x < 120; ++x) worst = std::max(worst, std::fabs(a.Alpha(x, y) - b.Alpha(x - 10, y + 5)));
  EXPECT_LT(worst, 1e-3f);
}

}  // namespace
}  // namespace tamrel
