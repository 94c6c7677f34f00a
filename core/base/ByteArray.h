// The counted, reference-counted byte array under byte strings and builders.
#pragma once

#include <cstdint>

namespace tamrel {

class TBlockArena;

// A block of bytes shared by every copy: copying adds a reference, the last
// holder frees it. A length of 0 means no storage at all, so an empty array
// never allocates. Writes through Data() are seen by every holder; the byte
// strings never write to a shared array, and a builder owns its own.
class TByteArray {
public:
  TByteArray() noexcept = default;
  // Zero-filled storage of that length (none for 0 or less).
  explicit TByteArray(int32_t length);
  // A copy of count bytes (none for 0 or less).
  TByteArray(const uint8_t* bytes, int32_t count);
  // The same, its storage placed in the arena where it fits (see
  // TBlockArena); it behaves exactly as one with storage of its own (a sole
  // holder that grows or shrinks it moves it out of the arena).
  TByteArray(TBlockArena& arena, const uint8_t* bytes, int32_t count);
  TByteArray(const TByteArray& other) noexcept;
  TByteArray(TByteArray&& other) noexcept;
  TByteArray& operator=(TByteArray other) noexcept;
  ~TByteArray();

  int32_t Length() const noexcept;
  bool IsAssigned() const noexcept { return fBlock != nullptr; }
  uint8_t* Data() noexcept;
  const uint8_t* Data() const noexcept;
  uint8_t& operator[](int32_t index) noexcept { return Data()[index]; }
  uint8_t operator[](int32_t index) const noexcept { return Data()[index]; }

  // Resizes keeping the leading bytes; new bytes are zero. A sole holder's
  // block is resized in place where the allocator can; a shared block is
  // copied first, so the other holders keep their bytes. 0 frees the storage.
  void SetLength(int32_t length);
  // Number of holders of the storage (0 without storage).
  int32_t RefCount() const noexcept;
  bool SharesStorageWith(const TByteArray& other) const noexcept {
    return fBlock != nullptr && fBlock == other.fBlock;
  }
  void Clear() noexcept;

private:
  struct TBlock;
  TBlock* fBlock = nullptr;
};


}  // namespace tamrel
