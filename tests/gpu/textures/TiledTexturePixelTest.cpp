// Tiled textures drawn through the GL renderer on an off-screen device and
// read back: the tiles join without seams, smoothing fades only the
// picture's outer edges, and a mipmapped picture at its size looks the same
// without its chain.
#include <gtest/gtest.h>

#include <cmath>

#include "gpu/screen/Screen3D.h"
#include "gpu/textures/Dev3DExt2.h"
#include "imaging/bitmaps/SysBitmap.h"
#include "tests/kits/gl/GLHarness.h"
#include "tests/gpu/screen/OffscreenScreenFixture.h"

namespace tamrel::screen_test {
namespace {

constexpr int32_t kTargetWidth = 720, kTargetHeight = 520;
constexpr int32_t kPictureWidth = 700, kPictureHeight = 500;
constexpr int32_t kLeft = 10, kTop = 10;

// Red and green ramp across the picture; blue changes from pixel to pixel,
// so a sample taken half a texel off shows.
TFColorA PicturePixel(int32_t x, int32_t y) {
  return {static_cast<uint8_t>((x * 5 + y * 3) & 255), static_cast<uint8_t>(y * 255 / (kPictureHeight - 1)),
          static_cast<uint8_t>(x * 255 / (kPictureWidth - 1)), 255};
}

TRef<TSysBitmap> Gradient() {
  auto b = NewSysDirectWrapper(kPictureWidth, kPictureHeight, FormatA8R8G8B8);
  for (int32_t y = 0; y < kPictureHeight; ++y)
    for (int32_t x = 0; x < kPictureWidth; ++x) b->Row32(y)[x] = PicturePixel(x, y);
  return b;
}

class TiledTexturePixelTest : public DisplayedScreenTest {
 protected:
  void SetUp() override {
    InstallDisplays();
    ASSERT_NO_FATAL_FAILURE(StartScreen(kTargetWidth, kTargetHeight));
    fManager = MakeRef<TTextureManager6>(fScreen.Get());
  }
  void TearDown() override {
    fManager.Reset();
    DisplayedScreenTest::TearDown();
  }

  // One frame with picture point position mapped 1:1 to (kLeft, kTop) over
  // black.
  TRef<TSysBitmap> DrawFrame(TMultiTexture6* texture, TFloatPoint position = {0, 0}) {
    fScreen->BeginDraw();
    EXPECT_TRUE(fScreen->IsReady());
    fScreen->Clear(0xFF000000u, false);
    texture->DrawMapped({kLeft, kTop}, position, {kTargetWidth / 2.0f, kTargetHeight / 2.0f}, 1000, {1, 0}, {0, 1});
    return EndFrameAndReadBack(fScreen.Get(), kTargetWidth, kTargetHeight);
  }

  TRef<TTextureManager6> fManager;
};

TEST_F(TiledTexturePixelTest, TheTilesJoinWithoutSeams) {
  auto picture = Gradient();
  auto texture = MakeRef<TMultiTexture6>(fManager.Get());
  texture->SetSource(picture.Get(), false, {0, 0, kPictureWidth, kPictureHeight}, 1, 1, false, false);
  auto frame = DrawFrame(texture.Get());
  ASSERT_TRUE(frame);
  // One seam: a 512-texel tile and a 256-texel one.
  EXPECT_EQ(texture->TileCount(), 2);
  auto drawn = MakeRef<TCropBitmap>(TRect{kLeft, kTop, kLeft + kPictureWidth, kTop + kPictureHeight}, frame.Get(), false);
  EXPECT_TRUE(BitmapsNear(drawn.Get(), picture.Get(), 1));
  EXPECT_TRUE(PixelNear(frame.Get(), kLeft - 1, 200, 0xFF000000u, 0));
  EXPECT_TRUE(PixelNear(frame.Get(), kLeft + kPictureWidth, 200, 0xFF000000u, 0));
  EXPECT_TRUE(PixelNear(frame.Get(), 300, kTop + kPictureHeight, 0xFF000000u, 0));
}

// The driver's mipmapped filtering (anisotropic taps) shapes a picture even
// at its own size: made without levels, it is still sampled that way.
TEST_F(TiledTexturePixelTest, AMipmappedPictureAtItsSizeLooksTheSameWithoutItsChain) {
  auto picture = Gradient();
  const auto drawn = [&](bool chain, int32_t& levels) {
    auto texture = MakeRef<TMultiTexture6>(fManager.Get());
    texture->SetSource(picture.Get(), false, {0, 0, kPictureWidth, kPictureHeight}, 1, 1, false, false);
    texture->SetMipmaps(true);
    texture->SetMipChain(chain);
    auto frame = DrawFrame(texture.Get());
    levels = texture->TileAt(0)->DeviceTexture()->GetLevelCount();
    return frame;
  };
  int32_t chainLevels = 0, plainLevels = 0;
  auto withChain = drawn(true, chainLevels);
  auto without = drawn(false, plainLevels);
  ASSERT_TRUE(withChain && without);
  EXPECT_GT(chainLevels, 1);
  EXPECT_EQ(plainLevels, 1);
  EXPECT_TRUE(BitmapsNear(without.Get(), withChain.Get(), 0));
}

TEST_F(TiledTexturePixelTest, FilteringAcrossASeamReadsTheNeighbourTile) {
  auto picture = Gradient();
  auto texture = MakeRef<TMultiTexture6>(fManager.Get());
  texture->SetSource(picture.Get(), false, {0, 0, kPictureWidth, kPictureHeight}, 1, 1, false, false);
  // Shifted by a fraction d of a pixel, every pixel mixes two neighbours,
  // also where they lie in different tiles: d = 0.25 samples the right
  // border of the left tile at the seam, d = 0.5 the left border of the
  // right one.
  for (float d : {0.25f, 0.5f}) {
    SCOPED_TRACE(d);
    auto frame = DrawFrame(texture.Get(), {d, 0});
    ASSERT_TRUE(frame);
    auto expected = NewSysDirectWrapper(kPictureWidth - 1, kPictureHeight, FormatA8R8G8B8);
    auto mix = [d](uint8_t a, uint8_t b) { return static_cast<uint8_t>(std::nearbyint(a * (1 - d) + b * d)); };
    for (int32_t y = 0; y < kPictureHeight; ++y)
      for (int32_t x = 0; x + 1 < kPictureWidth; ++x) {
        TFColorA a = PicturePixel(x, y), b = PicturePixel(x + 1, y);
        expected->Row32(y)[x] = {mix(a.B, b.B), mix(a.G, b.G), mix(a.R, b.R), 255};
      }
    auto drawn =
        MakeRef<TCropBitmap>(TRect{kLeft, kTop, kLeft + kPictureWidth - 1, kTop + kPictureHeight}, frame.Get(), false);
    EXPECT_TRUE(BitmapsNear(drawn.Get(), expected.Get(), 1));
  }
}

TEST_F(TiledTexturePixelTest, SmoothingFadesTheOuterEdgesOnly) {
  auto picture = Gradient();
  auto texture = MakeRef<TMultiTexture6>(fManager.Get());
  texture->SetSource(picture.Get(), false, {0, 0, kPictureWidth, kPictureHeight}, 1, 1, false, false);
  texture->SetSmoothEdges(true);
  auto frame = DrawFrame(texture.Get());
  ASSERT_TRUE(frame);
  // Inside, seams included, the picture is drawn as it is.
  auto drawn = MakeRef<TCropBitmap>(TRect{kLeft, kTop, kLeft + kPictureWidth, kTop + kPictureHeight}, frame.Get(), false);
  EXPECT_TRUE(BitmapsNear(drawn.Get(), picture.Get(), 1));
  // The pixels just outside carry a faded copy of the edge.
  auto faded = [&](int32_t x, int32_t y, int32_t px, int32_t py) {
    TColor c = FColorAToColor(frame->Row32(y)[x]);
    TFColorA edge = PicturePixel(px, py);
    int32_t green = ColorGreen(c), full = edge.G;
    return ::testing::AssertionResult(green > full / 5 && green < full * 4 / 5)
           << "(" << x << ", " << y << ") green " << green << " of " << full;
  };
  EXPECT_TRUE(faded(kLeft - 1, 300, 0, 300 - kTop));
  EXPECT_TRUE(faded(kLeft + kPictureWidth, 300, kPictureWidth - 1, 300 - kTop));
  EXPECT_TRUE(faded(400, kTop + kPictureHeight, 400 - kLeft, kPictureHeight - 1));
  EXPECT_TRUE(PixelNear(frame.Get(), kLeft - 3, 300, 0xFF000000u, 0));
}

}  // namespace
}  // namespace tamrel::screen_test
