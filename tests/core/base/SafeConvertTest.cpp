/*
 * A table test of TruncClamped. It checks truncation toward zero, saturation at the target type's
 * limits for values that are too large or infinite, and 0 for NaN, with each value checked against
 * both 64-bit and 32-bit targets.
 */
#include "core/base/SafeConvert.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace tamrel {
namespace {

TEST(SafeConvert, TruncClampedSaturatesInsteadOfOverflowing) {
  constexpr double kInf = std::numeric_limits<double>::infinity();
  const struct {
    double Value;
    int64_t Int64;
    int32_t Int32;
  } cases[] = {
      {2.9, 2, 2},
      {-2.9, -2, -2},
      {1e300, INT64_MAX, INT32_MAX},
      {-1e300, INT64_MIN, INT32_MIN},
      {kInf, INT64_MAX, INT32_MAX},
      {-kInf, INT64_MIN, INT32_MIN},
      {std::numeric_limits<double>::quiet_NaN(), 0, 0},
      {9223372036854775808.0, INT64_MAX, INT32_MAX},  // 2^63
      {-9223372036854775808.0, INT64_MIN, INT32_MIN},
      {2147483647.9, 2147483647, INT32_MAX},
      {2147483648.0, 2147483648, INT32_MAX},
      {-2147483648.9, -2147483648, INT32_MIN},
      {-2147483649.0, -2147483649, INT32_MIN},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(TruncClamped<int64_t>(c.Value), c.Int64) << c.Value;
    EXPECT_EQ(TruncClamped<int32_t>(c.Value), c.Int32) << c.Value;
  }
  // -0.5 truncates to 0, -3 lies below uint8_t's range and clamps to 0, and 300 clamps to 255.
  EXPECT_EQ(TruncClamped<uint8_t>(-0.5), 0);
  EXPECT_EQ(TruncClamped<uint8_t>(-3.0), 0);
  EXPECT_EQ(TruncClamped<uint8_t>(300.0), 255);
}

}  // namespace
}  // namespace tamrel
