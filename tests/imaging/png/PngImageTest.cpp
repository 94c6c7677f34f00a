/*
 * Tests PNG decoding through TPNGObject, using pictures that the test helpers encode. Loading
 * starts at the stream's current position and yields blue-first scanlines, so interlaced and plain
 * files decode alike. On bad data the try variant fails, records LastError and puts the stream
 * back, while the throwing variant raises EPNGError. The gamma table and the bounded inflate
 * helper are checked on their own.
 */
#include "imaging/png/PngImage.h"

#include <gtest/gtest.h>

#include <cmath>

#include "core/streams/kxStream.h"
#include "tests/imaging/png/PngTestFiles.h"

namespace tamrel {
namespace {

using pngtest::EncodePng;
using pngtest::TPngSpec;

// An empty vector is not written, so the stream stays empty and the reader sees zero bytes.
TRef<TMemoryStream> StreamAt(const std::vector<uint8_t>& bytes, int64_t start = 0) {
  auto stream = MakeRef<TMemoryStream>();
  if (!bytes.empty()) stream->Write(bytes, static_cast<int32_t>(bytes.size()));
  stream->SetPosition(start);
  return stream;
}

TPngSpec Gradient(int32_t width, int32_t height, bool interlaced) {
  // Red is x, green y, blue x ^ y and alpha x + y. Alpha varies, which makes transparency Partial.
  TPngSpec spec{.Width = width, .Height = height, .ColorType = PNG_COLOR_TYPE_RGB_ALPHA, .Interlaced = interlaced};
  for (int32_t y = 0; y < height; ++y) {
    std::vector<uint8_t> row;
    for (int32_t x = 0; x < width; ++x) {
      row.insert(row.end(), {static_cast<uint8_t>(x), static_cast<uint8_t>(y), static_cast<uint8_t>(x ^ y),
                             static_cast<uint8_t>(x + y)});
    }
    spec.Rows.push_back(row);
  }
  return spec;
}

TEST(PngImage, HeaderRowsAndInterlace) {
  auto plain = MakeRef<TPNGObject>();
  auto interlaced = MakeRef<TPNGObject>();
  // Something before the picture: reading starts at the stream's position.
  auto bytes = EncodePng(Gradient(13, 9, false));
  // Two junk bytes go in front, and the stream is positioned past them at byte 2.
  bytes.insert(bytes.begin(), {'x', 'y'});
  ASSERT_TRUE(plain->TryLoadFromStream(StreamAt(bytes, 2).Get()));
  ASSERT_TRUE(interlaced->TryLoadFromStream(StreamAt(EncodePng(Gradient(13, 9, true))).Get()));
  EXPECT_EQ(plain->Width(), 13);
  EXPECT_EQ(plain->Height(), 9);
  EXPECT_EQ(plain->BitDepth(), 8);
  EXPECT_EQ(plain->ColorType(), TPngColorType::RGBA);
  EXPECT_EQ(plain->TransparencyMode(), TPngTransparency::Partial);
  for (int32_t y = 0; y < 9; ++y) {
    for (int32_t x = 0; x < 13; ++x) {
      const uint8_t* p = plain->Scanline(y) + 4 * x;
      const uint8_t* q = interlaced->Scanline(y) + 4 * x;
      // Scanlines are stored blue, green, red, alpha, so byte 0 holds x ^ y and byte 2 holds x.
      ASSERT_EQ(p[0], x ^ y);  // blue first
      ASSERT_EQ(p[2], x);
      ASSERT_EQ(plain->AlphaAt(x, y), x + y);
      ASSERT_EQ(std::vector<uint8_t>(p, p + 4), std::vector<uint8_t>(q, q + 4)) << x << "," << y;
    }
  }
}

TEST(PngImage, BadDataFailsAndPutsTheStreamBack) {
  const auto good = EncodePng(Gradient(20, 20, false));
  auto badCrc = good;
  badCrc[good.size() - 20] ^= 0x55;  // inside the IDAT data
  // The cases are an empty stream, the signature alone, a cut header, a truncated file, a
  // corrupted IDAT byte, and a GIF header.
  const std::vector<std::vector<uint8_t>> bad = {
      {},
      std::vector<uint8_t>(good.begin(), good.begin() + 8),
      std::vector<uint8_t>(good.begin(), good.begin() + 60),
      std::vector<uint8_t>(good.begin(), good.end() - 30),
      badCrc,
      {'G', 'I', 'F', '8', '9', 'a', 0, 0},
  };
  for (std::size_t i = 0; i < bad.size(); ++i) {
    SCOPED_TRACE(i);
    auto png = MakeRef<TPNGObject>();
    auto stream = StreamAt(bad[i]);
    EXPECT_FALSE(png->TryLoadFromStream(stream.Get()));
    EXPECT_FALSE(png->LastError().empty());
    // Failure restores the stream to where reading began and leaves the object with width 0.
    EXPECT_EQ(stream->GetPosition(), 0);
    EXPECT_EQ(png->Width(), 0);
    stream->SetPosition(0);
    EXPECT_THROW(png->LoadFromStream(stream.Get()), EPNGError);
  }
  // The same object reads a good picture afterwards.
  auto png = MakeRef<TPNGObject>();
  EXPECT_FALSE(png->TryLoadFromStream(StreamAt(bad[3]).Get()));
  // A failed load does not spoil the object: the next good load succeeds and clears LastError.
  EXPECT_NO_THROW(png->LoadFromStream(StreamAt(good).Get()));
  EXPECT_EQ(png->Width(), 20);
  EXPECT_TRUE(png->LastError().empty());
}

TEST(PngImage, GammaTable) {
  // A gAMA value of 0 means no gamma, so the table is the identity.
  const auto identity = PngGammaTable(0);
  for (int i = 0; i < 256; ++i) ASSERT_EQ(identity[static_cast<std::size_t>(i)], i);
  // A file gamma of 1 / 2.2 on a 2.2 display changes nothing.
  const auto matched = PngGammaTable(45455);
  for (int i = 0; i < 256; ++i) ASSERT_EQ(matched[static_cast<std::size_t>(i)], i);
  // 100000 is a file gamma of 1.0, so values are raised to 1 / 2.2 and rounded to nearest. The
  // ends stay at 0 and 255.
  const auto linear = PngGammaTable(100000);
  EXPECT_EQ(linear[0], 0);
  EXPECT_EQ(linear[255], 255);
  EXPECT_EQ(linear[64], static_cast<int>(std::nearbyint(255 * std::pow(64 / 255.0, 1 / 2.2))));
}

TEST(PngImage, InflateStopsAtItsLimit) {
  const std::vector<uint8_t> data(5000, 3);
  const auto compressed = pngtest::Deflate(data);
  std::vector<uint8_t> out;
  // A limit equal to the output size is enough. One byte less fails and leaves the output empty.
  EXPECT_TRUE(PngInflate(compressed, out, 5000));
  EXPECT_EQ(out, data);
  EXPECT_FALSE(PngInflate(compressed, out, 4999));
  EXPECT_TRUE(out.empty());
  // Cutting the last six bytes leaves the compressed stream incomplete, which must fail.
  EXPECT_FALSE(PngInflate(std::span(compressed).first(compressed.size() - 6), out, 5000));
}

}  // namespace
}  // namespace tamrel
