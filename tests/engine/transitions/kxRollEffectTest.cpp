// The roll transition through a recording controller: its tuning from the
// radius, the roller direction of each roll, the front and back cells and
// the coloured back, and a depth of 0.
#include <gtest/gtest.h>

#include <cmath>

#include "engine/transitions/kxDrawFilter2.h"
#include "tests/engine/transitions/RecordingController.h"

namespace tamrel {
namespace {

const TRect kRollArea{0, 0, 200, 100};

TRef<TRecordingController> DrawRoll(TRollEffect2& roll, double t) {
  roll.Init({kRollArea.Left, kRollArea.Top}, {kRollArea.Right, kRollArea.Bottom}, 1000, 0);
  roll.SetPosition(t * 1000);
  auto controller = MakeRef<TRecordingController>(kRollArea);
  const float xs[] = {0, 120, 200}, ys[] = {0, 40, 100};
  // The counts 2 and 2 are cells per axis, one fewer than the three lines given for each axis.
  controller->SetGrid(xs, 2, ys, 2);
  roll.Draw(controller.Get());
  EXPECT_EQ(controller->Stray, 0);
  return controller;
}

// Each row pins the radius the roll keeps and the roller's curve step. 0 and -5 both become 2,
// while every positive radius in the table is kept. The curve step does not grow with the radius:
// 99 gives 9 but 100 gives 8. So each row is an exact check, not a sample of a formula.
TEST(RollEffectTest, TheRadiusSetsTheCurveStep) {
  struct Case {
    int32_t radius, used, curveStep;
  } cases[] = {{0, 2, 3}, {-5, 2, 3}, {29, 29, 3}, {57, 57, 5}, {99, 99, 9}, {100, 100, 8}, {250, 250, 8}};
  for (const Case& c : cases) {
    TRollEffect2 roll(14, 1);
    roll.Radius = c.radius;
    // Roller is read only after a draw, because the test expects it to exist by then.
    DrawRoll(roll, 0.5);
    ASSERT_NE(roll.Roller, nullptr);
    // The radius written back to the effect and the one handed to the roller must agree.
    EXPECT_EQ(roll.Radius, c.used) << c.radius;
    EXPECT_EQ(roll.Roller->Radius, c.used) << c.radius;
    EXPECT_EQ(roll.Roller->CurveStep, c.curveStep) << c.radius;
  }
}

// In the straight roll (type 14), directions 1 and 7 both roll along +x, 2 and 8 along +y, 3 and 5
// along -x, and 4 and 6 along -y. The second half of the range shares rollers with the first, and
// the reversed pair is told apart by Reverse and the swapped ends below.
TEST(RollEffectTest, EachDirectionUsesItsRollerCodeAndAReversedRollRunsBack) {
  struct Case {
    int32_t type, direction;
    float dirX, dirY;
  } cases[] = {{14, 1, 1, 0},  {14, 2, 0, 1},  {14, 3, -1, 0}, {14, 4, 0, -1},
               {14, 5, -1, 0}, {14, 6, 0, -1}, {14, 7, 1, 0},  {14, 8, 0, 1}};
  for (const Case& c : cases) {
    TRollEffect2 roll(c.type, c.direction);
    roll.Radius = 20;
    // Position 0 is enough here, since only the roller's direction is read.
    DrawRoll(roll, 0);
    EXPECT_EQ(roll.Roller->DirX, c.dirX) << c.direction;
    EXPECT_EQ(roll.Roller->DirY, c.dirY) << c.direction;
  }
  // Direction 5 of the straight roll: roller code 2, from the right, with
  // start and end exchanged.
  TRollEffect2 reversed(14, 5), plain(14, 3);
  // With width 200 and radius 20 the travel spans 220. The plain roll runs from 220 down to 0, and
  // the reversed one runs from 0 up to 220.
  reversed.Radius = plain.Radius = 20;
  DrawRoll(reversed, 0);
  DrawRoll(plain, 0);
  EXPECT_TRUE(reversed.Reverse);
  EXPECT_EQ(reversed.StartPos, 0);
  EXPECT_EQ(reversed.EndPos, 220);
  EXPECT_EQ(plain.StartPos, 220);
  EXPECT_EQ(plain.EndPos, 0);
  TRollEffect2 diagonal(15, 6);
  DrawRoll(diagonal, 0);
  // 0.70710677 is the float nearest 1/√2, so the diagonal is a unit vector.
  EXPECT_FLOAT_EQ(diagonal.Roller->DirX, 0.70710677f);  // code 6: towards the top right
  EXPECT_FLOAT_EQ(diagonal.Roller->DirY, -0.70710677f);
}

// At t = 0.5 the 2×2 grid gives four sheet batches and then four back batches. With UseColour set,
// the back batches are neither textured nor shaded and hold only kColour3D triangles. All other
// batches hold kTex3D triangles with finite targets.
TEST(RollEffectTest, TheBackShowsTheShadedColourOrTheSlide) {
  for (bool useColour : {false, true}) {
    SCOPED_TRACE(useColour);
    TRollEffect2 roll(14, 1);
    roll.Radius = 30;
    roll.UseColour = useColour;
    roll.Colour = 0x4080C0;  // red 64, green 128, blue 192
    auto controller = DrawRoll(roll, 0.5);
    // Sheet cells first, then back cells, each one batch per cell.
    ASSERT_EQ(controller->Batches.size(), 8u);
    int32_t sheet = 0, back = 0;
    for (std::size_t b = 0; b < 8; ++b) {
      const TRecordedBatch& batch = controller->Batches[b];
      // Four cells per pass, so batches 4 to 7 are the back.
      const bool isBack = b >= 4;
      EXPECT_EQ(batch.Textured, !(isBack && useColour));
      EXPECT_EQ(batch.Shaded, !(isBack && useColour));
      for (const TRecordedTriangle& t : batch.Triangles) {
        (isBack ? back : sheet)++;
        if (isBack && useColour) {
          ASSERT_EQ(t.Kind, TRecordedTriangle::kColour3D);
          for (uint32_t colour : t.Colours) {
            // The colour is read as ARGB, with alpha in the top byte.
            const uint32_t red = (colour >> 16) & 0xFF, green = (colour >> 8) & 0xFF, blue = colour & 0xFF;
            EXPECT_EQ(colour >> 24, 0xFFu);
            // One shade s scales all three: 64 s >> 8, 128 s >> 8, 192 s >> 8.
            EXPECT_LE(red, 64u);
            // 128 and 192 are 2 and 3 times 64, so one shared shade keeps green at about twice red
            // and blue at about three times red. The slack covers the truncation in each >> 8.
            EXPECT_NEAR(green, 2.0 * red, 2.0);
            EXPECT_NEAR(blue, 3.0 * red, 3.0);
            // In integer arithmetic 192·255/256 + 1 is 192 and 192·50/256 is 37. So the shade must
            // lie between about 50 and 255, never a full 256.
            EXPECT_LT(blue, 192u * 255 / 256 + 1);
            EXPECT_GE(blue, 192u * 50 / 256);
          }
        } else {
          ASSERT_EQ(t.Kind, TRecordedTriangle::kTex3D);
          for (const T3DPoint& p : t.Target) EXPECT_TRUE(std::isfinite(p.X) && std::isfinite(p.Y));
        }
      }
    }
    // At half way both the sheet and the back must show something.
    EXPECT_GT(sheet, 0);
    EXPECT_GT(back, 0);
    // Cells are visited from the start side: column 0 before column 1.
    EXPECT_EQ(controller->Batches[0].Index.X, 0);
    EXPECT_EQ(controller->Batches[3].Index.X, 1);
  }
}

// ShadedColour scales each channel by shade >> 8 and always sets alpha to 0xFF, even at shade 0.
// For example, 128 gives 64·128 >> 8 = 32 (0x20), 128·128 >> 8 = 64 (0x40) and 192·128 >> 8 = 96
// (0x60).
TEST(RollEffectTest, TheColouredShadeIsRoundedHalfToEven) {
  struct Case {
    float shade;
    uint32_t expected;
  } cases[] = {{256, 0xFF4080C0u},  // a whole shade keeps the colour
               {128, 0xFF204060u},
               {100.5f, 0xFF19324Bu},  // 100: 64·100 >> 8 = 25, 50, 75
               {101.5f, 0xFF19334Cu},  // 102: 25, 51, 76
               {0, 0xFF000000u}};
  for (const Case& c : cases) EXPECT_EQ(ShadedColour(0x4080C0, c.shade), c.expected) << c.shade;
}

// The same roll is re-initialised by DrawRoll at each moment, including the very start. With
// UseVolume on and Volume 0, every textured vertex must be finite with Z exactly 0. At least one
// vertex must be drawn each time, so an empty draw cannot pass.
TEST(RollEffectTest, AVolumeOfZeroDrawsTheFlatRollWithFiniteVertices) {
  TRollEffect2 roll(15, 2);
  roll.Radius = 40;
  roll.UseVolume = true;
  roll.Volume = 0;
  for (double t : {0.0, 0.25, 0.5, 0.9}) {
    auto controller = DrawRoll(roll, t);
    int32_t drawn = 0;
    for (const TRecordedTriangle& tri : controller->Triangles(TRecordedTriangle::kTex3D))
      for (const T3DPoint& p : tri.Target) {
        EXPECT_TRUE(std::isfinite(p.X) && std::isfinite(p.Y)) << t;
        EXPECT_EQ(p.Z, 0) << t;
        ++drawn;
      }
    EXPECT_GT(drawn, 0) << t;
  }
}

}  // namespace
}  // namespace tamrel
