/*
 * Tests the BMP and icon decoders against files built byte by byte with the bmptest helpers. They
 * cover the pixel format chosen for each bit count, compression and mask set, bottom-up and
 * top-down rows, 16-bit layouts, palette depths, the opaque-if-no-alpha rule, run-length data, and
 * icon masks set against 32-bit alpha. Every refusal test also requires the stream to be back at
 * its start, and bad sizes must be refused before allocating. LoadBmp, Rgb and ExpectRgb wrap
 * loading and reading 24-bit results; Minimal builds the smallest valid spec for a depth, and Rle8
 * a run-length spec with a palette that marks unwritten pixels.
 */
#include "imaging/bmp/kxBmpDecoder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>

#include "formats/services/ImagingServices.h"
#include "imaging/pixels/kxPixelFormat.h"
#include "tests/imaging/bmp/BmpTestFiles.h"
#include "tests/core/StreamTestHelpers.h"

namespace tamrel {
namespace {

using bmptest::MakeBmp;
using bmptest::MakeIconDib;
using bmptest::TDibSpec;

TRef<TDirectBitmap> LoadBmp(const std::vector<uint8_t>& bytes, bool opaque = false) {
  // The stream is a temporary; only the returned bitmap outlives it.
  return LoadBmpBitmap(StreamOf(bytes).Get(), opaque);
}

// Valid only for 3-byte results such as the R8G8B8 that palette and 24-bit files give.
TFColor Rgb(const TDirectBitmap& bitmap, int32_t x, int32_t y) { return bitmap.Row24(y)[x]; }

void ExpectRgb(const TDirectBitmap& bitmap, int32_t x, int32_t y, uint32_t color) {
  const TFColor p = Rgb(bitmap, x, y);
  // Packs the pixel as 0xRRGGBB so a failure prints one number.
  EXPECT_EQ((uint32_t{p.R} << 16) | (uint32_t{p.G} << 8) | p.B, color) << "at " << x << "," << y;
}

// A spec with zero pixels enough for its rows and the palette its depth needs.
TDibSpec Minimal(uint16_t bits, uint32_t compression, std::vector<uint32_t> masks = {}) {
  TDibSpec s;
  s.Bits = bits;
  s.Compression = compression;
  s.Masks = std::move(masks);
  // A palette of 2^bits mid-grey entries for palette depths.
  if (bits <= 8) s.Palette.assign(std::size_t{1} << bits, 0x00808080);
  if (compression == 1 || compression == 2) {
    // Run-length data: escape 0 then 1 ends the picture at once.
    s.Pixels = {0, 1};
  } else {
    // Rows padded to 4 bytes: for 24 bits and width 2, (48 + 31) / 32 x 4 = 8 bytes, 16 for both
    // rows.
    s.Pixels.assign(static_cast<std::size_t>((bits * s.Width + 31) / 32 * 4 * s.Height), 0);
  }
  return s;
}

TEST(BmpDecoder, FormatByBitCountAndCompression) {
  const struct {
    uint16_t Bits;
    uint32_t Compression;
    std::vector<uint32_t> Masks;
    const char16_t* Format;  // nullptr: refused
  } cases[] = {
      {1, 0, {}, u"R8G8B8"},         {4, 0, {}, u"R8G8B8"},
      {8, 0, {}, u"R8G8B8"},         {8, 3, {}, u"R8G8B8"},
      {4, 4, {}, u"R8G8B8"},         {8, 5, {}, u"R8G8B8"},
      {8, 1, {}, u"R8G8B8"},         {4, 2, {}, u"R8G8B8"},
      {8, 2, {}, nullptr},           {4, 1, {}, nullptr},
      {16, 0, {}, u"X1R5G5B5"},      {16, 3, {0x7C00, 0x3E0, 0x1F}, u"X1R5G5B5"},
      {16, 3, {0xF800, 0x7E0, 0x1F}, u"R5G6B5"},
      {16, 3, {0xF00, 0xF0, 0xF}, nullptr},
      {16, 4, {}, nullptr},          {16, 1, {}, nullptr},
      {24, 0, {}, u"R8G8B8"},        {24, 3, {}, u"R8G8B8"},
      {24, 5, {}, u"R8G8B8"},        {24, 1, {}, nullptr},
      {32, 0, {}, u"A8R8G8B8"},      {32, 3, {}, u"A8R8G8B8"},
      {32, 4, {}, nullptr},          {64, 0, {}, u"A16R16G16B16"},
      {64, 3, {}, u"A16R16G16B16"},  {64, 5, {}, nullptr},
      {2, 0, {}, nullptr},           {48, 0, {}, nullptr},
      {24, 6, {}, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.Bits << " bits, compression " << c.Compression);
    // Masks are written right after the 40-byte header.
    auto stream = StreamOf(MakeBmp(Minimal(c.Bits, c.Compression, c.Masks)));
    TRef<TDirectBitmap> bitmap = LoadBmpBitmap(stream.Get(), false);
    if (!c.Format) {
      EXPECT_FALSE(bitmap);
      // A refused file leaves the stream where it started.
      EXPECT_EQ(stream->GetPosition(), 0);
      continue;
    }
    ASSERT_TRUE(bitmap);
    EXPECT_EQ(PixelFormatName(bitmap->PixelFormat()), c.Format);
    // Minimal keeps the default 2 x 2 size.
    EXPECT_EQ(bitmap->Width(), 2);
    EXPECT_EQ(bitmap->Height(), 2);
  }
}

TEST(BmpDecoder, TopDownEqualsBottomUp) {
  // 3 x 2, rows of 9 pixel bytes and 3 of padding; file rows bottom first.
  TDibSpec s;
  s.Width = 3;
  s.Height = 2;
  const std::vector<uint8_t> top = {1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 0, 0};
  const std::vector<uint8_t> bottom = {11, 12, 13, 14, 15, 16, 17, 18, 19, 0, 0, 0};
  // A positive height stores the bottom row first.
  s.Pixels = bottom;
  s.Pixels.insert(s.Pixels.end(), top.begin(), top.end());
  TRef<TDirectBitmap> bottomUp = LoadBmp(MakeBmp(s));
  // A negative height stores rows top first, in natural order.
  s.Height = -2;
  s.Pixels = top;
  s.Pixels.insert(s.Pixels.end(), bottom.begin(), bottom.end());
  TRef<TDirectBitmap> topDown = LoadBmp(MakeBmp(s));
  ASSERT_TRUE(bottomUp && topDown);
  // Both orders must yield the same rows.
  for (int32_t y = 0; y < 2; ++y) EXPECT_EQ(std::memcmp(bottomUp->RowBytes(y), topDown->RowBytes(y), 9), 0);
  // Stored bytes 1, 2, 3 are blue, green, red, so (0, 0) reads 0x030201.
  ExpectRgb(*topDown, 0, 0, 0x030201);
  ExpectRgb(*topDown, 2, 1, 0x131211);
}

// 16-bit pixels as a BMP file packs them: red in the high bits.
struct TSixteenBitLayout {
  const char* Name;
  // 0 for the plain 5-5-5 layout, 3 when the masks are given.
  uint32_t Compression;
  std::vector<uint32_t> Masks;
  // 6 for 5-6-5, 5 for 5-5-5.
  int32_t GreenBits;
};

uint16_t PackSixteen(const TSixteenBitLayout& layout, uint32_t rgb) {
  const uint32_t r = (rgb >> 16) & 0xFF, g = (rgb >> 8) & 0xFF, b = rgb & 0xFF;
  // Keeps the top bits of each channel: 0xC86428 in 5-6-5 is 25 << 11 | 25 << 5 | 5 = 0xCB25;
  // 5-5-5 shifts red to bit 10 and keeps 5 green bits.
  return layout.GreenBits == 6 ? static_cast<uint16_t>((r >> 3) << 11 | (g >> 2) << 5 | b >> 3)
                               : static_cast<uint16_t>((r >> 3) << 10 | (g >> 3) << 5 | b >> 3);
}

// The pixel's channels seen through the pixel format table, compared by the
// bits the file holds of each.
void ExpectSixteenBitColour(const TFColorA& p, uint32_t rgb, int32_t greenBits) {
  // Only the stored bits are compared, so how the reader fills the low bits does not matter.
  EXPECT_EQ(p.R >> 3, ((rgb >> 16) & 0xFF) >> 3);
  EXPECT_EQ(p.G >> (8 - greenBits), ((rgb >> 8) & 0xFF) >> (8 - greenBits));
  EXPECT_EQ(p.B >> 3, (rgb & 0xFF) >> 3);
}

TEST(BmpDecoder, SixteenBitPixelsKeepTheirColours) {
  // 3 x 2 pixels, rows of 6 bytes and 2 of padding.
  const uint32_t colours[2][3] = {{0xFF0000, 0x00FF00, 0x0000FF}, {0xFFFFFF, 0xC86428, 0x000000}};
  const TSixteenBitLayout layouts[] = {
      {"5-6-5 bit fields", 3, {0xF800, 0x7E0, 0x1F}, 6},
      {"5-5-5 plain", 0, {}, 5},
      {"5-5-5 bit fields", 3, {0x7C00, 0x3E0, 0x1F}, 5},
  };
  for (const TSixteenBitLayout& layout : layouts) {
    for (bool topDown : {false, true}) {
      SCOPED_TRACE(::testing::Message() << layout.Name << (topDown ? ", top-down" : ", bottom-up"));
      TDibSpec s;
      s.Width = 3;
      s.Height = topDown ? -2 : 2;
      s.Bits = 16;
      s.Compression = layout.Compression;
      s.Masks = layout.Masks;
      for (int32_t i = 0; i < 2; ++i) {
        // File row i holds picture row y: bottom-up writes row 1 first.
        const int32_t y = topDown ? i : 1 - i;
        for (uint32_t rgb : colours[y]) {
          const uint16_t v = PackSixteen(layout, rgb);
          s.Pixels.push_back(static_cast<uint8_t>(v));
          s.Pixels.push_back(static_cast<uint8_t>(v >> 8));
        }
        // Three 2-byte pixels give 6 bytes, padded to 8.
        s.Pixels.insert(s.Pixels.end(), {0, 0});
      }
      TRef<TDirectBitmap> bitmap = LoadBmp(MakeBmp(s));
      ASSERT_TRUE(bitmap);
      // Converts to A8R8G8B8 so every 16-bit layout is read the same way.
      auto seen = MakeRef<TDirectBitmap>(3, 2, FormatA8R8G8B8);
      seen->CopyFromBitmap(bitmap.Get());
      for (int32_t y = 0; y < 2; ++y)
        for (int32_t x = 0; x < 3; ++x) {
          SCOPED_TRACE(::testing::Message() << "pixel " << x << "," << y);
          ExpectSixteenBitColour(seen->Row32(y)[x], colours[y][x], layout.GreenBits);
        }
    }
  }
}

TEST(IconDib, SixteenBitIconKeepsItsColours) {
  const TSixteenBitLayout layout{"5-6-5 bit fields", 3, {0xF800, 0x7E0, 0x1F}, 6};
  TDibSpec s;
  s.Bits = 16;
  s.Width = 2;
  // The header height counts colour and mask rows together, so 2 means one of each.
  s.Height = 2;  // one row
  s.Compression = layout.Compression;
  s.Masks = layout.Masks;
  for (uint32_t rgb : {0xFF0000u, 0x0000FFu}) {
    const uint16_t v = PackSixteen(layout, rgb);
    s.Pixels.push_back(static_cast<uint8_t>(v));
    s.Pixels.push_back(static_cast<uint8_t>(v >> 8));
  }
  // One mask row: 2 bits padded to 4 bytes, all clear, so both pixels stay visible.
  TRef<TDirectBitmap> bitmap = LoadIconDibBitmap(StreamOf(MakeIconDib(s, {0, 0, 0, 0})).Get());
  ASSERT_TRUE(bitmap);
  ExpectSixteenBitColour(bitmap->Row32(0)[0], 0xFF0000, 6);
  ExpectSixteenBitColour(bitmap->Row32(0)[1], 0x0000FF, 6);
  // The icon result is 32-bit, with an opaque alpha where the mask is clear.
  EXPECT_EQ(bitmap->Row32(0)[0].A, 255);
}

TEST(BmpDecoder, PaletteDepths) {
  // 8 bits, 16 colours used: indexes from 16 on map to black.
  TDibSpec eight;
  eight.Width = 4;
  eight.Height = 1;
  eight.Bits = 8;
  eight.ColorsUsed = 16;
  // Entry i is 0x010203 x (i + 1), so entry 0 is 0x010203 and entry 15 is 0x102030.
  for (uint32_t i = 0; i < 16; ++i) eight.Palette.push_back(0x00010203 * (i + 1));
  // Indexes 16 and 255 lie past the 16 colours used.
  eight.Pixels = {0, 15, 16, 255};
  TRef<TDirectBitmap> bitmap = LoadBmp(MakeBmp(eight));
  ASSERT_TRUE(bitmap);
  ExpectRgb(*bitmap, 0, 0, 0x010203);
  ExpectRgb(*bitmap, 1, 0, 0x102030);
  ExpectRgb(*bitmap, 2, 0, 0);
  ExpectRgb(*bitmap, 3, 0, 0);

  // 4 bits, odd width 3: high nibble first, exactly three indexes a row.
  TDibSpec four;
  four.Width = 3;
  four.Height = 1;
  four.Bits = 4;
  for (uint32_t i = 0; i < 16; ++i) four.Palette.push_back(i * 0x111111);
  // Nibbles 1, F, 7 cover the three pixels; the fourth nibble, 0, is padding.
  four.Pixels = {0x1F, 0x70, 0, 0};
  bitmap = LoadBmp(MakeBmp(four));
  ASSERT_TRUE(bitmap);
  ExpectRgb(*bitmap, 0, 0, 0x111111);
  ExpectRgb(*bitmap, 1, 0, 0xFFFFFF);
  ExpectRgb(*bitmap, 2, 0, 0x777777);

  // 1 bit, bit 7 first.
  TDibSpec one;
  one.Width = 10;
  one.Height = 1;
  one.Bits = 1;
  // Index 0 is blue, index 1 red.
  one.Palette = {0x000000FF, 0x00FF0000};
  // 0xA0 sets bits for x 0 and 2, 0x40 for x 9 in the second byte.
  one.Pixels = {0xA0, 0x40, 0, 0};
  bitmap = LoadBmp(MakeBmp(one));
  ASSERT_TRUE(bitmap);
  const uint32_t expected[10] = {0xFF0000, 0xFF, 0xFF0000, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF0000};
  for (int32_t x = 0; x < 10; ++x) ExpectRgb(*bitmap, x, 0, expected[x]);
}

TEST(BmpDecoder, OpaqueIfNoAlphaRule) {
  TDibSpec s;
  s.Bits = 32;
  s.Width = 2;
  s.Height = 1;
  // Both alpha bytes are 0.
  s.Pixels = {1, 2, 3, 0, 4, 5, 6, 0};
  // With opaque set and no alpha anywhere, every pixel becomes 255.
  EXPECT_EQ(LoadBmp(MakeBmp(s), true)->Row32(0)[1].A, 255);
  // Without opaque the zero alpha stays.
  EXPECT_EQ(LoadBmp(MakeBmp(s), false)->Row32(0)[1].A, 0);
  s.Pixels[3] = 9;  // one pixel with alpha: all alpha kept
  TRef<TDirectBitmap> kept = LoadBmp(MakeBmp(s), true);
  EXPECT_EQ(kept->Row32(0)[0].A, 9);
  EXPECT_EQ(kept->Row32(0)[1].A, 0);
  // The colour is kept as stored: red of pixel 1 is its third byte, 6.
  EXPECT_EQ(kept->Row32(0)[1].R, 6);
}

TEST(BmpDecoder, DeepPixelsAreCopiedAsStored) {
  TDibSpec s;
  s.Bits = 16;
  s.Width = 1;
  s.Height = 1;
  s.Compression = 3;
  s.Masks = {0xF800, 0x7E0, 0x1F};
  // 0x1234 stored low byte first.
  s.Pixels = {0x34, 0x12, 0, 0};
  TRef<TDirectBitmap> bitmap = LoadBmp(MakeBmp(s));
  ASSERT_TRUE(bitmap);
  // 16-bit pixels are kept as the 16-bit value, not expanded.
  EXPECT_EQ(bitmap->Row16(0)[0], 0x1234);

  s.Bits = 64;
  s.Compression = 0;
  s.Masks.clear();
  s.Pixels = {1, 2, 3, 4, 5, 6, 7, 8};
  bitmap = LoadBmp(MakeBmp(s));
  ASSERT_TRUE(bitmap);
  // 64-bit pixels are copied verbatim.
  EXPECT_EQ(std::memcmp(bitmap->RowBytes(0), s.Pixels.data(), 8), 0);
}

TEST(BmpDecoder, LongHeaderCarriesItsOwnMasks) {
  // A 124-byte header holds the masks at offset 40; nothing follows it.
  TDibSpec s = Minimal(16, 3);
  s.HeaderSize = 124;
  std::vector<uint8_t> bytes = MakeBmp(s);
  const uint32_t masks[3] = {0xF800, 0x7E0, 0x1F};
  // File offset 14 + 40 lies inside the 124-byte header, where the masks go.
  std::memcpy(bytes.data() + 14 + 40, masks, sizeof(masks));
  TRef<TDirectBitmap> bitmap = LoadBmp(bytes);
  ASSERT_TRUE(bitmap);
  EXPECT_EQ(PixelFormatName(bitmap->PixelFormat()), u"R5G6B5");
}

TEST(BmpDecoder, FileSizeFieldAndStartPosition) {
  TDibSpec s = Minimal(24, 0);
  const std::size_t real = MakeBmp(s).size();
  // A size field one larger than the file is refused.
  s.FileSize = static_cast<uint32_t>(real + 1);
  EXPECT_FALSE(LoadBmp(MakeBmp(s)));
  // A zero size field is accepted.
  s.FileSize = 0;
  EXPECT_TRUE(LoadBmp(MakeBmp(s)));

  // Offsets count from the file header, wherever the stream starts it.
  s.FileSize.reset();
  // Two 6-byte rows, each padded to 8.
  s.Pixels = {1, 2, 3, 4, 5, 6, 0, 0, 7, 8, 9, 10, 11, 12, 0, 0};
  // Three bytes before the file; the stream starts at the file header.
  std::vector<uint8_t> bytes = {0xEE, 0xEE, 0xEE};
  const auto file = MakeBmp(s);
  bytes.insert(bytes.end(), file.begin(), file.end());
  auto stream = StreamOf(bytes);
  stream->SetPosition(3);
  TRef<TDirectBitmap> bitmap = LoadBmpBitmap(stream.Get(), false);
  ASSERT_TRUE(bitmap);
  // The first stored row is the bottom, y = 1: bytes 1, 2, 3.
  ExpectRgb(*bitmap, 0, 1, 0x030201);
  // The second stored row is y = 0; its pixel 1 holds bytes 10, 11, 12.
  ExpectRgb(*bitmap, 1, 0, 0x0C0B0A);
}

// Every palette entry is 0 except 0, 5, 6 and 7; entry 0 is 0x112233, so pixels the data skips
// differ from black.
TDibSpec Rle8(std::vector<uint8_t> data, int32_t width = 4, int32_t height = 3) {
  TDibSpec s;
  s.Bits = 8;
  s.Compression = 1;
  s.Width = width;
  s.Height = height;
  s.Palette.assign(256, 0);
  s.Palette[0] = 0x112233;
  s.Palette[5] = 0x050505;
  s.Palette[6] = 0x060606;
  s.Palette[7] = 0x070707;
  s.Pixels = std::move(data);
  return s;
}

TEST(BmpDecoder, RunLengthEncodedPictures) {
  // Bottom row: run of 2 x 5, absolute 6 7 6 (padded); end of line; then a
  // delta of (1, 1) and a 7, and the end of the picture.
  TRef<TDirectBitmap> bitmap = LoadBmp(MakeBmp(Rle8({2, 5, 0, 3, 6, 7, 6, 0, 0, 0, 0, 2, 1, 1, 1, 7, 0, 1}, 5)));
  ASSERT_TRUE(bitmap);
  const uint32_t expected[3][5] = {{0x112233, 0x070707, 0x112233, 0x112233, 0x112233},
                                   {0x112233, 0x112233, 0x112233, 0x112233, 0x112233},
                                   {0x050505, 0x050505, 0x060606, 0x070707, 0x060606}};
  for (int32_t y = 0; y < 3; ++y)
    for (int32_t x = 0; x < 5; ++x) ExpectRgb(*bitmap, x, y, expected[y][x]);

  // RLE4: a run alternates the two nibbles; an absolute run of 3 nibbles.
  TDibSpec s;
  s.Bits = 4;
  s.Compression = 2;
  s.Width = 6;
  s.Height = 1;
  for (uint32_t i = 0; i < 16; ++i) s.Palette.push_back(i * 0x010101);
  // 3, 0x12 gives 1, 2, 1; 0, 3 then 0xAB, 0xC0 gives A, B, C; 0, 1 ends the picture.
  s.Pixels = {3, 0x12, 0, 3, 0xAB, 0xC0, 0, 1};
  bitmap = LoadBmp(MakeBmp(s));
  ASSERT_TRUE(bitmap);
  const uint32_t nibbles[6] = {1, 2, 1, 0xA, 0xB, 0xC};
  for (int32_t x = 0; x < 6; ++x) ExpectRgb(*bitmap, x, 0, nibbles[x] * 0x010101);
}

TEST(BmpDecoder, BadRunsAreRefused) {
  // Rle8 defaults to 4 x 3, twelve pixels in all.
  const std::vector<std::vector<uint8_t>> bad = {
      {255, 5, 0, 1},                 // a run past the whole buffer
      {0, 2, 3, 2, 9, 5},             // a delta to the last row, then a run past the end
      {0, 200, 1, 2, 3},              // an absolute run longer than the data
      {2, 5, 0},                      // ends inside an escape
      {2},                            // ends inside a run
  };
  for (const auto& data : bad) {
    auto stream = StreamOf(MakeBmp(Rle8(data)));
    stream->SetPosition(0);
    EXPECT_FALSE(LoadBmpBitmap(stream.Get(), false));
    // Each refusal leaves the stream at its start.
    EXPECT_EQ(stream->GetPosition(), 0);
  }
  // A delta beyond the last row simply ends the picture.
  EXPECT_TRUE(LoadBmp(MakeBmp(Rle8({0, 2, 0, 9}))));
}

TEST(BmpDecoder, BadHeadersAreRefusedBeforeAllocating) {
  auto refused = [](TDibSpec s, const char* why) {
    SCOPED_TRACE(why);
    auto stream = StreamOf(MakeBmp(s));
    EXPECT_FALSE(LoadBmpBitmap(stream.Get(), false));
    // Refused before the stream moves.
    EXPECT_EQ(stream->GetPosition(), 0);
  };
  TDibSpec s = Minimal(24, 0);
  // INT32_MIN has no positive counterpart in 32 bits.
  s.Height = std::numeric_limits<int32_t>::min();
  refused(s, "height INT32_MIN");
  s = Minimal(24, 0);
  s.Width = 1 << 15;
  s.Height = (1 << 13) + 1;  // just above 2^28 pixels, with a few bytes of data
  refused(s, "too many pixels");
  s = Minimal(32, 0);
  s.Width = 1;
  // A top-down height of 2^24 + 1 rows, though width 1 keeps the pixel count small.
  s.Height = -((1 << 24) + 1);
  refused(s, "too many rows");
  s = Minimal(24, 0);
  s.Width = 0;
  refused(s, "width 0");
  s = Minimal(24, 0);
  s.Height = 0;
  refused(s, "height 0");
  s = Minimal(24, 0);
  s.Planes = 2;
  refused(s, "planes");
  s = Minimal(24, 0);
  // A 12-byte header is refused.
  s.HeaderSize = 12;
  refused(s, "short header");
  s = Minimal(8, 0);
  s.Palette.resize(3);
  // The file ends inside the 256-entry palette.
  s.Pixels.clear();
  refused(s, "palette cut short");
  s = Minimal(8, 0);
  // Rows need 2 x 4 bytes; 5 are given, and palette depths refuse short rows, unlike the deep rows
  // below.
  s.Pixels.resize(5);
  refused(s, "palette rows cut short");

  std::vector<uint8_t> bytes = MakeBmp(Minimal(24, 0));
  bytes[0] = 'X';
  EXPECT_FALSE(LoadBmp(bytes));
  bytes = MakeBmp(Minimal(24, 0));
  // One byte short of the 40-byte info header.
  bytes.resize(14 + 39);
  EXPECT_FALSE(LoadBmp(bytes));
  EXPECT_FALSE(LoadBmp({}));
  EXPECT_FALSE(LoadBmpBitmap(nullptr, false));
}

TEST(BmpDecoder, ShortDeepRowsKeepTheirZeros) {
  TDibSpec s;
  s.Width = 2;
  s.Height = 2;
  // With the size field 0, 10 of the 16 row bytes are accepted; the bottom row is whole.
  s.Pixels = {1, 2, 3, 4, 5, 6, 0, 0, 7, 8};  // the top row is cut after 2 bytes
  s.FileSize = 0;
  TRef<TDirectBitmap> bitmap = LoadBmp(MakeBmp(s));
  ASSERT_TRUE(bitmap);
  // The top row has only 7, 8: blue 7, green 8, red filled with zero.
  ExpectRgb(*bitmap, 0, 0, 0x000807);
  ExpectRgb(*bitmap, 1, 0, 0);
  ExpectRgb(*bitmap, 1, 1, 0x060504);
}

// --- Icon bitmaps ---

TEST(IconDib, PaletteIconTakesItsMask) {
  // 8 bits, header height 64 for 32 rows of 2 pixels; the mask hides the
  // left pixel of the bottom row.
  TDibSpec s;
  s.Bits = 8;
  s.Width = 2;
  // Height 64 covers 32 colour rows and 32 mask rows.
  s.Height = 64;
  s.Palette.assign(256, 0);
  s.Palette[1] = 0x00AABBCC;
  // 32 rows of 2 indexes padded to 4 bytes, all index 1.
  s.Pixels.assign(32 * 4, 1);
  std::vector<uint8_t> mask(32 * 4, 0);
  // Bit 7 of the first mask byte covers the left pixel of the first stored row, the bottom one.
  mask[0] = 0x80;
  TRef<TDirectBitmap> bitmap = LoadIconDibBitmap(bmptest::StreamOf(MakeIconDib(s, mask)).Get());
  ASSERT_TRUE(bitmap);
  // Icons decode to A8R8G8B8 whatever their depth.
  EXPECT_EQ(PixelFormatName(bitmap->PixelFormat()), u"A8R8G8B8");
  EXPECT_EQ(bitmap->Width(), 2);
  EXPECT_EQ(bitmap->Height(), 32);
  // Row 31 is the bottom row, stored first.
  const TFColorA p = bitmap->Row32(31)[1];
  EXPECT_EQ(p.R, 0xAA);
  EXPECT_EQ(p.B, 0xCC);
  EXPECT_EQ(p.A, 255);
  // The masked pixel gets alpha 0.
  EXPECT_EQ(bitmap->Row32(31)[0].A, 0);
  EXPECT_EQ(bitmap->Row32(0)[0].A, 255);
}

TEST(IconDib, ThirtyTwoBitAlphaWinsOverTheMask) {
  TDibSpec s;
  s.Bits = 32;
  s.Width = 1;
  s.Height = 4;  // two rows
  // Bottom row alpha 0x80, top row alpha 0.
  s.Pixels = {1, 2, 3, 0x80, 4, 5, 6, 0};
  // The mask hides both rows.
  const std::vector<uint8_t> mask = {0x80, 0, 0, 0, 0x80, 0, 0, 0};
  TRef<TDirectBitmap> bitmap = LoadIconDibBitmap(StreamOf(MakeIconDib(s, mask)).Get());
  ASSERT_TRUE(bitmap);
  // Once any pixel has alpha, alpha is kept and the mask is ignored.
  EXPECT_EQ(bitmap->Row32(1)[0].A, 0x80);
  EXPECT_EQ(bitmap->Row32(0)[0].A, 0);

  // With every alpha 0, the mask turns set bits into alpha 0 and clear bits into 255.
  s.Pixels[3] = 0;  // no alpha at all: the mask decides
  const std::vector<uint8_t> mask2 = {0x80, 0, 0, 0, 0, 0, 0, 0};
  bitmap = LoadIconDibBitmap(StreamOf(MakeIconDib(s, mask2)).Get());
  ASSERT_TRUE(bitmap);
  EXPECT_EQ(bitmap->Row32(1)[0].A, 0);
  EXPECT_EQ(bitmap->Row32(0)[0].A, 255);
}

TEST(IconDib, TwentyFourBitIconThroughTheFormatsHook) {
  TDibSpec s;
  s.Bits = 24;
  s.Width = 1;
  s.Height = 2;
  // One 3-byte pixel and one pad byte.
  s.Pixels = {9, 8, 7, 0};
  const std::vector<uint8_t> mask = {0, 0, 0, 0};
  auto stream = StreamOf(MakeIconDib(s, mask));
  TRef<TBitmapRoot> root = ReadIconDib(stream.Get());
  // The hook returns a TBitmapRoot; the test requires a TDirectBitmap underneath.
  auto* bitmap = dynamic_cast<TDirectBitmap*>(root.Get());
  ASSERT_NE(bitmap, nullptr);
  EXPECT_TRUE(bitmap->HasAlpha());
  const TFColorA p = bitmap->Row32(0)[0];
  EXPECT_EQ(p.B, 9);
  // Blue 9 and red 7 as stored, with alpha 255 from the clear mask.
  EXPECT_EQ(p.R, 7);
  EXPECT_EQ(p.A, 255);
}

TEST(IconDib, RefusedEntriesPutTheStreamBack) {
  TDibSpec s;
  s.Bits = 32;
  // A 32-bit entry with compression 4 is refused.
  s.Compression = 4;
  s.Height = 4;
  auto stream = StreamOf(MakeIconDib(s, {}));
  EXPECT_FALSE(LoadIconDibBitmap(stream.Get()));
  // Refusal leaves the stream at the entry's start.
  EXPECT_EQ(stream->GetPosition(), 0);
  s.Compression = 0;
  s.Height = 1;  // no colour rows at all
  EXPECT_FALSE(LoadIconDibBitmap(StreamOf(MakeIconDib(s, {})).Get()));
  s.Bits = 4;
  s.Height = 4;
  s.Palette.assign(16, 0);
  // Two 4-bit rows need 4 bytes each; only 1 is given.
  s.Pixels = {1};  // colour rows cut short
  EXPECT_FALSE(LoadIconDibBitmap(StreamOf(MakeIconDib(s, {})).Get()));
}

}  // namespace
}  // namespace tamrel
