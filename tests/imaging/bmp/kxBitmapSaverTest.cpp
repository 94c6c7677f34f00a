/*
 * Checks the BMP writer and the transparent-colour fill. Saved files are checked field by field,
 * then read back through LoadBmpBitmap so every writable format and width must round-trip byte for
 * byte, while 16-bit layouts the file cannot hold directly must keep their colours. Patterned
 * gives every byte a distinct value so misplaced bytes show, and AsSeen converts any bitmap to
 * A8R8G8B8 to compare formats by colour. The fill tests check that opaque colours spread into
 * fully transparent A8R8G8B8 pixels while their alpha stays zero.
 */
#include "imaging/bmp/kxBitmapSaver.h"

#include <gtest/gtest.h>

#include <cstring>

#include "core/streams/kxStream.h"
#include "core/text/kxUTF8.h"
#include "formats/services/ImagingServices.h"
#include "imaging/bmp/kxBmpDecoder.h"
#include "imaging/dib/FastDIB.h"
#include "imaging/pixels/kxPixelFormat.h"

namespace tamrel {
namespace {

// memcpy reads the 32-bit field at any alignment, in host byte order.
uint32_t U32At(const uint8_t* bytes, std::size_t at) {
  uint32_t v;
  std::memcpy(&v, bytes + at, 4);
  return v;
}

// A bitmap whose every byte differs, so any misplaced byte shows.
TRef<TDirectBitmap> Patterned(int32_t width, int32_t height, TPixelFormat* format) {
  auto bitmap = MakeRef<TDirectBitmap>(width, height, format);
  // Counts up across all rows; the largest bitmap here has 120 bytes, so the uint8_t never wraps.
  uint8_t value = 1;
  for (int32_t y = 0; y < height; ++y)
    for (int32_t i = 0; i < bitmap->RowByteCount(); ++i) bitmap->RowBytes(y)[i] = value++;
  return bitmap;
}

TEST(BitmapSaver, HeaderAndPaddedRows) {
  // Three RGB pixels give 9 bytes, padded to a 12-byte row.
  auto bitmap = Patterned(3, 1, FormatR8G8B8);
  auto stream = MakeRef<TMemoryStream>();
  ASSERT_TRUE(SaveBitmapAsBmp(bitmap.Get(), stream.Get()));
  // 14-byte file header, 40-byte info header and one 12-byte row.
  ASSERT_EQ(stream->GetSize(), 66);
  const uint8_t* b = stream->Memory();
  EXPECT_EQ(b[0], 'B');
  EXPECT_EQ(b[1], 'M');
  // Offset 2 is the file size, 10 the pixel offset, 14 the info header size, 18 the width and 22
  // the height.
  EXPECT_EQ(U32At(b, 2), 66u);
  EXPECT_EQ(U32At(b, 10), 54u);
  EXPECT_EQ(U32At(b, 14), 40u);
  EXPECT_EQ(U32At(b, 18), 3u);
  // A positive height: rows are stored bottom first.
  EXPECT_EQ(U32At(b, 22), 1u);
  // Planes at 26 and bit count at 28, both 16-bit fields.
  EXPECT_EQ(b[26] | b[27] << 8, 1);
  EXPECT_EQ(b[28] | b[29] << 8, 24);
  // The image size at 34 includes the row padding.
  EXPECT_EQ(U32At(b, 34), 12u);
  EXPECT_EQ(std::memcmp(b + 54, bitmap->RowBytes(0), 9), 0);
  // The three padding bytes are zero.
  EXPECT_EQ(b[63] | b[64] | b[65], 0);

  auto square = Patterned(2, 2, FormatA8R8G8B8);
  stream->Clear();
  ASSERT_TRUE(SaveBitmapAsBmp(square.Get(), stream.Get()));
  // 54 + 2 rows of 8 bytes, with no padding for 4-byte pixels.
  ASSERT_EQ(stream->GetSize(), 70);
  // Bottom row first.
  EXPECT_EQ(std::memcmp(stream->Memory() + 54, square->RowBytes(1), 8), 0);

  // 5-6-5 pixels carry their masks, so they read back as 5-6-5.
  stream->Clear();
  ASSERT_TRUE(SaveBitmapAsBmp(Patterned(1, 1, FormatB5G6R5).Get(), stream.Get()));
  // 54 header bytes, 12 bytes of masks, and one 2-byte pixel padded to 4.
  ASSERT_EQ(stream->GetSize(), 70);
  // The pixels start after the three masks: 54 + 12.
  EXPECT_EQ(U32At(stream->Memory(), 10), 66u);
  // Offset 30 holds the compression, 3 here, for bit-field masks.
  EXPECT_EQ(U32At(stream->Memory(), 30), 3u);
  // The masks follow the header in red, green, blue order, so the green mask sits at 58.
  EXPECT_EQ(U32At(stream->Memory(), 58), 0x7E0u);
}

TEST(BitmapSaver, RefusesWhatBmpCannotHold) {
  auto stream = MakeRef<TMemoryStream>();
  // Y8 has no BMP form, and the refused save writes nothing to the stream.
  EXPECT_FALSE(SaveBitmapAsBmp(Patterned(2, 2, FormatY8).Get(), stream.Get()));
  EXPECT_EQ(stream->GetSize(), 0);
  EXPECT_FALSE(SaveBitmapAsBmp(nullptr, stream.Get()));
  EXPECT_FALSE(SaveBitmapAsBmp(Patterned(2, 2, FormatR8G8B8).Get(), nullptr));
  // The formats library's hook refuses the same format.
  EXPECT_FALSE(WriteBmpImage(Patterned(2, 2, FormatY8).Get(), stream.Get()));
}

TEST(BitmapSaver, EveryFormatReadsBackEqual) {
  // Every format the saver writes as is; widths 1, 3 and 5 give different row padding.
  for (TPixelFormat* format : {FormatX1R5G5B5, FormatR5G6B5, FormatR8G8B8, FormatA8R8G8B8, FormatA16R16G16B16}) {
    SCOPED_TRACE(::testing::Message() << format->BitsPerPixel() << " bits");
    for (int32_t width : {1, 3, 5}) {
      auto bitmap = Patterned(width, 3, format);
      auto stream = MakeRef<TMemoryStream>();
      ASSERT_TRUE(WriteBmpImage(bitmap.Get(), stream.Get()));  // through the formats library's hook
      stream->SetPosition(0);
      // false keeps 32-bit alpha as stored.
      TRef<TDirectBitmap> back = LoadBmpBitmap(stream.Get(), false);
      ASSERT_TRUE(back);
      // The reader must pick the very format that was written.
      EXPECT_EQ(back->PixelFormat(), format);
      ASSERT_EQ(back->Width(), width);
      ASSERT_EQ(back->Height(), 3);
      // Compares only the pixel bytes of each row, not the file's padding.
      for (int32_t y = 0; y < 3; ++y)
        EXPECT_EQ(std::memcmp(back->RowBytes(y), bitmap->RowBytes(y), bitmap->RowByteCount()), 0) << "row " << y;
    }
  }
}

// The colours of a bitmap as the pixel format table reads them.
TRef<TDirectBitmap> AsSeen(TBitmap* bitmap) {
  auto seen = MakeRef<TDirectBitmap>(bitmap->Width(), bitmap->Height(), FormatA8R8G8B8);
  // The copy converts through the pixel format table.
  seen->CopyFromBitmap(bitmap);
  return seen;
}

// These two layouts are written in another 16-bit layout, so bytes differ after the round trip but
// colours must not.
TEST(BitmapSaver, OtherSixteenBitLayoutsKeepTheirColours) {
  const struct {
    TPixelFormat* Format;
    TPixelFormat* ReadBack;
  } cases[] = {{FormatB5G6R5, FormatR5G6B5}, {FormatB5G5R5X1, FormatX1R5G5B5}};
  for (const auto& c : cases) {
    SCOPED_TRACE(Utf16ToUtf8(PixelFormatName(c.Format)));
    auto bitmap = Patterned(3, 2, c.Format);
    auto stream = MakeRef<TMemoryStream>();
    ASSERT_TRUE(SaveBitmapAsBmp(bitmap.Get(), stream.Get()));
    stream->SetPosition(0);
    TRef<TDirectBitmap> back = LoadBmpBitmap(stream.Get(), false);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->PixelFormat(), c.ReadBack);
    auto expected = AsSeen(bitmap.Get());
    auto seen = AsSeen(back.Get());
    for (int32_t y = 0; y < 2; ++y)
      EXPECT_EQ(std::memcmp(seen->RowBytes(y), expected->RowBytes(y), 12), 0) << "row " << y;
  }
}

TEST(BitmapSaver, SystemBitmapsWriteTheirRows) {
  // A 24-bit system bitmap whose rows the saver must take as they are.
  TRef<TDibBitmap> dib = CreateDibBitmap(3, 2, 24);
  for (int32_t y = 0; y < 2; ++y)
    for (int32_t i = 0; i < 9; ++i) dib->Row(y)[i] = static_cast<uint8_t>(10 * y + i);
  auto stream = MakeRef<TMemoryStream>();
  ASSERT_TRUE(SaveBitmapAsBmp(dib.Get(), stream.Get()));
  stream->SetPosition(0);
  TRef<TDirectBitmap> back = LoadBmpBitmap(stream.Get(), false);
  ASSERT_TRUE(back);
  // Three pixels of 3 bytes per row.
  for (int32_t y = 0; y < 2; ++y) EXPECT_EQ(std::memcmp(back->RowBytes(y), dib->Row(y), 9), 0);
}

// --- Transparent-colour fill ---

TRef<TDirectBitmap> Transparent(int32_t width, int32_t height) {
  // A new A8R8G8B8 bitmap is zeroed: every pixel transparent black.
  return MakeRef<TDirectBitmap>(width, height, FormatA8R8G8B8);
}

TEST(TransparentFill, RedSpreadsIntoTransparentPixels) {
  // Opaque pure red in the top-left 6 x 6 corner of a 40 x 40 picture.
  auto bitmap = Transparent(40, 40);
  for (int32_t y = 0; y < 6; ++y)
    for (int32_t x = 0; x < 6; ++x) bitmap->Row32(y)[x] = TFColorA{0, 0, 255, 255};
  // Only the corner is opaque; every other pixel has alpha 0.
  FillTransparentColours(bitmap.Get());  // through the formats library's hook
  int filled = 0;
  bool saw254 = false;
  for (int32_t y = 0; y < 40; ++y) {
    for (int32_t x = 0; x < 40; ++x) {
      const TFColorA p = bitmap->Row32(y)[x];
      if (x < 6 && y < 6) {
        // The opaque corner is never changed.
        EXPECT_EQ(p.R, 255);
        EXPECT_EQ(p.A, 255);
        continue;
      }
      // Filled pixels take colour only: alpha stays 0, and with a pure red source green and blue
      // stay 0.
      EXPECT_EQ(p.A, 0);
      EXPECT_EQ(p.G, 0);
      EXPECT_EQ(p.B, 0);
      // A filled red is the source 255 or the 254 that averaging gives; anything else is an error.
      EXPECT_TRUE(p.R == 0 || p.R == 254 || p.R == 255) << int{p.R} << " at " << x << "," << y;
      if (p.R != 0) ++filled;
      saw254 |= p.R == 254;
    }
  }
  // Next to the opaque corner everything is filled; far away nothing is.
  for (int32_t i = 0; i < 8; ++i) {
    // Column 7 and row 7 lie two pixels beyond the corner's edge, and must be filled along the
    // whole side.
    EXPECT_NE(bitmap->Row32(i)[7].R, 0) << i;
    EXPECT_NE(bitmap->Row32(7)[i].R, 0) << i;
  }
  // The far corner stays unfilled.
  EXPECT_EQ(bitmap->Row32(39)[39].R, 0);
  EXPECT_GT(filled, 20);
  EXPECT_TRUE(saw254);  // three samples of 255 divide to 254
}

TEST(TransparentFill, LeavesWhatItCannotFill) {
  auto empty = Transparent(9, 7);
  // With no opaque pixel there is nothing to spread, and every byte stays zero.
  FillTransparentColors(empty.Get());
  for (int32_t y = 0; y < 7; ++y)
    for (int32_t x = 0; x < 9; ++x) EXPECT_EQ(std::memcmp(&empty->Row32(y)[x], "\0\0\0\0", 4), 0);

  // A single column with one opaque pixel on top.
  auto column = Transparent(1, 5);
  column->Row32(0)[0] = TFColorA{1, 2, 3, 255};
  FillTransparentColors(column.Get());
  // The pixels below are left unfilled.
  for (int32_t y = 1; y < 5; ++y) EXPECT_EQ(column->Row32(y)[0].R, 0);

  // Other pixel sizes are not touched.
  auto rgb = MakeRef<TDirectBitmap>(4, 4, FormatR8G8B8);
  FillTransparentColors(rgb.Get());
  // A 24-bit bitmap is not filled.
  EXPECT_EQ(rgb->Row24(0)[0].R, 0);
}

TEST(TransparentFill, SystemBitmapsAreFilledInPlace) {
  // Opaque B 200, G 100, R 50 over the left four columns of an 8 x 8 system bitmap.
  TRef<TDibBitmap> dib = CreateDibBitmap(8, 8, 32);
  for (int32_t y = 0; y < 8; ++y)
    for (int32_t x = 0; x < 4; ++x) dib->Row32(y)[x] = TFColorA{200, 100, 50, 255};
  FillTransparentColours(dib.Get());
  // The reduced copies sample in a phase that alternates process-wide with
  // every copy any earlier fill built: one phase reaches this pixel through a
  // single sample, the other through three, whose division rounds each
  // channel one down. Either way the colour comes from the opaque half.
  const TFColorA right = dib->Row32(3)[5];
  // Pixel (5, 3) lies in the transparent half: colour added, alpha kept 0.
  EXPECT_EQ(right.A, 0);
  // Blue 199 shows the three-sample phase; then every channel is one lower.
  const uint8_t roundedDown = right.B == 199 ? 1 : 0;
  EXPECT_EQ(right.B, 200 - roundedDown);
  EXPECT_EQ(right.G, 100 - roundedDown);
  EXPECT_EQ(right.R, 50 - roundedDown);
}

}  // namespace
}  // namespace tamrel
