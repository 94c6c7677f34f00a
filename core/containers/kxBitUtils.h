// Bit-level helpers on 8- to 64-bit unsigned values and TBitSet, a
// resizable array of bits. The helpers read small byte lookup tables, which
// the compiler builds, so nothing needs initialising.
#pragma once

#include <cstdint>
#include <vector>

#include "core/base/SysObj.h"

namespace tamrel {

// The value with its bits in reverse order.
uint8_t ReverseBits8(uint8_t value);
uint16_t ReverseBits16(uint16_t value);
uint32_t ReverseBits32(uint32_t value);

// Number of set bits: by the parallel formula, and by the byte table.
int32_t PopCount32(uint32_t value);
int32_t PopCountByTable(uint32_t value);
// 32 minus the number of set bits.
int32_t ZeroBitCount32(uint32_t value);

// Number of set bits modulo 2.
int32_t Parity8(uint8_t value);
int32_t Parity16(uint16_t value);
int32_t Parity32(uint32_t value);

// Leading and trailing zero bits; 32 for 0.
int32_t CountLeadingZeros32(uint32_t value);
int32_t CountTrailingZeros32(uint32_t value);

// The smallest power of two >= value; 0 for 0 and for values above the
// largest power of two of the type.
uint32_t CeilPowerOfTwo(uint32_t value);
uint64_t CeilPowerOfTwo64(uint64_t value);

// A resizable array of bits; bit i is bit (i mod 8) of byte i div 8, and
// every bit at or above Size is 0.
class TBitSet : public TRefObject {
public:
  // An empty set of the given size.
  explicit TBitSet(int32_t size = 0);

  // Size 0, the storage released.
  void Clear();
  // Bits beyond a smaller size are cleared; new bits of a larger size are 0;
  // a size of 0 or below clears the set.
  void SetSize(int32_t size);
  int32_t Size() const { return fSize; }
  const std::vector<uint8_t>& Bits() const { return fBits; }

  // False, and ignored, outside 0..Size-1.
  bool GetBit(int32_t index) const;
  void SetBit(int32_t index, bool value);

  // The first index from start, within count bits and below Size, whose bit
  // equals value; the end of the searched range when there is none.
  int32_t FindBit(bool value, int32_t start, int32_t count) const;
  // The highest index whose bit equals value; Size when there is none.
  int32_t FindLastBit(bool value) const;

private:
  int32_t fSize = 0;
  std::vector<uint8_t> fBits;
};

}  // namespace tamrel
