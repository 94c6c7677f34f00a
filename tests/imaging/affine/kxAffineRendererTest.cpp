#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "imaging/affine/kxAffineRenderer.h"
#include "imaging/bitmaps/SysBitmap.h"

namespace tamrel {
namespace {

TRef<TSysDirectWrapper> Filled(int32_t w, int32_t h, TPixelFormat* format, uint32_t sentinel) {
  TRef<TSysDirectWrapper> b = NewSysDirectWrapper(w, h, format);
  const int32_t bpp = b->BytesPerPixel();
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) std::memcpy(b->Row(y) + x * bpp, &sentinel, static_cast<std::size_t>(bpp));
  return b;
}

uint32_t Pixel32(const TSysBitmap* b, int32_t x, int32_t y) {
  uint32_t p;
  std::memcpy(&p, b->Row(y) + x * 4, 4);
  return p;
}

// A smooth 24-bit picture, so that position rounding changes levels little.
TRef<TSysDirectWrapper> SmoothPicture(int32_t w, int32_t h) {
  TRef<TSysDirectWrapper> b = NewSysDirectWrapper(w, h, FormatR8G8B8);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) {
      uint8_t* p = b->Row(y) + x * 3;
      p[0] = static_cast<uint8_t>(128 + 100 * std::sin(x * 0.3) * std::cos(y * 0.2));
      p[1] = static_cast<uint8_t>(x * 5 + y * 2);
      p[2] = static_cast<uint8_t>(200 - y * 3);
    }
  return b;
}

TEST(AffineRenderer, InitRefusesAxesThatCannotBeInverted) {
  TAffineRenderer r;
  EXPECT_FALSE(AffineRendererInit(r, 10, 10, {0, 0}, {1, 2}, {2, 4}));
  EXPECT_FALSE(AffineRendererInit(r, 10, 10, {0, 0}, {0, 0}, {0, 1}));
  EXPECT_TRUE(AffineRendererInit(r, 10, 10, {0, 0}, {1, 0}, {0, 1}));
}

TEST(AffineRenderer, FixedPositionsRoundHalfToEvenInSingle) {
  EXPECT_EQ(AffineFixed(0.5f), 32768);  // 32767.5 goes to the even 32768
  EXPECT_EQ(AffineFixed(1.5f), 98304);  // 98303.5 goes to the even 98304
  EXPECT_EQ(AffineFixed(0.0f), 0);      // -0.5 goes to 0
  EXPECT_EQ(AffineFixed(1e20f), INT32_MAX);
}

TEST(AffineRenderer, IdentityCopiesA24BitSourceExactlyWithOpaqueAlpha) {
  TRef<TSysDirectWrapper> src = SmoothPicture(13, 9);
  TRef<TSysDirectWrapper> dst = Filled(13, 9, FormatA8R8G8B8, 0);
  TAffineRenderer r;
  ASSERT_TRUE(AffineRendererInit(r, 13, 9, {0, 0}, {1, 0}, {0, 1}));
  AffineDraw32(r, dst.Get(), src.Get(), {0, 0, 13, 9}, 255);
  for (int32_t y = 0; y < 9; ++y)
    for (int32_t x = 0; x < 13; ++x) {
      const uint8_t* s = src->Row(y) + x * 3;
      const uint8_t* d = dst->Row(y) + x * 4;
      ASSERT_EQ(std::memcmp(s, d, 3), 0) << x << "," << y;  // the last row and column too
      ASSERT_EQ(d[3], 255) << x << "," << y;
    }
}

TEST(AffineRenderer, PremultipliedAlphaZeroLeavesTheTargetAlone) {
  TRef<TSysDirectWrapper> src = Filled(8, 8, FormatA8r8g8b8, 0);
  for (uint32_t sentinel : {0x11223344u, 0xFF000000u}) {
    TRef<TSysDirectWrapper> dst = Filled(20, 20, FormatA8R8G8B8, sentinel);
    TAffineRenderer r;
    ASSERT_TRUE(AffineRendererInit(r, 8, 8, {2.3f, 1.7f}, {1.4f, 0.3f}, {-0.3f, 1.4f}));
    AffineDraw32(r, dst.Get(), src.Get(), {0, 0, 20, 20}, 255);
    for (int32_t y = 0; y < 20; ++y)
      for (int32_t x = 0; x < 20; ++x) ASSERT_EQ(Pixel32(dst.Get(), x, y), sentinel) << x << "," << y;
  }
}

TEST(AffineRenderer, NothingOutsideTheClipOrTheTransformedRectangleIsWritten) {
  const uint32_t sentinel = 0x5A5A5A5A;
  TRef<TSysDirectWrapper> src = SmoothPicture(10, 10);
  TAffineRenderer r;
  ASSERT_TRUE(AffineRendererInit(r, 10, 10, {5.3f, 4.7f}, {1.5f, 0}, {0, 1.5f}));
  const TRect clips[] = {{8, 8, 20, 18}, {-5, -5, 100, 100}};
  for (const TRect& clip : clips) {
    TRef<TSysDirectWrapper> dst = Filled(40, 40, FormatA8R8G8B8, sentinel);
    AffineDraw32(r, dst.Get(), src.Get(), clip, 255);
    for (int32_t y = 0; y < 40; ++y)
      for (int32_t x = 0; x < 40; ++x) {
        const TFloatPoint p = PointToBasis(r.Basis, {x + 0.5f, y + 0.5f});
        const bool inside = p.X >= 0 && p.X < 10 && p.Y >= 0 && p.Y < 10;
        const bool clipped = x >= clip.Left && x < clip.Right && y >= clip.Top && y < clip.Bottom;
        if (!inside || !clipped)
          ASSERT_EQ(Pixel32(dst.Get(), x, y), sentinel) << x << "," << y;
        else
          ASSERT_EQ(Pixel32(dst.Get(), x, y) >> 24, 255u) << x << "," << y;
      }
  }
}

TEST(AffineRenderer, OpacityBelowOneDrawsNothing) {
  TRef<TSysDirectWrapper> src = SmoothPicture(6, 6);
  TRef<TSysDirectWrapper> dst = Filled(6, 6, FormatA8R8G8B8, 7);
  TAffineRenderer r;
  ASSERT_TRUE(AffineRendererInit(r, 6, 6, {0, 0}, {1, 0}, {0, 1}));
  AffineDraw32(r, dst.Get(), src.Get(), {0, 0, 6, 6}, 0);
  AffineDraw32(r, dst.Get(), src.Get(), {0, 0, 6, 6}, -3);
  for (int32_t y = 0; y < 6; ++y)
    for (int32_t x = 0; x < 6; ++x) EXPECT_EQ(Pixel32(dst.Get(), x, y), 7u);
}

// A plain floating-point bilinear sample at pixel-corner position (u, v).
double Reference(const TSysBitmap* src, double u, double v, int c) {
  const int x0 = static_cast<int>(std::floor(u)), y0 = static_cast<int>(std::floor(v));
  const double fx = u - x0, fy = v - y0;
  const auto at = [&](int x, int y) { return static_cast<double>(src->Row(y)[x * 3 + c]); };
  return (1 - fx) * (1 - fy) * at(x0, y0) + fx * (1 - fy) * at(x0 + 1, y0) + (1 - fx) * fy * at(x0, y0 + 1) +
         fx * fy * at(x0 + 1, y0 + 1);
}

TEST(AffineRenderer, ThirtyDegreeTurnMatchesAFloatingPointBilinearReference) {
  const int32_t w = 40, h = 30;
  TRef<TSysDirectWrapper> src = SmoothPicture(w, h);
  TRef<TSysDirectWrapper> dst = Filled(64, 64, FormatA8R8G8B8, 0);
  const double a = 30.0 * M_PI / 180.0;
  const float cs = static_cast<float>(std::cos(a)), sn = static_cast<float>(std::sin(a));
  TAffineRenderer r;
  ASSERT_TRUE(AffineRendererInit(r, w, h, {20, 2}, {cs, sn}, {-sn, cs}));
  AffineDraw32(r, dst.Get(), src.Get(), {0, 0, 64, 64}, 255);
  int compared = 0;
  for (int32_t y = 0; y < 64; ++y)
    for (int32_t x = 0; x < 64; ++x) {
      // The inverse turn in double, around pixel corners.
      const double px = x + 0.5 - 20, py = y + 0.5 - 2;
      const double u = px * cs + py * sn - 0.5, v = -px * sn + py * cs - 0.5;
      if (u < 0.01 || v < 0.01 || u > w - 1.01 || v > h - 1.01) continue;
      for (int c = 0; c < 3; ++c) {
        const double expected = Reference(src.Get(), u, v, c);
        const int got = dst->Row(y)[x * 4 + c];
        ASSERT_LE(std::abs(got - std::nearbyint(expected)), 1.0) << x << "," << y << " channel " << c;
      }
      ++compared;
    }
  EXPECT_GT(compared, 600);
}

TEST(AffineRenderer, StraightAlphaAndFadedDrawsBlendOverTheTarget) {
  // A half-transparent straight red over opaque blue at the identity: the
  // colours mix and the alpha grows, in the 32-bit span and in the border.
  TRef<TSysDirectWrapper> src = Filled(4, 4, FormatA8R8G8B8, 0x80FF0000);
  TRef<TSysDirectWrapper> dst = Filled(4, 4, FormatA8R8G8B8, 0xFF0000FF);
  TAffineRenderer r;
  ASSERT_TRUE(AffineRendererInit(r, 4, 4, {0, 0}, {1, 0}, {0, 1}));
  AffineDraw32(r, dst.Get(), src.Get(), {0, 0, 4, 4}, 255);
  for (int32_t y = 0; y < 4; ++y)
    for (int32_t x = 0; x < 4; ++x) {
      const uint32_t p = Pixel32(dst.Get(), x, y);
      EXPECT_NEAR(static_cast<int>((p >> 16) & 255), 128, 1) << x << "," << y;  // red
      EXPECT_NEAR(static_cast<int>(p & 255), 127, 1) << x << "," << y;          // blue kept
    }
  // Opacity 128 of an opaque 24-bit source on a 24-bit target mixes halfway.
  TRef<TSysDirectWrapper> src24 = Filled(4, 4, FormatR8G8B8, 0x00C8C8C8);
  TRef<TSysDirectWrapper> dst24 = Filled(4, 4, FormatR8G8B8, 0);
  AffineDraw24(r, dst24.Get(), src24.Get(), {0, 0, 4, 4}, 128);
  for (int32_t y = 0; y < 4; ++y)
    for (int32_t x = 0; x < 4; ++x) EXPECT_NEAR(dst24->Row(y)[x * 3], 100, 1) << x << "," << y;
}

TEST(AffineRenderer, NearestAndFillCoverTheTransformedRectangle) {
  TRef<TSysDirectWrapper> src = SmoothPicture(7, 5);
  TRef<TSysDirectWrapper> dst = Filled(14, 10, FormatR8G8B8, 0);
  TAffineRenderer r;
  ASSERT_TRUE(AffineRendererInit(r, 7, 5, {0, 0}, {2, 0}, {0, 2}));
  AffineDraw24Nearest(r, dst.Get(), src.Get(), {0, 0, 14, 10}, 255);
  for (int32_t y = 0; y < 10; ++y)
    for (int32_t x = 0; x < 14; ++x)
      ASSERT_EQ(std::memcmp(dst->Row(y) + x * 3, src->Row(y / 2) + (x / 2) * 3, 3), 0) << x << "," << y;

  TRef<TSysDirectWrapper> filled = Filled(20, 20, FormatA8R8G8B8, 0);
  ASSERT_TRUE(AffineRendererInit(r, 7, 5, {3, 4}, {1, 0}, {0, 1}));
  AffineFill(r, filled.Get(), {0, 0, 20, 20}, 0xFF102030);
  for (int32_t y = 0; y < 20; ++y)
    for (int32_t x = 0; x < 20; ++x) {
      const bool inside = x >= 3 && x < 10 && y >= 4 && y < 9;
      ASSERT_EQ(Pixel32(filled.Get(), x, y), inside ? 0xFF102030u : 0u) << x << "," << y;
    }
}

}  // namespace
}  // namespace tamrel
