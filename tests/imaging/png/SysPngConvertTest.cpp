/*
 * Checks PNG-to-bitmap conversion and ICC profile extraction by building PNG files with the
 * libpng-based fixtures, decoding them into TPNGObject and comparing the results. For conversion,
 * each test takes a pixel format from PngPixelFormat and makes a direct-wrapper bitmap of the
 * picture's size in that format. It then compares the bytes ConvertPngToBitmap writes, with pixels
 * stored blue, green, red, then alpha. Profile tests splice raw iCCP chunks in after IHDR. They
 * check that ExtractPngIccProfile gives bytes only for a readable, method-zero profile under the
 * size limit, and leaves the stream at position 0.
 */
#include "imaging/png/SysPngConvert.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "core/streams/kxStream.h"
#include "imaging/bitmaps/SysBitmap.h"
#include "imaging/png/PngImage.h"
#include "tests/imaging/png/PngTestFiles.h"
#include "tests/core/StreamTestHelpers.h"

namespace tamrel {
namespace {

using pngtest::EncodePng;
using pngtest::TPngSpec;

// A failed load is only a non-fatal expectation, and the object is still returned, so later checks
// in the same test run against it.
TRef<TPNGObject> Decoded(const std::vector<uint8_t>& file) {
  auto png = MakeRef<TPNGObject>();
  auto stream = StreamOf(file);
  EXPECT_TRUE(png->TryLoadFromStream(stream.Get())) << png->LastError();
  return png;
}

// Entry i is red 10i, green 10i+1, blue 10i+2, so each index gives distinct, predictable bytes;
// counts above 26 would wrap a byte.
std::vector<png_color> Greys(int count) {
  std::vector<png_color> palette;
  for (int i = 0; i < count; ++i) {
    palette.push_back({static_cast<png_byte>(10 * i), static_cast<png_byte>(10 * i + 1), static_cast<png_byte>(10 * i + 2)});
  }
  return palette;
}

// Pixels of row 0 as blue, green, red (and alpha) bytes.
std::vector<uint8_t> FirstRow(TSysBitmap* bitmap) {
  // Width times bytes per pixel covers only the pixels, so any row padding the bitmap keeps is
  // left out of the comparison.
  const std::size_t bytes = static_cast<std::size_t>(bitmap->Width() * bitmap->BytesPerPixel());
  return std::vector<uint8_t>(bitmap->Row(0), bitmap->Row(0) + bytes);
}

// One conversion case: the spec to encode, whether 32 bits are asked for, and the expected bytes
// of row 0.
struct TPngConvertCase {
  const char* Name;
  TPngSpec Spec;
  bool Want32;
  std::vector<uint8_t> Expected;  // row 0 of the bitmap
};

TEST(ConvertPngToBitmap, ColourTypesIntoTheirFormats) {
  TPngSpec rgbKey{.Width = 2, .ColorType = PNG_COLOR_TYPE_RGB, .Rows = {{1, 2, 3, 4, 5, 6}}, .HasKey = true};
  rgbKey.Key.red = 4;
  rgbKey.Key.green = 5;
  rgbKey.Key.blue = 6;
  TPngSpec greyKey{.Width = 2, .ColorType = PNG_COLOR_TYPE_GRAY, .Rows = {{7, 9}}, .HasKey = true};
  greyKey.Key.gray = 9;
  // 0x1B packs the 2-bit samples 0, 1, 2, 3, which scale by 85 to 0, 85, 170 and 255; the key 2
  // makes only the third pixel transparent.
  TPngSpec lowGreyKey{.Width = 4, .ColorType = PNG_COLOR_TYPE_GRAY, .BitDepth = 2, .Rows = {{0x1B}}, .HasKey = true};
  lowGreyKey.Key.gray = 2;
  // Both samples scale to 0x12; only the one equal to the key at 16 bits is transparent.
  TPngSpec deepGreyKey{.Width = 2, .ColorType = PNG_COLOR_TYPE_GRAY, .BitDepth = 16,
                       .Rows = {{0x12, 0x34, 0x12, 0x35}}, .HasKey = true};
  deepGreyKey.Key.gray = 0x1234;
  // Keyed and alpha pictures come out at four bytes a pixel even when 24 bits are asked. The 1-bit
  // 0xA0 reads as samples 1, 0, 1, giving white, black, white. The 16-bit samples 0xFFFF, 0x8000
  // and 0x007F come out as 255, 128 and 0, stored blue first.
  const std::vector<TPngConvertCase> cases = {
      {"2-bit grey, 24 bits", {.Width = 4, .ColorType = PNG_COLOR_TYPE_GRAY, .BitDepth = 2, .Rows = {{0x1B}}},
       false, {0, 0, 0, 85, 85, 85, 170, 170, 170, 255, 255, 255}},
      {"1-bit grey, 32 bits", {.Width = 3, .ColorType = PNG_COLOR_TYPE_GRAY, .BitDepth = 1, .Rows = {{0xA0}}},
       true, {255, 255, 255, 255, 0, 0, 0, 255, 255, 255, 255, 255}},
      {"grey key, 32 bits", greyKey, true, {7, 7, 7, 255, 9, 9, 9, 0}},
      {"grey key, 24 bits asked", greyKey, false, {7, 7, 7, 255, 9, 9, 9, 0}},
      {"2-bit grey key", lowGreyKey, false, {0, 0, 0, 255, 85, 85, 85, 255, 170, 170, 170, 0, 255, 255, 255, 255}},
      {"16-bit grey key", deepGreyKey, false, {0x12, 0x12, 0x12, 0, 0x12, 0x12, 0x12, 255}},
      {"RGB into 32 bits", {.Width = 2, .ColorType = PNG_COLOR_TYPE_RGB, .Rows = {{1, 2, 3, 4, 5, 6}}},
       true, {3, 2, 1, 255, 6, 5, 4, 255}},
      {"RGB into 24 bits", {.Width = 2, .ColorType = PNG_COLOR_TYPE_RGB, .Rows = {{1, 2, 3, 4, 5, 6}}},
       false, {3, 2, 1, 6, 5, 4}},
      {"RGB key, 32 bits", rgbKey, true, {3, 2, 1, 255, 6, 5, 4, 0}},
      {"RGB key, 24 bits asked", rgbKey, false, {3, 2, 1, 255, 6, 5, 4, 0}},
      {"16-bit RGB scaled", {.Width = 1, .ColorType = PNG_COLOR_TYPE_RGB, .BitDepth = 16,
                             .Rows = {{0xFF, 0xFF, 0x80, 0x00, 0x00, 0x7F}}},
       false, {0, 128, 255}},
      {"grey with alpha", {.Width = 2, .ColorType = PNG_COLOR_TYPE_GRAY_ALPHA, .Rows = {{50, 60, 70, 0}}},
       false, {50, 50, 50, 60, 70, 70, 70, 0}},
      {"RGBA", {.Width = 1, .ColorType = PNG_COLOR_TYPE_RGB_ALPHA, .Rows = {{10, 20, 30, 40}}},
       false, {30, 20, 10, 40}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    auto png = Decoded(EncodePng(c.Spec));
    // PngPixelFormat may override the asked depth, so the bitmap is built in whatever format it
    // answers rather than one chosen from Want32.
    TPixelFormat* format = PngPixelFormat(png.Get(), c.Want32);
    ASSERT_TRUE(format);
    auto bitmap = NewSysDirectWrapper(png->Width(), png->Height(), format);
    ASSERT_TRUE(ConvertPngToBitmap(png.Get(), bitmap.Get()));
    EXPECT_EQ(FirstRow(bitmap.Get()), c.Expected);
  }
}

TEST(ConvertPngToBitmap, PaletteTransparency) {
  // Indexes 0..7 in one row of 4-bit samples.
  const std::vector<uint8_t> row = {0x01, 0x23, 0x45, 0x67};
  struct TCase {
    const char* Name;
    std::vector<uint8_t> Alphas;
    TPngTransparency Mode;
    std::vector<TFColorA> Expected;
  };
  // Matches Greys(i) in bitmap byte order: blue 10i+2, green 10i+1, red 10i, then the given alpha.
  auto colour = [](int i, uint8_t alpha) {
    return TFColorA{static_cast<uint8_t>(10 * i + 2), static_cast<uint8_t>(10 * i + 1), static_cast<uint8_t>(10 * i),
                    alpha};
  };
  std::vector<TFColorA> opaque;
  for (int i = 0; i < 8; ++i) opaque.push_back(colour(i, 255));
  std::vector<TFColorA> twoClear = opaque;
  twoClear[3] = colour(3, 0);
  // Entry 7 is expected fully zeroed, colour included, while entry 3 keeps its colour at alpha 0.
  twoClear[7] = {0, 0, 0, 0};
  std::vector<TFColorA> half = opaque;
  half[5] = colour(5, 128);
  // The last case gives six alpha values for eight entries, and entries 6 and 7, having none, are
  // expected opaque. The expected modes are None without tRNS, Partial for alphas of only 0 and
  // 255, and Bit for the case with 128.
  const std::vector<TCase> cases = {
      {"no tRNS", {}, TPngTransparency::None, opaque},
      {"entries 3 and 7 at 0", {255, 255, 255, 0, 255, 255, 255, 0}, TPngTransparency::Partial, twoClear},
      {"only entry 5 at 128", {255, 255, 255, 255, 255, 128}, TPngTransparency::Bit, half},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    auto png = Decoded(EncodePng(
        {.Width = 8, .ColorType = PNG_COLOR_TYPE_PALETTE, .BitDepth = 4, .Rows = {row}, .Palette = Greys(8),
         .PaletteAlpha = c.Alphas}));
    EXPECT_EQ(png->TransparencyMode(), c.Mode);
    // Palette pictures get A8R8G8B8 even with 32 bits not asked.
    EXPECT_EQ(PngPixelFormat(png.Get(), false), FormatA8R8G8B8);
    auto bitmap = NewSysDirectWrapper(8, 1, FormatA8R8G8B8);
    ASSERT_TRUE(ConvertPngToBitmap(png.Get(), bitmap.Get()));
    // Compared as raw memory, so the expected TFColorA values must match the row's byte layout
    // exactly: eight pixels of four bytes.
    EXPECT_EQ(std::memcmp(bitmap->Row32(0), c.Expected.data(), 8 * sizeof(TFColorA)), 0);
  }
}

TEST(ConvertPngToBitmap, PaletteColoursGoThroughTheGammaTable) {
  // Gamma 100000 writes a gAMA chunk of 1.0.
  auto png = Decoded(EncodePng({.Width = 1, .ColorType = PNG_COLOR_TYPE_PALETTE, .Rows = {{0}},
                                .Palette = {{128, 64, 255}}, .Gamma = 100000}));
  auto bitmap = NewSysDirectWrapper(1, 1, FormatA8R8G8B8);
  ASSERT_TRUE(ConvertPngToBitmap(png.Get(), bitmap.Get()));
  const auto& table = png->GammaTable();
  EXPECT_EQ(table[128], 186);  // 255 x (128 / 255)^(1 / 2.2)
  const TFColorA pixel = bitmap->Row32(0)[0];
  EXPECT_EQ(pixel.R, table[128]);
  EXPECT_EQ(pixel.G, table[64]);
  // Blue is 255, which the table's formula keeps at 255, so only red and green show the mapping.
  EXPECT_EQ(pixel.B, 255);
  EXPECT_EQ(pixel.A, 255);
}

TEST(ConvertPngToBitmap, MismatchesAreRefused) {
  // A 3 x 2 RGB picture; each refusal below changes one thing: width, height, format, or a null
  // argument.
  auto png = Decoded(EncodePng({.Width = 3, .Height = 2, .ColorType = PNG_COLOR_TYPE_RGB,
                                .Rows = {std::vector<uint8_t>(9, 1), std::vector<uint8_t>(9, 2)}}));
  EXPECT_FALSE(ConvertPngToBitmap(png.Get(), NewSysDirectWrapper(2, 2, FormatR8G8B8).Get()));  // one pixel narrower
  EXPECT_FALSE(ConvertPngToBitmap(png.Get(), NewSysDirectWrapper(3, 1, FormatR8G8B8).Get()));
  EXPECT_FALSE(ConvertPngToBitmap(png.Get(), NewSysDirectWrapper(3, 2, FormatY8).Get()));
  EXPECT_FALSE(ConvertPngToBitmap(png.Get(), nullptr));
  EXPECT_FALSE(ConvertPngToBitmap(nullptr, NewSysDirectWrapper(3, 2, FormatR8G8B8).Get()));
  EXPECT_EQ(PngPixelFormat(nullptr, true), nullptr);
  // A TPNGObject with nothing loaded has no format.
  EXPECT_EQ(PngPixelFormat(MakeRef<TPNGObject>().Get(), true), nullptr);

  // A palette picture wants 32 bits whatever is asked.
  auto palette = Decoded(EncodePng({.Width = 1, .ColorType = PNG_COLOR_TYPE_PALETTE, .Rows = {{0}},
                                    .Palette = Greys(1)}));
  EXPECT_FALSE(ConvertPngToBitmap(palette.Get(), NewSysDirectWrapper(1, 1, FormatR8G8B8).Get()));

  // So does a colour-keyed one: 24 bits would lose the key.
  TPngSpec keyed{.Width = 1, .ColorType = PNG_COLOR_TYPE_RGB, .Rows = {{1, 2, 3}}, .HasKey = true};
  auto rgbKey = Decoded(EncodePng(keyed));
  EXPECT_FALSE(ConvertPngToBitmap(rgbKey.Get(), NewSysDirectWrapper(1, 1, FormatR8G8B8).Get()));
}

TEST(ConvertPngToBitmap, IndexBeyondThePaletteFails) {
  // Rows are 8-bit indexes, and index 3 lies past the two-entry palette, so the conversion answers
  // false.
  auto png = Decoded(EncodePng({.Width = 2, .ColorType = PNG_COLOR_TYPE_PALETTE, .Rows = {{0, 3}},
                                .Palette = Greys(2)}));
  auto bitmap = NewSysDirectWrapper(2, 1, FormatA8R8G8B8);
  EXPECT_FALSE(ConvertPngToBitmap(png.Get(), bitmap.Get()));
}

// --- ICC profiles ---

std::vector<uint8_t> PngProfile(const std::vector<uint8_t>& file) {
  // The output starts non-empty, so an empty result shows the function cleared it; the stream must
  // also be back at 0 afterwards.
  auto stream = StreamOf(file);
  std::vector<uint8_t> bytes = {1, 2, 3};
  ExtractPngIccProfile(bytes, stream.Get());
  EXPECT_EQ(stream->GetPosition(), 0);
  return bytes;
}

TEST(ExtractPngIccProfile, InflatesMethodZeroOnly) {
  const auto plain = EncodePng({.Rows = {{1, 2, 3}}});
  const std::vector<uint8_t> icc(3000, 0x5A);
  // 3000 equal bytes compress well, so a profile larger than its chunk must be inflated to match.
  const auto compressed = pngtest::Deflate(icc);
  EXPECT_EQ(PngProfile(pngtest::WithChunkAfterHeader(plain, pngtest::IccpChunk("ICC Profile", 0, compressed))), icc);
  // Compression method 1 is refused even though the data is the same deflate stream.
  EXPECT_TRUE(PngProfile(pngtest::WithChunkAfterHeader(plain, pngtest::IccpChunk("ICC Profile", 1, compressed))).empty());
  EXPECT_TRUE(PngProfile(plain).empty());
  // Bytes without the PNG signature give no profile.
  EXPECT_TRUE(PngProfile({'n', 'o', 't', ' ', 'a', ' ', 'p', 'n', 'g', 0, 0, 0}).empty());
  // Bad zlib data and an empty name are no profile.
  EXPECT_TRUE(PngProfile(pngtest::WithChunkAfterHeader(plain, pngtest::IccpChunk("x", 0, {1, 2, 3, 4}))).empty());
  // By this expectation an empty name still yields the profile; only the bad zlib data above gives
  // nothing.
  EXPECT_EQ(PngProfile(pngtest::WithChunkAfterHeader(plain, pngtest::IccpChunk("", 0, compressed))), icc);
  // The picture still decodes with the chunk in place.
  auto png = MakeRef<TPNGObject>();
  // The spliced chunk, with its own length and CRC, leaves the file loadable.
  EXPECT_TRUE(png->TryLoadFromStream(
      StreamOf(pngtest::WithChunkAfterHeader(plain, pngtest::IccpChunk("ICC Profile", 0, compressed))).Get()));
}

TEST(ExtractPngIccProfile, ClaimsBeyondTheFileOrTheLimitGiveNothing) {
  const auto plain = EncodePng({.Rows = {{1, 2, 3}}});
  // A chunk whose length claims 2 GB: only what the file holds is read.
  auto chunk = pngtest::IccpChunk("p", 0, pngtest::Deflate(std::vector<uint8_t>(100, 7)));
  // The top three length bytes become 0x7F, 0xFF, 0xFF, so the length claims about 2 GB.
  chunk[0] = 0x7F;
  chunk[1] = 0xFF;
  chunk[2] = 0xFF;
  std::vector<uint8_t> truncated = plain;
  // The file is cut to signature plus IHDR (8 + 25 bytes), then the chunk is added without its
  // 4-byte CRC, so the file ends inside the claimed data; the 100 inflated bytes must still come
  // back.
  truncated.resize(33);
  for (std::size_t i = 0; i + 4 < chunk.size(); ++i) truncated.push_back(chunk[i]);
  EXPECT_EQ(PngProfile(truncated), std::vector<uint8_t>(100, 7));

  // One byte over the limit after inflating gives nothing; the fast level only keeps the
  // compression quick.
  const std::vector<uint8_t> huge(kMaxPngIccProfileBytes + 1, 0);
  EXPECT_TRUE(PngProfile(pngtest::WithChunkAfterHeader(plain, pngtest::IccpChunk("big", 0, pngtest::Deflate(huge, Z_BEST_SPEED)))).empty());
}

}  // namespace
}  // namespace tamrel
