/*
 * The bit helpers read four 256-entry byte tables that BuildTables fills at compile time, and
 * handle wider values a byte or a half at a time. The power-of-two and parallel pop-count routines
 * use only shifts and masks. TBitSet stores bits in a byte vector that may be longer than Size
 * needs. SetSize keeps every bit at or above Size at 0, so growing never exposes old bits, and
 * GetBit and SetBit ignore indexes outside 0..Size-1.
 */
#include "core/containers/kxBitUtils.h"

#include <algorithm>
#include <array>

namespace tamrel {
namespace {

struct TBitTables {
  std::array<uint8_t, 256> Reverse{};
  std::array<uint8_t, 256> Population{};
  std::array<uint8_t, 256> LeadingZeros{};
  std::array<uint8_t, 256> TrailingZeros{};
};

// Sums the bits in place, first in 2-bit fields, then 4-bit fields, then bytes, and then folds the
// bytes together. The total is at most 32, so it fits in the low six bits the mask keeps.
constexpr int32_t ParallelPopCount(uint32_t x) {
  x -= (x >> 1) & 0x55555555;
  x = (x & 0x33333333) + ((x >> 2) & 0x33333333);
  x = (x + (x >> 4)) & 0x0F0F0F0F;
  x += x >> 8;
  x += x >> 16;
  return static_cast<int32_t>(x & 0x3F);
}

constexpr TBitTables BuildTables() {
  constexpr uint8_t kReversedNibble[16] = {0, 8, 4, 12, 2, 10, 6, 14, 1, 9, 5, 13, 3, 11, 7, 15};
  TBitTables tables;
  for (uint32_t i = 0; i < 256; ++i) {
    // The reversed low nibble becomes the high nibble and the reversed high nibble becomes the low
    // one. For 0x01, nibble 1 reverses to 8, giving 8 * 16 + 0 = 0x80.
    tables.Reverse[i] = static_cast<uint8_t>(kReversedNibble[i & 15] * 16 + kReversedNibble[i >> 4]);
    tables.Population[i] = static_cast<uint8_t>(ParallelPopCount(i));
    uint8_t zeros = 8;
    // Each shift removes one significant bit, so zeros ends as 8 minus the bit length: 8 for 0, 5
    // for 0x05 and 0 for 0x80 and above.
    for (uint32_t v = i; v != 0; v >>= 1) --zeros;
    tables.LeadingZeros[i] = zeros;
  }
  // Trailing zeros of a byte are the leading zeros of its reverse.
  for (uint32_t i = 0; i < 256; ++i) tables.TrailingZeros[i] = tables.LeadingZeros[tables.Reverse[i]];
  return tables;
}

constexpr TBitTables kTables = BuildTables();

}  // namespace

uint8_t ReverseBits8(uint8_t value) { return kTables.Reverse[value]; }

uint16_t ReverseBits16(uint16_t value) {
  // Reversing 16 bits reverses each byte and swaps the two bytes. ReverseBits32 does the same with
  // the two halves.
  return static_cast<uint16_t>(kTables.Reverse[value & 0xFF] << 8 | kTables.Reverse[value >> 8]);
}

uint32_t ReverseBits32(uint32_t value) {
  return static_cast<uint32_t>(ReverseBits16(static_cast<uint16_t>(value))) << 16 |
         ReverseBits16(static_cast<uint16_t>(value >> 16));
}

int32_t PopCount32(uint32_t value) { return ParallelPopCount(value); }

int32_t PopCountByTable(uint32_t value) {
  int32_t count = 0;
  // The loop stops once the remaining bits are 0, so small values take fewer lookups.
  for (; value != 0; value >>= 8) count += kTables.Population[value & 0xFF];
  return count;
}

int32_t ZeroBitCount32(uint32_t value) { return 32 - PopCount32(value); }

int32_t Parity8(uint8_t value) { return kTables.Population[value] & 1; }
int32_t Parity16(uint16_t value) { return PopCountByTable(value) & 1; }
int32_t Parity32(uint32_t value) { return PopCountByTable(value) & 1; }

int32_t CountLeadingZeros32(uint32_t value) {
  if (value == 0) return 32;
  int32_t zeros = 0;
  // Each whole zero top byte counts 8, then the table finishes on the top byte. For 0x00001000 the
  // loop shifts twice to 0x10000000, giving 16, and the table adds 3 for 0x10, giving 19.
  for (; (value & 0xFF000000) == 0; value <<= 8) zeros += 8;
  return zeros + kTables.LeadingZeros[value >> 24];
}

int32_t CountTrailingZeros32(uint32_t value) {
  if (value == 0) return 32;
  int32_t zeros = 0;
  // This is the same walk from the low end. For 0x00000100 it skips one byte, then byte 0x01 adds
  // 0, giving 8.
  for (; (value & 0xFF) == 0; value >>= 8) zeros += 8;
  return zeros + kTables.TrailingZeros[value & 0xFF];
}

uint32_t CeilPowerOfTwo(uint32_t value) {
  uint32_t below = value >> 1 | value >> 2;  // every bit below the highest set bit
  below |= below >> 2;
  below |= below >> 4;
  below |= below >> 8;
  below |= below >> 16;
  // For 5 (binary 101) the smear gives below = 3 and highest = 4, and since 5 exceeds 4 the result
  // is 8. An exact power such as 4 returns itself. For 0, highest is 0 and 0 is returned.
  const uint32_t highest = value & ~below;
  // Signed, so that values above 2^31 double their top bit out to 0.
  return static_cast<int32_t>(value) <= static_cast<int32_t>(highest) ? highest : highest * 2;
}

uint64_t CeilPowerOfTwo64(uint64_t value) {
  uint64_t below = value >> 1 | value >> 2;
  below |= below >> 2;
  below |= below >> 4;
  below |= below >> 8;
  below |= below >> 16;
  below |= below >> 32;
  const uint64_t highest = value & ~below;
  // This is the same rule on 64 bits, with one more smear step for the upper half.
  return static_cast<int64_t>(value) <= static_cast<int64_t>(highest) ? highest : highest * 2;
}

// ---------------------------------------------------------------- TBitSet

TBitSet::TBitSet(int32_t size) {
  // A size of 0 or below leaves the set empty, with no storage.
  if (size > 0) SetSize(size);
}

void TBitSet::Clear() {
  fSize = 0;
  fBits = {};
}

void TBitSet::SetSize(int32_t size) {
  if (size == fSize) return;
  if (size <= 0) return Clear();
  if (size < fSize) {
    // The storage keeps its length; the bits above the new size become 0 so
    // that growing again yields clear bits.
    int32_t index = size;
    // Shrinking from 20 to 5 clears bits 5 to 7 one at a time, then zeros bytes 1 and 2 whole,
    // byte 2 being (20 - 1) / 8.
    for (; index < fSize && index % 8 != 0; ++index) fBits[index / 8] &= static_cast<uint8_t>(~(1u << (index % 8)));
    if (index < fSize) std::fill(fBits.begin() + index / 8, fBits.begin() + (fSize - 1) / 8 + 1, 0);
  } else {
    const size_t bytes = static_cast<size_t>(size - 1) / 8 + 1;
    // Storage kept from an earlier, larger size is already zero above the old Size, so it is
    // reused without clearing. Only missing bytes are added, as zeros.
    if (fBits.size() < bytes) fBits.resize(bytes, 0);
  }
  fSize = size;
}

bool TBitSet::GetBit(int32_t index) const {
  // The range check comes first, so a byte is read only for an index inside Size.
  return index >= 0 && index < fSize && (fBits[index / 8] >> (index % 8) & 1) != 0;
}

void TBitSet::SetBit(int32_t index, bool value) {
  if (index < 0 || index >= fSize) return;
  const auto mask = static_cast<uint8_t>(1u << (index % 8));
  if (value)
    fBits[index / 8] |= mask;
  else
    fBits[index / 8] &= static_cast<uint8_t>(~mask);
}

int32_t TBitSet::FindBit(bool value, int32_t start, int32_t count) const {
  // Start and count are widened to 64 bits so their sum cannot overflow. A negative start shortens
  // the range by the same amount: start -3 with count 10 searches bits 0 to 6, and end never
  // passes Size.
  int64_t from = start;
  int64_t length = count;
  if (from < 0) {
    length += from;
    from = 0;
  }
  const int64_t end = from + std::min<int64_t>(length, fSize - from);
  // A byte equal to this holds no bit equal to value. Once from is on a byte boundary, the middle
  // loop can skip such a byte whole.
  const uint8_t skippable = value ? 0x00 : 0xFF;
  for (; from < end && from % 8 != 0; ++from)
    if (GetBit(static_cast<int32_t>(from)) == value) return static_cast<int32_t>(from);
  while (from + 8 <= end && fBits[from / 8] == skippable) from += 8;
  for (; from < end; ++from)
    if (GetBit(static_cast<int32_t>(from)) == value) return static_cast<int32_t>(from);
  return static_cast<int32_t>(end);
}

int32_t TBitSet::FindLastBit(bool value) const {
  // The scan runs backward one bit at a time. With no match the answer is Size, which no valid
  // index equals.
  for (int32_t index = fSize - 1; index >= 0; --index)
    if (GetBit(index) == value) return index;
  return fSize;
}

}  // namespace tamrel
