#include "core/base/ByteArray.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

namespace tamrel {

namespace {

constexpr int32_t kPieceSize = 65536;
// Larger arrays get storage of their own: a piece should hold many.
constexpr int32_t kMostArenaBlock = 1024;

}  // namespace

// A piece of an arena: a count of holders followed by the blocks. While
// the arena fills the piece it holds kArenaHold, far more than the blocks
// it can place, and counts its blocks apart; when it moves on it gives
// back its hold less the blocks it placed, so placing a block needs no
// atomic operation and the count reaches 0 only when every block is gone.
constexpr int32_t kArenaHold = 1 << 30;

struct TByteArena::TPiece {
  std::atomic<int32_t> Holders;

  static void Release(TPiece* piece) noexcept {
    if (piece->Holders.fetch_sub(1, std::memory_order_acq_rel) == 1) std::free(piece);
  }
};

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
    if (!block || block->References().fetch_sub(1, std::memory_order_acq_rel) != 1) return;
    if (block->OwnsStorage())
      std::free(block);
    else
      TByteArena::TPiece::Release(
          reinterpret_cast<TByteArena::TPiece*>(reinterpret_cast<char*>(block) - block->PieceOffset));
  }
};

TByteArena::~TByteArena() { Leave(); }

void TByteArena::Leave() noexcept {
  if (!fPiece) return;
  const int32_t released = kArenaHold - fPlaced;
  if (fPiece->Holders.fetch_sub(released, std::memory_order_acq_rel) == released) std::free(fPiece);
  fPiece = nullptr;
  fPlaced = 0;
}

void* TByteArena::Take(int32_t length, TPiece*& piece) {
  // Blocks stay aligned for their counts.
  const int32_t room = (static_cast<int32_t>(sizeof(TByteArray::TBlock)) + length + 7) & ~7;
  if (length > kMostArenaBlock) return nullptr;
  if (!fPiece || fUsed + room > kPieceSize) {
    void* memory = std::malloc(kPieceSize);
    if (!memory) throw std::bad_alloc();
    Leave();
    fPiece = new (memory) TPiece{kArenaHold};
    fUsed = (static_cast<int32_t>(sizeof(TPiece)) + 7) & ~7;
  }
  void* place = reinterpret_cast<char*>(fPiece) + fUsed;
  fUsed += room;
  ++fPlaced;
  piece = fPiece;
  return place;
}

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

TByteArray::TByteArray(TByteArena& arena, const uint8_t* bytes, int32_t count) {
  if (count <= 0) return;
  TByteArena::TPiece* piece = nullptr;
  void* place = arena.Take(count, piece);
  if (!place) {
    fBlock = TBlock::Allocate(count);
  } else {
    fBlock = new (place) TBlock{1, count,
                                static_cast<int32_t>(static_cast<char*>(place) - reinterpret_cast<char*>(piece))};
  }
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
