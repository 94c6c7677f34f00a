/*
 * Wraps other streams in four ways: a read-through cache that loads its source a block at a time
 * into its own memory store, a window that passes transfers to a range of the source in bounded
 * chunks, a stream that keeps its bytes in separately allocated power-of-two blocks, and a stream
 * that XORs bytes with a key indexed by source position. The cache, window and cipher streams
 * reach their source through TWrappedSource, and their Cleanup releases it. The window and cipher
 * streams have no position of their own, so moving the source moves them too.
 */
#include "core/streams/kxStreamUtils.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <utility>

namespace tamrel {

// --- TWrappedSource -------------------------------------------------------------

TWrappedSource::TWrappedSource(TStream* source, bool ownsSource) : fSource(source) {
  // A borrowed source takes no reference here, and fOwned stays empty; OwnsSource and Detach test
  // exactly that.
  if (ownsSource) fOwned = TRef<TStream>::Share(source);
}

void TWrappedSource::Release() {
  fSource = nullptr;
  fOwned.Reset();
}

TRef<TStream> TWrappedSource::Detach() {
  // An owning wrapper moves its own reference out; a borrowing one wraps the raw pointer with
  // Share, so the caller gets a reference either way.
  TRef<TStream> source = fOwned ? std::move(fOwned) : TRef<TStream>::Share(fSource);
  // From here Get returns null, which TPartialStream checks before every transfer.
  fSource = nullptr;
  return source;
}

// --- TCachedReadStream ----------------------------------------------------------

TCachedReadStream::TCachedReadStream(TStream* source, bool ownsSource, int32_t blockSize)
    : fSource(source, ownsSource), fBlockSize(std::max(blockSize, kMinBlockSize)) {}

int64_t TCachedReadStream::GetSize() { return fSource->GetSize(); }

void TCachedReadStream::SetSize(int64_t size) { fSource->SetSize(size); }

// The cache is kept at a power-of-two multiple of the block size. With 64-byte blocks and end 200,
// reserved goes 64, 128, 256. Past kMaxMemoryStreamSize nothing changes, and ReadData then returns
// 0 because end lies beyond fReserved.
void TCachedReadStream::Reserve(int64_t end) {
  if (fReserved >= end) return;
  int64_t reserved = fReserved == 0 ? fBlockSize : fReserved;
  while (reserved < end) reserved *= 2;
  if (reserved > kMaxMemoryStreamSize) return;
  fReserved = static_cast<int32_t>(reserved);
  // Bytes written into the cache beyond the reserved part stay.
  if (fReserved > fSize) TMemoryStream::SetSize(fReserved);
  // One counter per reserved block, and new counters start at 0 (nothing loaded). For example, 256
  // bytes in 64-byte blocks give (255 / 64) + 1 = 4.
  fLoaded.resize(static_cast<std::size_t>((fReserved - 1) / fBlockSize + 1), 0);
}

void TCachedReadStream::SetPosition(int64_t position) {
  // Positions past the source's end are clipped to it. The cache is grown first so that the memory
  // stream can hold the position.
  const int64_t target = std::min(position, fSource->GetSize());
  Reserve(target);
  TMemoryStream::SetPosition(target);
}

// Walks the blocks that [position, end) touches. Each block's counter says how many bytes from its
// start are already cached, so cached bytes are never read again.
int64_t TCachedReadStream::Load(int64_t position, int64_t end) {
  int64_t present = position;
  for (auto block = static_cast<std::size_t>(position / fBlockSize); present < end; ++block) {
    const int64_t blockStart = static_cast<int64_t>(block) * fBlockSize;
    int32_t& loaded = fLoaded[block];
    // The part of this block the request covers; only the last block may need less than a whole
    // block.
    const int64_t needed = std::min<int64_t>(fBlockSize, end - blockStart);
    if (loaded < needed) {
      // The rest of the block in one read, so later small reads stay local.
      fSource->SetPosition(blockStart + loaded);
      // Asks for the whole rest of the block, even past end. This fits because the reserve is
      // always a whole number of blocks.
      const int32_t wanted = fBlockSize - loaded;
      const int32_t got =
          fSource->ReadData(std::span<uint8_t>(Memory() + blockStart + loaded, static_cast<std::size_t>(wanted)), 0,
                            wanted);
      // A failed or empty read leaves the counter unchanged.
      if (got > 0) loaded += got;
    }
    // Example with 64-byte blocks: block 1 starts at 64; with loaded 20 and end 100, present
    // becomes 84, and the check below stops the walk since 20 is less than the 36 needed.
    present = std::min(end, blockStart + loaded);
    // A block still short means the source gave no more, so later blocks are not tried.
    if (loaded < needed) break;
  }
  return present;
}

int32_t TCachedReadStream::ReadData(std::span<uint8_t> buffer, int32_t offset, int32_t count) {
  if (count < 1) return 0;
  const int64_t position = GetPosition();
  // Cut at the source's size, not the cache's, so reading at or past the source's end returns 0.
  const int64_t end = std::min(position + count, fSource->GetSize());
  if (end <= position) return 0;
  Reserve(end);
  // Reserve refused to grow past the memory limit.
  if (end > fReserved) return 0;
  const int64_t present = Load(position, end);
  // The base copies only the loaded length and advances the position by that much.
  return TMemoryStream::ReadData(buffer, offset, static_cast<int32_t>(present - position));
}

void TCachedReadStream::Cleanup() {
  fSource.Release();
  TMemoryStream::Cleanup();
}

// --- TPartialStream -------------------------------------------------------------

namespace {

// Runs inside the member initialiser, so a throw happens before fSource is built and no reference
// to the source has been taken.
TStream* CheckedWindowSource(TStream* source, int64_t start, int64_t length) {
  if (source->GetSize() < start + length) throw EStreamError("Insufficient Source Size");
  return source;
}

}  // namespace

TPartialStream::TPartialStream(TStream* source, int64_t start, int64_t length, bool ownsSource)
    : fSource(CheckedWindowSource(source, start, length), ownsSource), fStart(start), fLength(length) {
  // Sets the default block size and transfer buffer, then puts the source at the window's start.
  SetReader(TBlockCallback(), 0);
  SetPosition(0);
}

void TPartialStream::SetReader(TBlockCallback callback, int32_t blockSize) {
  fCallback = callback;
  // Without a callback the requested block size is ignored.
  fBlockSize = callback ? std::clamp(blockSize, kMinBlockSize, kMaxBlockSize) : kDefaultBlockSize;
  fTransferBuffer.resize(static_cast<std::size_t>(fBlockSize));
}

TRef<TStream> TPartialStream::Detach() { return fSource.Detach(); }

// A detached window reports position 0.
int64_t TPartialStream::GetPosition() { return fSource.Get() ? fSource->GetPosition() - fStart : 0; }

void TPartialStream::SetPosition(int64_t position) {
  if (position < 0 || position > fLength) throw EStreamError("Incorrect Position");
  if (fSource.Get()) fSource->SetPosition(fStart + position);
}

void TPartialStream::SetSize(int64_t) { throw EStreamError("Stream Cannot be resized"); }

int32_t TPartialStream::NextChunk(int64_t countLeft) {
  if (!fSource.Get()) return 0;
  const int64_t position = GetPosition();
  // The source may have been moved outside the window through another holder; such a position
  // transfers nothing.
  if (position < 0 || position >= fLength) return 0;
  // Example: length 1000, position 900, 500 bytes left and 256-byte blocks give min(500, 100, 256)
  // = 100.
  return static_cast<int32_t>(std::min({countLeft, fLength - position, static_cast<int64_t>(fBlockSize)}));
}

void TPartialStream::NotifyBlock() {
  if (fCallback) fCallback(this);
}

int32_t TPartialStream::ReadData(std::span<uint8_t> buffer, int32_t offset, int32_t count) {
  count = ClipToBuffer(buffer.size(), offset, count);
  int32_t done = 0;
  // Ends when NextChunk gives 0: the count or the window is used up, or the source is detached.
  // Each read advances the source, which moves the window's position for the next chunk.
  while (const int32_t chunk = NextChunk(count - done)) {
    const int32_t got = fSource->ReadData(buffer, offset + done, chunk);
    if (got <= 0) break;
    NotifyBlock();
    done += got;
  }
  return done;
}

int32_t TPartialStream::WriteData(std::span<const uint8_t> buffer, int32_t offset, int32_t count) {
  count = ClipToBuffer(buffer.size(), offset, count);
  int32_t done = 0;
  while (const int32_t chunk = NextChunk(count - done)) {
    const int32_t written = fSource->WriteData(buffer, offset + done, chunk);
    if (written <= 0) break;
    NotifyBlock();
    done += written;
  }
  return done;
}

int64_t TPartialStream::CopyFrom(TStream* source, int64_t count) {
  int64_t done = 0;
  // Every chunk goes through fTransferBuffer. That buffer is block-sized, and NextChunk never
  // gives more than a block.
  while (const int32_t chunk = NextChunk(count - done)) {
    const int32_t got = source->ReadData(fTransferBuffer, 0, chunk);
    if (got <= 0) break;
    NotifyBlock();
    const int32_t written = fSource->WriteData(fTransferBuffer, 0, got);
    if (written < got) throw EStreamWriteError();
    // The callback fires twice per chunk: after the read from the other stream and after the write
    // into the window.
    NotifyBlock();
    done += written;
  }
  return done;
}

void TPartialStream::Cleanup() {
  fSource.Release();
  TStream::Cleanup();
}

// --- TMemBlockStream -------------------------------------------------------------

TMemBlockStream::TMemBlockStream(int32_t blockSize) { SetBlockSize(blockSize); }

// Example: 1000 stays 1000 after clamping and rounds up to 1024, giving mask 1023 and shift 10.
void TMemBlockStream::SetBlockSize(int32_t blockSize) {
  const auto size =
      static_cast<int32_t>(std::bit_ceil(static_cast<uint32_t>(std::clamp(blockSize, kMinBlockSize, kMaxBlockSize))));
  // Block offsets depend on the size, so any change clears the stream; an equal size keeps the
  // data.
  if (size == fBlockSize) return;
  Clear();
  fBlockSize = size;
  fBlockMask = size - 1;
  fBlockShift = std::countr_zero(static_cast<uint32_t>(size));
}

void TMemBlockStream::SetPosition(int64_t position) {
  fPosition = static_cast<int32_t>(std::clamp<int64_t>(position, 0, fSize));
}

void TMemBlockStream::SetSize(int64_t size) {
  // The size is kept within 0 .. INT32_MAX, so fSize and fPosition fit int32.
  const auto newSize = static_cast<int32_t>(std::clamp<int64_t>(size, 0, INT32_MAX));
  // Example with 1024-byte blocks: 2500 bytes need (2499 >> 10) + 1 = 3 blocks.
  const std::size_t blockCount = newSize == 0 ? 0 : static_cast<std::size_t>(((newSize - 1) >> fBlockShift) + 1);
  if (fBlocks.capacity() == 0) fBlocks.reserve(8);
  // Shrinking destroys the blocks past the end; growing appends empty ones that allocate on first
  // write.
  fBlocks.resize(blockCount);
  // A kept last block forgets the bytes cut off, so growing again reads zeros.
  const int32_t tail = newSize & fBlockMask;
  // An unallocated last block already reads as zeros, so only an allocated one is cleared.
  if (newSize < fSize && tail != 0 && !fBlocks.back().empty())
    std::fill(fBlocks.back().begin() + tail, fBlocks.back().end(), uint8_t{0});
  fSize = newSize;
  fPosition = std::min(fPosition, fSize);
}

template <class Body>
void TMemBlockStream::ForEachBlock(int32_t count, Body body) {
  int32_t done = 0;
  while (done < count) {
    // Shift and mask split the offset into block and offset in block; this works because the block
    // size is a power of two.
    const int32_t at = fPosition + done;
    const auto block = static_cast<std::size_t>(at >> fBlockShift);
    const int32_t inBlock = at & fBlockMask;
    // A chunk never crosses a block boundary.
    const int32_t chunk = std::min(count - done, fBlockSize - inBlock);
    body(block, inBlock, chunk, done);
    done += chunk;
    // The callback runs between chunks and once more at the end, so a transfer inside one block,
    // or of zero bytes, calls it once.
    if (done < count && fCallback) fCallback(this);
  }
  // Advanced only after all chunks, so body computes every offset from the transfer's start.
  fPosition += count;
  if (fCallback) fCallback(this);
}

int32_t TMemBlockStream::ReadData(std::span<uint8_t> buffer, int32_t offset, int32_t count) {
  count = std::min(ClipToBuffer(buffer.size(), offset, count), fSize - fPosition);
  // Guards against a negative count from ClipToBuffer; the position itself never exceeds the size.
  if (count < 0) count = 0;
  uint8_t* target = buffer.data() + offset;
  ForEachBlock(count, [&](std::size_t block, int32_t inBlock, int32_t chunk, int32_t done) {
    const TMemBlock& memory = fBlocks[block];
    if (memory.empty())
      std::memset(target + done, 0, static_cast<std::size_t>(chunk));
    else
      std::memcpy(target + done, memory.data() + inBlock, static_cast<std::size_t>(chunk));
  });
  return count;
}

int32_t TMemBlockStream::WriteData(std::span<const uint8_t> buffer, int32_t offset, int32_t count) {
  count = ClipToBuffer(buffer.size(), offset, count);
  // Cut so that the end never passes INT32_MAX.
  count = static_cast<int32_t>(std::min<int64_t>(count, INT32_MAX - static_cast<int64_t>(fPosition)));
  if (count <= 0) return 0;
  // Growing first makes every block of the range exist in fBlocks, though possibly unallocated.
  if (fPosition + count > fSize) SetSize(static_cast<int64_t>(fPosition) + count);
  const uint8_t* source = buffer.data() + offset;
  ForEachBlock(count, [&](std::size_t block, int32_t inBlock, int32_t chunk, int32_t done) {
    TMemBlock& memory = fBlocks[block];
    // Allocated whole and zeroed, so the bytes of the block not written here read as 0.
    if (memory.empty()) memory.resize(static_cast<std::size_t>(fBlockSize), 0);
    std::memcpy(memory.data() + inBlock, source + done, static_cast<std::size_t>(chunk));
  });
  return count;
}

void TMemBlockStream::Clear() {
  // Swapping with an empty vector also frees the capacity.
  std::vector<TMemBlock>().swap(fBlocks);
  fSize = 0;
  fPosition = 0;
}

void TMemBlockStream::Cleanup() {
  Clear();
  TStream::Cleanup();
}

int32_t TMemBlockStream::AllocatedBlockCount() const {
  return static_cast<int32_t>(
      std::count_if(fBlocks.begin(), fBlocks.end(), [](const TMemBlock& block) { return !block.empty(); }));
}

// --- TCryptStream ---------------------------------------------------------------

TCryptStream::TCryptStream(TStream* source, bool ownsSource, std::string key)
    : fSource(source, ownsSource), fKey(std::move(key)) {}

// Example: with a key of length 3 at source position 7, the key index starts at 1 and runs 1, 2,
// 0, 1 and so on.
void TCryptStream::Apply(uint8_t* bytes, int32_t count, int64_t sourcePosition) const {
  if (fKey.empty()) return;
  const auto keyLength = static_cast<int64_t>(fKey.size());
  auto keyIndex = static_cast<std::size_t>(sourcePosition % keyLength);
  for (int32_t k = 0; k < count; ++k) {
    bytes[k] ^= static_cast<uint8_t>(fKey[keyIndex]);
    if (++keyIndex == fKey.size()) keyIndex = 0;
  }
}

int32_t TCryptStream::ReadData(std::span<uint8_t> buffer, int32_t offset, int32_t count) {
  count = ClipToBuffer(buffer.size(), offset, count);
  // Taken before the read, which advances the source.
  const int64_t position = fSource->GetPosition();
  const int32_t got = fSource->ReadData(buffer, offset, count);
  if (got > 0) Apply(buffer.data() + offset, got, position);
  return got;
}

int32_t TCryptStream::WriteData(std::span<const uint8_t> buffer, int32_t offset, int32_t count) {
  count = ClipToBuffer(buffer.size(), offset, count);
  if (count <= 0) return 0;
  // The caller's buffer is const, so the bytes are enciphered in a copy.
  std::vector<uint8_t> enciphered(buffer.begin() + offset, buffer.begin() + offset + count);
  Apply(enciphered.data(), count, fSource->GetPosition());
  return fSource->WriteData(enciphered, 0, count);
}

void TCryptStream::Cleanup() {
  fSource.Release();
  TStream::Cleanup();
}

}  // namespace tamrel
