#include "imaging/pixels/kxFloatColorUtils.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace tamrel {
namespace {

TEST(FloatToByteTest, RoundsHalvesToEvenAndClamps) {
  EXPECT_EQ(FloatToByte(0.5f), 128);  // 127.5
  EXPECT_EQ(FloatToByte(-0.1f), 0);
  EXPECT_EQ(FloatToByte(1.2f), 255);
  EXPECT_EQ(FloatToByte(1.0f), 255);
  EXPECT_EQ(FloatToByte(0.0f), 0);
}

TEST(YUVConverterTest, SharedPerStandard) {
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
  const TCase cases[] = {
      {bt_601, {16, 128, 128}, {0, 0, 0}},
      {bt_601, {235, 128, 128}, {255, 255, 255}},
      {bt_601, {126, 128, 128}, {128, 128, 128}},
      // Out of range after conversion: clamped, never wrapped.
      {bt_709, {235, 128, 240}, {255, 195, 255}},
      {bt_601, {16, 16, 16}, {0, 135, 0}},
  };
  for (const TCase& c : cases) {
    std::array<uint8_t, 6> row24 = {9, 9, 9, c.YUV[0], c.YUV[1], c.YUV[2]};
    GetYUVConverter(c.Space)->BackwardRow24(row24.data(), 1, 1);
    EXPECT_EQ((std::array<uint8_t, 6>{9, 9, 9, c.BGR[0], c.BGR[1], c.BGR[2]}), row24) << int(c.YUV[0]);
    std::array<uint8_t, 4> row32 = {c.YUV[0], c.YUV[1], c.YUV[2], 77};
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
    for (uint32_t y = 0; y < 256; y += 3)
      for (uint32_t u = 0; u < 256; u += 5)
        for (uint32_t v = 0; v < 256; v += 5) values.push_back(y | (u << 8) | (v << 16));
    for (uint32_t value : values) row.insert(row.end(), {uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16)});
    converter->BackwardRow24(row.data(), 0, static_cast<int32_t>(values.size()));
    for (std::size_t i = 0; i < values.size(); ++i) {
      const uint32_t expected = FloatToColor(converter->Backward(converter->UnpackColor(values[i])));
      const uint32_t actual = row[3 * i] | (row[3 * i + 1] << 8) | (row[3 * i + 2] << 16);
      ASSERT_EQ(actual, expected) << space << " " << std::hex << values[i];
    }
  }
}

TEST(YUVConverterTest, NoPixelsNoChange) {
  std::array<uint8_t, 3> row = {16, 128, 128};
  GetYUVConverter(bt_601)->BackwardRow24(row.data(), 0, 0);
  GetYUVConverter(bt_601)->BackwardRow24(row.data(), 0, -1);
  EXPECT_EQ((std::array<uint8_t, 3>{16, 128, 128}), row);
}

TEST(YUVConverterTest, ForwardThenBackwardComesBackWithinOneStep) {
  for (TYUVColorSpace space : {bt_601, bt_709, bt_2020}) {
    const auto* converter = GetYUVConverter(space);
    for (uint32_t seed = 0; seed < 4096; seed += 37) {
      std::array<uint8_t, 4> pixel = {static_cast<uint8_t>(seed * 7), static_cast<uint8_t>(seed * 13),
                                      static_cast<uint8_t>(seed * 29), 5};
      const std::array<uint8_t, 4> original = pixel;
      converter->ForwardRow32(pixel.data(), 0, 1);
      EXPECT_EQ(pixel[3], 5);
      converter->BackwardRow32(pixel.data(), 0, 1);
      for (int i = 0; i < 3; ++i) EXPECT_NEAR(pixel[i], original[i], 2) << space << " " << seed;
    }
  }
}

}  // namespace
}  // namespace tamrel
