#include "core/base/BlockArena.h"

#include <sys/mman.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <utility>

namespace tamrel {

namespace {

constexpr int32_t kPieceSize = 65536;
// A long load moves on to pieces of one huge page each: a fresh page costs a
// fault, and the kernel fills a huge page with one where small pages take
// 512. Small documents never get that far and take no more than they need.
constexpr int32_t kLargePieceSize = 2 << 20;
constexpr int32_t kSmallPiecesFirst = 16;  // 1 MB

// While the arena fills a piece it holds kArenaHold, far more than the
// blocks the piece can take, and counts its blocks apart; when it moves on
// it gives back its hold less the blocks it placed. So placing a block needs
// no atomic operation and the count reaches 0 only when every block is gone.
constexpr int32_t kArenaHold = 1 << 30;

}  // namespace

struct alignas(16) TBlockArena::TPiece {
  std::atomic<int32_t> Holders;
  int32_t Size;

  void Drop(int32_t count) noexcept {
    if (Holders.fetch_sub(count, std::memory_order_acq_rel) != count) return;
    if (Size == kPieceSize) std::free(this);
    else ::munmap(this, static_cast<size_t>(Size));
  }
};

namespace {

// Room for a large piece aligned to its size, as huge pages must be; nil
// when the system has no room to map.
void* MapLargePiece() noexcept {
  constexpr size_t size = kLargePieceSize;
  void* mapped = ::mmap(nullptr, 2 * size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapped == MAP_FAILED) return nullptr;
  const auto start = reinterpret_cast<uintptr_t>(mapped);
  const uintptr_t aligned = (start + size - 1) & ~(size - 1);
  if (aligned > start) ::munmap(mapped, aligned - start);
  if (aligned + size < start + 2 * size) ::munmap(reinterpret_cast<void*>(aligned + size), start + size - aligned);
  void* piece = reinterpret_cast<void*>(aligned);
  ::madvise(piece, size, MADV_HUGEPAGE);
  return piece;
}

// Blocks are released in runs from one piece (a document's lines go in the
// order they were read): a thread gathers the drops of the piece it is
// releasing into and hands them over in one atomic operation when it moves
// to another piece or ends. So a piece lives on until its last releasing
// thread has moved on, one piece per thread at most.
struct TPendingDrops {
  TBlockArena::TPiece* Piece;
  int32_t Count;
  bool ThreadEnded;  // releases after the thread's clean-up drop at once
};
// Plain data, so it stays readable while the thread's other objects are
// destroyed; the flusher below hands the last drops over at thread end.
thread_local TPendingDrops tPending{nullptr, 0, false};

void FlushPending() noexcept {
  if (TBlockArena::TPiece* piece = std::exchange(tPending.Piece, nullptr)) piece->Drop(tPending.Count);
  tPending.Count = 0;
}

struct TPendingFlusher {
  ~TPendingFlusher() {
    FlushPending();
    tPending.ThreadEnded = true;
  }
};
thread_local TPendingFlusher tFlusher;

}  // namespace

TBlockArena::~TBlockArena() { Leave(); }

void TBlockArena::Leave() noexcept {
  if (!fPiece) return;
  fPiece->Drop(kArenaHold - fPlaced);
  fPiece = nullptr;
  fPlaced = 0;
}

void* TBlockArena::Take(int32_t size, int32_t alignment, int32_t& pieceOffset, bool* zeroFilled) {
  if (size > kMostBlock || size <= 0) return nullptr;
  const int32_t mask = alignment - 1;
  int32_t at = (fUsed + mask) & ~mask;
  if (!fPiece || at + size > fPiece->Size) {
    // malloc aligns to 16, the most any block asks.
    int32_t pieceSize = kLargePieceSize;
    void* memory = fPieces >= kSmallPiecesFirst ? MapLargePiece() : nullptr;
    if (!memory) {
      pieceSize = kPieceSize;
      memory = std::malloc(kPieceSize);
    }
    if (!memory) throw std::bad_alloc();
    Leave();
    fPiece = new (memory) TPiece{kArenaHold, pieceSize};
    fZeroFilled = pieceSize == kLargePieceSize;
    ++fPieces;
    at = (static_cast<int32_t>(sizeof(TPiece)) + mask) & ~mask;
  }
  fUsed = at + size;
  ++fPlaced;
  pieceOffset = at;
  if (zeroFilled) *zeroFilled = fZeroFilled;
  return reinterpret_cast<char*>(fPiece) + at;
}

void TBlockArena::Release(void* room, int32_t pieceOffset) noexcept {
  TPiece* piece = reinterpret_cast<TPiece*>(static_cast<char*>(room) - pieceOffset);
  if (piece == tPending.Piece) {
    ++tPending.Count;
    return;
  }
  if (tPending.ThreadEnded) {
    piece->Drop(1);
    return;
  }
  FlushPending();
  // Naming the flusher makes it live (and flush) at the end of this thread.
  (void)&tFlusher;
  tPending.Piece = piece;
  tPending.Count = 1;
}

}  // namespace tamrel
