/*
 * Exercises TDirectBitmap and the free bitmap helpers: which typed row accessor each pixel width
 * gets, making a bitmap filled against filling it afterwards, large and clipped fills, size
 * checks, bounded readers, copy clipping, copies with format conversion, the bytes FillRect writes
 * per format, and the alpha and premultiply helpers. DirectPixel reads one 32-bit pixel as a
 * colour. Numbered builds a source whose pixels encode their own coordinates, so copy and read
 * tests can tell which pixel landed where. Each test builds its own bitmaps and shares no state
 * with the others.
 */
#include "imaging/bitmaps/kxBitmap.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "imaging/bitmaps/SysBitmap.h"
#include "imaging/pixels/SysPixelFormat.h"

namespace tamrel {
namespace {

// Pixel (x, y) of a 32-bit direct bitmap as a colour value.
TColor DirectPixel(const TDirectBitmap& b, int32_t x, int32_t y) { return FColorAToColor(b.Row32(y)[x]); }

// A bitmap whose pixel (x, y) is (x + 1, y + 1, 7, 200).
TRef<TDirectBitmap> Numbered(int32_t w, int32_t h) {
  // Red holds x + 1 and green y + 1, so a pixel's coordinates can be read back from its colour;
  // the + 1 keeps pixel (0, 0) apart from a zeroed pixel. The uint8_t casts would wrap past 255,
  // which no size used here reaches.
  auto b = MakeRef<TDirectBitmap>(w, h, FormatA8R8G8B8);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) b->Row32(y)[x] = ColorToFColorA(MakeColor(uint8_t(x + 1), uint8_t(y + 1), 7, 200));
  return b;
}

// Each pixel width gets exactly one non-null typed row accessor. The 8-byte A16R16G16B16 format
// expects Row16, its channel width, rather than a 64-bit row.
TEST(Bitmap, DirectBitmapRowsByPixelWidth) {
  struct TCase {
    // Holds the address of a format variable, and *c.Format reads its value only when the case
    // runs.
    TPixelFormat** Format;
    // Which of Row8, Row16, Row24 and Row32 should be non-null for this format.
    bool R8, R16, R24, R32;
  } cases[] = {
      {&FormatY8, true, false, false, false},           {&FormatB5G6R5, false, true, false, false},
      {&FormatR8G8B8, false, false, true, false},       {&FormatA8R8G8B8, false, false, false, true},
      {&FormatA16R16G16B16, false, true, false, false},
  };
  for (const TCase& c : cases) {
    // Two rows, so row 1 checks a real row offset rather than the buffer start.
    auto b = MakeRef<TDirectBitmap>(3, 2, *c.Format);
    EXPECT_EQ(b->Row8(1) != nullptr, c.R8);
    EXPECT_EQ(b->Row16(1) != nullptr, c.R16);
    EXPECT_EQ(b->Row24(1) != nullptr, c.R24);
    EXPECT_EQ(b->Row32(1) != nullptr, c.R32);
    // Rows are width times bytes per pixel with no padding to four bytes, so the 3-pixel R8G8B8
    // case expects 9, not 12.
    EXPECT_EQ(b->RowByteCount(), 3 * (*c.Format)->BytesPerPixel());
    // A new bitmap starts zeroed.
    for (int32_t i = 0; i < b->RowByteCount(); ++i) EXPECT_EQ(b->RowBytes(1)[i], 0);
  }
  auto odd = MakeRef<TDirectBitmap>(2, 1, PixelFormatByName(u"R8G8B8X16"));  // 5-byte pixels: byte rows
  EXPECT_NE(odd->Row8(0), nullptr);
  // Two 5-byte pixels give a 10-byte row.
  EXPECT_EQ(odd->RowByteCount(), 10);
  // Pixel (1, 0) starts 1 x 5 bytes into row 0.
  EXPECT_EQ(DirectPixelAddress(odd.Get(), 1, 0), odd->RowBytes(0) + 5);
}

// A bitmap made filled holds what a zeroed one holds after FillRect, for
// every pixel width FillRect fills (odd widths and tails past four pixels
// included); widths it leaves alone come zeroed.
TEST(Bitmap, MadeFilledEqualsFilledAfterwards) {
  // Covers pixel sizes of 1, 2, 3, 4 and 8 bytes.
  TPixelFormat** formats[] = {&FormatY8, &FormatB5G6R5, &FormatR8G8B8, &FormatA8R8G8B8, &FormatA16R16G16B16};
  const TColor color = MakeColor(200, 100, 50, 30);
  for (TPixelFormat** format : formats) {
    // One pixel, exactly four, and four plus a tail of three.
    for (int32_t width : {1, 4, 7}) {
      auto filled = MakeRef<TDirectBitmap>(width, 3, *format, color);
      auto reference = MakeRef<TDirectBitmap>(width, 3, *format);
      reference->FillRect(reference->Bounds(), color);
      // ASSERT stops at the first differing byte and reports the pixel size and width it failed
      // on.
      for (int32_t y = 0; y < 3; ++y)
        for (int32_t i = 0; i < reference->RowByteCount(); ++i)
          ASSERT_EQ(filled->RowBytes(y)[i], reference->RowBytes(y)[i]) << (*format)->BytesPerPixel() << " " << width;
    }
  }
  auto odd = MakeRef<TDirectBitmap>(2, 2, PixelFormatByName(u"R8G8B8X16"), color);
  // The constructor's colour leaves this 5-byte format zeroed, matching a FillRect that does not
  // handle it.
  for (int32_t i = 0; i < odd->RowByteCount(); ++i) EXPECT_EQ(odd->RowBytes(1)[i], 0);
}

// Fills larger than the caches take another path: every pixel inside an
// unaligned rectangle changes, none outside.
TEST(Bitmap, LargeFillsCoverExactlyTheirRectangle) {
  const TColor color = MakeColor(9, 8, 7, 6);
  // 701 x 420 A8R8G8B8 is large enough for the other fill path, and odd-sized.
  auto big = MakeRef<TDirectBitmap>(701, 420, FormatA8R8G8B8);
  // Left 3 and right 698 are unaligned and leave pixels on both sides; bottom 419 leaves the last
  // row, top 1 the first.
  const TRect rect{3, 1, 698, 419};
  big->FillRect(rect, color);
  // The expected bytes come from a 1 x 1 bitmap made with the colour, so this test needs no
  // channel order of its own; the previous test ties that constructor to FillRect.
  const TFColorA expected = MakeRef<TDirectBitmap>(1, 1, FormatA8R8G8B8, color)->Row32(0)[0];
  for (int32_t y = 0; y < big->Height(); ++y)
    for (int32_t x = 0; x < big->Width(); ++x) {
      // Right and Bottom are exclusive.
      const bool inside = x >= rect.Left && x < rect.Right && y >= rect.Top && y < rect.Bottom;
      const TFColorA want = inside ? expected : TFColorA{0, 0, 0, 0};
      // Compares the four raw bytes rather than relying on an equality operator for TFColorA.
      ASSERT_EQ(std::memcmp(&big->Row32(y)[x], &want, 4), 0) << x << "," << y;
    }
}

TEST(Bitmap, SizesAreCheckedBeforeAllocating) {
  EXPECT_THROW(MakeRef<TDirectBitmap>(-1, 4, FormatY8), EBitmapSizeError);
  EXPECT_THROW(MakeRef<TDirectBitmap>(4, -1, FormatY8), EBitmapSizeError);
  // 65536 x 8193 x 4 bytes passes 2 GiB; the product would wrap in 32 bits.
  EXPECT_THROW(MakeRef<TDirectBitmap>(65536, 8193, FormatA8R8G8B8), EBitmapSizeError);
  // Zero pixels, yet one row would be 0x40000000 x 4 = 2^32 bytes, so the width alone is refused
  // even with zero height.
  EXPECT_THROW(MakeRef<TDirectBitmap>(0x40000000, 0, FormatA8R8G8B8), EBitmapSizeError);
  // The system bitmap constructor applies the same check: 10^10 pixels.
  EXPECT_THROW(NewSysBitmap(100000, 100000, FormatA8R8G8B8), EBitmapSizeError);
  // An empty 0 x 0 bitmap is allowed.
  EXPECT_NO_THROW(MakeRef<TDirectBitmap>(0, 0, FormatA8R8G8B8));
  // 46341 squared is 2147488281, just over INT32_MAX (2147483647); 46340 squared is 2147395600,
  // just under, at one byte per pixel.
  EXPECT_THROW(CheckBitmapSize(46341, 46341, 1), EBitmapSizeError);
  EXPECT_NO_THROW(CheckBitmapSize(46340, 46340, 1));
}

TEST(Bitmap, ReadersNeverPassTheirArrays) {
  TRef<TDirectBitmap> b = Numbered(4, 2);
  // Ten bytes preset to 0xEE so any byte a read does not write stays visible.
  std::vector<uint8_t> buffer(10, 0xEE);
  // Four pixels asked for at byte 2: two fit.
  EXPECT_EQ(b->ReadBytes(buffer, 2, 0, 1, 4), 8);
  // Bytes before the requested offset are untouched.
  EXPECT_EQ(buffer[0], 0xEE);
  EXPECT_EQ(buffer[2], 7);    // blue of (0, 1)
  EXPECT_EQ(buffer[4], 1);    // red
  // Pixel (1, 1) occupies buffer bytes 6 to 9, the last ones.
  EXPECT_EQ(buffer[9], 200);  // alpha of (1, 1)
  // From x = 3 a 4-pixel row has one pixel left: 4 bytes.
  EXPECT_EQ(b->ReadBytes(buffer, 0, 3, 0, 9), 4);  // cut to the row
  // x = 4 is past the row, so nothing is read.
  EXPECT_EQ(b->ReadBytes(buffer, 0, 4, 0, 1), 0);
  // y = 2 is past the two rows.
  EXPECT_EQ(b->ReadBytes(buffer, 0, 0, 2, 1), 0);
  // An offset of 11 lies past the 10-byte buffer.
  EXPECT_EQ(b->ReadBytes(buffer, 11, 0, 0, 1), 0);

  std::vector<TFColorA> row(3, TFColorA{0xEE, 0xEE, 0xEE, 0xEE});
  // From slot 1 the 3-entry array holds only two pixels, although four are asked for.
  EXPECT_EQ(b->ReadRow32(row, 1, 1, 0, 4), 2);
  // The slot before the offset keeps its 0xEE marker.
  EXPECT_EQ(FColorAToColor(row[0]), 0xEEEEEEEEu);
  EXPECT_EQ(FColorAToColor(row[1]), DirectPixel(*b, 1, 0));
  EXPECT_EQ(FColorAToColor(row[2]), DirectPixel(*b, 2, 0));

  // A system-backed bitmap holding the same pixels must cut its reads to the caller's array the
  // same way.
  TRef<TSysDirectWrapper> s = NewSysDirectWrapper(4, 2, FormatA8R8G8B8);
  s->CopyFromBitmap(b.Get());
  // Offset 2 leaves a single slot, filled from pixel (0, 1).
  EXPECT_EQ(s->ReadRow32(row, 2, 0, 1, 4), 1);
  EXPECT_EQ(FColorAToColor(row[2]), DirectPixel(*b, 0, 1));
  EXPECT_EQ(s->ReadBytes(buffer, 7, 0, 0, 4), 0);  // not one whole pixel left
  // Offset 6 leaves exactly 4 bytes, one whole pixel.
  EXPECT_EQ(s->ReadBytes(buffer, 6, 0, 0, 4), 4);
}

// A copy of W x H pixels to (Dx, Dy) from (Sx, Sy), the expected result, and the clipped values
// expected when it is true.
struct TClipCase {
  int32_t Dx, Dy, W, H, Sx, Sy;
  bool Result;
  int32_t ODx, ODy, OW, OH, OSx, OSy;
};

// Example: dest (-5, -5) size 10 x 10 from source (1, 0) moves both by the 5-pixel overhang to
// dest (0, 0) and source (6, 5), then the 8 x 6 source leaves 2 x 1.
TEST(Bitmap, ClipCopyRects) {
  // Destination 10 x 10, source 8 x 6.
  const TClipCase cases[] = {
      {0, 0, 5, 5, 0, 0, true, 0, 0, 5, 5, 0, 0},
      {-5, -5, 10, 10, 1, 0, true, 0, 0, 2, 1, 6, 5},  // the source moves by the overhang
      {-5, -5, 10, 10, 0, 0, true, 0, 0, 3, 1, 5, 5},
      {8, 8, 5, 5, 0, 0, true, 8, 8, 2, 2, 0, 0},
      {10, 0, 5, 5, 0, 0, false, 10, 0, 5, 5, 0, 0},
      {-5, 0, 5, 5, 0, 0, false, -5, 0, 5, 5, 0, 0},
      {0, 0, 5, 5, 8, 0, false, 0, 0, 5, 5, 8, 0},  // source position beyond its width
      {0, 0, 5, 5, -2, -1, true, 2, 1, 3, 4, 0, 0},
      {0, 0, 5, 5, -5, 0, false, 0, 0, 5, 5, -5, 0},
      {0, 0, 0, 5, 0, 0, false, 0, 0, 0, 5, 0, 0},
      {2147483000, 0, 1000, 5, 0, 0, false, 2147483000, 0, 1000, 5, 0, 0},
  };
  for (const TClipCase& c : cases) {
    // ClipCopyRects rewrites these six values in place, so each case works on copies.
    int32_t dx = c.Dx, dy = c.Dy, w = c.W, h = c.H, sx = c.Sx, sy = c.Sy;
    // Destination 10 x 10, source 8 x 6.
    EXPECT_EQ(ClipCopyRects(dx, dy, w, h, sx, sy, {10, 10}, {8, 6}), c.Result) << c.Dx << "," << c.Dy;
    // After a refusal the values are not compared, though the table repeats the inputs there.
    if (!c.Result) continue;
    EXPECT_EQ((std::vector<int32_t>{dx, dy, w, h, sx, sy}), (std::vector<int32_t>{c.ODx, c.ODy, c.OW, c.OH, c.OSx, c.OSy}))
        << c.Dx << "," << c.Dy << " from " << c.Sx << "," << c.Sy;
  }
}

TEST(Bitmap, DirectCopyRectSameAndConverted) {
  TRef<TDirectBitmap> src = Numbered(6, 6);
  auto same = MakeRef<TDirectBitmap>(4, 4, FormatA8R8G8B8);
  // The rectangle starts one pixel outside the destination, so destination (0, 0) takes source (2
  // + 1, 2 + 1) = (3, 3).
  same->CopyRect({-1, -1, 3, 3}, src.Get(), {2, 2});
  EXPECT_EQ(DirectPixel(*same, 0, 0), DirectPixel(*src, 3, 3));
  EXPECT_EQ(DirectPixel(*same, 1, 1), DirectPixel(*src, 4, 4));
  EXPECT_EQ(DirectPixel(*same, 2, 2), DirectPixel(*src, 5, 5));
  // Right 3 is exclusive, so (3, 3) stays zero.
  EXPECT_EQ(DirectPixel(*same, 3, 3), 0u);

  auto rgb = MakeRef<TDirectBitmap>(4, 4, FormatR8G8B8);
  // A copy into R8G8B8 converts: destination (3, 2) takes source (2, 1), giving red 3, green 2,
  // blue 7, and drops the alpha.
  rgb->CopyRect({1, 1, 4, 4}, src.Get(), {0, 0});
  const TFColor p = rgb->Row24(2)[3];
  EXPECT_EQ(p.R, 3);
  EXPECT_EQ(p.G, 2);
  EXPECT_EQ(p.B, 7);
  // (0, 0) lies outside the rectangle and stays zero.
  EXPECT_EQ(rgb->Row24(0)[0].R, 0);

  auto nothing = MakeRef<TDirectBitmap>(4, 4, FormatA8R8G8B8);
  // Source x 6 equals the source width, so nothing is copied.
  nothing->CopyRect({0, 0, 4, 4}, src.Get(), {6, 0});  // beyond the source's width
  nothing->CopyRect({2, 2, 2, 2}, src.Get(), {0, 0});  // empty rectangle
  for (int32_t y = 0; y < 4; ++y)
    for (int32_t x = 0; x < 4; ++x) EXPECT_EQ(DirectPixel(*nothing, x, y), 0u);
}

TEST(Bitmap, DirectFillRect) {
  struct TCase {
    const char16_t* Format;
    TColor Color;
    // The expected bytes of one pixel in memory order; 16-bit values appear low byte first.
    std::vector<uint8_t> Pixel;
  } cases[] = {
      {u"Y8", MakeColor(30, 60, 91, 0), {60}},
      {u"A8", MakeColor(30, 60, 91, 0), {60}},
      {u"B5G6R5", MakeColor(255, 0, 0, 255), {0x00, 0xF8}},
      {u"B5G5R5X1", MakeColor(255, 0, 0, 255), {0x00, 0x7C}},  // red in bits 10-14
      {u"R5G6B5", MakeColor(255, 0, 0, 255), {0x00, 0xF8}},     // the 16-bit BMP layouts
      {u"X1R5G5B5", MakeColor(0, 0, 255, 255), {0x1F, 0x00}},
      {u"R8G8B8", MakeColor(10, 20, 30, 40), {30, 20, 10}},
      {u"B8G8R8", MakeColor(10, 20, 30, 40), {10, 20, 30}},    // in the format's own order
      {u"A8R8G8B8", MakeColor(10, 20, 30, 40), {30, 20, 10, 40}},
      {u"A8B8G8R8", MakeColor(10, 20, 30, 40), {10, 20, 30, 40}},
      {u"A8r8g8b8", MakeColor(255, 0, 0, 128), {0, 0, 127, 128}},  // premultiplied
      {u"A16R16G16B16", MakeColor(255, 0, 0, 128), {0, 0, 0, 0, 0, 0, 0, 0}},
  };
  for (const TCase& c : cases) {
    auto b = MakeRef<TDirectBitmap>(5, 3, PixelFormatByName(c.Format));
    // Right 99 is clipped to the width of 5, so the fill covers x 1 to 4 of row 1 only.
    b->FillRect({1, 1, 99, 2}, c.Color);
    const int32_t bpp = b->BytesPerPixel();
    for (int32_t x = 0; x < 5; ++x) {
      // The bytes of pixel x in row 1.
      const std::vector<uint8_t> got(b->RowBytes(1) + x * bpp, b->RowBytes(1) + (x + 1) * bpp);
      // x = 0 lies left of the rectangle and must stay zero; for A16R16G16B16 the expected pixel
      // is zero too, so FillRect writes nothing there.
      EXPECT_EQ(got, x == 0 ? std::vector<uint8_t>(static_cast<std::size_t>(bpp), 0) : c.Pixel)
          << PixelFormatName(b->PixelFormat()).size() << " x " << x;
    }
    // Rows above and below the filled one are untouched at pixel 1.
    EXPECT_EQ(b->RowBytes(0)[bpp], 0);
    EXPECT_EQ(b->RowBytes(2)[bpp], 0);
  }
}

TEST(Bitmap, SetAlphaInRectOnlyForA8R8G8B8) {
  TRef<TDirectBitmap> b = Numbered(3, 3);
  // The rectangle is clipped to the 3 x 3 bitmap; (0, 0) lies outside it and keeps alpha 200.
  SetAlphaInRect(b.Get(), {1, 1, 5, 5}, 9);
  EXPECT_EQ(ColorAlpha(DirectPixel(*b, 0, 0)), 200);
  EXPECT_EQ(ColorAlpha(DirectPixel(*b, 2, 2)), 9);
  // Only alpha changes; red keeps x + 1.
  EXPECT_EQ(ColorRed(DirectPixel(*b, 2, 2)), 3);
  auto pre = MakeRef<TDirectBitmap>(2, 2, FormatA8r8g8b8);
  SetAlphaInRect(pre.Get(), {0, 0, 2, 2}, 9);
  // A premultiplied format is left as it is: its alpha stays zero.
  EXPECT_EQ(pre->Row32(0)[0].A, 0);
}

TEST(Bitmap, PremultiplyHelpers) {
  // Half alpha, opaque, and zero alpha with non-zero colour.
  TFColorA run[3] = {{255, 255, 255, 128}, {255, 255, 255, 255}, {10, 10, 10, 0}};
  PremultiplyPixels(run, 3);
  // White at alpha 128 becomes 128 in every channel.
  EXPECT_EQ(FColorAToColor(run[0]), 0x80808080u);
  EXPECT_EQ(FColorAToColor(run[1]), 0xFFFFFFFFu);
  // Zero alpha clears the colour channels too.
  EXPECT_EQ(FColorAToColor(run[2]), 0u);
  TFColorA fast[1] = {{255, 255, 255, 128}};
  PremultiplyPixelsFast(fast, 1);
  // The fast variant gives 0x7F rather than 0x80 in each colour channel, one lower, with alpha
  // kept at 0x80.
  EXPECT_EQ(FColorAToColor(fast[0]), 0x807F7F7Fu);
}

}  // namespace
}  // namespace tamrel
