/*
 * Tests the float colour helpers: byte rounding, the shared YUV converters for the BT.601, BT.709
 * and BT.2020 standards, the sRGB and power-law gamma converters, and whole-bitmap YUV conversion.
 * Each YUV converter is fetched per standard and keeps studio-range Y in 16..235. Row conversion
 * works on Y, U, V bytes in the place of blue, green, red, and fourth bytes are left alone. The
 * row routines are checked against the per-pixel path Unpack, Backward, FloatToColor and against a
 * forward-then-backward round trip.
 */
#include "imaging/pixels/kxFloatColorUtils.h"

#include <gtest/gtest.h>

#include "imaging/bitmaps/SysBitmap.h"

#include <array>
#include <cmath>
#include <limits>
#include <vector>

namespace tamrel {
namespace {

TEST(FloatToByteTest, RoundsHalvesToEvenAndClamps) {
  // 0.5 scales to 127.5, the halfway point, which goes to the even value 128. Values outside 0..1
  // clamp to 0 or 255.
  EXPECT_EQ(FloatToByte(0.5f), 128);  // 127.5
  EXPECT_EQ(FloatToByte(-0.1f), 0);
  EXPECT_EQ(FloatToByte(1.2f), 255);
  EXPECT_EQ(FloatToByte(1.0f), 255);
  EXPECT_EQ(FloatToByte(0.0f), 0);
}

TEST(YUVConverterTest, SharedPerStandard) {
  // Each standard has one shared converter object. An enum value outside the three known standards
  // gives nullptr.
  EXPECT_EQ(GetYUVConverter(bt_601), GetYUVConverter(bt_601));
  EXPECT_NE(GetYUVConverter(bt_601), GetYUVConverter(bt_709));
  EXPECT_NE(GetYUVConverter(bt_2020), nullptr);
  EXPECT_EQ(GetYUVConverter(static_cast<TYUVColorSpace>(3)), nullptr);
}

TEST(YUVConverterTest, LimitedRangeRowsBecomeFullRangeBGR) {
  struct TCase {
    TYUVColorSpace Space;
    std::array<uint8_t, 3> YUV;
    std::array<uint8_t, 3> BGR;
  };
  // Limited range maps Y 16..235 onto 0..255: (126 - 16) * 255 / 219 = 128.08 gives 128.
  const TCase cases[] = {
      {bt_601, {16, 128, 128}, {0, 0, 0}},
      {bt_601, {235, 128, 128}, {255, 255, 255}},
      {bt_601, {126, 128, 128}, {128, 128, 128}},
      // Out of range after conversion: clamped, never wrapped.
      {bt_709, {235, 128, 240}, {255, 195, 255}},
      {bt_601, {16, 16, 16}, {0, 135, 0}},
  };
  for (const TCase& c : cases) {
    // Index 1 with count 1 converts only the second pixel. The leading 9, 9, 9 proves the first
    // pixel is not touched.
    std::array<uint8_t, 6> row24 = {9, 9, 9, c.YUV[0], c.YUV[1], c.YUV[2]};
    GetYUVConverter(c.Space)->BackwardRow24(row24.data(), 1, 1);
    EXPECT_EQ((std::array<uint8_t, 6>{9, 9, 9, c.BGR[0], c.BGR[1], c.BGR[2]}), row24) << int(c.YUV[0]);
    std::array<uint8_t, 4> row32 = {c.YUV[0], c.YUV[1], c.YUV[2], 77};
    // The 32-bit row keeps its fourth byte (77) as it was.
    GetYUVConverter(c.Space)->BackwardRow32(row32.data(), 0, 1);
    EXPECT_EQ((std::array<uint8_t, 4>{c.BGR[0], c.BGR[1], c.BGR[2], 77}), row32);
  }
}

// The row converters work from tables; each pixel must come out exactly as
// unpacking, Backward and FloatToColor give it.
TEST(YUVConverterTest, RowsMatchThePixelByPixelFormula) {
  for (TYUVColorSpace space : {bt_601, bt_709, bt_2020}) {
    const TYUVPixelConverter* converter = GetYUVConverter(space);
    std::vector<uint8_t> row;
    std::vector<uint32_t> values;
    // Y steps by 3 and U and V by 5, giving 86 * 52 * 52 samples. Each value packs Y in the low
    // byte, U next and V above.
    for (uint32_t y = 0; y < 256; y += 3)
      for (uint32_t u = 0; u < 256; u += 5)
        for (uint32_t v = 0; v < 256; v += 5) values.push_back(y | (u << 8) | (v << 16));
    for (uint32_t value : values) row.insert(row.end(), {uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16)});
    converter->BackwardRow24(row.data(), 0, static_cast<int32_t>(values.size()));
    for (std::size_t i = 0; i < values.size(); ++i) {
      const uint32_t expected = FloatToColor(converter->Backward(converter->UnpackColor(values[i])));
      // The converted bytes are read back with byte 0 lowest, matching how FloatToColor packs its
      // result.
      const uint32_t actual = row[3 * i] | (row[3 * i + 1] << 8) | (row[3 * i + 2] << 16);
      // ASSERT stops at the first mismatch so a table error does not flood the output.
      ASSERT_EQ(actual, expected) << space << " " << std::hex << values[i];
    }
  }
}

TEST(YUVConverterTest, NoPixelsNoChange) {
  std::array<uint8_t, 3> row = {16, 128, 128};
  // Counts of 0 and -1 must both leave the row as it was.
  GetYUVConverter(bt_601)->BackwardRow24(row.data(), 0, 0);
  GetYUVConverter(bt_601)->BackwardRow24(row.data(), 0, -1);
  EXPECT_EQ((std::array<uint8_t, 3>{16, 128, 128}), row);
}

TEST(YUVConverterTest, ForwardThenBackwardComesBackWithinOneStep) {
  for (TYUVColorSpace space : {bt_601, bt_709, bt_2020}) {
    const auto* converter = GetYUVConverter(space);
    for (uint32_t seed = 0; seed < 4096; seed += 37) {
      // Seeds step by 37 below 4096. Multiplying by 7, 13 and 29 and truncating to a byte spreads
      // the three channels apart.
      std::array<uint8_t, 4> pixel = {static_cast<uint8_t>(seed * 7), static_cast<uint8_t>(seed * 13),
                                      static_cast<uint8_t>(seed * 29), 5};
      const std::array<uint8_t, 4> original = pixel;
      converter->ForwardRow32(pixel.data(), 0, 1);
      // Forward conversion must also keep the fourth byte.
      EXPECT_EQ(pixel[3], 5);
      converter->BackwardRow32(pixel.data(), 0, 1);
      // A tolerance of 2 allows for the coarser steps of limited range.
      for (int i = 0; i < 3; ++i) EXPECT_NEAR(pixel[i], original[i], 2) << space << " " << seed;
    }
  }
}

TEST(GammaConverterTest, SRGBBranchesMeetAtTheBreakPoint) {
  // The linear segment ends at 0.0031308 * 12.92 = 0.04045, where the power curve takes over.
  EXPECT_NEAR(LinearToSRGB(0.0031308f), 0.04045f, 1e-6f);
  // Just above the break the power branch continues from the same value.
  EXPECT_NEAR(LinearToSRGB(std::nextafter(0.0031308f, 1.0f)), 0.04045f, 1e-5f);
  EXPECT_FLOAT_EQ(SRGBToLinear(1.0f), 1.0f);
  EXPECT_FLOAT_EQ(LinearToSRGB(1.0f), 1.0f);
  EXPECT_NEAR(SRGBToLinear(0.04045f), 0.0031308f, 1e-7f);
  // Negative input stays on the linear branch. The signed variant mirrors the curve about zero and
  // lets NaN through.
  EXPECT_FLOAT_EQ(SRGBToLinear(-0.5f), -0.5f / 12.92f);
  EXPECT_FLOAT_EQ(LinearToSRGBSigned(-0.25f), -LinearToSRGB(0.25f));
  EXPECT_TRUE(std::isnan(LinearToSRGBSigned(std::numeric_limits<float>::quiet_NaN())));
}

TEST(GammaConverterTest, SharedKindsAndRoundTrips) {
  // Kind 0 is the plain power-law converter and kind 1 is sRGB. Any other kind gives nullptr, and
  // repeated calls return the same object.
  auto* plain = GetGammaConverter(0);
  auto* srgb = GetGammaConverter(1);
  ASSERT_NE(plain, nullptr);
  ASSERT_NE(srgb, nullptr);
  EXPECT_EQ(plain, GetGammaConverter(0));
  EXPECT_EQ(GetGammaConverter(2), nullptr);
  EXPECT_EQ(GetGammaConverter(-1), nullptr);
  EXPECT_FLOAT_EQ(static_cast<TGammaConverter*>(plain)->Gamma(), 2.2f);
  TFloatColor c{0.2f, 0.5f, 0.9f};
  TFloatColor encoded = plain->Forward(c);
  // Forward encodes with the exponent 1 / 2.2. Backward undoes it within 1e-5.
  EXPECT_NEAR(encoded.C0, std::pow(0.2f, 1 / 2.2f), 1e-6f);
  TFloatColor back = plain->Backward(encoded);
  EXPECT_NEAR(back.C1, 0.5f, 1e-5f);
  TFloatColor s = srgb->Backward(srgb->Forward(c));
  EXPECT_NEAR(s.C2, 0.9f, 1e-5f);
}

TEST(YUVConverterTest, PackingHelpersAndWholeBitmaps) {
  // Zero luma and chroma pack as Y 16, U 128, V 128, with Y in the low byte. Chroma of ±0.5
  // reaches 240 and 16, and out-of-range values clamp to 255 and 0.
  EXPECT_EQ(FloatToYUVBytes({0.0f, 0.0f, 0.0f}), 0x808010u);
  EXPECT_EQ(FloatToYUVBytes({1.0f, 0.5f, -0.5f}), (uint32_t{16} << 16) | (uint32_t{240} << 8) | 235u);
  EXPECT_EQ(FloatToYUVBytes({2.0f, 2.0f, -2.0f}), uint32_t{255} | (uint32_t{255} << 8));

  auto* bt709 = GetYUVConverter(bt_709);
  TRef<TSysBitmap> bitmap = NewSysBitmap(2, 2, FormatA8R8G8B8);
  for (int32_t y = 0; y < 2; ++y)
    for (int32_t x = 0; x < 2; ++x) bitmap->Row32(y)[x] = {235, 128, 240, static_cast<uint8_t>(10 * (y * 2 + x))};
  ConvertBitmapBackward(bt709, bitmap.Get());
  for (int32_t y = 0; y < 2; ++y)
    for (int32_t x = 0; x < 2; ++x) {
      TFColorA p = bitmap->Row32(y)[x];
      EXPECT_EQ((std::array<int, 4>{p.B, p.G, p.R, p.A}), (std::array<int, 4>{255, 195, 255, 10 * (y * 2 + x)}));
    }
  // Forward then backward comes back within a step of the limited range.
  bitmap->Row32(0)[0] = {40, 120, 200, 7};
  ConvertBitmapForward(bt709, bitmap.Get());
  ConvertBitmapBackward(bt709, bitmap.Get());
  TFColorA p = bitmap->Row32(0)[0];
  EXPECT_NEAR(p.B, 40, 2);
  EXPECT_NEAR(p.G, 120, 2);
  EXPECT_NEAR(p.R, 200, 2);
  EXPECT_EQ(p.A, 7);
  // A 24-bit bitmap is not touched.
  TRef<TSysBitmap> rgb = NewSysBitmap(1, 1, FormatR8G8B8);
  rgb->Row24(0)[0] = {1, 2, 3};
  // Whole-bitmap conversion acts only on 32-bit formats, so the 24-bit pixel keeps red 3.
  ConvertBitmapBackward(bt709, rgb.Get());
  EXPECT_EQ(rgb->Row24(0)[0].R, 3);
}

}  // namespace
}  // namespace tamrel
