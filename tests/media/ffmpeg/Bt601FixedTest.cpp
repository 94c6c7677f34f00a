// The fixed-point fast path of the 4:2:0 bitmap kernels against the BT.601
// converter over every sample triple: where it does not flag a value, its
// byte is the converter's.
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "imaging/pixels/kxFloatColorUtils.h"
#include "media/ffmpeg/Bt601Fixed.h"

namespace tamrel {
namespace {

TEST(Bt601FixedTest, EveryUnflaggedByteOfEverySampleTripleIsTheConverters) {
  const TBt601Fixed fixed(Bt601ChromaFactors());
  const TYUVPixelConverter* bt601 = GetYUVConverter(bt_601);
  std::array<int32_t, 256> luma{};
  for (int32_t y = 0; y < 256; ++y) luma[y] = fixed.LumaTerm(y);
  std::vector<uint8_t> row(256 * 4);
  std::array<int32_t, 3> mismatches{};  // blue, green, red
  for (int32_t u = 0; u < 256; ++u) {
    for (int32_t v = 0; v < 256; ++v) {
      for (int32_t y = 0; y < 256; ++y) {
        row[y * 4] = static_cast<uint8_t>(y);
        row[y * 4 + 1] = static_cast<uint8_t>(u);
        row[y * 4 + 2] = static_cast<uint8_t>(v);
      }
      bt601->BackwardRow32(row.data(), 0, 256);
      const int32_t blue = fixed.BlueTerm(u), green = fixed.GreenTerm(u, v), red = fixed.RedTerm(v);
      for (int32_t y = 0; y < 256; ++y) {
        const uint8_t* expected = &row[y * 4];
        mismatches[0] += TBt601Fixed::Byte(luma[y] + blue) != expected[0];
        const int32_t greenValue = luma[y] + green;
        mismatches[1] += !TBt601Fixed::NearTie(greenValue) && TBt601Fixed::Byte(greenValue) != expected[1];
        mismatches[2] += TBt601Fixed::Byte(luma[y] + red) != expected[2];
      }
    }
  }
  EXPECT_EQ(mismatches, (std::array<int32_t, 3>{}));
}

}  // namespace
}  // namespace tamrel
