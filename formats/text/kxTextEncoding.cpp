/*
 * Guesses whether bytes are UTF-16, and in which byte order, by reading them as little-endian
 * 16-bit units and tallying several things in one pass: nulls, whitespace units and their
 * byte-swapped forms, line-end bytes that straddle units, and how much the high and low bytes
 * change from one unit to the next. The tallies become flags. A byte-order mark, or the absence of
 * any flag against UTF-16, then turns those flags into the result for one byte order.
 */
#include "formats/text/kxTextEncoding.h"

#include <algorithm>
#include <cstdlib>

namespace tamrel {

namespace {

constexpr uint8_t kEncodingCR = 0x0D;
constexpr uint8_t kEncodingLF = 0x0A;
constexpr int32_t kSampleLimit = 512;

struct TUnitCounts {
  int64_t nulls = 0;
  int64_t controls = 0;
  int64_t reversedControls = 0;
  int64_t illegal = 0;
  int64_t bytePairs = 0;
  int64_t highVariation = 0;
  int64_t lowVariation = 0;
};

bool IsControlUnit(uint16_t unit) {
  return unit == 0x0009 || unit == 0x000A || unit == 0x000D || unit == 0x0020 || unit == 0x3000;
}

bool IsReversedControlUnit(uint16_t unit) {
  return unit == 0x0900 || unit == 0x0A00 || unit == 0x0D00 || unit == 0x2000;
}

bool IsLineEndPair(uint8_t a, uint8_t b) { return (a == kEncodingCR && b == kEncodingLF) || (a == kEncodingLF && b == kEncodingCR); }

// Scans only the first 512 bytes, and a lead byte skips over its trail byte. As IsLeadByte stands
// this finds none, so the weight stays 3.
int32_t CountLeadBytes(std::span<const uint8_t> bytes, int32_t start, int32_t end) {
  int32_t leadBytes = 0;
  const int32_t stop = start + std::min(kSampleLimit, end - start);
  for (int32_t i = start; i < stop; ++i) {
    if (!IsLeadByte(bytes[static_cast<std::size_t>(i)])) continue;
    ++leadBytes;
    ++i;  // its trail byte
  }
  return leadBytes;
}

}  // namespace

bool IsLeadByte(uint8_t) {
  // The 8-bit code page is taken as a single-byte one: no lead bytes.
  return false;
}

uint32_t DetectTextEncoding(std::span<const uint8_t> bytes, int32_t start, int32_t count, uint32_t mask) {
  const auto size = static_cast<int32_t>(bytes.size());
  start = std::clamp(start, 0, size);
  count = std::clamp(count, 0, size - start);
  if (count < 2) return 0;
  const auto at = [&](int32_t i) { return bytes[static_cast<std::size_t>(i)]; };
  // For example, the two bytes 41 00 give 0 at once.
  if (count == 2 && at(start) != 0 && at(start + 1) == 0) return 0;

  int32_t end = start + count;
  // An even range that ends in a zero byte loses its last unit; for example, 6 bytes become 4.
  if (count > 2 && count % 2 == 0 && at(end - 1) == 0) end -= 2;

  TUnitCounts counts;
  uint8_t previousHigh = 0;
  uint8_t previousLow = 0;
  uint16_t firstUnit = 0;
  for (int32_t offset = start; offset < end; offset += 2) {
    const uint8_t low = at(offset);
    // An odd end leaves the last unit without its high byte.
    const uint8_t high = offset + 1 < end ? at(offset + 1) : 0;
    const auto unit = static_cast<uint16_t>(low | high << 8);
    if (offset == start) firstUnit = unit;
    // A zero unit counts three nulls: once as a unit and once for each of its bytes.
    if (unit == 0) ++counts.nulls;
    if (IsControlUnit(unit)) ++counts.controls;
    if (IsReversedControlUnit(unit)) ++counts.reversedControls;
    if (unit == 0xFFFF || unit == 0x0A0D) ++counts.illegal;
    // Counts a CR and an LF that meet across a unit boundary, that is, this low byte paired with
    // the previous unit's high byte.
    if (IsLineEndPair(low, previousHigh)) ++counts.bytePairs;
    if (low == 0) ++counts.nulls;
    if (high == 0) ++counts.nulls;
    // Both sums start from a previous byte of 0, so a highVariation of 0 means every high byte is
    // 0.
    counts.highVariation += std::abs(high - previousHigh);
    counts.lowVariation += std::abs(low - previousLow);
    previousHigh = high;
    previousLow = low;
  }
  if (IsLineEndPair(previousLow, previousHigh)) ++counts.bytePairs;
  // A zero last high byte, such as the padding of an odd end, takes one null back.
  if (previousHigh == 0 && counts.nulls > 0) --counts.nulls;
  if (previousHigh == 0x1A) ++counts.bytePairs;

  uint32_t flags = 0;
  int64_t weight = 3;
  const int32_t leadBytes = CountLeadBytes(bytes, start, end);
  if (leadBytes > 0 && (mask & te_LeadBytes)) {
    const int32_t m = std::min(256, (end - start) / 2) / 2;
    // For example, with 512 bytes m is 128, so fewer than 42 lead bytes weigh 3, fewer than 84
    // weigh 2, and more weigh 1.
    weight = leadBytes < (m - 1) / 3 ? 3 : leadBytes < (m - 1) * 2 / 3 ? 2 : 1;
    flags |= te_LeadBytes;
  }

  if (counts.lowVariation < 127 && counts.highVariation == 0) flags |= te_LittleEndianAscii;
  if (counts.highVariation < 127 && counts.lowVariation == 0) flags |= te_BigEndianAscii;
  // For example, with weight 3, a highVariation of 10 and a lowVariation of 40 set the
  // little-endian statistics flag, since 30 < 40.
  if (weight * counts.highVariation < counts.lowVariation) flags |= te_LittleEndianStatistics;
  if (weight * counts.lowVariation < counts.highVariation) flags |= te_BigEndianStatistics;
  if (counts.controls > 0) flags |= te_LittleEndianControls;
  if (counts.reversedControls > 0) flags |= te_BigEndianControls;
  // The byte-pair bar is (start + at most 512) / 40, which is 12 for 512 bytes read from offset 0.
  if (counts.illegal > 0 || counts.nulls > 0 ||
      (counts.bytePairs > 0 && counts.bytePairs >= (start + std::min(kSampleLimit, end - start)) / 40))
    flags |= te_IllegalUnits;
  if (end % 2 != 0) flags |= te_OddLength;
  if (counts.nulls > 0) flags |= te_NullBytes;
  if (firstUnit == 0xFEFF)
    flags |= te_LittleEndianMark;
  else if (firstUnit == 0xFFFE)
    flags |= te_BigEndianMark;

  // A mark decides outright. Without one, little-endian is tried first, so it wins when both
  // orders have flags and nothing in 0xF00 is set.
  uint32_t result = 0;
  if (flags & te_LittleEndianMark)
    result = flags & te_LittleEndianFlags;
  else if (flags & te_BigEndianMark)
    result = flags & te_BigEndianFlags;
  else if (!(flags & 0xF00) && (flags & 0xF00F))
    result = flags & te_LittleEndianFlags;
  else if (!(flags & 0xF00) && (flags & 0xF0F0))
    result = flags & te_BigEndianFlags;
  if (mask & 0xFF) result &= mask;
  return result;
}

}  // namespace tamrel
