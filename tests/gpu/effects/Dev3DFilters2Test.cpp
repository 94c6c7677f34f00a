// Edge enlarging, pixelization, noise and frame accumulation on the GPU.
#include <gtest/gtest.h>

#include <cstring>
#include <set>

#include "gpu/effects/Dev3DFilters2.h"
#include "gpu/screen/DeviceObjects.h"
#include "gpu/screen/Screen3D.h"
#include "gpu/targets/RenderTargetPool.h"
#include "tests/kits/gl/GLHarness.h"
#include "tests/gpu/screen/OffscreenScreenFixture.h"

namespace tamrel::screen_test {
namespace {

// Side of the screen and of every pattern picture.
constexpr int32_t kFilterSize = 64;

// Fixture for single-frame runs of the filters in `Dev3DFilters2.h`, each onto a freshly cleared
// background.
class Filters2Test : public OffscreenScreenTest {
 protected:
  void SetUp() override { ASSERT_NO_FATAL_FAILURE(StartScreen(kFilterSize, kFilterSize)); }

  // Each call builds a new pattern texture covering the whole screen; the caller keeps the
  // returned reference alive for its runs.
  TRef<TPatternTexture> Picture(std::function<uint32_t(int32_t, int32_t)> pattern) {
    auto picture = MakeRef<TPatternTexture>(fScreen.Get(), std::move(pattern));
    picture->SetSize(kFilterSize, kFilterSize);
    return picture;
  }
  // One frame on the background through the filter.
  TRef<TSysBitmap> Run(TSimpleFilter* filter, TCustomTexture* picture, const TRect& source, const TFloatRect& dest,
                       double amount, uint32_t background = 0xFF000000u) {
    // Order per run: begin the frame, clear, set params, `Prepare`, `Apply`, then end and read
    // back. Params are set again on every run, so a filter reused for a second run (as the enlarge
    // and noise tests do) takes the new rectangles and amount.
    fScreen->BeginDraw();
    EXPECT_TRUE(fScreen->IsReady());
    fScreen->Clear(background, false);
    filter->SetParams(source, dest, amount);
    filter->Prepare();
    filter->Apply(picture, fScreen->GetDrawState());
    return EndFrameAndReadBack(fScreen.Get(), kFilterSize, kFilterSize);
  }
  // Reads the raw 32-bit pixel at (x, y), 4 bytes per pixel; `memcpy` avoids assuming the row
  // bytes are aligned for `uint32_t`.
  static uint32_t At(TSysBitmap* frame, int32_t x, int32_t y) {
    uint32_t c;
    std::memcpy(&c, frame->Row(y) + 4 * x, 4);
    return c;
  }
};

TEST_F(Filters2Test, EnlargingStretchesTheEdgesOnlyWhereTheDestinationCutsThePicture) {
  // One filter serves both runs below, so the second run also checks that `SetParams` replaces the
  // first run's rectangles.
  auto filter = MakeRef<TNormalMapEnlargeFilter>(fScreen.Get());
  // A white square (16, 16)-(48, 48); amount 16: m = 8.
  auto picture = Picture([](int32_t x, int32_t y) { return x >= 16 && x < 48 && y >= 16 && y < 48 ? 0xFFFFFFFFu : 0u; });
  // The destination (8, 8)-(56, 56) is the source grown by m = 8 on every side, so nothing is cut
  // and no edge pieces are needed.
  auto covered = Run(filter.Get(), picture.Get(), {16, 16, 48, 48}, {8, 8, 56, 56}, 16);
  ASSERT_TRUE(covered);
  EXPECT_EQ(filter->EdgePieces(), 0);
  EXPECT_TRUE(PixelNear(covered.Get(), 16, 16, 0xFFFFFFFFu, 0));
  EXPECT_TRUE(PixelNear(covered.Get(), 47, 47, 0xFFFFFFFFu, 0));
  // Column 15 lies just outside the white square and stays black.
  EXPECT_TRUE(PixelNear(covered.Get(), 15, 32, 0xFF000000u, 0));

  // Destination equal to the source cuts all four sides, so edge strips are needed: 4 sides plus 4
  // corners make the 8 pieces.
  auto cut = Run(filter.Get(), picture.Get(), {16, 16, 48, 48}, {16, 16, 48, 48}, 16);
  ASSERT_TRUE(cut);
  EXPECT_EQ(filter->EdgePieces(), 8);
  EXPECT_TRUE(PixelNear(cut.Get(), 32, 32, 0xFFFFFFFFu, 0));
  // Grown by m = 8 on every side, corners included, and no further.
  for (auto [x, y] : {std::pair{9, 32}, {54, 32}, {32, 9}, {32, 54}, {9, 9}, {54, 54}})
    EXPECT_TRUE(PixelNear(cut.Get(), x, y, 0xFFFFFFFFu, 0)) << x << ", " << y;
  // The grown square spans 8 to 55 (16 - 8 to 47 + 8); 6 and 57 lie beyond it and stay black.
  for (auto [x, y] : {std::pair{6, 32}, {57, 32}, {32, 6}, {6, 6}})
    EXPECT_TRUE(PixelNear(cut.Get(), x, y, 0xFF000000u, 0)) << x << ", " << y;
  // Every intermediate render target taken from the pool has been handed back after `Apply`.
  EXPECT_EQ(filter->Pool()->InUseCount(), 0);
}

TEST_F(Filters2Test, PixelizationGivesUniformCellsOfTheirMean) {
  // Amount 8 below makes 8 x 8 cells, which tile the 64 x 64 picture in 8 x 8 of them.
  auto filter = MakeRef<TPixelizationFilter>(fScreen.Get());
  // Red rises by 4 per column, green by 4 per row.
  auto picture = Picture([](int32_t x, int32_t y) { return 0xFF000000u | uint32_t(x * 4) << 16 | uint32_t(y * 4) << 8; });
  auto frame = Run(filter.Get(), picture.Get(), {0, 0, kFilterSize, kFilterSize}, {0, 0, kFilterSize, kFilterSize}, 8);
  ASSERT_TRUE(frame);
  // Example: cell cx = 8 covers red 32, 36 ... 60, whose mean is 46 = 4 x 8 + 14.
  for (int32_t cy = 0; cy < kFilterSize; cy += 8)
    for (int32_t cx = 0; cx < kFilterSize; cx += 8) {
      // The mean of columns cx ... cx + 7 is 4 cx + 14.
      uint32_t mean = 0xFF000000u | uint32_t(4 * cx + 14) << 16 | uint32_t(4 * cy + 14) << 8;
      // The four corners and an inner pixel of each cell, so the whole cell is checked as uniform.
      for (auto [dx, dy] : {std::pair{0, 0}, {7, 0}, {0, 7}, {7, 7}, {3, 4}})
        EXPECT_TRUE(PixelNear(frame.Get(), cx + dx, cy + dy, mean, 1)) << cx + dx << ", " << cy + dy;
    }
  // No pool target stays in use after the run.
  EXPECT_EQ(filter->Pool()->InUseCount(), 0);
}

TEST_F(Filters2Test, TwoNoiseAppliesDifferAndStayWithinTheStrength) {
  auto filter = MakeRef<TNoiseFilter>(fScreen.Get());
  auto picture = Picture([](int32_t, int32_t) { return 0xFF808080u; });
  // Amount 10 on mid-grey; the seeds of this run are copied right after it, because the next
  // `Apply` replaces them.
  auto first = Run(filter.Get(), picture.Get(), {0, 0, kFilterSize, kFilterSize}, {0, 0, kFilterSize, kFilterSize}, 10);
  uint32_t seeds[3];
  std::memcpy(seeds, filter->Seeds(), sizeof seeds);
  auto second = Run(filter.Get(), picture.Get(), {0, 0, kFilterSize, kFilterSize}, {0, 0, kFilterSize, kFilterSize}, 10);
  ASSERT_TRUE(first && second);
  // The 12 bytes of the three seeds must differ between the two runs.
  EXPECT_NE(std::memcmp(seeds, filter->Seeds(), sizeof seeds), 0);
  for (uint32_t seed : seeds) EXPECT_LT(seed, 10000u);
  // Counts pixels that differ between the two runs and collects the distinct colours of the first.
  int32_t differing = 0;
  std::set<uint32_t> values;
  for (int32_t y = 0; y < kFilterSize; ++y)
    for (int32_t x = 0; x < kFilterSize; ++x) {
      if (At(first.Get(), x, y) != At(second.Get(), x, y)) ++differing;
      values.insert(At(first.Get(), x, y));
      // Half of 1 / 10 at most: 13 of 255.
      EXPECT_TRUE(PixelNear(first.Get(), x, y, 0xFF808080u, 14)) << x << ", " << y;
    }
  // More than half of the 4096 pixels, 2048, must differ between the runs.
  EXPECT_GT(differing, kFilterSize * kFilterSize / 2);
  // Over 100 distinct colours rules out a noise of only a few levels.
  EXPECT_GT(values.size(), 100u);
}

TEST_F(Filters2Test, AccumulationStartsFromOpaqueBlackAndKeepsItsHistory) {
  // The history target persists across runs and belongs to the filter's pool.
  auto filter = MakeRef<TMotionBlurFilter>(fScreen.Get());
  // A transparent source: the first frame is the black history alone.
  auto clear = Picture([](int32_t, int32_t) { return 0u; });
  // White background, fully transparent source, amount 1: the frame shows the history, and black
  // here shows it starts opaque black rather than letting the white through.
  auto frame = Run(filter.Get(), clear.Get(), {0, 0, kFilterSize, kFilterSize}, {0, 0, kFilterSize, kFilterSize}, 1, 0xFFFFFFFFu);
  ASSERT_TRUE(frame);
  EXPECT_TRUE(PixelNear(frame.Get(), 32, 32, 0xFF000000u, 0));
  ASSERT_NE(filter->History(), nullptr);
  EXPECT_EQ(filter->Pool()->InUseCount(), 1);  // the history only
  // k = 4: (history + source x 4) / 4 = history / 4 + source.
  auto grey = Picture([](int32_t, int32_t) { return 0xFF404040u; });
  // Kept to check that the next run replaces the history target.
  TRenderTargetTexture* before = filter->History();
  frame = Run(filter.Get(), grey.Get(), {0, 0, kFilterSize, kFilterSize}, {0, 0, kFilterSize, kFilterSize}, 4, 0xFFFFFFFFu);
  ASSERT_TRUE(frame);
  // Black history / 4 + 0x40 grey = 0x40, within 2 for rounding.
  EXPECT_TRUE(PixelNear(frame.Get(), 32, 32, 0xFF404040u, 2));
  // A new history target each run, yet the in-use count stays 1, so the old one went back to the
  // pool.
  EXPECT_NE(filter->History(), before);
  EXPECT_EQ(filter->Pool()->InUseCount(), 1);
  // `Share` takes its own reference, so the pool outlives the filter; after the filter is
  // released, its history target is returned and the count drops to 0.
  TRef<TRenderTargetManager> pool = TRef<TRenderTargetManager>::Share(filter->Pool());
  filter.Reset();
  EXPECT_EQ(pool->InUseCount(), 0);
}

}  // namespace
}  // namespace tamrel::screen_test
