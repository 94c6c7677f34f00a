#include "core/base/BlockArena.h"

#include <atomic>
#include <cstdlib>
#include <new>
#include <utility>

namespace tamrel {

namespace {

constexpr int32_t kPieceSize = 65536;

// While the arena fills a piece it holds kArenaHold, far more than the
// blocks the piece can take, and counts its blocks apart; when it moves on
// it gives back its hold less the blocks it placed. So placing a block needs
// no atomic operation and the count reaches 0 only when every block is gone.
constexpr int32_t kArenaHold = 1 << 30;

}  // namespace

struct alignas(16) TBlockArena::TPiece {
  std::atomic<int32_t> Holders;

  void Drop(int32_t count) noexcept {
    if (Holders.fetch_sub(count, std::memory_order_acq_rel) == count) std::free(this);
  }
};

namespace {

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

void* TBlockArena::Take(int32_t size, int32_t alignment, int32_t& pieceOffset) {
  if (size > kMostBlock || size <= 0) return nullptr;
  const int32_t mask = alignment - 1;
  int32_t at = (fUsed + mask) & ~mask;
  if (!fPiece || at + size > kPieceSize) {
    // malloc aligns to 16, the most any block asks.
    void* memory = std::malloc(kPieceSize);
    if (!memory) throw std::bad_alloc();
    Leave();
    fPiece = new (memory) TPiece{kArenaHold};
    at = (static_cast<int32_t>(sizeof(TPiece)) + mask) & ~mask;
  }
  fUsed = at + size;
  ++fPlaced;
  pieceOffset = at;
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
