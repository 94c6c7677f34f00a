/*
 * Tests for bit helpers and the TBitSet container. The helpers for counting, parity, leading and
 * trailing zeros and bit reversal are compared with the standard <bit> operations over values
 * spread across the 32-bit range, and power-of-two rounding is checked at its limits, where it
 * returns 0 when the answer does not fit. The bit set tests use a 1000-bit fixture with bits 100
 * to 200 set to check searches that clip their range and report the range end when nothing is
 * found, out-of-range access that is ignored, and how resizing treats storage and dropped bits.
 */
#include "core/containers/kxBitUtils.h"

#include <gtest/gtest.h>

#include <bit>
#include <climits>

namespace tamrel {
namespace {

TEST(BitUtils, ReverseBits) {
  EXPECT_EQ(ReverseBits8(0x01), 0x80);
  // 0x1E is 00011110, which reversed is 01111000, or 0x78.
  EXPECT_EQ(ReverseBits8(0x1E), 0x78);
  EXPECT_EQ(ReverseBits16(0x0001), 0x8000);
  EXPECT_EQ(ReverseBits16(0x1234), 0x2C48);
  EXPECT_EQ(ReverseBits32(0x00000001u), 0x80000000u);
  EXPECT_EQ(ReverseBits32(0x12345678u), 0x1E6A2C48u);
}

// The table-driven helpers agree with the standard bit operations on every
// byte and on values spread over the whole 32-bit range.
TEST(BitUtils, CountsAgreeWithStandardBitOperations) {
  // The step v/8+1 grows about 12.5% each time, so roughly two hundred values span the range; each
  // one is also tried shifted left by five and inverted.
  for (uint64_t v = 0; v <= 0xFFFFFFFFu; v += v / 8 + 1) {
    for (uint32_t x : {static_cast<uint32_t>(v), static_cast<uint32_t>(v) << 5, ~static_cast<uint32_t>(v)}) {
      EXPECT_EQ(PopCount32(x), std::popcount(x)) << x;
      EXPECT_EQ(PopCountByTable(x), std::popcount(x)) << x;
      EXPECT_EQ(ZeroBitCount32(x), 32 - std::popcount(x)) << x;
      EXPECT_EQ(Parity32(x), std::popcount(x) % 2) << x;
      EXPECT_EQ(CountLeadingZeros32(x), std::countl_zero(x)) << x;
      EXPECT_EQ(CountTrailingZeros32(x), std::countr_zero(x)) << x;
    }
  }
  for (uint32_t b = 0; b < 256; ++b) {
    // Reversing a byte in 32 bits puts it in the top byte, so shifting right by 24 gives the 8-bit
    // reversal.
    EXPECT_EQ(ReverseBits8(static_cast<uint8_t>(b)), ReverseBits32(b) >> 24);
    EXPECT_EQ(Parity8(static_cast<uint8_t>(b)), std::popcount(b) % 2);
    // Shifting by 7 moves the byte into the middle of the 16-bit word without changing its parity.
    EXPECT_EQ(Parity16(static_cast<uint16_t>(b << 7)), std::popcount(b) % 2);
  }
}

TEST(BitUtils, EdgeValues) {
  EXPECT_EQ(CountLeadingZeros32(1), 31);
  // Zero input counts as 32 zeros from either end.
  EXPECT_EQ(CountLeadingZeros32(0), 32);
  EXPECT_EQ(CountTrailingZeros32(0x80000000u), 31);
  EXPECT_EQ(CountTrailingZeros32(0), 32);
  EXPECT_EQ(PopCount32(0xFFFFFFFFu), 32);
  EXPECT_EQ(PopCountByTable(0xFFFFFFFFu), 32);
  EXPECT_EQ(Parity8(7), 1);
  EXPECT_EQ(Parity8(3), 0);
}

TEST(BitUtils, CeilPowerOfTwo) {
  struct TCase {
    uint32_t Value;
    uint32_t Result;
  };
  const TCase cases[] = {{0, 0},           {1, 1},           {2, 2},          {3, 4},
                         {5, 8},           {64, 64},         {65, 128},       {0x40000001u, 0x80000000u},
                         {0x80000000u, 0x80000000u},         {0x80000001u, 0}, {0xFFFFFFFFu, 0}};
  for (const TCase& c : cases) EXPECT_EQ(CeilPowerOfTwo(c.Value), c.Result) << c.Value;

  EXPECT_EQ(CeilPowerOfTwo64(0), 0u);
  EXPECT_EQ(CeilPowerOfTwo64(5), 8u);
  EXPECT_EQ(CeilPowerOfTwo64(0x80000001u), 0x100000000u);
  EXPECT_EQ(CeilPowerOfTwo64(0x123456789ull), 0x200000000ull);
  EXPECT_EQ(CeilPowerOfTwo64(1ull << 63), 1ull << 63);
  // The 64-bit form likewise gives 0 above 2^63.
  EXPECT_EQ(CeilPowerOfTwo64((1ull << 63) + 1), 0u);
}

class BitSetTest : public ::testing::Test {
protected:
  // 1000 bits with bits 100 to 200 set.
  void SetUp() override {
    for (int32_t i = 100; i <= 200; ++i) fSet->SetBit(i, true);
  }
  TRef<TBitSet> fSet = MakeRef<TBitSet>(1000);
};

TEST_F(BitSetTest, FindsBitsForwardAndBackward) {
  // Searching for a clear bit from 100 skips the set run and lands on 201; INT_MAX as the count is
  // clipped to the size.
  EXPECT_EQ(fSet->FindBit(false, 100, INT_MAX), 201);
  EXPECT_EQ(fSet->FindBit(true, 0, 1000), 100);
  EXPECT_EQ(fSet->FindBit(true, 150, 10), 150);
  EXPECT_EQ(fSet->FindBit(true, 201, INT_MAX), 1000);  // none: the range end
  // When nothing is found in range the result is start + count, here 50.
  EXPECT_EQ(fSet->FindBit(true, 0, 50), 50);
  EXPECT_EQ(fSet->FindBit(true, -50, 160), 100);       // start moved to 0, count to 110
  // Start -50 with count 140 clips to bits 0 to 89, which end before bit 100, so the answer is 90.
  EXPECT_EQ(fSet->FindBit(true, -50, 140), 90);
  // A zero count returns the start at once.
  EXPECT_EQ(fSet->FindBit(false, 0, 0), 0);
  // FindLastBit gives the highest matching bit: the last set bit is 200 and the last clear bit
  // 999.
  EXPECT_EQ(fSet->FindLastBit(true), 200);
  EXPECT_EQ(fSet->FindLastBit(false), 999);
}

TEST_F(BitSetTest, FindLastBitAnswersSizeWhenNone) {
  auto empty = MakeRef<TBitSet>(37);
  // With no matching bit the answer is the size, 37.
  EXPECT_EQ(empty->FindLastBit(true), 37);
  for (int32_t i = 0; i < 37; ++i) empty->SetBit(i, true);
  EXPECT_EQ(empty->FindLastBit(false), 37);
  EXPECT_EQ(empty->FindBit(false, 0, INT_MAX), 37);
}

TEST_F(BitSetTest, OutOfRangeAccessIsIgnored) {
  EXPECT_FALSE(fSet->GetBit(-1));
  EXPECT_FALSE(fSet->GetBit(1000));
  // The storage is compared byte for byte to show that writes outside 0 to 999 change nothing.
  const std::vector<uint8_t> before = fSet->Bits();
  fSet->SetBit(1000, true);
  fSet->SetBit(-1, true);
  EXPECT_EQ(fSet->Bits(), before);
  EXPECT_EQ(fSet->Size(), 1000);
}

TEST(BitSet, ShrinkingClearsTheBitsItDrops) {
  auto set = MakeRef<TBitSet>(20);
  for (int32_t i = 0; i < 20; ++i) set->SetBit(i, true);
  set->SetSize(3);
  EXPECT_EQ(set->Size(), 3);
  EXPECT_EQ(set->Bits().size(), 3u);  // the storage keeps its length
  set->SetSize(20);
  // Growing again keeps bits 0 to 2 but reads the dropped ones as clear.
  for (int32_t i = 0; i < 3; ++i) EXPECT_TRUE(set->GetBit(i)) << i;
  for (int32_t i = 3; i < 20; ++i) EXPECT_FALSE(set->GetBit(i)) << i;
  EXPECT_EQ(set->FindBit(true, 3, INT_MAX), 20);
}

TEST(BitSet, SizesAndStorage) {
  auto set = MakeRef<TBitSet>();
  EXPECT_EQ(set->Size(), 0);
  EXPECT_TRUE(set->Bits().empty());
  set->SetSize(9);
  // Nine bits need two bytes of storage, since 9/8 rounds up.
  EXPECT_EQ(set->Bits().size(), 2u);
  set->SetSize(8);
  set->SetBit(7, true);
  // Growing from 8 to 64 bits extends storage to eight bytes and keeps bit 7.
  set->SetSize(64);
  EXPECT_EQ(set->Bits().size(), 8u);
  EXPECT_TRUE(set->GetBit(7));
  // A negative size becomes 0 and empties the storage, as Clear does.
  set->SetSize(-5);
  EXPECT_EQ(set->Size(), 0);
  EXPECT_TRUE(set->Bits().empty());
  set->SetSize(4);
  set->SetBit(2, true);
  set->Clear();
  EXPECT_EQ(set->Size(), 0);
  EXPECT_TRUE(set->Bits().empty());
  // A negative size at construction is also treated as 0.
  EXPECT_EQ(MakeRef<TBitSet>(-3)->Size(), 0);
}

}  // namespace
}  // namespace tamrel
