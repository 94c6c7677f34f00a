// The one rule by which text and byte operations clip a (start, count) range
// to their data instead of failing on it.
#pragma once

#include <algorithm>
#include <cstdint>

namespace tamrel {

// The count that stands for "to the end" in default arguments.
inline constexpr int32_t kWholeRange = INT32_MAX;

// A clipped range as a 0-based index and a count that is never negative.
struct TClippedRange {
  int32_t Index;
  int32_t Count;
};

// The start is raised to the first position (0 or 1) and the count lowered so
// that the range ends at the last element of data of the given length; a
// count that comes out at 0 or below is an empty range.
inline TClippedRange ClipRange(int32_t length, int32_t start, int32_t count, int32_t firstPosition) {
  const int64_t index = std::max(start, firstPosition) - firstPosition;
  const int64_t clipped = std::min<int64_t>(count, int64_t{length} - index);
  if (clipped <= 0) return {static_cast<int32_t>(std::min<int64_t>(index, length)), 0};
  return {static_cast<int32_t>(index), static_cast<int32_t>(clipped)};
}

// Ranges of UTF-16 text and 8-bit strings: 1-based positions.
inline TClippedRange ClipTextRange(int32_t length, int32_t start, int32_t count) {
  return ClipRange(length, start, count, 1);
}

// Ranges of byte strings, arrays and buffers: 0-based positions.
inline TClippedRange ClipByteRange(int32_t length, int32_t start, int32_t count) {
  return ClipRange(length, start, count, 0);
}

}  // namespace tamrel
