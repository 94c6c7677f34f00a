/*
 * Checks the DIB effect functions on bitmaps of a few pixels, each expectation worked out from the
 * bytes the test itself writes. Dib builds and fills the bitmaps. DibPixel counts rows from the
 * top, while RowTable entry 0 is the top row's mirror at the bottom, so tests that index RowTable
 * directly check memory order instead. Byte 0 of a pixel is blue and byte 2 red, as the colour
 * comments below show.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "imaging/dib/FastDIB.h"
#include "imaging/effects/DibEffects.h"

namespace tamrel {
namespace {

// Only 32- and 24-bit bitmaps get a fill; the 24-bit fill drops the top byte of the value, so
// other depths keep whatever SetSize left.
TRef<TFastDIB> Dib(int32_t w, int32_t h, int32_t bits, uint32_t fill = 0) {
  TRef<TFastDIB> dib = MakeRef<TFastDIB>();
  dib->SetSize(w, h, bits);
  if (bits == 32) dib->FillValue(fill);
  else if (bits == 24) dib->FillValue(fill & 0xFFFFFF);
  return dib;
}

// Pixel (x, y) counted from the picture's top.
uint8_t* DibPixel(TFastDIB* dib, int32_t x, int32_t y) {
  // The table is read in reverse so y 0 is the top: with 3 rows, y 0 takes entry 2. The step per
  // pixel is BitCount / 8 bytes, so 3 or 4.
  return dib->RowTable()[dib->RowCount() - 1 - y] + (dib->BitCount() / 8) * x;
}

TEST(DibEffects, RecoverAlphaFromTwoRenderings) {
  TRef<TFastDIB> dst = Dib(3, 1, 32);
  TRef<TFastDIB> white = Dib(3, 1, 32, 0xFFFFFFFF);
  TRef<TFastDIB> black = Dib(3, 1, 32, 0xFF000000);
  // Pixel 1: half-transparent red (255, 0, 0 at alpha 128): on white
  // (255, 127, 127), on black (128, 0, 0). Pixel 2: opaque grey 100.
  std::memcpy(DibPixel(white.Get(), 1, 0), "\x7f\x7f\xff", 3);
  std::memcpy(DibPixel(black.Get(), 1, 0), "\x00\x00\x80", 3);
  std::memset(DibPixel(white.Get(), 2, 0), 100, 3);
  std::memset(DibPixel(black.Get(), 2, 0), 100, 3);
  // All three bitmaps are 3x1 here; the last check shows that a black rendering of another size
  // makes the call return false.
  ASSERT_TRUE(DibRecoverAlpha(dst.Get(), white.Get(), black.Get()));
  EXPECT_EQ(DibPixel(dst.Get(), 0, 0)[3], 0);  // 0 on black, 255 on white
  EXPECT_EQ(DibPixel(dst.Get(), 1, 0)[2], 255);
  EXPECT_EQ(DibPixel(dst.Get(), 1, 0)[0], 0);
  EXPECT_EQ(DibPixel(dst.Get(), 1, 0)[3], 128);
  EXPECT_EQ(DibPixel(dst.Get(), 2, 0)[0], 100);
  EXPECT_EQ(DibPixel(dst.Get(), 2, 0)[3], 255);
  EXPECT_FALSE(DibRecoverAlpha(dst.Get(), white.Get(), Dib(2, 1, 32).Get()));
}

TEST(DibEffects, HalveKeepsAUniformColourAndWeighsTheCentre) {
  for (int32_t bits : {24, 32}) {
    TRef<TFastDIB> src = Dib(5, 3, bits, 0xC8326496);
    TRef<TFastDIB> dst = Dib(3, 2, bits);
    ASSERT_TRUE(DibHalve(dst.Get(), 0, 0, 3, 2, src.Get(), 0, 0));
    for (int32_t y = 0; y < 2; ++y)
      for (int32_t x = 0; x < 3; ++x) EXPECT_EQ(std::memcmp(DibPixel(dst.Get(), x, y), DibPixel(src.Get(), 0, 0), bits / 8), 0);
  }
  TRef<TFastDIB> src = Dib(3, 3, 24);
  DibPixel(src.Get(), 0, 0)[0] = 160;
  DibPixel(src.Get(), 1, 0)[0] = 16;
  TRef<TFastDIB> dst = Dib(2, 2, 24);
  DibHalve(dst.Get(), 0, 0, 2, 2, src.Get(), 0, 0);
  // Pixel (0, 0) of the half gets 9/16 of source (0, 0) and 3/16 of its right neighbour: (1440 +
  // 48) >> 4 = 93.
  EXPECT_EQ(DibPixel(dst.Get(), 0, 0)[0], (9 * 160 + 3 * 16) >> 4);
  EXPECT_FALSE(DibHalve(dst.Get(), 0, 0, 2, 2, src.Get(), 2, 0));  // outside the half source
}

TEST(DibEffects, FillTransparentFromNeighbours) {
  TRef<TFastDIB> dib = Dib(3, 3, 32);
  // Centre transparent; left neighbour blue at alpha 255, right red at 85.
  std::memcpy(DibPixel(dib.Get(), 0, 1), "\xff\x00\x00\xff", 4);
  // Neighbour colours are weighed by their alpha, 255 + 85 = 340 in all, so blue is 65025 / 340 =
  // 191 and red 21675 / 340 = 63 after integer division.
  std::memcpy(DibPixel(dib.Get(), 2, 1), "\x00\x00\xff\x55", 4);
  DibFillTransparent4(dib.Get());
  EXPECT_EQ(DibPixel(dib.Get(), 1, 1)[0], 255 * 255 / 340);
  EXPECT_EQ(DibPixel(dib.Get(), 1, 1)[2], 255 * 85 / 340);
  EXPECT_EQ(DibPixel(dib.Get(), 1, 1)[3], 0);
  // A corner whose neighbours are all transparent stays as it was.
  EXPECT_EQ(DibPixel(dib.Get(), 2, 2)[0], 0);
  // Every pixel is transparent with blue byte 0x60 except the opaque top-left corner, which is
  // only a diagonal neighbour of the centre.
  TRef<TFastDIB> lone = Dib(3, 3, 32, 0x00405060);
  std::memcpy(DibPixel(lone.Get(), 0, 0), "\x10\x20\x30\xff", 4);
  DibFillTransparent4(lone.Get());
  EXPECT_EQ(DibPixel(lone.Get(), 1, 1)[0], 0x60);
  DibFillTransparent8(lone.Get());
  EXPECT_EQ(DibPixel(lone.Get(), 1, 1)[0], 0x10);  // the diagonal counts now
  // Pixel (1, 0) touches the corner along an edge, so it takes the corner's colour in either pass.
  EXPECT_EQ(DibPixel(lone.Get(), 1, 0)[0], 0x10);
}

TEST(DibEffects, AlphaDrawCountsRowsInMemoryOrTopDown) {
  TRef<TFastDIB> src = Dib(1, 1, 32, 0x80FF0000);
  TRef<TFastDIB> memory = Dib(1, 2, 24);
  // Half-alpha red over black gives 127. With two rows, memory row 0 is DibPixel's bottom row,
  // while the top-down call below writes memory row 1.
  DibAlphaDraw24(memory.Get(), 0, 0, 1, 1, src.Get(), 0, 0);
  EXPECT_EQ(memory->RowTable()[0][2], 127);
  EXPECT_EQ(memory->RowTable()[1][2], 0);
  TRef<TFastDIB> top = Dib(1, 2, 24, 0xFFFFFF);
  DibAlphaDraw24TopDown(top.Get(), 0, 0, 1, 1, src.Get(), 0, 0);
  EXPECT_EQ(top->RowTable()[1][0], 255 + ((128 * -255) >> 8));  // floor: 127
  EXPECT_EQ(top->RowTable()[1][2], 255);
  DibAlphaDraw24(top.Get(), 0, 0, 1, 1, Dib(1, 1, 24).Get(), 0, 0);  // wrong depth: nothing
}

TEST(DibEffects, GreyWashedAndTints) {
  TRef<TFastDIB> src = Dib(1, 1, 32, 0x7F0A141E);  // b 30, g 20, r 10
  // 20 is also the mean of 30, 20 and 10, so this value alone cannot tell a mean from a weighted
  // grey.
  EXPECT_EQ(DibPixel(DibGreyCopy(src.Get()).Get(), 0, 0)[0], 20);
  EXPECT_EQ(DibPixel(DibFadedCopy(src.Get()).Get(), 0, 0)[1], 112);
  EXPECT_EQ(DibPixel(DibWashedCopy(src.Get()).Get(), 0, 0)[3], 0x7F);
  EXPECT_EQ(DibPixel(DibWashedCopy(src.Get()).Get(), 0, 0)[2], 133);
  // A 24-bit source has no alpha, so the grey copy is empty.
  EXPECT_FALSE(DibGreyCopy(Dib(1, 1, 24).Get()));
  DibDisabled(src.Get());
  // DibDisabled lowers alpha 127 to 31.
  EXPECT_EQ(DibPixel(src.Get(), 0, 0)[3], 0x1F);
  TRef<TFastDIB> rgb = Dib(4, 4, 24, 0x000000);
  // The rectangle runs past the 4-pixel width and is clipped. Pixel (0, 1) lies left of it and
  // stays black.
  DibTintRect24(rgb.Get(), {1, 1}, {9, 2}, 0xFF0000, 128);
  EXPECT_EQ(DibPixel(rgb.Get(), 1, 1)[2], 127);
  EXPECT_EQ(DibPixel(rgb.Get(), 0, 1)[2], 0);
  // Clipped to x 0 and 1 on row 3; x 2 is the excluded right edge, so it keeps 0. The blue byte 3
  // is the low byte of 0x010203.
  DibFillRect24(rgb.Get(), {-5, 3}, {2, 9}, 0x010203);
  EXPECT_EQ(DibPixel(rgb.Get(), 1, 3)[0], 3);
  EXPECT_EQ(DibPixel(rgb.Get(), 2, 3)[0], 0);
}

TEST(DibEffects, CompositeTileAndAlpha) {
  const TOverEntry* table = DibBuildBlendTable();
  EXPECT_EQ(table[255 * 256 + 128].Reciprocal, 4113);
  TRef<TFastDIB> dst = Dib(5, 2, 32, 0xFFFFFFFF);
  TRef<TFastDIB> src = Dib(2, 1, 32, 0x80000000);
  // Only row 1 is covered. The 2-pixel tile repeats across the 5 columns, so column 4 gets the
  // start of a third copy: half-alpha black over white gives 127.
  DibTileOver(dst.Get(), {0, 1}, {5, 2}, src.Get());
  EXPECT_EQ(DibPixel(dst.Get(), 4, 1)[0], 127);
  EXPECT_EQ(DibPixel(dst.Get(), 4, 0)[0], 255);
  // Scaling alpha 255 by 128 gives 127.
  DibScaleAlphaRect(dst.Get(), {0, 0}, {1, 1}, 128);
  EXPECT_EQ(DibPixel(dst.Get(), 0, 0)[3], 127);
  TRef<TFastDIB> mask = Dib(2, 1, 32);
  TRef<TFastDIB> a = Dib(2, 1, 24, 0x102030);
  TRef<TFastDIB> b = Dib(2, 1, 24, 0x102030);
  DibPixel(b.Get(), 1, 0)[0] = 0;
  // A pixel that is equal in both renderings becomes opaque and keeps its colour. Pixel 1 differs
  // in blue and gets partial alpha and blue 0.
  ASSERT_TRUE(DibMaskFromPair(mask.Get(), a.Get(), b.Get()));
  EXPECT_EQ(DibPixel(mask.Get(), 0, 0)[3], 255);
  EXPECT_EQ(DibPixel(mask.Get(), 0, 0)[0], 0x30);
  EXPECT_EQ(DibPixel(mask.Get(), 1, 0)[3], 255 - 0x10);
  EXPECT_EQ(DibPixel(mask.Get(), 1, 0)[0], 0);
  TRef<TFastDIB> opaque = Dib(2, 2, 32);
  // The 5-pixel width is clipped to the 2-wide target and still counts as success; pixel 0, left
  // of x 1, keeps alpha 0.
  EXPECT_TRUE(DibDrawOpaque(opaque.Get(), 1, 0, 5, 1, a.Get(), 0, 0));
  EXPECT_EQ(DibPixel(opaque.Get(), 1, 0)[3], 255);
  EXPECT_EQ(DibPixel(opaque.Get(), 0, 0)[3], 0);
  // The top byte, the alpha, is left out of the comparison.
  EXPECT_TRUE(SameColorBytes(0x00102030, 0xFF102030));
}

TEST(DibEffects, SmoothAndResize) {
  TRef<TFastDIB> dib = Dib(2, 2, 24);
  dib->RowTable()[0][0] = 200;  // bottom-left blue
  DibSmooth(dib.Get());
  // The single 200 in the bottom row is halved, and the row above it gets 50.
  EXPECT_EQ(dib->RowTable()[0][0], 100);
  EXPECT_EQ(dib->RowTable()[1][0], 50);
  TRef<TFastDIB> src = Dib(4, 4, 32, 0x80402010);
  TRef<TFastDIB> dst = Dib(7, 3, 32);
  // A uniform source keeps every byte when widened from 4 to 7 and narrowed from 4 to 3 rows.
  DibResizeBilinear32(src.Get(), dst.Get());
  for (int32_t y = 0; y < 3; ++y)
    for (int32_t x = 0; x < 7; ++x) EXPECT_EQ(std::memcmp(DibPixel(dst.Get(), x, y), "\x10\x20\x40\x80", 4), 0);
  TRef<TFastDIB> ramp = Dib(2, 1, 32);
  ramp->Rows32()[0][1] = {200, 200, 200, 200};
  TRef<TFastDIB> wide = Dib(2, 1, 32);
  // Even at the same 2x1 size the resampler blends: pixel 1 comes out at 100, midway between pixel
  // 0's 0 and its own 200.
  DibResizeBilinear32(ramp.Get(), wide.Get());
  EXPECT_EQ(wide->Rows32()[0][1].B, 100);
}

}  // namespace
}  // namespace tamrel
