/*
 * Tests the bilinear stretch engine, which works on TBitmapParams row descriptions, and its
 * helpers: the column weight maps, 8, 24 and 32-bit stretching, the packed row blender, and alpha
 * recovery from black and white renderings. TBufferPicture owns a byte buffer described by a
 * TBitmapParams, so results compare as raw bytes. ReferenceStretch spells out the expected
 * algorithm: blend two source rows, then interpolate each column from its map. The engine must
 * match it byte for byte. The second block covers the whole-bitmap wrappers, unpremultiplying, and
 * clipping rectangles into params.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "imaging/ops/SysBilinearUtils.h"
#include "tests/imaging/ops/OpsTestBitmaps.h"

namespace tamrel {
namespace {

// A picture over its own buffer, filled from bytes row by row.
struct TBufferPicture {
  // Pixel storage handed to InitBitmapParams. The tests read it both through Params.Rows and
  // directly.
  std::vector<uint8_t> Buffer;
  TBitmapParams Params;

  TBufferPicture(int32_t width, int32_t height, int32_t bits, const std::vector<uint8_t>& bytes = {}) {
    InitBitmapParams(Params, width, height, bits, Buffer);
    // Copies at most the buffer's size, so missing bytes leave the rest of the buffer as
    // InitBitmapParams left it.
    std::copy_n(bytes.begin(), std::min(bytes.size(), Buffer.size()), Buffer.begin());
  }
  std::vector<uint8_t> Row(int32_t y) const {
    // Only the pixel bytes of the row, Width times bytes per pixel, are returned.
    const size_t n = static_cast<size_t>(Params.Width) * BytesPerPixelOfBits(Params.BitsPerPixel);
    return {Params.Rows[y], Params.Rows[y] + n};
  }
};

// The weight map for each destination column, as (source index, weight in 256ths) pairs.
std::vector<std::pair<int, int>> Weights(int32_t srcW, int32_t dstW) {
  std::vector<TMap> maps(dstW);
  FillStretchWeights(maps.data(), srcW, dstW);
  std::vector<std::pair<int, int>> result;
  for (const TMap& m : maps) result.emplace_back(m.Index, m.Weight);
  return result;
}

using TPairs = std::vector<std::pair<int, int>>;

TEST(FillStretchWeights, ThreeToFiveEndsOnTheLastPairAtFullWeight) {
  // The step is (3 - 1) / (5 - 1) = 0.5, so the columns fall at 0, 0.5, 1, 1.5 and 2. The last one
  // is stored as index 1 at weight 256, not index 2 at weight 0, so index + 1 never leaves the
  // source.
  EXPECT_EQ(Weights(3, 5), (TPairs{{0, 0}, {0, 128}, {1, 0}, {1, 128}, {1, 256}}));
}

TEST(FillStretchWeights, OnePixelWideResultTakesTheLastSourcePixel) {
  EXPECT_EQ(Weights(1, 1), (TPairs{{0, 0}}));
  // One source pixel gives (0, 0). Four into one gives index 2 at full weight, which is the last
  // pixel, 3.
  EXPECT_EQ(Weights(4, 1), (TPairs{{2, 256}}));
}

TEST(StretchBitmap8, TwoPixelRowsToThreeRoundTowardMinusInfinity) {
  struct TCase {
    std::vector<uint8_t> Source, Expected;
  };
  // The middle value is 0 + (128 * 255 >> 8) = 127. In the other direction it is 255 +
  // floor(-127.5) = 127, not 128.
  for (const TCase& c : {TCase{{0, 255}, {0, 127, 255}}, TCase{{255, 0}, {255, 127, 0}}}) {
    // Once as a single row, once as two equal rows (the general path).
    for (int32_t rows : {1, 2}) {
      std::vector<uint8_t> bytes = c.Source;
      if (rows == 2) bytes.insert(bytes.end(), c.Source.begin(), c.Source.end());
      TBufferPicture src(2, rows, 8, bytes), dst(3, rows, 8);
      StretchBitmap8(dst.Params, src.Params);
      for (int32_t y = 0; y < rows; ++y) EXPECT_EQ(dst.Row(y), c.Expected) << "rows " << rows;
    }
  }
}

TEST(StretchBitmap32, OneSourceRowGivesIdenticalRowsAtAnyHeight) {
  const std::vector<uint8_t> row = {10, 20, 30, 40, 250, 200, 150, 100, 0, 255, 0, 255};
  for (int32_t height : {1, 2, 7}) {
    TBufferPicture src(3, 1, 32, row), dst(5, height, 32);
    StretchBitmap32(dst.Params, src.Params);
    const std::vector<uint8_t> first = dst.Row(0);
    // With a single source row there is nothing to blend vertically, so every destination row must
    // equal the first.
    for (int32_t y = 1; y < height; ++y) EXPECT_EQ(dst.Row(y), first);
    // The ends are the source's end pixels.
    EXPECT_EQ(std::vector<uint8_t>(first.begin(), first.begin() + 4), std::vector<uint8_t>(row.begin(), row.begin() + 4));
    EXPECT_EQ(std::vector<uint8_t>(first.end() - 4, first.end()), std::vector<uint8_t>(row.end() - 4, row.end()));
  }
}

TEST(StretchBitmap24, OnePixelSourceFillsTheDestination) {
  TBufferPicture src(1, 1, 24, {1, 2, 3}), dst(4, 3, 24);
  StretchBitmap24(dst.Params, src.Params);
  // One source pixel must fill every destination pixel with its bytes.
  for (int32_t y = 0; y < 3; ++y) EXPECT_EQ(dst.Row(y), (std::vector<uint8_t>{1, 2, 3, 1, 2, 3, 1, 2, 3, 1, 2, 3}));
}

TEST(StretchBitmap24, ColumnIsInterpolatedVertically) {
  TBufferPicture src(1, 2, 24, {0, 100, 200, 200, 100, 0}), dst(2, 3, 24);
  StretchBitmap24(dst.Params, src.Params);
  EXPECT_EQ(dst.Row(0), (std::vector<uint8_t>{0, 100, 200, 0, 100, 200}));
  EXPECT_EQ(dst.Row(1), (std::vector<uint8_t>{100, 100, 100, 100, 100, 100}));
  // The middle row is the plain mean of the two source rows, (0 + 200) / 2 = 100 in each channel.
  EXPECT_EQ(dst.Row(2), (std::vector<uint8_t>{200, 100, 0, 200, 100, 0}));
}

TEST(StretchBitmap32, DescriptionsOfAnotherDepthAreLeftAlone) {
  TBufferPicture src(2, 2, 24, std::vector<uint8_t>(12, 5)), dst(3, 3, 24, std::vector<uint8_t>(27, 1));
  StretchBitmap32(dst.Params, src.Params);
  // 24-bit descriptions handed to the 32-bit stretch leave the destination buffer unchanged.
  EXPECT_EQ(dst.Buffer, std::vector<uint8_t>(27, 1));
}

TEST(StretchBitmap24To32, WritesOnlyTheColourBytes) {
  TBufferPicture src(2, 2, 24, {0, 0, 0, 255, 255, 255, 0, 0, 0, 255, 255, 255});
  TBufferPicture dst(3, 2, 32, std::vector<uint8_t>(24, 77));
  StretchBitmap24To32(dst.Params, src.Params);
  // Alpha keeps its 77 in every pixel, and the middle colour is 127 from the floored half step.
  EXPECT_EQ(dst.Row(1), (std::vector<uint8_t>{0, 0, 0, 77, 127, 127, 127, 77, 255, 255, 255, 77}));
}

// The engine as written down: the whole source row blended vertically,
// then each destination pixel interpolated from its map.
std::vector<uint8_t> ReferenceStretch(const TBufferPicture& src, int32_t dstW, int32_t dstH) {
  const int32_t n = BytesPerPixelOfBits(src.Params.BitsPerPixel);
  std::vector<TMap> maps(dstW);
  FillStretchWeights(maps.data(), src.Params.Width, dstW);
  // Spacing the rows by (H - 1) / (dstH - 1) puts the first and last destination rows on the
  // source's first and last rows. A single destination row uses source row 0.
  const double step = dstH >= 2 ? double(src.Params.Height - 1) / (dstH - 1) : 0.0;
  std::vector<uint8_t> line(static_cast<size_t>(src.Params.Width) * n * 2), out;
  for (int32_t y = 0; y < dstH; ++y) {
    const int32_t k = static_cast<int32_t>(y * step);
    // The fractional part as a weight in 256ths, rounded to the nearest.
    const int32_t w = static_cast<int32_t>(std::nearbyint((y * step - k) * 256));
    // On the last source row, k + 1 would be past the end, so the row is blended with itself.
    const int32_t k1 = k < src.Params.Height - 1 ? k + 1 : k;
    BlendRowsPacked(line.data(), src.Params.Rows[k1], src.Params.Rows[k], src.Params.Width * n, w);
    for (const TMap& m : maps)
      for (int32_t c = 0; c < n; ++c) {
        const int32_t c0 = line[m.Index * n + c], c1 = line[(m.Index + 1) * n + c];
        // An arithmetic right shift of a negative product rounds toward minus infinity, the same
        // rounding as the 127 in StretchBitmap8 above.
        out.push_back(static_cast<uint8_t>(c0 + ((m.Weight * (c1 - c0)) >> 8)));
      }
  }
  return out;
}

TEST(StretchBitmapRows, ShrinkingGivesTheBytesOfWholeRowBlending) {
  // Odd widths put pixels across the packed 4-byte groups and into the tail.
  for (int32_t bits : {8, 24, 32}) {
    std::vector<uint8_t> bytes(37 * 9 * 4);
    // Mixed, repeatable bytes, so each channel and lane sees differing neighbours.
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>((i * 89 + i / 7 * 13) & 0xFF);
    TBufferPicture src(37, 9, bits, bytes);
    for (auto [w, h] : {std::pair{5, 13}, std::pair{11, 4}, std::pair{2, 2}}) {
      TBufferPicture dst(w, h, bits);
      if (bits == 8) StretchBitmap8(dst.Params, src.Params);
      if (bits == 24) StretchBitmap24(dst.Params, src.Params);
      if (bits == 32) StretchBitmap32(dst.Params, src.Params);
      // The whole buffer is compared, so a stray byte anywhere also fails.
      EXPECT_EQ(dst.Buffer, ReferenceStretch(src, w, h)) << bits << " bits to " << w << " x " << h;
    }
  }
}

TEST(StretchBitmapRows, EmptyDescriptionsDoNothing) {
  TBufferPicture src(2, 2, 8, {1, 2, 3, 4});
  TBitmapParams empty;
  TBilinearParams state;
  state.XResize = nullptr;  // never called
  // An empty description on either side must make the call return without using state.
  StretchBitmapRows(empty, src.Params, state);
  StretchBitmapRows(src.Params, empty, state);
  EXPECT_TRUE(IsEmptyBitmapParams(empty));
  EXPECT_FALSE(IsEmptyBitmapParams(src.Params));
}

// Src1 is the lower row, Src2 the upper one.
uint8_t PackedByte(std::vector<uint8_t> upper, std::vector<uint8_t> lower, size_t index) {
  std::vector<uint8_t> out(upper.size());
  // Weight 128 makes each result a half step between the two rows.
  BlendRowsPacked(out.data(), lower.data(), upper.data(), static_cast<int32_t>(upper.size()), 128);
  return out[index];
}

TEST(BlendRowsPacked, LowLaneRoundingFollowsTheSignOfThePackedDifference) {
  // Both cases give 127.5 in byte 0. It becomes 128 when the packed difference is positive, and
  // 127 when the lower row's 1 in byte 2 makes it negative.
  EXPECT_EQ(PackedByte({255, 0, 7, 0}, {0, 0, 7, 0}, 0), 128);
  EXPECT_EQ(PackedByte({255, 0, 0, 0}, {0, 0, 1, 0}, 0), 127);
  // The same bytes in the tail, byte by byte.
  EXPECT_EQ(PackedByte({1, 1, 1, 1, 255}, {1, 1, 1, 1, 0}, 4), 128);
  // The plain blender truncates toward zero everywhere.
  std::vector<uint8_t> upper = {255, 0, 0, 0}, lower = {0, 0, 1, 0}, out(4);
  BlendRowsPlain(out.data(), lower.data(), upper.data(), 4, 128);
  // Where the packed blender gave 127, the plain one gives 128.
  EXPECT_EQ(out[0], 128);
}

// The engine blends through RowBlendHook, so its results carry the packed rounding above.
TEST(BlendRowsPacked, IsTheInstalledRowBlender) { EXPECT_EQ(RowBlendHook, &BlendRowsPacked); }

TEST(RecoverAlpha, AlphaFromTheTwoRenderings) {
  // Half-transparent grey, fully opaque, and fully transparent pixels.
  TBufferPicture black(3, 1, 32, {64, 64, 64, 0, 10, 20, 30, 0, 0, 0, 0, 0});
  TBufferPicture white(3, 1, 24, {191, 191, 191, 10, 20, 30, 255, 255, 255});
  RecoverAlphaFull(black.Params, white.Params, 0x11223344);
  // Alpha is 255 minus the gap between the renderings, 255 - (191 - 64) = 128. The colour is
  // unpremultiplied as 64 * 510 >> 8 = 127. Equal renderings give alpha 255 with the colour kept.
  // Black over white gives alpha 0, filled with 0x11223344 stored low byte first.
  EXPECT_EQ(black.Row(0), (std::vector<uint8_t>{127, 127, 127, 128, 10, 20, 30, 255, 0x44, 0x33, 0x22, 0x11}));
  EXPECT_EQ(UnpremultiplyTable()[0], 256);
  EXPECT_EQ(UnpremultiplyTable()[128], 510);
}

TEST(RecoverAlphaOnly, KeepsColoursAndClearsInvisiblePixels) {
  TBufferPicture black(2, 1, 32, {64, 64, 64, 9, 0, 0, 0, 9});
  TBufferPicture white(2, 1, 24, {191, 191, 191, 255, 255, 255});
  RecoverAlphaOnlyFull(black.Params, white.Params);
  // Alpha comes out as before, but the colour bytes stay as rendered on black. A pixel fully
  // transparent in both renderings gets alpha 0 in place of its 9.
  EXPECT_EQ(black.Row(0), (std::vector<uint8_t>{64, 64, 64, 128, 0, 0, 0, 0}));
}

}  // namespace
}  // namespace tamrel

namespace tamrel {
namespace {

using testing::AllBytes;
using testing::MakeSysBitmap;

TEST(StretchBitmap, WholeBitmapsOfOneFormatOnly) {
  TRef<TSysBitmap> rgb = MakeSysBitmap(2, 1, u"R8G8B8", {0, 0, 0, 255, 255, 255});
  TRef<TSysBitmap> rgba = MakeSysBitmap(3, 1, u"A8R8G8B8", std::vector<uint8_t>(12, 9));
  // A 24-bit source into a 32-bit destination is refused, and the destination keeps its bytes.
  EXPECT_FALSE(StretchBitmap(rgba.Get(), rgb.Get()));
  EXPECT_EQ(AllBytes(rgba.Get()), std::vector<uint8_t>(12, 9));

  // A direct bitmap as destination, a system bitmap as source.
  TRef<TDirectBitmap> direct = MakeRef<TDirectBitmap>(3, 2, FormatR8G8B8);
  EXPECT_TRUE(StretchBitmap(direct.Get(), rgb.Get()));
  // Two pixels stretched to three give a middle of 127, as in the params-level tests.
  EXPECT_EQ(std::vector<uint8_t>(direct->RowBytes(1), direct->RowBytes(1) + 9),
            (std::vector<uint8_t>{0, 0, 0, 127, 127, 127, 255, 255, 255}));

  TRef<TSysBitmap> wide = MakeSysBitmap(1, 1, u"A16R16G16B16");
  TRef<TSysBitmap> wide2 = MakeSysBitmap(2, 2, u"A16R16G16B16");
  // The 16-bit-per-channel format is refused.
  EXPECT_FALSE(StretchBitmap(wide2.Get(), wide.Get()));
}

TEST(UnpremultiplyBitmap, WidensColoursAndFillsTransparentPixels) {
  TRef<TSysBitmap> bitmap = MakeSysBitmap(3, 1, u"A8r8g8b8", {64, 64, 64, 128, 1, 2, 3, 0, 9, 8, 7, 255});
  bool allZero = true;
  EXPECT_TRUE(ScanAlpha(bitmap.Get(), allZero));
  // An alpha of 128 or 255 among the pixels makes allZero false.
  EXPECT_FALSE(allZero);
  EXPECT_TRUE(FixPremultipliedAlpha(bitmap.Get(), 0x11223344));
  // 64 at alpha 128 widens to 127. The alpha-0 pixel takes the fill colour, stored low byte first,
  // and the opaque pixel is unchanged.
  EXPECT_EQ(AllBytes(bitmap.Get()), (std::vector<uint8_t>{127, 127, 127, 128, 0x44, 0x33, 0x22, 0x11, 9, 8, 7, 255}));

  TRef<TSysBitmap> empty = MakeSysBitmap(2, 1, u"A8R8G8B8", std::vector<uint8_t>(8, 0));
  EXPECT_TRUE(FixPremultipliedAlpha(empty.Get(), 0x80FF0000));
  // With every alpha zero, each pixel takes the whole fill colour, including its alpha byte of
  // 128.
  EXPECT_EQ(AllBytes(empty.Get()), (std::vector<uint8_t>{0, 0, 255, 128, 0, 0, 255, 128}));

  TRef<TSysBitmap> noAlpha = MakeSysBitmap(1, 1, u"A8R8G8B8", {5, 5, 5, 0});
  // A transparent pixel with colour bytes set makes the call return false, unlike the all-zero
  // bitmap above.
  EXPECT_FALSE(FixPremultipliedAlpha(noAlpha.Get(), 0xFFFFFFFF));
}

TEST(BitmapParams, RectanglesAreClippedToTheBitmap) {
  TRef<TSysBitmap> bitmap = MakeSysBitmap(4, 3, u"R8G8B8");
  TBitmapParams params;
  // The rectangle {1, 1} to {9, 9} is cut to the 4 x 3 bitmap, giving 3 x 2. Its first row starts
  // 3 bytes, one pixel, into bitmap row 1.
  GetSysBitmapRectParams(params, bitmap.Get(), {1, 1}, {9, 9});
  EXPECT_EQ(params.Width, 3);
  EXPECT_EQ(params.Height, 2);
  EXPECT_EQ(params.BitsPerPixel, 24);
  EXPECT_EQ(params.Rows[0], bitmap->Rows()[1] + 3);

  // A rectangle wholly right of the bitmap clips to 0 x 0.
  GetSysBitmapRectParams(params, bitmap.Get(), {5, 0}, {9, 2});
  EXPECT_EQ(params.Width, 0);
  EXPECT_EQ(params.Height, 0);
  TBitmapParams src;
  GetBitmapParams(src, bitmap.Get());
  StretchBitmap24(params, src);  // nothing to do, nothing touched
  EXPECT_TRUE(IsEmptyBitmapParams(params));

  TRef<TDirectBitmap> direct = MakeRef<TDirectBitmap>(4, 3, FormatA8R8G8B8);
  // x from -2 is clipped to 0, so the width is 2 and the rows run from 1 to 2. The second entry is
  // therefore bitmap row 2.
  GetDirectBitmapRectParams(params, direct.Get(), {-2, 1}, {2, 3});
  EXPECT_EQ(params.Width, 2);
  EXPECT_EQ(params.Height, 2);
  EXPECT_EQ(params.Rows[1], direct->RowBytes(2));
  EXPECT_TRUE(GetAnyBitmapParams(params, direct.Get()));
  // Describing the whole bitmap lists each of its three rows.
  EXPECT_EQ(params.Rows.size(), 3u);
}

}  // namespace
}  // namespace tamrel
