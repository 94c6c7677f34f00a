/*
 * Implements the in-memory byte buffer the JPEG decoder reads from, keeping a logical size
 * separate from the vector's length.
 */
#include "imaging/jpeg/kxjstream.h"

#include <algorithm>
#include <cstring>

namespace tamrel {

void TJStream::SetSize(int32_t n) {
  if (n <= 0) {
    fBuffer.clear();
    fBuffer.shrink_to_fit();
    fSize = 0;
    return;
  }
  if (n == fSize) return;
  // The vector only grows; shrinking just lowers fSize, so the bytes past the new end stay
  // allocated and are reused on growth.
  if (static_cast<std::size_t>(n) > fBuffer.size()) fBuffer.resize(static_cast<std::size_t>(n));
  fSize = n;
}

void TJStream::Seek(int32_t p) noexcept { fPosition = p < 1 ? 0 : std::min(p, fSize); }

int32_t TJStream::Read(uint8_t* dst, int32_t n) noexcept {
  const int32_t count = std::min(n, fSize - fPosition);
  if (count <= 0) return 0;
  std::memcpy(dst, fBuffer.data() + fPosition, static_cast<std::size_t>(count));
  fPosition += count;
  return count;
}

}  // namespace tamrel
