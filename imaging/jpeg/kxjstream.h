// The in-memory copy of a compressed JPEG file that the decoder reads from:
// a growable byte buffer with a size and a position, both 32-bit.
#pragma once

#include <cstdint>
#include <vector>

namespace tamrel {

class TJStream {
public:
  int32_t Size() const noexcept { return fSize; }
  int32_t Position() const noexcept { return fPosition; }
  // The first Size() bytes are the contents.
  uint8_t* Memory() noexcept { return fBuffer.data(); }
  const uint8_t* Memory() const noexcept { return fBuffer.data(); }

  // n <= 0 empties the buffer and sets the size to 0; otherwise the size
  // becomes n and the buffer grows to hold it, keeping its contents and the
  // position (a position past the new end is clipped by the next read).
  void SetSize(int32_t n);
  // The position becomes 0 for p < 1, else min(p, size).
  void Seek(int32_t p) noexcept;
  // Copies min(n, size - position) bytes and advances; 0 when nothing is left.
  int32_t Read(uint8_t* dst, int32_t n) noexcept;

private:
  std::vector<uint8_t> fBuffer;
  int32_t fSize = 0;
  int32_t fPosition = 0;
};

}  // namespace tamrel
