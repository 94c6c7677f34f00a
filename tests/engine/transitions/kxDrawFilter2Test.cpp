// The flip and swap transitions through a recording controller: the black
// background, the turned card's extent, depth and shade, and the swap's two
// draws per frame with their offsets, depth, tilt and floor reflection.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "engine/transitions/kxDrawFilter2.h"
#include "tests/engine/transitions/RecordingController.h"

namespace tamrel {
namespace {

const TRect kFilterArea{0, 0, 100, 50};

struct TExtent {
  float MinX = 1e9f, MaxX = -1e9f, MinY = 1e9f, MaxY = -1e9f, MinZ = 1e9f, MaxZ = -1e9f;
};

TExtent ExtentOf(const std::vector<TRecordedTriangle>& triangles) {
  TExtent e;
  for (const TRecordedTriangle& t : triangles)
    for (const T3DPoint& p : t.Target) {
      e.MinX = std::min(e.MinX, p.X), e.MaxX = std::max(e.MaxX, p.X);
      e.MinY = std::min(e.MinY, p.Y), e.MaxY = std::max(e.MaxY, p.Y);
      e.MinZ = std::min(e.MinZ, p.Z), e.MaxZ = std::max(e.MaxZ, p.Z);
    }
  return e;
}

// Where the texture's corner (x, y) was drawn.
T3DPoint DrawnAt(const std::vector<TRecordedTriangle>& triangles, float x, float y) {
  for (const TRecordedTriangle& t : triangles)
    for (std::size_t k = 0; k < 3; ++k)
      if (t.Source[k].X == x && t.Source[k].Y == y) return t.Target[k];
  return {NAN, NAN, NAN};
}

TEST(EaseInOutTest, Values) {
  for (auto [t, e] : {std::pair{0.0f, 0.0f}, {0.25f, 0.125f}, {0.5f, 0.5f}, {0.75f, 0.875f}, {1.0f, 1.0f}})
    EXPECT_FLOAT_EQ(EaseInOut(t), e) << t;
}

TRef<TRecordingController> DrawFlip(TOverturnEffect& flip, float position) {
  flip.Init({kFilterArea.Left, kFilterArea.Top}, {kFilterArea.Right, kFilterArea.Bottom}, 1000, 0);
  flip.SetPosition(position);
  auto controller = MakeRef<TRecordingController>(kFilterArea);
  flip.Draw(controller.Get());
  return controller;
}

TEST(OverturnEffectTest, AQuarterTurnSpansCosPiOver4OfTheWidthShaded210OverBlack) {
  TOverturnEffect flip(kFromRight, false, false, 0.5f);  // mode 2: about the vertical line
  auto controller = DrawFlip(flip, 250);
  ASSERT_EQ(controller->Batches.size(), 2u);
  // The black background first, untextured.
  const TRecordedBatch& black = controller->Batches[0];
  EXPECT_FALSE(black.Textured);
  EXPECT_FALSE(black.Shaded);
  ASSERT_EQ(black.Triangles.size(), 2u);
  for (const TRecordedTriangle& t : black.Triangles) {
    EXPECT_EQ(t.Kind, TRecordedTriangle::kColour);
    EXPECT_EQ(t.Colours, (std::array<uint32_t, 3>{0xFF000000u, 0xFF000000u, 0xFF000000u}));
  }
  EXPECT_EQ(ExtentOf(black.Triangles).MaxX, 100);
  EXPECT_EQ(ExtentOf(black.Triangles).MaxY, 50);
  // Then the card, textured and shaded.
  const TRecordedBatch& card = controller->Batches[1];
  EXPECT_TRUE(card.Textured);
  EXPECT_TRUE(card.Shaded);
  ASSERT_EQ(card.Triangles.size(), 2u);
  for (const TRecordedTriangle& t : card.Triangles)
    for (const TValuePoint& p : t.Source) EXPECT_EQ(p.V, 210);
  const TExtent e = ExtentOf(card.Triangles);
  EXPECT_NEAR(e.MaxX - e.MinX, std::cos(std::numbers::pi / 4) * 100, 1e-3);
  EXPECT_NEAR((e.MaxX + e.MinX) / 2, 50, 1e-3);
  EXPECT_EQ(e.MinY, 0);
  EXPECT_EQ(e.MaxY, 50);
  // Without spin the nearer edge stays in the screen plane.
  EXPECT_NEAR(e.MinZ, 0, 1e-4);
  EXPECT_NEAR(e.MaxZ, 2 * 50 * std::sin(std::numbers::pi / 4) * 0.5, 1e-3);
  // The texture is not mirrored: its left edge is drawn left of its right.
  EXPECT_LT(DrawnAt(card.Triangles, 0, 0).X, DrawnAt(card.Triangles, 100, 0).X);
}

TEST(OverturnEffectTest, TheAngleIsEasedWhenNonlinear) {
  TOverturnEffect linear(1, false, false, 0), eased(1, false, true, 0);
  for (TOverturnEffect* flip : {&linear, &eased}) {
    flip->Init({0, 0}, {100, 50}, 1000, 0);
    flip->SetPosition(250);
  }
  EXPECT_NEAR(linear.Angle(), std::numbers::pi / 4, 1e-6);
  EXPECT_NEAR(eased.Angle(), std::numbers::pi / 8, 1e-6);
  // Both reach π/2 at half time, when the drawer changes slides.
  eased.SetPosition(500);
  EXPECT_NEAR(eased.Angle(), std::numbers::pi / 2, 1e-6);
  auto controller = DrawFlip(eased, 250);
  EXPECT_EQ(controller->Batches[1].Triangles[0].Source[0].V, 243);  // |cos π/8| × 155 + 100
}

TEST(OverturnEffectTest, ModesTurnAboutEitherLineWithOrWithoutSpin) {
  struct Case {
    const char* name;
    int32_t direction;
    bool spin;
    float position;
  } cases[] = {
      {"spinning about the vertical line", kFromRight, true, 250},
      {"odd mode, turning the other way", kFromLeft, false, 250},
      {"second half", kFromRight, false, 750},
      {"about the horizontal line", kFromTop, false, 250},
      {"spinning about the horizontal line", kFromBottom, true, 750},
  };
  for (const Case& c : cases) {
    TOverturnEffect flip(c.direction, c.spin, false, 0.5f);
    auto controller = DrawFlip(flip, c.position);
    ASSERT_EQ(controller->Batches.size(), 2u) << c.name;
    const auto& card = controller->Batches[1].Triangles;
    const TExtent e = ExtentOf(card);
    const bool horizontal = c.direction == kFromLeft || c.direction == kFromRight;
    const float across = horizontal ? e.MaxX - e.MinX : e.MaxY - e.MinY;
    const float along = horizontal ? e.MaxY - e.MinY : e.MaxX - e.MinX;
    const float side = horizontal ? 100 : 50;
    EXPECT_NEAR(across, std::cos(std::numbers::pi / 4) * side, 1e-3) << c.name;
    EXPECT_EQ(along, horizontal ? 50 : 100) << c.name;
    const T3DPoint first = DrawnAt(card, 0, 0), last = DrawnAt(card, 100, 50);
    // Never mirrored, in either half.
    EXPECT_LT(first.X, last.X) << c.name;
    EXPECT_LT(first.Y, last.Y) << c.name;
    if (c.spin) {
      // The centre line stays in the screen plane: the edges are opposite.
      EXPECT_NEAR(first.Z + last.Z, 0, 1e-3) << c.name;
      EXPECT_GT(std::fabs(first.Z), 1) << c.name;
    } else {
      EXPECT_NEAR(std::min(first.Z, last.Z), 0, 1e-4) << c.name;
    }
  }
}

TEST(OverturnEffectTest, EdgeOnAtHalfTimeTheShadeIs100) {
  TOverturnEffect flip(kFromRight, false, false, 0.5f);
  auto controller = DrawFlip(flip, 500);
  ASSERT_EQ(controller->Batches.size(), 2u);
  EXPECT_EQ(controller->Batches[1].Triangles[0].Source[0].V, 100);
  EXPECT_NEAR(ExtentOf(controller->Batches[1].Triangles).MaxX - ExtentOf(controller->Batches[1].Triangles).MinX, 0,
              1e-3);
  // A nil controller draws nothing.
  flip.Draw(nullptr);
}

// --- Swap ---

struct TSwapFrame {
  TRef<TRecordingController> First, Second;
};

TSwapFrame DrawSwapFrame(TTwoSlidesEffect& swap, float position, TRect area = kFilterArea) {
  swap.SetPosition(position);
  TSwapFrame frame{MakeRef<TRecordingController>(area), MakeRef<TRecordingController>(area)};
  swap.Draw(frame.First.Get());
  swap.Draw(frame.Second.Get());
  return frame;
}

TEST(TwoSlidesEffectTest, AtTheStartThePreviousSlideLiesFlatOverTheCurrentOnePushedBack) {
  TTwoSlidesEffect swap(kFromTop, 0.5f, 0.3f, 0);
  swap.Init({0, 0}, {100, 50}, 1000, 0);
  TSwapFrame frame = DrawSwapFrame(swap, 0);
  EXPECT_EQ(swap.DrawCount, 2);
  // First draw: the background, then the current slide (behind).
  ASSERT_EQ(frame.First->Batches.size(), 2u);
  EXPECT_FALSE(frame.First->Batches[0].Textured);
  const auto& behind = frame.First->Batches[1].Triangles;
  ASSERT_EQ(behind.size(), 2u);  // no reflection for directions 3 and 4
  for (const TRecordedTriangle& t : behind)
    for (std::size_t k = 0; k < 3; ++k) {
      EXPECT_NEAR(t.Target[k].X, t.Source[k].X, 1e-4);
      EXPECT_NEAR(t.Target[k].Y, t.Source[k].Y, 1e-4);
      EXPECT_EQ(t.Target[k].Z, 50 * 0.5f);
    }
  // Second draw: no background; the previous slide flat and unmoved.
  ASSERT_EQ(frame.Second->Batches.size(), 1u);
  const auto& front = frame.Second->Batches[0].Triangles;
  ASSERT_EQ(front.size(), 2u);
  for (const TRecordedTriangle& t : front)
    for (std::size_t k = 0; k < 3; ++k) {
      EXPECT_EQ(t.Target[k].X, t.Source[k].X);
      EXPECT_EQ(t.Target[k].Y, t.Source[k].Y);
      EXPECT_EQ(t.Target[k].Z, 0);
      EXPECT_EQ(t.Source[k].V, 255);
    }
}

TEST(TwoSlidesEffectTest, PastHalfTimeThePreviousSlideIsDrawnFirst) {
  TTwoSlidesEffect swap(kFromBottom, 0.5f, 0, 0);
  swap.Init({0, 0}, {100, 50}, 1000, 0);
  TSwapFrame frame = DrawSwapFrame(swap, 750);  // e = 0.875
  ASSERT_EQ(frame.First->Batches.size(), 2u);
  ASSERT_EQ(frame.Second->Batches.size(), 1u);
  EXPECT_NEAR(frame.First->Batches[1].Triangles[0].Target[0].Z, 0.875 * 25, 1e-4);
  EXPECT_NEAR(frame.Second->Batches[0].Triangles[0].Target[0].Z, 0.125 * 25, 1e-4);
}

TEST(TwoSlidesEffectTest, TheSlidesSwingOutSidewaysUnlessTheDistanceIs0) {
  for (float distance : {0.0f, 0.4f}) {
    TTwoSlidesEffect swap(kFromLeft, 0.5f, distance, 20);
    swap.Init({0, 0}, {100, 50}, 1000, 0);
    TSwapFrame frame = DrawSwapFrame(swap, 250);
    // The previous slide (second draw) at e = 0.125 moves right by
    // sin(0.125 π) × distance × width, and tilts.
    const auto& previous = frame.Second->Batches[0].Triangles;
    const T3DPoint corner = DrawnAt(previous, 0, 0);
    EXPECT_NEAR(corner.X, 100 * std::sin(0.125 * std::numbers::pi) * distance, 1e-3) << distance;
    EXPECT_EQ(corner.Y, 0) << distance;
    const float tilt = static_cast<float>(std::sin(0.125 * 20 / 180.0 * std::numbers::pi));
    EXPECT_NEAR(corner.Z, 0.125 * 25 + 100 * tilt, 1e-3) << distance;
    // The current one swings to the other side.
    const T3DPoint other = DrawnAt(frame.First->Batches[1].Triangles, 0, 0);
    EXPECT_NEAR(other.X, -100 * std::sin(0.875 * std::numbers::pi) * distance, 1e-3) << distance;
  }
}

TEST(TwoSlidesEffectTest, HorizontalSwapsMirrorTheLowerPartAboutTheBottomEdge) {
  TTwoSlidesEffect swap(kFromRight, 0.5f, 0.3f, 10);
  swap.Init({0, 0}, {100, 50}, 1000, 0);
  TSwapFrame frame = DrawSwapFrame(swap, 0);
  const auto& front = frame.Second->Batches[0].Triangles;
  ASSERT_EQ(front.size(), 4u);
  // The reflection: sources from a third of the height down, drawn mirrored
  // below the bottom edge, 128 at the mirror line and about 0 at the top.
  for (std::size_t i = 2; i < 4; ++i)
    for (std::size_t k = 0; k < 3; ++k) {
      const TValuePoint& s = front[i].Source[k];
      EXPECT_GE(s.Y, 50 * 0.33f);
      EXPECT_EQ(front[i].Target[k].Y, 100 - s.Y);
      EXPECT_EQ(s.V, std::clamp(192 * s.Y / 50 - 64, 0.0f, 255.0f));
    }
  EXPECT_EQ(DrawnAt({front[2], front[3]}, 0, 50).Y, 50);
  for (std::size_t k = 0; k < 3; ++k)
    if (front[2].Source[k].Y == 50) { EXPECT_EQ(front[2].Source[k].V, 128); }
}

TEST(TwoSlidesEffectTest, TheReflectionsShadeStaysWithinAByteAboveTheOrigin) {
  // An output rectangle reaching above y = 0 takes the ramp below 0, which a
  // tile would wrap into a bright grey.
  const TRect area{0, -100, 100, 100};
  TTwoSlidesEffect swap(kFromLeft, 0.5f, 0.3f, 10);
  swap.Init({area.Left, area.Top}, {area.Right, area.Bottom}, 1000, 0);
  TSwapFrame frame = DrawSwapFrame(swap, 0, area);
  const auto& front = frame.Second->Batches[0].Triangles;
  ASSERT_EQ(front.size(), 4u);
  bool sawTop = false;
  for (std::size_t i = 2; i < 4; ++i)
    for (const TValuePoint& s : front[i].Source) {
      EXPECT_GE(s.V, 0);
      EXPECT_LE(s.V, 255);
      if (s.Y < 0) {
        sawTop = true;
        EXPECT_EQ(s.V, 0);
      }
    }
  EXPECT_TRUE(sawTop);
}

}  // namespace
}  // namespace tamrel
