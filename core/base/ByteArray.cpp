#include "core/base/ByteArray.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

#include "core/base/BlockArena.h"

namespace tamrel {

// Header and bytes in one allocation; realloc lets a sole holder shrink or
// grow without a copy where the allocator can. The header is plain data (the
// count is updated through atomic_ref) so that realloc may move it. A block
// placed in an arena's piece knows how far the piece starts before it.
struct TByteArray::TBlock {
  int32_t Count;
  int32_t Length;
  int32_t PieceOffset;  // 0: storage of its own

  uint8_t* Bytes() noexcept { return reinterpret_cast<uint8_t*>(this + 1); }
  std::atomic_ref<int32_t> References() noexcept { return std::atomic_ref<int32_t>(Count); }
  bool OwnsStorage() const noexcept { return PieceOffset == 0; }

  static TBlock* Allocate(int32_t length) {
    void* memory = std::malloc(sizeof(TBlock) + static_cast<size_t>(length));
    if (!memory) throw std::bad_alloc();
    return new (memory) TBlock{1, length, 0};
  }
  static void Release(TBlock* block) noexcept {
    // A sole holder needs no atomic decrement: nobody else can reach the block.
    if (!block) return;
    if (block->References().load(std::memory_order_acquire) != 1 &&
        block->References().fetch_sub(1, std::memory_order_acq_rel) != 1)
      return;
    if (block->OwnsStorage())
      std::free(block);
    else
      TBlockArena::Release(block, block->PieceOffset);
  }
};

TByteArray::TByteArray(int32_t length) {
  if (length <= 0) return;
  fBlock = TBlock::Allocate(length);
  std::memset(fBlock->Bytes(), 0, static_cast<size_t>(length));
}

TByteArray::TByteArray(const uint8_t* bytes, int32_t count) {
  if (count <= 0) return;
  fBlock = TBlock::Allocate(count);
  std::memcpy(fBlock->Bytes(), bytes, static_cast<size_t>(count));
}

TByteArray::TByteArray(TBlockArena& arena, const uint8_t* bytes, int32_t count) {
  if (count <= 0) return;
  int32_t pieceOffset = 0;
  void* room = arena.Take(static_cast<int32_t>(sizeof(TBlock)) + count, alignof(TBlock), pieceOffset);
  fBlock = room ? new (room) TBlock{1, count, pieceOffset} : TBlock::Allocate(count);
  std::memcpy(fBlock->Bytes(), bytes, static_cast<size_t>(count));
}

TByteArray::TByteArray(const TByteArray& other) noexcept : fBlock(other.fBlock) {
  if (fBlock) fBlock->References().fetch_add(1, std::memory_order_relaxed);
}

TByteArray::TByteArray(TByteArray&& other) noexcept : fBlock(std::exchange(other.fBlock, nullptr)) {}

TByteArray& TByteArray::operator=(TByteArray other) noexcept {
  std::swap(fBlock, other.fBlock);
  return *this;
}

TByteArray::~TByteArray() { TBlock::Release(fBlock); }

int32_t TByteArray::Length() const noexcept { return fBlock ? fBlock->Length : 0; }

uint8_t* TByteArray::Data() noexcept { return fBlock ? fBlock->Bytes() : nullptr; }

const uint8_t* TByteArray::Data() const noexcept { return fBlock ? fBlock->Bytes() : nullptr; }

int32_t TByteArray::RefCount() const noexcept {
  return fBlock ? fBlock->References().load(std::memory_order_acquire) : 0;
}

void TByteArray::Clear() noexcept { TBlock::Release(std::exchange(fBlock, nullptr)); }

void TByteArray::SetLength(int32_t length) {
  const int32_t oldLength = Length();
  if (length == oldLength) return;
  if (length <= 0) {
    Clear();
    return;
  }
  if (fBlock && fBlock->OwnsStorage() && fBlock->References().load(std::memory_order_acquire) == 1) {
    void* memory = std::realloc(fBlock, sizeof(TBlock) + static_cast<size_t>(length));
    if (!memory) throw std::bad_alloc();
    fBlock = static_cast<TBlock*>(memory);
    fBlock->Length = length;
  } else {
    TBlock* copy = TBlock::Allocate(length);
    if (oldLength > 0) std::memcpy(copy->Bytes(), fBlock->Bytes(), static_cast<size_t>(std::min(oldLength, length)));
    TBlock::Release(std::exchange(fBlock, copy));
  }
  if (length > oldLength) std::memset(fBlock->Bytes() + oldLength, 0, static_cast<size_t>(length - oldLength));
}

}  // namespace tamrel
