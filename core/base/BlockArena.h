// Storage for many small blocks made one after the other (the lines of a
// document being read, their keys and values): they are placed side by side
// in pieces instead of being allocated one by one. An arena starts with
// pieces of 64 KB; one that has filled 1 MB goes on with pieces of one huge
// page (2 MB), which the system provides with one fault instead of 512.
#pragma once

#include <cstdint>

namespace tamrel {

// A piece is freed when its last block is and the arena has moved on, so a
// block may outlive its arena and be released on any thread. One thread at
// a time places blocks in an arena.
class TBlockArena {
public:
  // Larger blocks should have storage of their own: a piece holds many.
  static constexpr int32_t kMostBlock = 1024;

  TBlockArena() noexcept = default;
  TBlockArena(const TBlockArena&) = delete;
  TBlockArena& operator=(const TBlockArena&) = delete;
  ~TBlockArena();

  // Room for size bytes at the alignment (a power of two up to 16), or nil
  // when the block should have storage of its own. pieceOffset is what
  // Release needs: how far before the room its piece starts (never 0).
  // zeroFilled tells whether the room came zero-filled from the system.
  void* Take(int32_t size, int32_t alignment, int32_t& pieceOffset, bool* zeroFilled = nullptr);
  // Gives back room that Take placed.
  static void Release(void* room, int32_t pieceOffset) noexcept;

  struct TPiece;

private:
  // Gives up the piece being filled.
  void Leave() noexcept;

  TPiece* fPiece = nullptr;
  int32_t fUsed = 0;
  int32_t fPlaced = 0;  // blocks placed in the piece being filled
  int32_t fPieces = 0;  // pieces taken so far
  bool fZeroFilled = false;  // the piece being filled was mapped fresh
};

}  // namespace tamrel
