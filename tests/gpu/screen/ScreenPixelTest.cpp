// The screen's drawing operations through the GL renderer on an off-screen
// device, read back pixel by pixel.
#include <gtest/gtest.h>

#include <cmath>

#include <cstring>

#include "gpu/screen/DeviceObjects.h"
#include "gpu/screen/Screen3D.h"
#include "tests/kits/gl/GLHarness.h"
#include "tests/gpu/screen/OffscreenScreenFixture.h"

namespace tamrel::screen_test {
namespace {

// Every colour here has 0xFF in its top byte, so these constants are opaque; PixelNear compares
// read-back pixels against them with a per-call tolerance.
constexpr uint32_t kRed = 0xFFFF0000u, kGreen = 0xFF00FF00u, kBlue = 0xFF0000FFu, kPixelWhite = 0xFFFFFFFFu;
constexpr uint32_t kBlack = 0xFF000000u;

class ScreenPixelTest : public DisplayedScreenTest {
 protected:
  void SetUp() override {
    InstallDisplays();
    // A fatal failure while starting the 64 x 64 screen ends SetUp, and gtest then skips the test
    // body instead of drawing on no screen.
    ASSERT_NO_FATAL_FAILURE(StartScreen(64, 64));
  }

  // Every test that expects kBlack outside its shapes relies on this clear. BeginDraw alone leaves
  // the target's contents unknown.
  void Begin(uint32_t background = kBlack) {
    fScreen->BeginDraw();
    ASSERT_TRUE(fScreen->IsReady());
    fScreen->Clear(background, false);
  }
  // Ends the frame and reads the target back.
  TRef<TSysBitmap> End(int32_t size = 64) { return EndFrameAndReadBack(fScreen.Get(), size, size); }

};

TEST_F(ScreenPixelTest, FilledQuadsTakeTheirCornerColours) {
  Begin();
  // The quad spans 8 to 24 on both axes, so pixels 8 through 23 are filled and pixel 24 is not, as
  // the checks below show.
  fScreen->DrawFilledQuad({kRed, kRed, kRed, kRed}, {T3DPoint{8, 8, 0}, {24, 8, 0}, {8, 24, 0}, {24, 24, 0}});
  // Corner colours follow the corner order top-left, top-right, bottom-left, bottom-right, and are
  // interpolated across the quad.
  fScreen->DrawFilledQuad({kRed, kGreen, kBlue, kPixelWhite}, {T3DPoint{32, 32, 0}, {64, 32, 0}, {32, 64, 0}, {64, 64, 0}});
  auto frame = End();
  ASSERT_TRUE(frame);
  EXPECT_TRUE(PixelNear(frame.Get(), 8, 8, kRed, 0));
  EXPECT_TRUE(PixelNear(frame.Get(), 23, 23, kRed, 0));
  // Pixel 24 lies just past the right edge; pixel 7 on the next line lies just before the left
  // edge.
  EXPECT_TRUE(PixelNear(frame.Get(), 24, 16, kBlack, 0));
  EXPECT_TRUE(PixelNear(frame.Get(), 7, 16, kBlack, 0));
  // Each corner pixel is nearly its corner's colour.
  EXPECT_TRUE(PixelNear(frame.Get(), 32, 32, kRed, 12));
  EXPECT_TRUE(PixelNear(frame.Get(), 63, 32, kGreen, 12));
  EXPECT_TRUE(PixelNear(frame.Get(), 32, 63, kBlue, 12));
  EXPECT_TRUE(PixelNear(frame.Get(), 63, 63, kPixelWhite, 12));
}

// TargetPixelOf answers where the renderer puts a point: under scaled,
// moved and offset draw states a quad's pixels run exactly between the
// mapped corners.
TEST_F(ScreenPixelTest, TargetPixelsAreWhereQuadsLand) {
  // No case holds expected pixels; each one only changes the draw state, and the loop checks that
  // the drawn quad agrees with TargetPixelOf under it.
  const struct {
    TRect Viewport;
    TFloatRect ViewRect;
    TFloatSize ViewSize;
    TFloatPoint PixelOrigin;
    const char* Name;
  } cases[] = {{{0, 0, 64, 64}, {0, 0, 64, 64}, {64, 64}, {0, 0}, "one to one"},
               {{0, 0, 64, 64}, {0, 0, 32, 32}, {64, 64}, {0, 0}, "halved"},
               {{8, 4, 56, 60}, {0, 0, 48, 56}, {48, 56}, {3, 2}, "an offset viewport, moved"}};
  // The corners follow DrawFilledQuad's order, so corners[0] and corners[3] are opposite corners.
  const T3DPoint corners[4] = {{10, 12, 0}, {30, 12, 0}, {10, 26, 0}, {30, 26, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    Begin();
    TDrawState state;
    state.Viewport = c.Viewport;
    state.ViewRect = c.ViewRect;
    state.ViewSize = c.ViewSize;
    state.PixelOrigin = c.PixelOrigin;
    fScreen->SetDrawState(state);
    // The corners are mapped after SetDrawState, so they use the state the quad is drawn with.
    const TFloatPoint topLeft = fScreen->TargetPixelOf(corners[0]), bottomRight = fScreen->TargetPixelOf(corners[3]);
    fScreen->DrawFilledQuad({kRed, kRed, kRed, kRed}, {corners[0], corners[1], corners[2], corners[3]});
    auto frame = End();
    ASSERT_TRUE(frame);
    // Rounding gives pixel boundaries: l, t is the first covered pixel, and r, b is one past the
    // last covered one.
    const auto l = static_cast<int32_t>(std::nearbyint(topLeft.X)), t = static_cast<int32_t>(std::nearbyint(topLeft.Y));
    const auto r = static_cast<int32_t>(std::nearbyint(bottomRight.X));
    const auto b = static_cast<int32_t>(std::nearbyint(bottomRight.Y));
    // The quad must be at least two pixels wide and high, so the inside checks at l and at r - 1
    // test different pixels.
    ASSERT_LT(l + 1, r);
    ASSERT_LT(t + 1, b);
    EXPECT_TRUE(PixelNear(frame.Get(), l, t, kRed, 0)) << l << "," << t;
    EXPECT_TRUE(PixelNear(frame.Get(), r - 1, b - 1, kRed, 0)) << r << "," << b;
    // Each of these four checks takes the pixel just outside one edge, which must still show the
    // background.
    EXPECT_TRUE(PixelNear(frame.Get(), l - 1, t, kBlack, 0));
    EXPECT_TRUE(PixelNear(frame.Get(), l, t - 1, kBlack, 0));
    EXPECT_TRUE(PixelNear(frame.Get(), r, b - 1, kBlack, 0));
    EXPECT_TRUE(PixelNear(frame.Get(), r - 1, b, kBlack, 0));
  }
}

// Quadrants: red, blue above; green, white below.
uint32_t Quadrants(int32_t x, int32_t y) {
  // The split at 10 halves the 20 x 20 size set on the texture below.
  if (y < 10) return x < 10 ? kRed : kBlue;
  return x < 10 ? kGreen : kPixelWhite;
}

TEST_F(ScreenPixelTest, ATexturedQuadShowsItsContentUpright) {
  Begin();
  // 20 x 20 texels in a 32 x 32 texture.
  auto texture = MakeRef<TPatternTexture>(fScreen.Get(), &Quadrants);
  texture->SetSize(20, 20);
  // With point sampling each target pixel takes one texel unblended, so the quadrant checks can
  // use tolerance 0.
  texture->SetPointSampling(true);
  TCustomTexture* textures[] = {texture.Get()};
  TFloatRect source{0, 0, 20, 20};
  // Pivot (10, 10) at (32, 16), twice the size: covers (12, -4)-(52, 36).
  fScreen->DrawTexturedQuad(textures, std::span(&source, 1), {32, 16, 0}, {10, 10}, {2, 0, 0}, {0, 2, 0},
                            {kPixelWhite, kPixelWhite, kPixelWhite, kPixelWhite});
  auto frame = End();
  ASSERT_TRUE(frame);
  // Pixel centre (14.5, 2.5) maps back to texel ((14.5 - 12) / 2, (2.5 + 4) / 2) = (1.25, 3.25),
  // which is in the top-left quadrant, so red. Red on top shows the image is not flipped.
  EXPECT_TRUE(PixelNear(frame.Get(), 14, 2, kRed, 0));
  EXPECT_TRUE(PixelNear(frame.Get(), 50, 2, kBlue, 0));
  EXPECT_TRUE(PixelNear(frame.Get(), 14, 34, kGreen, 0));
  EXPECT_TRUE(PixelNear(frame.Get(), 50, 34, kPixelWhite, 0));
  // Pixels 11 and 52 lie just outside the left and right edges at 12 and 52, and pixel 36 lies
  // just below the bottom edge.
  EXPECT_TRUE(PixelNear(frame.Get(), 11, 20, kBlack, 0));
  EXPECT_TRUE(PixelNear(frame.Get(), 52, 20, kBlack, 0));
  EXPECT_TRUE(PixelNear(frame.Get(), 30, 36, kBlack, 0));
}

TEST_F(ScreenPixelTest, PremultipliedTexturesBlendAsPremultiplied) {
  Begin();
  // Half-transparent grey 0x80 stored premultiplied: 0x40 per channel.
  auto texture = MakeRef<TPatternTexture>(fScreen.Get(), [](int32_t, int32_t) { return 0x80404040u; });
  texture->SetSize(32, 32);
  texture->SetPremultiplied(true);
  TCustomTexture* textures[] = {texture.Get()};
  TFloatRect source{0, 0, 32, 32};
  fScreen->DrawTexturedQuad(textures, std::span(&source, 1), {0, 0, 0}, {0, 0}, {1, 0, 0}, {0, 1, 0},
                            {kPixelWhite, kPixelWhite, kPixelWhite, kPixelWhite});
  auto frame = End();
  ASSERT_TRUE(frame);
  // Loading must have picked the premultiplied bitmap class because SetPremultiplied was called.
  EXPECT_EQ(texture->LoadedClass, &TSysBitmapPrem::kClassInfo);
  // Over black, a premultiplied blend keeps the stored 0x40. Scaling by alpha again, as a straight
  // blend does, would give about 0x20.
  EXPECT_TRUE(PixelNear(frame.Get(), 16, 16, 0xFF404040u, 2));
}

TEST_F(ScreenPixelTest, RenderTargetsDrawWhiteAtTheirOpacity) {
  Begin();
  auto target = MakeRef<TPatternTexture>(fScreen.Get(), &Quadrants);
  target->SetKind(1);
  target->SetSize(32, 32);
  // The device texture has to exist before it can be pushed as a render target.
  ASSERT_NE(target->GetDeviceTexture(), nullptr);
  fScreen->PushRenderTarget(target->DeviceTexture(), 0, 0, false);
  // Clearing inside the target overwrites the Quadrants pattern, so both copies below draw plain
  // white.
  fScreen->Clear(kPixelWhite, false);
  fScreen->PushRenderTarget(nullptr, 0, 0, false);
  EXPECT_EQ(fScreen->RenderTargetDepth(), 1);

  // At opacity 0 the first copy, at (0, 0), leaves its pixels black.
  target->SetOpacity(0);
  fScreen->DrawRenderTarget(target.Get(), {0, 0, 32, 32}, {0, 0, 0}, {0, 0}, {1, 0, 0}, {0, 1, 0});
  target->SetOpacity(128);
  fScreen->DrawRenderTarget(target.Get(), {0, 0, 32, 32}, {32, 32, 0}, {0, 0}, {1, 0, 0}, {0, 1, 0});
  auto frame = End();
  ASSERT_TRUE(frame);
  EXPECT_TRUE(PixelNear(frame.Get(), 16, 16, kBlack, 0));
  // White at alpha 128 over opaque black, straight alpha blending.
  EXPECT_TRUE(PixelNear(frame.Get(), 48, 48, 0xFF808080u, 2));
  // Pixel 31 lies just left of the second copy, which starts at x = 32.
  EXPECT_TRUE(PixelNear(frame.Get(), 31, 48, kBlack, 0));
  // Drawing the render target never loaded the pattern through the texture's own load path.
  EXPECT_EQ(target->Loads, 0);
}

TEST_F(ScreenPixelTest, MeshEdgesFadeOutsideTheQuad) {
  // A basis whose third axis points away from the eye: the fringe lies
  // outside the corners.
  T3DBasis basis{};
  Init3DBasis(basis, {0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, -1});
  // Flags 0 gives a sharp edge at 16. With flags 15, a fringe beyond the quad's corners fades out,
  // as the checks below expect.
  for (uint32_t flags : {0u, 15u}) {
    Begin();
    TQuadMesh mesh;
    // The quad covers 16 to 48 on both axes.
    fScreen->BuildQuadMesh(mesh, basis, flags, {0, 0}, {32, 32}, 1000, {16, 16}, {48, 48});
    fScreen->DrawMesh({}, mesh, {kPixelWhite, kPixelWhite, kPixelWhite, kPixelWhite}, flags);
    auto frame = End();
    ASSERT_TRUE(frame);
    EXPECT_TRUE(PixelNear(frame.Get(), 32, 32, kPixelWhite, 0));
    EXPECT_TRUE(PixelNear(frame.Get(), 16, 32, kPixelWhite, 0));
    if (flags == 0) {
      EXPECT_TRUE(PixelNear(frame.Get(), 15, 32, kBlack, 0));
    } else {
      // The pixel beyond the edge is half covered by the fading fringe.
      EXPECT_TRUE(PixelNear(frame.Get(), 15, 32, 0xFF808080u, 24));
      EXPECT_TRUE(PixelNear(frame.Get(), 32, 48, 0xFF808080u, 24));
      // Three pixels out from the edge is already past the fringe.
      EXPECT_TRUE(PixelNear(frame.Get(), 13, 32, kBlack, 0));
    }
  }
}

// Every channel of each texel the floored mean of the 2 x 2 texels above it.
TRef<TSysBitmap> HalveOnCpu(TSysBitmap* src) {
  // Integer division halves each side; an odd last row or column is dropped.
  auto dst = NewSysDirectWrapper(src->Width() / 2, src->Height() / 2, FormatA8R8G8B8);
  for (int32_t y = 0; y < dst->Height(); ++y)
    for (int32_t x = 0; x < dst->Width(); ++x)
      for (int32_t c = 0; c < 4; ++c) {
        // Each source texel is 4 bytes and every destination texel covers two source texels per
        // row, hence 8 * x; c picks the byte.
        int32_t sum = src->Row(2 * y)[8 * x + c] + src->Row(2 * y)[8 * x + 4 + c] + src->Row(2 * y + 1)[8 * x + c] +
                      src->Row(2 * y + 1)[8 * x + 4 + c];
        // The sum is never negative, so dividing by 4 floors.
        dst->Row(y)[4 * x + c] = static_cast<uint8_t>(sum / 4);
      }
  return dst;
}

uint32_t Noise(int32_t x, int32_t y) {
  // The hash gives each coordinate its own 32-bit value, including its top byte, so every channel
  // varies from texel to texel and averaging it is a real check.
  uint32_t h = static_cast<uint32_t>(x) * 73856093u ^ static_cast<uint32_t>(y) * 19349663u;
  h ^= h >> 13;
  h *= 0x5bd1e995u;
  return h ^ (h >> 15);
}

TEST_F(ScreenPixelTest, MipLevelsOnTheDeviceAreTheCpuAverages) {
  Begin();
  auto texture = MakeRef<TPatternTexture>(fScreen.Get(), &Noise);
  texture->SetSize(64, 64);
  texture->SetMipmapped(true);
  T3DTexture* device = texture->GetDeviceTexture();
  ASSERT_NE(device, nullptr);
  // The loop below reads levels 1 to 3, so at least four levels are needed.
  ASSERT_GE(device->GetLevelCount(), 4);
  auto expected = NewSysDirectWrapper(64, 64, FormatA8R8G8B8);
  for (int32_t y = 0; y < 64; ++y)
    for (int32_t x = 0; x < 64; ++x) {
      uint32_t c = Noise(x, y);
      // The value is copied in native byte order, and HalveOnCpu then averages it byte by byte.
      std::memcpy(expected->Row(y) + 4 * x, &c, 4);
    }
  // Level 0 is the full 64 x 64 bitmap; each pass halves it, giving 32, 16 and 8.
  TRef<TSysBitmap> level = expected;
  for (int32_t n = 1; n < 4; ++n) {
    level = HalveOnCpu(level.Get());
    auto actual = ReadTarget(device->GetSurface(n), level->Width(), level->Height());
    ASSERT_TRUE(actual) << "level " << n;
    EXPECT_TRUE(BitmapsNear(actual.Get(), level.Get(), 0)) << "level " << n;
  }
  // This closes the frame opened by Begin; the read-back result is not used.
  End();
}

TEST_F(ScreenPixelTest, ALostScreenDrawsNothing) {
  // A zero size makes BeginDraw leave the screen not ready, and EndDraw then returns false.
  fDevice->SetSize(0, 0);
  fScreen->BeginDraw();
  EXPECT_FALSE(fScreen->IsReady());
  fScreen->Clear(kPixelWhite, false);
  EXPECT_FALSE(fScreen->EndDraw(true));
  // Back to a size: the next frame draws again, with the objects made
  // again on the new renderer.
  fDevice->SetSize(64, 64);
  // The red background shows that frames draw again once the device has a size.
  Begin(kRed);
  auto frame = End();
  ASSERT_TRUE(frame);
  EXPECT_TRUE(PixelNear(frame.Get(), 0, 0, kRed, 0));
}

TEST_F(ScreenPixelTest, ObjectsAreMadeAgainOnANewRenderer) {
  // The texture is made once and reused at both sizes.
  auto texture = MakeRef<TPatternTexture>(fScreen.Get(), &Quadrants);
  texture->SetSize(20, 20);
  TCustomTexture* textures[] = {texture.Get()};
  TFloatRect source{0, 0, 20, 20};
  // The checks at 38 fit inside both 64 and 48. The texture drawn at (20, 20) covers 20 to 40, so
  // pixel 22 maps to texel 2 (red) and pixel 38 to texel 18 (white).
  for (int32_t size : {64, 48}) {
    fDevice->SetSize(size, size);
    Begin();
    fScreen->DrawFilledQuad({kBlue, kBlue, kBlue, kBlue}, {T3DPoint{0, 0, 0}, {8, 0, 0}, {0, 8, 0}, {8, 8, 0}});
    fScreen->DrawTexturedQuad(textures, std::span(&source, 1), {20, 20, 0}, {0, 0}, {1, 0, 0}, {0, 1, 0},
                              {kPixelWhite, kPixelWhite, kPixelWhite, kPixelWhite});
    auto frame = End(size);
    ASSERT_TRUE(frame) << size;
    EXPECT_TRUE(PixelNear(frame.Get(), 4, 4, kBlue, 0)) << size;
    EXPECT_TRUE(PixelNear(frame.Get(), 22, 22, kRed, 0)) << size;
    EXPECT_TRUE(PixelNear(frame.Get(), 38, 38, kPixelWhite, 0)) << size;
  }
}

}  // namespace
}  // namespace tamrel::screen_test
