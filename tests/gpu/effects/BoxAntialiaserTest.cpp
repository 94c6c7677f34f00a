// Boxes drawn as a tinted white picture through the soft-edge mesh.
#include <gtest/gtest.h>

#include <cstring>

#include "gpu/effects/BoxAntialiaser.h"
#include "gpu/screen/Screen3D.h"
#include "tests/kits/gl/GLHarness.h"
#include "tests/gpu/screen/OffscreenScreenFixture.h"

namespace tamrel {
namespace {

// Side of the square offscreen screen; `Draw` passes half of it, (64, 64), as its fourth argument
// to `DrawBox`.
constexpr int32_t kAntialiasSize = 128;
// Opaque black in ARGB, the clear colour of every frame.
constexpr uint32_t kBlack = 0xFF000000u;

// Each test gets a fresh offscreen screen and one `TBoxAntialiaser` made on it; tests share no
// drawing state.
class BoxAntialiaserTest : public screen_test::OffscreenScreenTest {
 protected:
  void SetUp() override {
    // `ASSERT_NO_FATAL_FAILURE` ends `SetUp` when the screen fails to start, so no antialiaser is
    // made on a screen that isn't running.
    ASSERT_NO_FATAL_FAILURE(StartScreen(kAntialiasSize, kAntialiasSize));
    fBoxes = MakeRef<TBoxAntialiaser>(fScreen.Get());
  }
  void TearDown() override {
    // The antialiaser is released before the base `TearDown`, so it goes before the screen it was
    // made on.
    fBoxes.Reset();
    OffscreenScreenTest::TearDown();
  }

  // A box at (10, 20) with sides of 100 x 50 pixels, onto black.
  TRef<TSysBitmap> Draw(uint32_t flags, const std::array<uint32_t, 4>& colors) {
    // Each call is a whole frame (begin, clear to black, one box, end and read back), so two
    // `Draw` calls in one test don't see each other's pixels.
    fScreen->BeginDraw();
    EXPECT_TRUE(fScreen->IsReady());
    fScreen->Clear(kBlack, false);
    // The two axis vectors (100, 0, 0) and (0, 50, 0) give the box its width and height from the
    // corner (10, 20): pixels 10 to 109 across, 20 to 69 down.
    fBoxes->DrawBox(colors, flags, {10, 20, 0}, {kAntialiasSize / 2.0f, kAntialiasSize / 2.0f}, 1000, {100, 0, 0}, {0, 50, 0});
    return screen_test::EndFrameAndReadBack(fScreen.Get(), kAntialiasSize, kAntialiasSize);
  }

  TRef<TBoxAntialiaser> fBoxes;
};

constexpr std::array<uint32_t, 4> kWhiteCorners{0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu};

TEST_F(BoxAntialiaserTest, AxesGiveTheBoxSizeAndFlagsZeroGiveHardEdges) {
  // The device texture exists before any frame is drawn.
  EXPECT_NE(fBoxes->Texture()->DeviceTexture(), nullptr);  // uploaded when made
  auto frame = Draw(0, kWhiteCorners);
  ASSERT_TRUE(frame);
  // Pixels 10 ... 109 across and 20 ... 69 down.
  for (auto [x, y] : {std::pair{10, 20}, {109, 20}, {10, 69}, {109, 69}, {60, 45}})
    EXPECT_TRUE(PixelNear(frame.Get(), x, y, 0xFFFFFFFFu, 0)) << x << ", " << y;
  // One pixel beyond each of the four edges must be exact black (tolerance 0), so flags 0 leave no
  // fringe at all.
  for (auto [x, y] : {std::pair{9, 45}, {110, 45}, {60, 19}, {60, 70}})
    EXPECT_TRUE(PixelNear(frame.Get(), x, y, kBlack, 0)) << x << ", " << y;
}

TEST_F(BoxAntialiaserTest, FlagsFifteenSoftenEveryEdge) {
  // Same box and colours as the hard-edged test; only the flags change, to 15.
  auto frame = Draw(15, kWhiteCorners);
  ASSERT_TRUE(frame);
  EXPECT_TRUE(PixelNear(frame.Get(), 60, 45, 0xFFFFFFFFu, 0));
  // Each pixel just beyond an edge is partly covered by the fading fringe.
  for (auto [x, y] : {std::pair{9, 45}, {110, 45}, {60, 19}, {60, 70}}) {
    // Tolerance 8 against both black and white: the pixel must lie clearly between them.
    EXPECT_FALSE(PixelNear(frame.Get(), x, y, kBlack, 8)) << x << ", " << y;
    EXPECT_FALSE(PixelNear(frame.Get(), x, y, 0xFFFFFFFFu, 8)) << x << ", " << y;
  }
  // Five pixels left of the box lies past the fringe, so it stays exact black.
  EXPECT_TRUE(PixelNear(frame.Get(), 5, 45, kBlack, 0));
}

TEST_F(BoxAntialiaserTest, CornerColoursTintAndTranslucentColoursBlend) {
  // All four corner colours red: the white picture times red gives pure red inside.
  auto frame = Draw(0, {0xFFFF0000u, 0xFFFF0000u, 0xFFFF0000u, 0xFFFF0000u});
  ASSERT_TRUE(frame);
  EXPECT_TRUE(PixelNear(frame.Get(), 60, 45, 0xFFFF0000u, 0));
  // White at alpha 128 over black.
  auto translucent = Draw(0, {0x80FFFFFFu, 0x80FFFFFFu, 0x80FFFFFFu, 0x80FFFFFFu});
  ASSERT_TRUE(translucent);
  // Alpha 0x80 over black gives 128/255 of white, about 0x80 per channel; tolerance 2 absorbs
  // rounding in the blend.
  EXPECT_TRUE(PixelNear(translucent.Get(), 60, 45, 0xFF808080u, 2));
}

}  // namespace
}  // namespace tamrel
