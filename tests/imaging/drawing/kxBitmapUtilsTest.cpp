/*
 * Tests for the drawing helpers on direct bitmaps and for TImageAnimator. They cover rectangle
 * intersection, vertical and horizontal gradients with clipping, multi-stop gradients,
 * phase-shifted image tiling with alpha blending, framed tiling, bevels, clipped fills, line
 * drawing, alpha hit testing, and cross-fading frames over their union. Direct builds a bitmap
 * with every row byte set to one fill value, and ImageOf wraps it in an image that owns it. Most
 * checks read back single bytes, so each expected number comes from the fill value or an integer
 * ratio traced in the test.
 */
#include <gtest/gtest.h>

#include <vector>

#include "imaging/bitmaps/kxBitmap.h"
#include "imaging/drawing/kxBitmapUtils.h"
#include "imaging/images/SysImage.h"
#include "imaging/images/kxImage.h"
#include "imaging/pixels/kxPixelFormat.h"

namespace tamrel {
namespace {

TRef<TDirectBitmap> Direct(int32_t w, int32_t h, TPixelFormat* format, uint8_t fill = 0) {
  TRef<TDirectBitmap> bitmap = MakeRef<TDirectBitmap>(w, h, format);
  // Filling RowByteCount bytes per row sets any row padding as well, so every byte read back
  // starts from the fill value.
  for (int32_t y = 0; y < h; ++y) std::fill_n(bitmap->RowBytes(y), bitmap->RowByteCount(), fill);
  return bitmap;
}

// An image that owns its bitmap.
TRef<TImage> ImageOf(const TRef<TDirectBitmap>& bitmap) {
  // The extra reference is the one handed to the image with the ownership flag set, so the
  // caller's TRef still holds its own.
  TRefObject::AddReference(bitmap.Get());
  return ImageFromBitmap(bitmap.Get(), true, u"");
}

TEST(KxBitmapUtils, RectangleArithmetic) {
  TRect r = {0, 0, 10, 10};
  // {0,0,10,10} intersected with {5,-5,20,5} gives {5,0,10,5}. A disjoint rectangle returns false
  // and leaves r as kEmptyResultRect.
  EXPECT_TRUE(IntersectRectInPlace(r, {5, -5, 20, 5}));
  EXPECT_EQ(r.Left, 5);
  EXPECT_EQ(r.Bottom, 5);
  EXPECT_FALSE(IntersectRectInPlace(r, {50, 50, 60, 60}));
  EXPECT_EQ(r.Left, kEmptyResultRect.Left);
  EXPECT_EQ(r.Bottom, kEmptyResultRect.Bottom);
  EXPECT_TRUE(IsRectEmpty(r));
  // The offset is added to both corners: {1,2,3,4} plus {10,20} gives {11,22,13,24}.
  const TRect moved = kxBitmapUtils::OffsetRect({1, 2, 3, 4}, {10, 20});
  EXPECT_EQ(moved.Left, 11);
  EXPECT_EQ(moved.Bottom, 24);
}

TEST(KxBitmapUtils, VerticalGradientRowsAndClipping) {
  for (TPixelFormat* format : {FormatR8G8B8, FormatA8R8G8B8}) {
    TRef<TDirectBitmap> full = Direct(2, 256, format);
    // Black to white over 256 rows puts y × 255 / 256 in row y. Row 128 gets 127, and row 255 gets
    // 254, so the end colour is never reached.
    FillGradientV(full.Get(), {0, 0, 2, 256}, {0, 0, 2, 256}, 0xFF000000, 0xFFFFFFFF);
    for (int32_t row : {0, 1, 100, 128, 255}) {
      SCOPED_TRACE(row);
      // The colour is grey, so bytes 0 and 2 carry the same level.
      EXPECT_EQ(DirectPixelAddress(full.Get(), 1, row)[0], row * 255 / 256);
      EXPECT_EQ(DirectPixelAddress(full.Get(), 0, row)[2], row * 255 / 256);
    }
    TRef<TDirectBitmap> clipped = Direct(2, 256, format, 7);
    // The gradient still spans rows 0 to 256, but only rows 100 to 199 are written. Row 100 gets
    // 100 × 255 / 256 = 99.6, truncated to 99. Rows outside the clip keep the fill 7.
    FillGradientV(clipped.Get(), {0, 0, 2, 256}, {0, 100, 2, 200}, 0xFF000000, 0xFFFFFFFF);
    EXPECT_EQ(DirectPixelAddress(clipped.Get(), 0, 100)[1], 99);
    EXPECT_EQ(DirectPixelAddress(clipped.Get(), 0, 199)[1], 199 * 255 / 256);
    EXPECT_EQ(DirectPixelAddress(clipped.Get(), 0, 99)[1], 7);
    EXPECT_EQ(DirectPixelAddress(clipped.Get(), 0, 200)[1], 7);
  }
  // Alpha runs too in 32-bit pixels; other formats fill span by span.
  TRef<TDirectBitmap> alpha = Direct(1, 4, FormatA8R8G8B8);
  // Alpha 0 to 255 over 4 rows gives row 2 the value 2 × 255 / 4 = 127.5, truncated to 127. The Y8
  // grey below lands on the same 127.
  FillGradientV(alpha.Get(), {0, 0, 1, 4}, {0, 0, 1, 4}, 0x00000000, 0xFF000000);
  EXPECT_EQ(alpha->Row32(2)[0].A, 127);
  TRef<TDirectBitmap> grey = Direct(1, 4, FormatY8);
  FillGradientV(grey.Get(), {0, 0, 1, 4}, {0, 0, 1, 4}, 0xFF000000, 0xFFFFFFFF);
  EXPECT_EQ(grey->Row8(2)[0], 127);
}

TEST(KxBitmapUtils, HorizontalGradientRunsAlongColumns) {
  TRef<TDirectBitmap> bitmap = Direct(256, 2, FormatR8G8B8);
  // A rectangle reaching past the bitmap is clipped to it, and the clip is
  // the other way round from the rectangle.
  FillGradientH(bitmap.Get(), {0, -5, 256, 10}, {-10, -10, 300, 300}, 0xFFFFFFFF, 0xFF000000);
  EXPECT_EQ(bitmap->Row24(1)[0].G, 255);
  EXPECT_EQ(bitmap->Row24(1)[100].G, 255 - 100 * 255 / 256 - 1);
}

TEST(KxBitmapUtils, GradientStopsMeetOnTheirRows) {
  TRef<TDirectBitmap> bitmap = Direct(1, 101, FormatR8G8B8);
  // Row 50 of 101 lies at exactly 0.5, so it takes the middle stop's colour unchanged.
  const TGradientItem stops[] = {{0.0f, 0xFF000000}, {0.5f, 0xFF326496}, {1.0f, 0xFFFFFFFF}};
  FillGradientStopsV(bitmap.Get(), {0, 0, 1, 101}, {0, 0, 1, 101}, stops);
  const TFColor middle = bitmap->Row24(50)[0];
  EXPECT_EQ(middle.R, 0x32);
  EXPECT_EQ(middle.G, 0x64);
  EXPECT_EQ(middle.B, 0x96);
  EXPECT_EQ(bitmap->Row24(0)[0].G, 0);
  // Only the first two stops.
  TRef<TDirectBitmap> two = Direct(1, 101, FormatR8G8B8);
  // The count argument passes only the first two stops. The test expects row 100's green to be 0
  // with them.
  FillGradientStopsV(two.Get(), {0, 0, 1, 101}, {0, 0, 1, 101}, stops, 2);
  EXPECT_EQ(two->Row24(100)[0].G, 0);
  TRef<TDirectBitmap> across = Direct(101, 1, FormatR8G8B8);
  // The horizontal version hits the middle stop at column 50 in the same way.
  FillGradientStopsH(across.Get(), {0, 0, 101, 1}, {0, 0, 101, 1}, stops);
  EXPECT_EQ(across->Row24(0)[50].G, 0x64);
}

// Column x of the tile image has blue x + 1.
TRef<TImage> NumberedTile(TPixelFormat* format, uint8_t alpha) {
  // Only byte 0 of each pixel and, for 4-byte pixels, byte 3 are set. The other channels stay at
  // 0.
  TRef<TDirectBitmap> tile = Direct(10, 1, format);
  const int32_t bpp = tile->BytesPerPixel();
  for (int32_t x = 0; x < 10; ++x) {
    tile->RowBytes(0)[x * bpp] = static_cast<uint8_t>(x + 1);
    if (bpp == 4) tile->RowBytes(0)[x * bpp + 3] = alpha;
  }
  return ImageOf(tile);
}

TEST(KxBitmapUtils, TileImagePhase) {
  TRef<TImage> image = NumberedTile(FormatR8G8B8, 0);
  struct TCase {
    int32_t Phase, FirstColumn;
  };
  // Target column x shows tile column (x + phase) mod 10. FirstColumn is the first x in the
  // rectangle where tile column 0 lands. For phase 8 that is 22, so x = 25 shows tile column 3,
  // whose blue is 4.
  for (const TCase& c : {TCase{5, 25}, TCase{8, 22}, TCase{25, 25}, TCase{-13, 23}}) {
    SCOPED_TRACE(c.Phase);
    TRef<TDirectBitmap> target = Direct(60, 2, FormatR8G8B8, 99);
    TileImage(target.Get(), {25, 0, 60, 2}, image.Get(), {c.Phase, 0});
    EXPECT_EQ(target->Row24(1)[24].B, 99);  // outside the rectangle
    for (int32_t x = 25; x < 60; ++x)
      EXPECT_EQ(target->Row24(1)[x].B, ((x - c.FirstColumn) % 10 + 10) % 10 + 1) << x;
  }
}

TEST(KxBitmapUtils, TileImageBlendsStraightAlphaOnto24Bits) {
  TRef<TImage> image = NumberedTile(FormatA8R8G8B8, 128);
  TRef<TDirectBitmap> target = Direct(20, 1, FormatR8G8B8, 200);
  // The 32-bit tile is blended by its own alpha onto the 24-bit target rather than copied. Column
  // 10 shows tile column 0 again.
  TileImage(target.Get(), {0, 0, 20, 1}, image.Get(), {0, 0});
  // 200 + trunc(128 (1 - 200) / 256) = 101; green 200 + trunc(-100) = 100.
  EXPECT_EQ(target->Row24(0)[0].B, 101);
  EXPECT_EQ(target->Row24(0)[10].G, 100);
}

TEST(KxBitmapUtils, TileImageFrameDrawsTheOutline) {
  TRef<TDirectBitmap> dot = Direct(1, 1, FormatR8G8B8, 50);
  TRef<TImage> image = ImageOf(dot);
  TRef<TDirectBitmap> target = Direct(4, 3, FormatR8G8B8, 0);
  // With a 1×1 image, only the one-pixel outline of the 4×3 rectangle is painted, and the interior
  // stays 0.
  kxBitmapUtils::TileImageFrame(target.Get(), {0, 0, 4, 3}, image.Get(), {0, 0, 4, 3});
  const int expected[3][4] = {{50, 50, 50, 50}, {50, 0, 0, 50}, {50, 50, 50, 50}};
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 4; ++x) EXPECT_EQ(target->Row24(y)[x].G, expected[y][x]) << x << "," << y;
}

TEST(KxBitmapUtils, BevelFrameCorners) {
  TRef<TDirectBitmap> target = Direct(4, 4, FormatR8G8B8, 0);
  // Top and left take the first colour (10), right and bottom the second (20). The two corners
  // they share, (3,0) and (0,3), take 20.
  DrawBevelFrame(target.Get(), {0, 0, 4, 4}, 0xFF0A0A0A, 0xFF141414, {0, 0, 4, 4});
  const int expected[4][4] = {{10, 10, 10, 20}, {10, 0, 0, 20}, {10, 0, 0, 20}, {20, 20, 20, 20}};
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) EXPECT_EQ(target->Row24(y)[x].R, expected[y][x]) << x << "," << y;
  TRef<TDirectBitmap> clipped = Direct(4, 4, FormatR8G8B8, 0);
  // Only the pixel inside clip {2,2,3,3} is filled.
  FillRectClipped(clipped.Get(), {0, 0, 4, 4}, 0xFFFFFFFF, {2, 2, 3, 3});
  EXPECT_EQ(clipped->Row24(2)[2].R, 255);
  EXPECT_EQ(clipped->Row24(1)[1].R, 0);
}

TEST(KxBitmapUtils, LinePixels) {
  auto setPixels = [](TPoint a, TPoint b) {
    TRef<TDirectBitmap> bitmap = Direct(5, 3, FormatA8R8G8B8);
    // Pixels are found by the line colour's alpha of 0x80, since the bitmap starts with alpha 0.
    DrawLine32(bitmap.Get(), a, b, 0x80FF0000);
    std::vector<std::pair<int, int>> set;
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 5; ++x)
        if (bitmap->Row32(y)[x].A == 0x80) set.emplace_back(x, y);
    return set;
  };
  const std::vector<std::pair<int, int>> line = {{0, 0}, {1, 0}, {2, 1}, {3, 2}, {4, 2}};
  EXPECT_EQ(setPixels({0, 0}, {4, 2}), line);
  // Drawing the line in reverse sets the same pixels.
  EXPECT_EQ(setPixels({4, 2}, {0, 0}), line);
  EXPECT_EQ(setPixels({1, 0}, {1, 2}), (std::vector<std::pair<int, int>>{{1, 0}, {1, 1}, {1, 2}}));
  EXPECT_EQ(setPixels({2, 1}, {2, 1}), (std::vector<std::pair<int, int>>{{2, 1}}));
  // Lines mostly outside keep to the bitmap.
  EXPECT_EQ(setPixels({-10, -1}, {10, -1}), (std::vector<std::pair<int, int>>{}));
  // Endpoints near the int32 limits still give one pixel in each of the 5 columns.
  EXPECT_EQ(setPixels({-2147483647, 0}, {2147483647, 2}).size(), 5u);
}

TEST(KxBitmapUtils, ImageHitTest) {
  // An opaque 24-bit image hits anywhere inside its bounds and nowhere outside them.
  TRef<TImage> opaque = ImageOf(Direct(3, 2, FormatR8G8B8));
  EXPECT_TRUE(ImageHitTest(opaque.Get(), 0, 0));
  EXPECT_TRUE(ImageHitTest(opaque.Get(), 2, 1));
  EXPECT_FALSE(ImageHitTest(opaque.Get(), 3, 0));
  EXPECT_FALSE(ImageHitTest(opaque.Get(), -1, 0));
  TRef<TDirectBitmap> holes = Direct(2, 1, FormatA8R8G8B8);
  holes->Row32(0)[1].A = 1;
  TRef<TImage> alpha = ImageOf(holes);
  // In 32-bit images, alpha 0 misses and any non-zero alpha, even 1, hits.
  EXPECT_FALSE(ImageHitTest(alpha.Get(), 0, 0));
  EXPECT_TRUE(ImageHitTest(alpha.Get(), 1, 0));
}

TEST(ImageAnimator, BounceAndEaseWeights) {
  TRef<TImageAnimator> animator = MakeRef<TImageAnimator>();
  // Without options the weight is t × 256, clamped to 0 through 256: 0.25 gives 64.
  EXPECT_EQ(animator->WeightOf(0.25f), 64);
  EXPECT_EQ(animator->WeightOf(1.25f), 256);
  EXPECT_EQ(animator->WeightOf(-1.0f), 0);
  animator->Bounce = true;
  // With Bounce the weight rises to 256 at 0.5 and falls again: 0.25 and 0.75 both give 128, and
  // 1.25 also gives 128.
  EXPECT_EQ(animator->WeightOf(0.25f), 128);
  EXPECT_EQ(animator->WeightOf(1.25f), 128);
  EXPECT_EQ(animator->WeightOf(0.75f), 128);
  EXPECT_EQ(animator->WeightOf(0.5f), 256);
  animator->Bounce = false;
  animator->Ease = true;
  // With Ease, 0.25 gives 32, a quarter of the linear 128, and 0.75 mirrors it at 256 - 32 = 224.
  EXPECT_EQ(animator->WeightOf(0.25f), 32);
  EXPECT_EQ(animator->WeightOf(0.75f), 224);
}

TEST(ImageAnimator, RenderCrossFadesOverTheUnion) {
  TRef<TImage> white = ImageOf(Direct(2, 1, FormatR8G8B8, 255));
  TRef<TDirectBitmap> red = Direct(1, 2, FormatA8R8G8B8);
  red->Row32(0)[0] = {0, 0, 200, 255};
  red->Row32(1)[0] = {0, 0, 200, 255};
  TRef<TImage> redImage = ImageOf(red);
  TRef<TImageAnimator> animator = MakeRef<TImageAnimator>();
  animator->Render(0.5f);  // no frames: nothing
  EXPECT_EQ(animator->Result(), nullptr);
  // White 2×1 at (10,20) and red 1×2 at (11,20) span x 10 to 11 and y 20 to 21, so the work bitmap
  // is 2×2 with origin x 10.
  animator->SetFrame(0, white.Get(), {10, 20}, true);
  animator->SetFrame(1, redImage.Get(), {11, 20}, false);
  animator->Bounce = true;
  // Bounce at 0.25 gives weight 128, half of 256.
  animator->Render(0.25f);
  ASSERT_NE(animator->WorkBitmap(), nullptr);
  EXPECT_EQ(animator->Origin().X, 10);
  EXPECT_EQ(animator->WorkBitmap()->Width(), 2);
  EXPECT_EQ(animator->WorkBitmap()->Height(), 2);
  const TFColorA* top = animator->WorkBitmap()->Row32(0);
  EXPECT_EQ(top[0].B, 127);  // white alone at half weight
  EXPECT_EQ(top[0].A, 127);
  // Pixel (11,20) lies in both frames, so red adds 200 × 128 / 256 = 100 to white's 127, giving
  // 227.
  EXPECT_EQ(top[1].R, 127 + 100);
  EXPECT_EQ(top[1].B, 127);
  EXPECT_EQ(animator->WorkBitmap()->Row32(1)[0].A, 0);  // outside both frames
  ASSERT_NE(animator->Result(), nullptr);
  TRef<TImage> copy = animator->GetImage();
  ASSERT_TRUE(copy);
  EXPECT_EQ(copy->Params().Size.X, 2);
  // GetImage returns a copy of the result that keeps the union size and the blended pixels.
  EXPECT_EQ(copy->DirectBitmap()->Row32(0)[1].R, 227);
}

}  // namespace
}  // namespace tamrel
