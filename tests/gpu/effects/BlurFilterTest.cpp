// The blur filter: its pass plans and kernel, and its pictures against the
// same passes computed here.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "gpu/effects/BlurFilter.h"
#include "gpu/screen/DeviceObjects.h"
#include "gpu/screen/Screen3D.h"
#include "gpu/targets/RenderTargetPool.h"
#include "tests/kits/gl/GLHarness.h"
#include "tests/gpu/screen/OffscreenScreenFixture.h"

namespace tamrel::screen_test {
namespace {

TEST(BlurPlan, RadiiGiveTheirPassPlans) {
  struct Case {
    double radius;
    bool mixOnly;
    int32_t doublings;
    double lastWeight, lastStep;
  } cases[] = {
      {10, false, 0, 4.0 / 6, 1},                    // amount 5: one pair of weight 0.6667
      {28, false, 1, 1, 2},                          // amount 14: a pair at step 1, a full pair at step 2
      {56, false, 2, 1, 4},                          // amount 28 = 7 x 4
      {20, false, 1, std::log2(10.0 / 7), 2},        // amount 10
      {2, false, 0, 0, 1},                           // amount 1: a last pair of weight 0
      {0.00001, false, 0, 0, 1},                     // below the least amount: the copy scaled back
  };
  for (const Case& c : cases) {
    TBlurPlan plan = PlanBlur(c.radius / 2);
    EXPECT_EQ(plan.MixOnly, c.mixOnly) << c.radius;
    EXPECT_EQ(plan.Doublings, c.doublings) << c.radius;
    EXPECT_NEAR(plan.LastWeight, c.lastWeight, 1e-12) << c.radius;
    EXPECT_EQ(plan.LastStep, c.lastStep) << c.radius;
  }
  TBlurPlan mix = PlanBlur(0.75);  // radius 1.5
  EXPECT_TRUE(mix.MixOnly);
  EXPECT_NEAR(mix.MixWeight, (0.75 - 0.00001) / 0.99999, 1e-15);
}

TEST(BlurPlan, KernelWeightsAtFullWeightAndTheIdentityAtZero) {
  std::array<float, 4> k = BlurKernelWeights(1);
  EXPECT_FLOAT_EQ(k[0], 0.065722f);
  EXPECT_FLOAT_EQ(k[1], 0.108356f);
  EXPECT_FLOAT_EQ(k[2], 0.17865f);
  EXPECT_FLOAT_EQ(k[3], 0.294544f);
  EXPECT_NEAR(2 * (k[0] + k[1] + k[2]) + k[3], 1.0, 1e-6);
  std::array<float, 4> identity = BlurKernelWeights(0);
  EXPECT_EQ(identity, (std::array<float, 4>{0, 0, 0, 1}));
}

constexpr int32_t kBlurSize = 64;

class BlurFilterPixelTest : public OffscreenScreenTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(StartScreen(kBlurSize, kBlurSize));
    fFilter = MakeRef<TBlurFilter>(fScreen.Get());
  }
  void TearDown() override {
    fFilter.Reset();
    OffscreenScreenTest::TearDown();
  }

  // Blurs a white square (16, 16)-(48, 48) of a transparent picture onto
  // black and reads the frame back.
  TRef<TSysBitmap> BlurSquare(double radius, bool extendEdges, const TFloatRect& visible) {
    auto picture = MakeRef<TPatternTexture>(fScreen.Get(), [](int32_t x, int32_t y) {
      return x >= 16 && x < 48 && y >= 16 && y < 48 ? 0xFFFFFFFFu : 0u;
    });
    picture->SetSize(kBlurSize, kBlurSize);
    fScreen->BeginDraw();
    EXPECT_TRUE(fScreen->IsReady());
    fScreen->Clear(0xFF000000u, false);
    fFilter->SetParams({16, 16, 48, 48}, visible, extendEdges, false, false, radius);
    fFilter->Prepare();
    fFilter->Apply(picture.Get(), fScreen->GetDrawState());
    EXPECT_EQ(fFilter->Pool()->InUseCount(), 0);
    EXPECT_EQ(fFilter->HalfPool()->InUseCount(), 0);
    return EndFrameAndReadBack(fScreen.Get(), kBlurSize, kBlurSize);
  }

  TRef<TBlurFilter> fFilter;
};

// The same passes on the CPU: the 32 x 32 half-size copy (the square at
// (8, 8)-(24, 24)), a horizontal and a vertical 7-tap pass of weight w at
// step 1 (edges clamped), scaled back by 2 with bilinear sampling so that
// texel (8, 8) lands on pixel (16, 16); pixels the last pass does not
// reach stay black.
std::vector<double> CpuBlur(double w) {
  constexpr int32_t n = 32;
  std::vector<double> half(n * n, 0.0), pass(n * n), out(kBlurSize * kBlurSize, 0.0);
  for (int32_t y = 8; y < 24; ++y)
    for (int32_t x = 8; x < 24; ++x) half[y * n + x] = 1;
  std::array<float, 4> k4 = BlurKernelWeights(w);
  const double k[7] = {k4[0], k4[1], k4[2], k4[3], k4[2], k4[1], k4[0]};
  auto at = [&](const std::vector<double>& v, int32_t x, int32_t y) {
    return v[std::clamp(y, 0, n - 1) * n + std::clamp(x, 0, n - 1)];
  };
  for (int32_t y = 0; y < n; ++y)
    for (int32_t x = 0; x < n; ++x) {
      double s = 0;
      for (int32_t i = -3; i <= 3; ++i) s += k[i + 3] * at(half, x + i, y);
      pass[y * n + x] = std::nearbyint(s * 255) / 255;  // an 8-bit target
    }
  std::vector<double> both(n * n);
  for (int32_t y = 0; y < n; ++y)
    for (int32_t x = 0; x < n; ++x) {
      double s = 0;
      for (int32_t i = -3; i <= 3; ++i) s += k[i + 3] * at(pass, x, y + i);
      both[y * n + x] = s;
    }
  for (int32_t py = 0; py < kBlurSize; ++py)
    for (int32_t px = 0; px < kBlurSize; ++px) {
      // Drawn texels (1, 1)-(31, 31): pixels 2 to 61.
      if (px < 2 || px >= 62 || py < 2 || py >= 62) continue;
      double u = 8 + (px + 0.5 - 16) / 2 - 0.5, v = 8 + (py + 0.5 - 16) / 2 - 0.5;
      auto x0 = static_cast<int32_t>(std::floor(u)), y0 = static_cast<int32_t>(std::floor(v));
      double fx = u - x0, fy = v - y0;
      out[py * kBlurSize + px] = (1 - fy) * ((1 - fx) * at(both, x0, y0) + fx * at(both, x0 + 1, y0)) +
                             fy * ((1 - fx) * at(both, x0, y0 + 1) + fx * at(both, x0 + 1, y0 + 1));
    }
  return out;
}

TEST_F(BlurFilterPixelTest, AWhiteSquareBlursAsTheSamePassesComputedHere) {
  auto frame = BlurSquare(10, false, {0, 0, kBlurSize, kBlurSize});  // amount 5: one pair of weight 2/3
  ASSERT_TRUE(frame);
  std::vector<double> expected = CpuBlur(4.0 / 6);
  int32_t mismatches = 0;
  for (int32_t y = 0; y < kBlurSize; ++y)
    for (int32_t x = 0; x < kBlurSize; ++x) {
      double e = expected[y * kBlurSize + x];
      uint32_t grey = static_cast<uint32_t>(std::nearbyint(e * 255));
      if (!PixelNear(frame.Get(), x, y, 0xFF000000u | grey << 16 | grey << 8 | grey, 2) && ++mismatches < 5)
        ADD_FAILURE() << PixelNear(frame.Get(), x, y, 0xFF000000u | grey << 16 | grey << 8 | grey, 2).message();
    }
  EXPECT_EQ(mismatches, 0);
  // The middle stays white, the edge is soft.
  EXPECT_TRUE(PixelNear(frame.Get(), 32, 32, 0xFFFFFFFFu, 1));
  EXPECT_FALSE(PixelNear(frame.Get(), 16, 32, 0xFFFFFFFFu, 8));
}

TEST_F(BlurFilterPixelTest, AmountBelowTheLeastGivesTheHalfSizeCopyScaledBack) {
  auto frame = BlurSquare(0.00001, false, {0, 0, kBlurSize, kBlurSize});
  ASSERT_TRUE(frame);
  std::vector<double> expected = CpuBlur(0);
  for (int32_t x : {14, 15, 16, 17, 32, 47, 48, 49}) {
    uint32_t grey = static_cast<uint32_t>(std::nearbyint(expected[32 * kBlurSize + x] * 255));
    EXPECT_TRUE(PixelNear(frame.Get(), x, 32, 0xFF000000u | grey << 16 | grey << 8 | grey, 2)) << x;
  }
}

TEST_F(BlurFilterPixelTest, ExtendedEdgesKeepTheColourWhereTheVisibleAreaCutsThePicture) {
  // The visible area is the square itself: every side is cut.
  auto extended = BlurSquare(10, true, {16, 16, 48, 48});
  auto faded = BlurSquare(10, false, {16, 16, 48, 48});
  ASSERT_TRUE(extended && faded);
  for (auto [x, y] : {std::pair{16, 32}, {47, 32}, {32, 16}, {32, 47}, {16, 16}, {47, 47}}) {
    EXPECT_TRUE(PixelNear(extended.Get(), x, y, 0xFFFFFFFFu, 2)) << x << ", " << y;
    EXPECT_FALSE(PixelNear(faded.Get(), x, y, 0xFFFFFFFFu, 16)) << x << ", " << y;
  }
}

TEST_F(BlurFilterPixelTest, ApplyWithoutPrepareDrawsNothingAndLeavesNoShader) {
  auto picture = MakeRef<TPatternTexture>(fScreen.Get(), [](int32_t, int32_t) { return 0xFFFFFFFFu; });
  picture->SetSize(kBlurSize, kBlurSize);
  fScreen->BeginDraw();
  fScreen->Clear(0xFF000000u, false);
  fFilter->SetParams({16, 16, 48, 48}, {0, 0, kBlurSize, kBlurSize}, false, false, false, 10);
  fFilter->Apply(picture.Get(), fScreen->GetDrawState());
  EXPECT_TRUE(fScreen->EndDraw(false));
  T3DSurface* surface = nullptr;
  ASSERT_TRUE(fScreen->Renderer()->GetWindowSurface(surface));
  auto frame = ReadTarget(surface, kBlurSize, kBlurSize);
  EXPECT_TRUE(PixelNear(frame.Get(), 32, 32, 0xFF000000u, 0));
}

}  // namespace
}  // namespace tamrel::screen_test

namespace tamrel::screen_test {
namespace {

class BlurFilterFailureTest : public ScreenTest {};

TEST_F(BlurFilterFailureTest, TargetsThatCannotBeMadeDrawNothingAndAreGivenBack) {
  TRef<T3DScreen> screen = MakeBoundScreen(64, 64);
  auto picture = MakeRef<TPatternTexture>(screen.Get(), [](int32_t, int32_t) { return 0xFFFFFFFFu; });
  picture->SetSize(64, 64);
  for (bool extendEdges : {false, true}) {
    auto filter = MakeRef<TBlurFilter>(screen.Get());
    screen->BeginDraw();
    RendererOf(screen.Get())->FailTexture = [](uint8_t kind) { return kind == 2; };
    RendererOf(screen.Get())->Draws.clear();
    int32_t depth = screen->RenderTargetDepth();
    filter->SetParams({16, 16, 48, 48}, {0, 0, 64, 64}, extendEdges, false, false, 10);
    filter->Prepare();
    filter->Apply(picture.Get(), screen->GetDrawState());
    EXPECT_TRUE(RendererOf(screen.Get())->Draws.empty()) << extendEdges;
    EXPECT_EQ(screen->RenderTargetDepth(), depth);
    EXPECT_EQ(filter->Pool()->InUseCount(), 0);
    EXPECT_EQ(filter->HalfPool()->InUseCount(), 0);
    screen->EndDraw(false);
    RendererOf(screen.Get())->FailTexture = nullptr;
  }
}

}  // namespace
}  // namespace tamrel::screen_test
