/*
 * Pins down the exact byte results of the blending and per-pixel colour operations on tiny system
 * bitmaps. Each test fills 1 to 5 pixel bitmaps through MakeSysBitmap in a named pixel format,
 * runs one operation and compares every byte through AllBytes, so each rounding choice is fixed to
 * the bit. Progress is checked by attaching a TProgressRecorder to the bitmap the operation
 * reports on. A recorder given a stop index answers false at that call, and the test then checks
 * which rows were already written and which kept their old bytes.
 */
#include <gtest/gtest.h>

#include "imaging/ops/BitmapBlending.h"

#include "imaging/images/SysImage.h"
#include "tests/imaging/ops/OpsTestBitmaps.h"

namespace tamrel {
namespace {

using testing::AllBytes;
using testing::MakeSysBitmap;
using testing::TProgressRecorder;
using TBytes = std::vector<uint8_t>;

TEST(BlendBitmap32On24, TruncatesTowardZeroAndCopiesAnOpaqueSource) {
  struct TCase {
    uint8_t Dst, Src, Alpha, Expected;
  };
  // The mixes with alpha 128 show truncation toward zero. For 0 under 255, 0 + 127.5 gives 127.
  // For 255 under 0, 255 - 127.5 gives 128, not 127. Alpha 255 copies the source exactly, and
  // alpha 0 leaves the destination.
  const TCase cases[] = {
      {0, 255, 128, 127}, {255, 0, 128, 128}, {0, 255, 255, 255}, {255, 0, 255, 0}, {40, 200, 0, 40}, {10, 10, 77, 10},
  };
  for (const TCase& c : cases) {
    TRef<TSysBitmap> dst = MakeSysBitmap(1, 1, u"R8G8B8", {c.Dst, c.Dst, c.Dst});
    TRef<TSysBitmap> src = MakeSysBitmap(1, 1, u"A8R8G8B8", {c.Src, c.Src, c.Src, c.Alpha});
    EXPECT_TRUE(BlendBitmap32On24(dst.Get(), src.Get(), {0, 0}, {1, 1}, {0, 0}));
    // The streamed values name the failing case, since the loop hides which row of the table
    // failed.
    EXPECT_EQ(AllBytes(dst.Get()), TBytes(3, c.Expected)) << int(c.Dst) << " " << int(c.Src) << " " << int(c.Alpha);
  }
}

TEST(BlendBitmap32On24, ClipsToBothBitmaps) {
  TRef<TSysBitmap> dst = MakeSysBitmap(2, 2, u"R8G8B8", TBytes(12, 0));
  TRef<TSysBitmap> src = MakeSysBitmap(2, 2, u"A8R8G8B8", TBytes(16, 255));
  // A destination position on or past the right edge, or a source rectangle wholly outside the
  // source, blends nothing and returns false.
  EXPECT_FALSE(BlendBitmap32On24(dst.Get(), src.Get(), {0, 0}, {2, 2}, {2, 0}));
  EXPECT_FALSE(BlendBitmap32On24(dst.Get(), src.Get(), {5, 0}, {7, 2}, {0, 0}));
  EXPECT_EQ(AllBytes(dst.Get()), TBytes(12, 0));
  // From (-1, -1) only the source's bottom-right pixel lands, at (0, 0).
  EXPECT_TRUE(BlendBitmap32On24(dst.Get(), src.Get(), {-1, -1}, {5, 5}, {0, 0}));
  // Only the first pixel changes: opaque white over black.
  EXPECT_EQ(AllBytes(dst.Get()), (TBytes{255, 255, 255, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
}

TEST(BlendBitmap32On24, BitmapsOfOtherDepthsAreRefused) {
  TRef<TSysBitmap> rgb = MakeSysBitmap(1, 1, u"R8G8B8", {1, 2, 3});
  TRef<TSysBitmap> rgba = MakeSysBitmap(1, 1, u"A8R8G8B8", {9, 9, 9, 255});
  // A 32-bit destination with a 24-bit source is refused, and so is a missing source. The refused
  // destination keeps its bytes.
  EXPECT_FALSE(BlendBitmap32On24(rgba.Get(), rgb.Get(), {0, 0}, {1, 1}, {0, 0}));
  EXPECT_FALSE(BlendBitmap32On24(rgb.Get(), nullptr, {0, 0}, {1, 1}, {0, 0}));
  EXPECT_EQ(AllBytes(rgba.Get()), (TBytes{9, 9, 9, 255}));
}

// A null bitmap is not opaque. A format without alpha counts as opaque whatever its bytes. With
// alpha, every pixel must be 255, so a single 254 makes the answer false.
TEST(IsOpaqueBitmap, LooksAtAlphaOnlyWhenTheFormatHasIt) {
  EXPECT_FALSE(IsOpaqueBitmap(nullptr));
  EXPECT_TRUE(IsOpaqueBitmap(MakeSysBitmap(2, 1, u"R8G8B8", TBytes(6, 0)).Get()));
  EXPECT_TRUE(IsOpaqueBitmap(MakeSysBitmap(2, 1, u"A8R8G8B8", {0, 0, 0, 255, 9, 9, 9, 255}).Get()));
  EXPECT_FALSE(IsOpaqueBitmap(MakeSysBitmap(2, 1, u"A8R8G8B8", {0, 0, 0, 255, 9, 9, 9, 254}).Get()));
}

TEST(LuminanceToAlpha, GreyBecomesWhiteAndColourKeepsItsHue) {
  TRef<TSysBitmap> bitmap = MakeSysBitmap(2, 2, u"A8R8G8B8", {10, 10, 10, 0, 0, 0, 255, 0, 0, 0, 0, 0, 0, 0, 128, 0});
  TProgressRecorder progress;
  progress.Attach(bitmap.Get());
  LuminanceToAlpha(bitmap.Get());
  const TBytes all = AllBytes(bitmap.Get());
  // The grey 10 becomes white with alpha 10. Pure (0, 0, 255) keeps its colour and gets alpha 255.
  EXPECT_EQ(TBytes(all.begin(), all.begin() + 8), (TBytes{255, 255, 255, 10, 0, 0, 255, 255}));
  // Black is a grey too: white, transparent.
  EXPECT_EQ(TBytes(all.begin() + 8, all.begin() + 12), (TBytes{255, 255, 255, 0}));
  // One report before each of the two rows, then 1.0.
  EXPECT_EQ(progress.Fractions(), (std::vector<float>{0.0f, 0.5f, 1.0f}));

  TRef<TSysBitmap> stopped = MakeSysBitmap(1, 2, u"A8R8G8B8", {10, 10, 10, 0, 10, 10, 10, 0});
  TProgressRecorder cancel(1);
  cancel.Attach(stopped.Get());
  LuminanceToAlpha(stopped.Get());
  // Stopping at call 1, the report after the first row, leaves the second row as it was, and no
  // closing 1.0 follows.
  EXPECT_EQ(AllBytes(stopped.Get()), (TBytes{255, 255, 255, 10, 10, 10, 10, 0}));
  EXPECT_EQ(cancel.Fractions(), (std::vector<float>{0.0f, 0.5f}));
}

TEST(OverTable, FullResultAlphaUsesTheRoundedUpReciprocal) {
  const TOverEntry& e = OverTable()[255 * 256 + 128];
  EXPECT_EQ(e.Alpha, 255);
  EXPECT_EQ(e.DstWeight, 127);
  EXPECT_EQ(e.Reciprocal, 4113);
  TRef<TSysBitmap> dst = MakeSysBitmap(1, 1, u"A8R8G8B8", {255, 255, 255, 255});
  TRef<TSysBitmap> src = MakeSysBitmap(1, 1, u"A8R8G8B8", {255, 255, 255, 128});
  // White at alpha 128 over opaque white must come back as exactly 255 in every byte, alpha
  // included.
  EXPECT_TRUE(CompositeBitmapOver(dst.Get(), src.Get(), {0, 0}, {1, 1}, {0, 0}));
  EXPECT_EQ(AllBytes(dst.Get()), TBytes(4, 255));
}

TEST(BlendBitmap32On32, ChoosesByBothAlphas) {
  struct TCase {
    TBytes Dst, Src, Expected;
  };
  // Alpha 0 in the source leaves the destination. Alpha 0 in the destination takes the source
  // unchanged. An opaque destination keeps alpha 255 and truncates 127.5 to 127. Two partial
  // alphas go through the over composite, giving alpha 192 here.
  const TCase cases[] = {
      {{10, 10, 10, 200}, {90, 90, 90, 0}, {10, 10, 10, 200}},      // transparent source
      {{10, 10, 10, 0}, {90, 90, 90, 100}, {90, 90, 90, 100}},      // empty destination
      {{0, 0, 0, 255}, {255, 255, 255, 128}, {127, 127, 127, 255}},  // opaque destination
      {{0, 0, 0, 128}, {255, 255, 255, 128}, {169, 169, 169, 192}},  // both partial
  };
  for (const TCase& c : cases) {
    TRef<TSysBitmap> dst = MakeSysBitmap(1, 1, u"A8R8G8B8", c.Dst);
    TRef<TSysBitmap> src = MakeSysBitmap(1, 1, u"A8R8G8B8", c.Src);
    BlendBitmap32On32(dst.Get(), src.Get(), {0, 0}, {1, 1}, {0, 0});
    EXPECT_EQ(AllBytes(dst.Get()), c.Expected);
  }
}

TEST(PixelOperations, ColourConversionsOfOnePixel) {
  TRef<TSysBitmap> grey = MakeSysBitmap(1, 1, u"A8R8G8B8", {30, 60, 90, 7});
  GreyscaleBitmap(grey.Get());
  // For 30, 60 and 90 the grey is their mean, 60, and alpha 7 is kept.
  EXPECT_EQ(AllBytes(grey.Get()), (TBytes{60, 60, 60, 7}));
  DisabledLookBitmap(grey.Get());
  // The disabled look keeps the grey colour and lowers alpha 7 to 1.
  EXPECT_EQ(AllBytes(grey.Get()), (TBytes{60, 60, 60, 1}));
  FillColorKeepAlpha(grey.Get());
  // Every colour byte becomes 255, and alpha is left as it is.
  EXPECT_EQ(AllBytes(grey.Get()), (TBytes{255, 255, 255, 1}));

  TRef<TSysBitmap> weighted = MakeSysBitmap(1, 1, u"A8R8G8B8", {0, 0, 255, 9});
  GreyscaleBitmap32(weighted.Get());
  // GreyscaleBitmap32 weights the channels. 255 in the third byte alone gives 76, where an equal
  // mean would give 85.
  EXPECT_EQ(AllBytes(weighted.Get()), (TBytes{76, 76, 76, 9}));

  TRef<TSysBitmap> rgb = MakeSysBitmap(2, 1, u"R8G8B8", {1, 2, 3, 4, 5, 6});
  TRef<TSysBitmap> rgba = MakeSysBitmap(2, 1, u"A8R8G8B8");
  Convert24To32Opaque(rgba.Get(), rgb.Get());
  // The three colour bytes are copied in order, and every alpha byte is set to 255.
  EXPECT_EQ(AllBytes(rgba.Get()), (TBytes{1, 2, 3, 255, 4, 5, 6, 255}));
}

TEST(PixelOperations, AlphaTests) {
  bool grey = false;
  // AnalyseAlpha returns true only when every alpha is 255. It also reports grey here, even though
  // 5, 5, 6 differ by one.
  EXPECT_TRUE(AnalyseAlpha(MakeSysBitmap(2, 1, u"A8R8G8B8", {5, 5, 6, 255, 1, 1, 1, 255}).Get(), grey));
  EXPECT_TRUE(grey);
  EXPECT_FALSE(AnalyseAlpha(MakeSysBitmap(2, 1, u"A8R8G8B8", {5, 5, 60, 0, 1, 1, 1, 255}).Get(), grey));
  EXPECT_FALSE(AnalyseAlpha(MakeSysBitmap(1, 1, u"A8R8G8B8", {5, 5, 5, 128}).Get(), grey));
  // IsSingleColor ignores a pixel of alpha 0 whatever its colour, but alpha 1 is enough to make
  // that pixel count.
  EXPECT_TRUE(IsSingleColor(MakeSysBitmap(2, 1, u"A8R8G8B8", {1, 2, 3, 9, 7, 7, 7, 0}).Get()));
  EXPECT_FALSE(IsSingleColor(MakeSysBitmap(2, 1, u"A8R8G8B8", {1, 2, 3, 9, 7, 7, 7, 1}).Get()));

  TRef<TSysBitmap> clear = MakeSysBitmap(2, 2, u"A8R8G8B8", TBytes(16, 0));
  FixAlpha(clear.Get());
  // A bitmap whose alpha is all zero is made fully opaque, and its colours are left as they were.
  EXPECT_EQ(AllBytes(clear.Get()), (TBytes{0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255}));
}

// One 24-bit destination pixel of grey d under one 32-bit source pixel.
uint8_t BlendOne(bool (*blend)(TSysBitmap*, TSysBitmap*, TPoint, TPoint, TPoint), uint8_t d, uint8_t s, uint8_t a) {
  // All three destination channels start at d, so reading byte 0 alone is enough.
  TRef<TSysBitmap> dst = MakeSysBitmap(1, 1, u"R8G8B8", {d, d, d});
  TRef<TSysBitmap> src = MakeSysBitmap(1, 1, u"A8R8G8B8", {s, s, s, a});
  blend(dst.Get(), src.Get(), {0, 0}, {1, 1}, {0, 0});
  return dst->Rows()[0][0];
}

bool HalfOpacity(TSysBitmap* dst, TSysBitmap* src, TPoint tl, TPoint br, TPoint pos) {
  // Wraps the opacity variant in BlendOne's signature, at opacity 128.
  return BlendBitmap32On24Opacity(dst, src, tl, br, pos, 128);
}

TEST(BlendOnto24, TheVariantsRoundAsTold) {
  EXPECT_EQ(BlendOne(&BlendPremultipliedOn24, 200, 50, 128), 149);  // (200 * 127 >> 8) + 50
  EXPECT_EQ(BlendOne(&HalfOpacity, 0, 255, 255), 126);              // alpha 255 * 128 / 256 = 127
  EXPECT_EQ(BlendOne(&OverlayBitmap32On24, 255, 0, 128), 127);      // floor(-127.5)
  // At alpha 255 the overlay gives exactly the source value, not a 255/256 weighting.
  EXPECT_EQ(BlendOne(&OverlayBitmap32On24, 9, 200, 255), 200);
}

TEST(PixelOperations, SepiaKeepsWhiteAndTintsBlack) {
  TRef<TSysBitmap> bitmap = MakeSysBitmap(2, 1, u"A8R8G8B8", {255, 255, 255, 1, 0, 0, 0, 2});
  SepiaBitmap32(bitmap.Get());
  // White stays white, black is tinted, and both alphas are kept.
  EXPECT_EQ(AllBytes(bitmap.Get()), (TBytes{255, 255, 255, 1, 29, 36, 45, 2}));
}

TEST(PixelOperations, SoftenAndShift) {
  TRef<TSysBitmap> row = MakeSysBitmap(3, 1, u"R8G8B8", {0, 0, 0, 100, 100, 100, 200, 200, 200});
  TProgressRecorder progress;
  progress.Attach(row.Get());
  SoftenRect24(row.Get(), {0, 0}, {3, 1});
  // Each of the first two pixels becomes the truncated mean with its right neighbour: (0 + 100) /
  // 2 = 50 and (100 + 200) / 2 = 150. The last pixel keeps 200.
  EXPECT_EQ(AllBytes(row.Get()), (TBytes{50, 50, 50, 150, 150, 150, 200, 200, 200}));
  EXPECT_EQ(progress.Fractions(), (std::vector<float>{0.0f, 0.5f, 1.0f}));

  TRef<TSysBitmap> column = MakeSysBitmap(1, 2, u"A8R8G8B8", {0, 0, 0, 0, 255, 255, 255, 255});
  SoftenRect32(column.Get(), {0, 0}, {1, 2});
  // In a 1 x 2 column the top pixel takes the truncated mean with the one below, 255 / 2 = 127,
  // and the bottom one is kept.
  EXPECT_EQ(AllBytes(column.Get()), (TBytes{127, 127, 127, 127, 255, 255, 255, 255}));

  TRef<TSysBitmap> shift = MakeSysBitmap(2, 1, u"R8G8B8", {0, 0, 0, 255, 255, 255});
  ShiftBlend24(shift.Get(), 128);
  // With 128, black becomes 127 and white stays 255.
  EXPECT_EQ(AllBytes(shift.Get()), (TBytes{127, 127, 127, 255, 255, 255}));
}

TEST(PixelOperations, SixteenBitConversions) {
  TRef<TSysBitmap> packed = MakeSysBitmap(2, 1, u"B5G6R5", {0xFF, 0xFF, 0x1F, 0x00});
  TRef<TSysBitmap> rgb = MakeSysBitmap(2, 1, u"R8G8B8");
  Convert565To24(rgb.Get(), packed.Get());
  // 5- and 6-bit fields are shifted up without filling the low bits, so all ones gives 248 and
  // 252, not 255. 0x001F lands in the first byte only.
  EXPECT_EQ(AllBytes(rgb.Get()), (TBytes{248, 252, 248, 248, 0, 0}));

  uint16_t table[256];
  // Each 16-bit entry has both bytes equal to i, so the output shows which source byte was mapped.
  for (int i = 0; i < 256; ++i) table[i] = static_cast<uint16_t>(i * 257);
  TRef<TSysBitmap> grey = MakeSysBitmap(2, 2, u"Y8", {1, 2, 3, 4});
  TRef<TSysBitmap> words = MakeSysBitmap(2, 2, u"B5G6R5");
  TProgressRecorder cancel(1);
  cancel.Attach(grey.Get());
  MapBitmap8To16(words.Get(), grey.Get(), table);
  // The recorder on the source stops after the first row. The second row of the new bitmap stays
  // zero.
  EXPECT_EQ(AllBytes(words.Get()), (TBytes{1, 1, 2, 2, 0, 0, 0, 0}));
  EXPECT_EQ(cancel.Fractions(), (std::vector<float>{0.0f, 0.5f}));
}

TEST(PixelOperations, AlphaFromBrightness) {
  TRef<TSysBitmap> grey = MakeSysBitmap(2, 1, u"R8G8B8", {100, 100, 100, 50, 50, 52});
  TRef<TSysBitmap> colour = MakeSysBitmap(2, 1, u"R8G8B8", {0, 0, 200, 100, 100, 100});
  TRef<TSysBitmap> dst = MakeSysBitmap(2, 1, u"A8R8G8B8");
  TProgressRecorder progress;
  progress.Attach(dst.Get());
  AlphaFromBrightness24(dst.Get(), grey.Get());
  // For these grey pixels the colour becomes white and alpha is the largest channel: 100, then 52.
  EXPECT_EQ(AllBytes(dst.Get()), (TBytes{255, 255, 255, 100, 255, 255, 255, 52}));
  EXPECT_EQ(progress.Fractions(), (std::vector<float>{0.0f, 0.5f, 1.0f}));
  AlphaFromBrightness24(dst.Get(), colour.Get());
  // Colour (0, 0, 200) gets alpha 200, and its colour is scaled so that channel reaches 255.
  EXPECT_EQ(AllBytes(dst.Get()), (TBytes{0, 0, 255, 200, 255, 255, 255, 100}));
}

TEST(TileBitmapRect, RepeatsTheSourceFromTheOrigin) {
  TRef<TSysBitmap> tile = MakeSysBitmap(2, 1, u"Y8", {1, 2});
  TRef<TSysBitmap> dst = MakeSysBitmap(5, 2, u"Y8", TBytes(10, 0));
  TileBitmapRect(dst.Get(), tile.Get(), {0, 0}, {5, 2}, {1, 0});
  // Origin {1, 0} puts the tile's first pixel at x = 1, so x = 0 shows the tile's second pixel.
  // Both rows repeat identically.
  EXPECT_EQ(AllBytes(dst.Get()), (TBytes{2, 1, 2, 1, 2, 2, 1, 2, 1, 2}));
  TRef<TSysBitmap> clipped = MakeSysBitmap(5, 1, u"Y8", TBytes(5, 0));
  TileBitmapClipped(clipped.Get(), tile.Get(), {0, 0}, {5, 1}, {0, 0}, {1, 0}, {3, 1});
  // Only x from 1 to 2, inside the clip, is written. The tile phase still follows origin {0, 0},
  // so x = 1 gets the tile's second pixel.
  EXPECT_EQ(AllBytes(clipped.Get()), (TBytes{0, 2, 1, 0, 0}));
}

TEST(TileImageRect, BlendsImagesWithAlphaAndCopiesOthers) {
  // Opaque red, then a fully transparent green pixel.
  TRef<TSysBitmap> picture = MakeSysBitmap(2, 1, u"A8R8G8B8", {0, 0, 255, 255, 0, 255, 0, 0});
  TRef<TImage> image = ImageFromBitmap(picture.Get(), false, u"");
  struct TCase {
    const char16_t* Format;
    bool Plain;
    TBytes Expected;
  };
  const TCase cases[] = {
      // Blended on 24 bits: the transparent pixel leaves the destination.
      {u"R8G8B8", false, {0, 0, 255, 9, 9, 9, 0, 0, 255, 9, 9, 9}},
      // A plain copy takes the transparent pixel's colour as well.
      {u"R8G8B8", true, {0, 0, 255, 0, 255, 0, 0, 0, 255, 0, 255, 0}},
      // Another 24-bit layout goes through an "R8G8B8" copy and back.
      {u"B8G8R8", false, {255, 0, 0, 9, 9, 9, 255, 0, 0, 9, 9, 9}},
  };
  for (const TCase& c : cases) {
    TRef<TSysBitmap> dst = MakeSysBitmap(4, 1, c.Format, TBytes(12, 9));
    TileImageRect(dst.Get(), image.Get(), {0, 0}, {4, 1}, {0, 0}, c.Plain);
    EXPECT_EQ(AllBytes(dst.Get()), c.Expected) << (c.Plain ? "plain " : "blend ");
  }
  // On a destination with alpha the 32-on-32 blend keeps transparent tiles out.
  TRef<TSysBitmap> withAlpha = MakeSysBitmap(2, 1, u"A8R8G8B8", {9, 9, 9, 255, 9, 9, 9, 255});
  // Origin {1, 0} puts the transparent tile pixel over destination pixel 0, which keeps its bytes.
  // Pixel 1 gets the opaque red.
  TileImageRect(withAlpha.Get(), image.Get(), {0, 0}, {2, 1}, {1, 0});
  TBytes bytes = AllBytes(withAlpha.Get());
  EXPECT_EQ(TBytes(bytes.begin(), bytes.begin() + 4), (TBytes{9, 9, 9, 255}));
  // One step below 255 is tolerated in the blended red channel, while alpha must be exactly 255.
  EXPECT_GE(bytes[6], 254);
  EXPECT_EQ(bytes[7], 255);
}

TEST(TileImageFrame, DrawsTheOnePixelEdgesInsideTheBounds) {
  TRef<TSysBitmap> white = MakeSysBitmap(1, 1, u"Y8", {200});
  TRef<TImage> image = ImageFromBitmap(white.Get(), false, u"");
  TRef<TSysBitmap> dst = MakeSysBitmap(4, 3, u"Y8", TBytes(12, 0));
  BitmapBlending::TileImageFrame(dst.Get(), image.Get(), {0, 0, 4, 3}, {0, 0, 4, 3});
  // With the full 4 x 3 bounds, the top and bottom rows and both end columns get the 1 x 1 image,
  // and the two inner pixels stay 0.
  EXPECT_EQ(AllBytes(dst.Get()), (TBytes{200, 200, 200, 200, 200, 0, 0, 200, 200, 200, 200, 200}));
  TRef<TSysBitmap> cut = MakeSysBitmap(4, 3, u"Y8", TBytes(12, 0));
  BitmapBlending::TileImageFrame(cut.Get(), image.Get(), {0, 0, 4, 3}, {0, 0, 3, 2});
  // The second rectangle limits what is painted. The frame keeps its 4 x 3 place, so only its top
  // row up to x = 2 and its left edge at y = 1 appear.
  EXPECT_EQ(AllBytes(cut.Get()), (TBytes{200, 200, 200, 0, 200, 0, 0, 0, 0, 0, 0, 0}));
}

}  // namespace
}  // namespace tamrel
