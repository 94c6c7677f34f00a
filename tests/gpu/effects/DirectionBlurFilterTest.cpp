// The directional blur: its pass plans, and its pictures of a small dot.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <numbers>

#include "gpu/effects/DirectionBlurFilter.h"
#include "gpu/screen/DeviceObjects.h"
#include "gpu/screen/Screen3D.h"
#include "gpu/targets/RenderTargetPool.h"
#include "tests/kits/gl/GLHarness.h"
#include "tests/gpu/screen/OffscreenScreenFixture.h"

namespace tamrel::screen_test {
namespace {

constexpr double kPi = std::numbers::pi;

TEST(DirectionBlurPlan, LineBlurUpToTheLimitIsTwoSinglePassesBeyondItMultiLevelRuns) {
  TDirectionPlan single = PlanDirectionBlur(0, 20, 0.3);
  ASSERT_EQ(single.Passes.size(), 2u);
  EXPECT_FALSE(single.FinalCopy);
  EXPECT_DOUBLE_EQ(single.Passes[0].Angle, 0.3);
  EXPECT_DOUBLE_EQ(single.Passes[1].Angle, 0.3 + kPi);
  for (const TDirectionPass& pass : single.Passes) {
    EXPECT_EQ(pass.Count, 20);
    EXPECT_EQ(pass.Step, 1);
    EXPECT_FALSE(pass.EdgeLess);
  }
  EXPECT_EQ(PlanDirectionBlur(0, 0.5, 0).Passes[0].Step, 0.5);  // step = min(amount, 1)

  TDirectionPlan multi = PlanDirectionBlur(0, 20.5, 0.3);  // L = 21.5
  ASSERT_EQ(multi.Passes.size(), 4u);
  EXPECT_TRUE(multi.FinalCopy);
  const double second = 1 + std::sqrt(21.5 / 20 - 1);
  const double expected[4][3] = {{0.3, 1, 20}, {0.3, 20, second}, {0.3 + kPi, 1, 20}, {0.3 + kPi, 20, second}};
  for (int32_t i = 0; i < 4; ++i) {
    EXPECT_DOUBLE_EQ(multi.Passes[i].Angle, expected[i][0]) << i;
    EXPECT_DOUBLE_EQ(multi.Passes[i].Step, expected[i][1]) << i;
    EXPECT_NEAR(multi.Passes[i].Count, expected[i][2], 1e-12) << i;
    EXPECT_TRUE(multi.Passes[i].EdgeLess);
  }
}

TEST(DirectionBlurPlan, MultiLevelRunsMultiplyTheirSteps) {
  struct Case {
    double length;
    std::vector<TRunLevel> levels;
  } cases[] = {
      {21.5, {{1, 20}, {20, 1 + std::sqrt(0.075)}}},
      {400, {{1, 20}, {20, 20}}},
      {1000, {{1, 20}, {20, 20}, {400, 2 + std::sqrt(0.5)}}},
      {1, {}},
  };
  for (const Case& c : cases) {
    std::vector<TRunLevel> levels = PlanMultiLevelRun(c.length);
    ASSERT_EQ(levels.size(), c.levels.size()) << c.length;
    for (std::size_t i = 0; i < levels.size(); ++i) {
      EXPECT_DOUBLE_EQ(levels[i].Step, c.levels[i].Step) << c.length << " level " << i;
      EXPECT_NEAR(levels[i].Count, c.levels[i].Count, 1e-12) << c.length << " level " << i;
    }
  }
}

TEST(DirectionBlurPlan, HexagonalKindsIgnoreTheAngleAndStayWithinTheirSampleCounts) {
  for (uint8_t kind : {3, 4}) {
    TDirectionPlan a = PlanDirectionBlur(kind, 30, 0), b = PlanDirectionBlur(kind, 30, 1.2);
    ASSERT_EQ(a.Passes.size(), kind == 3 ? 3u : 6u);
    ASSERT_EQ(a.Passes.size(), b.Passes.size());
    for (std::size_t i = 0; i < a.Passes.size(); ++i) {
      EXPECT_DOUBLE_EQ(a.Passes[i].Angle, b.Passes[i].Angle);
      EXPECT_EQ(a.Passes[i].Count, kind == 3 ? 15 : 5);
    }
  }
  TDirectionPlan fine = PlanDirectionBlur(4, 25, 0);
  EXPECT_DOUBLE_EQ(fine.Passes[0].Step, 1);
  EXPECT_DOUBLE_EQ(fine.Passes[1].Step, 5);
  EXPECT_DOUBLE_EQ(PlanDirectionBlur(3, 30, 0).Passes[0].Step, 2);
  // The three directions of kinds 1 and 2 turn with the angle.
  TDirectionPlan highlights = PlanDirectionBlur(1, 8, 0.5);
  ASSERT_EQ(highlights.Passes.size(), 3u);
  EXPECT_DOUBLE_EQ(highlights.Passes[0].Angle, 0.5 + kPi / 2);
  EXPECT_EQ(highlights.Passes[0].Shader, TDirectionPassShader::AverageMaximum);
  EXPECT_TRUE(PlanDirectionBlur(0, 0, 0).Passes.empty());  // no blur: a plain copy
}

TEST(DirectionBlurPlan, HighlightRunsBeyondTheLimitCarryAverageAndMaximumInTwoOutputs) {
  using S = TDirectionPassShader;
  const double a = 0.5, dirs[3] = {a + kPi / 2, a - kPi / 6, a - 5 * kPi / 6};
  struct Pass {
    S Shader;
    double Step, Count;
  };
  struct Case {
    uint8_t Kind;
    double Amount;
    std::vector<Pass> PerDirection;
  } cases[] = {
      // Up to the limit, and kind 1 at any amount: one mixed pass per direction.
      {2, 20, {{S::AverageMaximum, 2, 20}}},
      {1, 25, {{S::AverageMaximum, 2, 25}}},
      // 25 = 20 x 1.25: levels of 20 and 1 + 0.25^0.5 samples, steps 2 and 40.
      {2, 25, {{S::TwoOutputs, 2, 20}, {S::TwoInputsTwoOutputs, 40, 1.5}, {S::MixOutputs, 0, 0}}},
      {2, 1000, {{S::TwoOutputs, 2, 20}, {S::TwoInputsTwoOutputs, 40, 20}, {S::TwoInputsTwoOutputs, 800, 2 + std::sqrt(0.5)},
                 {S::MixOutputs, 0, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << int(c.Kind) << " " << c.Amount);
    TDirectionPlan plan = PlanDirectionBlur(c.Kind, c.Amount, a);
    EXPECT_FALSE(plan.FinalCopy);
    ASSERT_EQ(plan.Passes.size(), 3 * c.PerDirection.size());
    for (std::size_t i = 0; i < plan.Passes.size(); ++i) {
      const TDirectionPass& pass = plan.Passes[i];
      const Pass& expected = c.PerDirection[i % c.PerDirection.size()];
      EXPECT_EQ(pass.Shader, expected.Shader) << i;
      EXPECT_DOUBLE_EQ(pass.Angle, dirs[i / c.PerDirection.size()]) << i;
      EXPECT_LE(pass.Count, c.Kind == 1 ? c.Amount : kDirectionSampleLimit) << i;
      EXPECT_TRUE(pass.EdgeLess) << i;
      if (expected.Shader == S::MixOutputs) continue;
      EXPECT_DOUBLE_EQ(pass.Step, expected.Step) << i;
      EXPECT_NEAR(pass.Count, expected.Count, 1e-12) << i;
    }
  }
}

constexpr int32_t kDirectionBlurSize = 64;

class DirectionBlurPixelTest : public OffscreenScreenTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(StartScreen(kDirectionBlurSize, kDirectionBlurSize));
    fFilter = MakeRef<TDirectionBlurFilter>(fScreen.Get());
  }
  void TearDown() override {
    fFilter.Reset();
    OffscreenScreenTest::TearDown();
  }

  // Blurs a white square of side dot centred at (32, 32) onto black.
  TRef<TSysBitmap> BlurDot(int32_t dot, uint8_t kind, double radius, double angle, bool extendEdges = false,
                           TFloatRect visible = {0, 0, kDirectionBlurSize, kDirectionBlurSize}, double mix = 0) {
    int32_t lo = 32 - dot / 2, hi = lo + dot;
    auto picture = MakeRef<TPatternTexture>(fScreen.Get(), [lo, hi](int32_t x, int32_t y) {
      return x >= lo && x < hi && y >= lo && y < hi ? 0xFFFFFFFFu : 0u;
    });
    picture->SetSize(kDirectionBlurSize, kDirectionBlurSize);
    fScreen->BeginDraw();
    EXPECT_TRUE(fScreen->IsReady());
    fScreen->Clear(0xFF000000u, false);
    fFilter->SetParams({0, 0, kDirectionBlurSize, kDirectionBlurSize}, visible, kind, fHalfResolution, extendEdges, false, radius, mix, angle);
    fFilter->Prepare();
    fFilter->Apply(picture.Get(), fScreen->GetDrawState());
    EXPECT_EQ(fFilter->Pool()->InUseCount(), 0);
    return EndFrameAndReadBack(fScreen.Get(), kDirectionBlurSize, kDirectionBlurSize);
  }

  static int32_t Grey(TSysBitmap* frame, int32_t x, int32_t y) {
    uint32_t c;
    std::memcpy(&c, frame->Row(y) + 4 * x, 4);
    return static_cast<int32_t>(c >> 8 & 0xFF);
  }

  TRef<TDirectionBlurFilter> fFilter;
  bool fHalfResolution = false;
};

TEST_F(DirectionBlurPixelTest, RadiusIsHalvedAndQuarteredForTheHighlightKinds) {
  for (auto [kind, amount] : {std::pair<uint8_t, double>{0, 5}, {1, 2.5}, {2, 2.5}, {3, 5}, {4, 5}}) {
    fFilter->SetParams({0, 0, 8, 8}, {0, 0, 8, 8}, kind, false, false, false, 10, 0, 0);
    EXPECT_EQ(fFilter->Amount(), amount) << int(kind);
  }
}

TEST_F(DirectionBlurPixelTest, ALineBlurOfADotIsASymmetricStreakAlongTheAngle) {
  for (double angle : {0.0, kPi / 2}) {
    auto frame = BlurDot(2, 0, 16, angle);  // amount 8
    ASSERT_TRUE(frame);
    bool horizontal = angle == 0;
    auto at = [&](int32_t along, int32_t across) {
      return horizontal ? Grey(frame.Get(), 31 + along, 31 + across) : Grey(frame.Get(), 31 + across, 31 + along);
    };
    EXPECT_GT(at(0, 0), 20) << angle;
    EXPECT_GT(at(5, 0), 0) << angle;
    // Symmetric about the dot's centre (31.5): offset d matches 1 - d.
    for (int32_t d = 1; d < 12; ++d) EXPECT_NEAR(at(d, 0), at(1 - d, 0), 2) << angle << " " << d;
    // Falls off along the streak, nothing across it.
    EXPECT_GT(at(0, 0), at(6, 0));
    EXPECT_EQ(at(12, 0), 0);
    for (int32_t d = 0; d < 10; ++d) {
      EXPECT_EQ(at(d, 3), 0) << angle << " " << d;
      EXPECT_EQ(at(d, -2), 0) << angle << " " << d;
    }
  }
}

TEST_F(DirectionBlurPixelTest, ALongLineBlurTakesMultiLevelRunsAndStaysSymmetric) {
  auto frame = BlurDot(2, 0, 50, 0);  // amount 25 > 20
  ASSERT_TRUE(frame);
  EXPECT_GT(Grey(frame.Get(), 31, 31), 0);
  EXPECT_GT(Grey(frame.Get(), 31 + 15, 31), 0);
  for (int32_t d = 1; d < 25; ++d) EXPECT_NEAR(Grey(frame.Get(), 31 + d, 31), Grey(frame.Get(), 32 - d, 31), 3) << d;
  EXPECT_EQ(Grey(frame.Get(), 31, 35), 0);
}

TEST_F(DirectionBlurPixelTest, TheHexagonalBlurSpreadsADotIntoACentredHexagon) {
  auto frame = BlurDot(6, 3, 24, 0.7);  // amount 12, the angle has no effect
  ASSERT_TRUE(frame);
  // Centrally symmetric about the dot's centre (31.5, 31.5).
  for (auto [dx, dy] : {std::pair{5, 0}, {0, 5}, {4, 3}, {-3, 4}, {7, 2}})
    EXPECT_NEAR(Grey(frame.Get(), 31 + dx, 31 + dy), Grey(frame.Get(), 32 - dx, 32 - dy), 3) << dx << "," << dy;
  EXPECT_GT(Grey(frame.Get(), 31, 31), 40);
  // Spread towards all six corners of the hexagon (90, -30, -150 degrees
  // and their opposites), nothing beyond its reach of 3 + 12 texels.
  for (int32_t k = 0; k < 6; ++k) {
    double a = kPi / 2 + k * kPi / 3;
    auto x = static_cast<int32_t>(std::lround(31.5 + 8 * std::cos(a))), y = static_cast<int32_t>(std::lround(31.5 + 8 * std::sin(a)));
    EXPECT_GT(Grey(frame.Get(), x, y), 3) << k;
    x = static_cast<int32_t>(std::lround(31.5 + 17 * std::cos(a))), y = static_cast<int32_t>(std::lround(31.5 + 17 * std::sin(a)));
    EXPECT_EQ(Grey(frame.Get(), x, y), 0) << k;
  }
  // Another angle gives the same picture.
  auto turned = BlurDot(6, 3, 24, 0);
  ASSERT_TRUE(turned);
  for (int32_t y = 0; y < kDirectionBlurSize; y += 3)
    for (int32_t x = 0; x < kDirectionBlurSize; x += 3) EXPECT_EQ(Grey(frame.Get(), x, y), Grey(turned.Get(), x, y));
}

TEST_F(DirectionBlurPixelTest, EdgeStripsOnlyWithExtendEdgesOnCutSides) {
  BlurDot(2, 0, 16, 0, false, {8, 8, 56, 56});
  EXPECT_EQ(fFilter->EdgePieces(), 0);
  BlurDot(2, 0, 16, 0, true, {-10, -10, kDirectionBlurSize + 10, kDirectionBlurSize + 10});  // covers the picture grown by r
  EXPECT_EQ(fFilter->EdgePieces(), 0);
  BlurDot(2, 0, 16, 0, true, {8, -10, kDirectionBlurSize + 10, kDirectionBlurSize + 10});  // the left side is cut
  EXPECT_EQ(fFilter->EdgePieces(), 1);
  BlurDot(2, 0, 16, 0, true, {8, 8, 56, 56});  // four sides, four corners
  EXPECT_EQ(fFilter->EdgePieces(), 8);
}

TEST_F(DirectionBlurPixelTest, AZeroRadiusDrawsThePictureUnchanged) {
  auto frame = BlurDot(4, 0, 0, 0);
  ASSERT_TRUE(frame);
  EXPECT_EQ(Grey(frame.Get(), 31, 31), 255);
  EXPECT_EQ(Grey(frame.Get(), 34, 31), 0);
}

TEST_F(DirectionBlurPixelTest, LongHighlightRunsMixTheirAverageAndMaximum) {
  // Amount 25: two-output levels. The first direction (angle + 90 degrees,
  // downwards) carries the dot upwards: 20 texels above it the maximum keeps
  // the dot's brightness, the average has thinned it out, a mix lies between.
  int32_t above[3], centre[3];
  const double mixes[3] = {0, 0.5, 1};
  for (int32_t i = 0; i < 3; ++i) {
    auto frame = BlurDot(4, 2, 100, 0, false, {0, 0, kDirectionBlurSize, kDirectionBlurSize}, mixes[i]);
    ASSERT_TRUE(frame);
    above[i] = Grey(frame.Get(), 31, 11);
    centre[i] = Grey(frame.Get(), 31, 31);
  }
  EXPECT_GT(above[2], 150);
  EXPECT_NEAR(above[2], centre[2], 16);
  EXPECT_LT(above[0], 10);
  EXPECT_GT(above[1], above[0] + 20);
  EXPECT_LT(above[1], above[2] - 20);
}

TEST_F(DirectionBlurPixelTest, HighlightKindsSpreadADot) {
  for (uint8_t kind : {1, 2}) {
    auto frame = BlurDot(4, kind, 24, 0);  // amount 6
    ASSERT_TRUE(frame);
    EXPECT_GT(Grey(frame.Get(), 31, 31), 0) << int(kind);
    EXPECT_LT(Grey(frame.Get(), 31, 31), 255) << int(kind);
    EXPECT_GT(Grey(frame.Get(), 31, 38), 0) << int(kind);
  }
}

TEST_F(DirectionBlurPixelTest, SubTexelHighlightBlurAtHalfResolutionIsMixedWithTheSourceByTheAmount) {
  // Radius 4 at half resolution: amount 1 halved to 0.5, taps half a texel
  // apart. At the right edge of a wide square, the first pixel whose source
  // is black sees the binomial of the edge as (0.75 + 4 x 0.25) / 16 of
  // white; mixed by 0.5 that is 14 of 255 (the binomial alone would be 28).
  // Two pixels inside the edge: 255 - 0.5 x 28 = 241 (alone: 227).
  fHalfResolution = true;
  auto sharp = BlurDot(32, 1, 0, 0);
  ASSERT_TRUE(sharp);
  const int32_t row = 32;
  int32_t edge = kDirectionBlurSize / 2;  // the first black pixel right of the square
  while (edge < kDirectionBlurSize && Grey(sharp.Get(), edge, row) > 0) ++edge;
  ASSERT_LT(edge + 1, kDirectionBlurSize);
  ASSERT_EQ(Grey(sharp.Get(), edge - 3, row), 255);
  auto frame = BlurDot(32, 1, 4, 0);
  ASSERT_TRUE(frame);
  EXPECT_NEAR(Grey(frame.Get(), edge, row), 14, 3);
  EXPECT_NEAR(Grey(frame.Get(), edge - 3, row), 241, 3);
}

}  // namespace
}  // namespace tamrel::screen_test
