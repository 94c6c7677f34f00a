// Streams that wrap other streams: a read-through block cache, a window onto
// part of a stream, a stream over fixed-size memory blocks and a stream that
// enciphers every byte with a repeating key.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/base/Hooks.h"
#include "core/streams/kxStream.h"

namespace tamrel {

// Called once per block a wrapper has transferred, on the transferring
// thread; the receiver bound to it is the caller's user data.
using TBlockCallback = TMethod<void(TStream* sender)>;

// The source of a wrapping stream. An owning wrapper holds a reference of its
// own, dropped in its Cleanup; a borrowing one relies on its caller to keep
// the source alive for as long as the wrapper is used.
class TWrappedSource {
public:
  TWrappedSource(TStream* source, bool ownsSource);

  TStream* Get() const noexcept { return fSource; }
  TStream* operator->() const noexcept { return fSource; }
  bool OwnsSource() const noexcept { return static_cast<bool>(fOwned); }
  // Forgets the source, dropping an owned reference.
  void Release();
  // Hands the source back with a reference for the caller and forgets it.
  TRef<TStream> Detach();

private:
  TStream* fSource;
  TRef<TStream> fOwned;
};

// A read-through cache over a source: the memory stream's own store holds
// what has been read, loaded a whole block at a time, so that small typed
// reads do not reach the source one by one. Size is the source's; writes go
// to the cache only and never reach the source. Never raises: short source
// reads shorten the result.
class TCachedReadStream : public TMemoryStream {
public:
  static constexpr int32_t kMinBlockSize = 64;

  // A block size below 64 is taken as 64.
  TCachedReadStream(TStream* source, bool ownsSource, int32_t blockSize);

  void SetPosition(int64_t position) override;
  int64_t GetSize() override;
  void SetSize(int64_t size) override;
  int32_t ReadData(std::span<uint8_t> buffer, int32_t offset, int32_t count) override;
  void Cleanup() override;

  int32_t BlockSize() const noexcept { return fBlockSize; }

private:
  // Grows the cache (by doubling from one block) so it covers [0, end).
  void Reserve(int64_t end);
  // Makes [position, end) present in the cache as far as the source allows;
  // returns the end of what is present.
  int64_t Load(int64_t position, int64_t end);

  TWrappedSource fSource;
  int32_t fBlockSize;
  int32_t fReserved = 0;
  // Per block: bytes from the block's start read from the source so far.
  std::vector<int32_t> fLoaded;
};

// A window of a source stream: bytes [start, start + length). The window has
// no position of its own: its position is the source's minus the start.
// Transfers go straight between the caller's buffer and the source, in
// blocks of at most the block size, with the block callback after each one.
class TPartialStream : public TStream {
public:
  static constexpr int32_t kDefaultBlockSize = 32768;
  static constexpr int32_t kMinBlockSize = 256;
  static constexpr int32_t kMaxBlockSize = 1048576;

  // Raises EStreamError "Insufficient Source Size" when the source is shorter
  // than start + length; otherwise moves the source to the start.
  TPartialStream(TStream* source, int64_t start, int64_t length, bool ownsSource);

  // With a callback: it is called after every block of the given size
  // (limited to 256 .. 1048576); without one, no callback and 32768.
  void SetReader(TBlockCallback callback, int32_t blockSize);
  // Hands back the source and forgets it; the window then transfers nothing.
  TRef<TStream> Detach();

  int64_t GetPosition() override;
  // Raises EStreamError "Incorrect Position" outside 0 .. length.
  void SetPosition(int64_t position) override;
  int64_t GetSize() override { return fLength; }
  // Raises EStreamError "Stream Cannot be resized".
  void SetSize(int64_t size) override;
  int32_t ReadData(std::span<uint8_t> buffer, int32_t offset, int32_t count) override;
  int32_t WriteData(std::span<const uint8_t> buffer, int32_t offset, int32_t count) override;
  // Raises EStreamWriteError when the source takes fewer bytes than given.
  int64_t CopyFrom(TStream* source, int64_t count) override;
  void Cleanup() override;

  int64_t Start() const noexcept { return fStart; }
  int32_t BlockSize() const noexcept { return fBlockSize; }
  // The block callback (empty without one), for handing on to a copy.
  const TBlockCallback& Reader() const noexcept { return fCallback; }

private:
  // The next transfer's size: at most the rest of the count, of the window
  // and the block size; 0 when the position is outside the window.
  int32_t NextChunk(int64_t countLeft);
  void NotifyBlock();

  TWrappedSource fSource;
  int64_t fStart;
  int64_t fLength;
  TBlockCallback fCallback;
  int32_t fBlockSize = kDefaultBlockSize;
  std::vector<uint8_t> fTransferBuffer;
};

// A stream over a list of fixed-size memory blocks: growing never moves the
// data already written. Blocks are allocated on their first write; bytes
// never written read as zeros. Never raises.
class TMemBlockStream : public TStream {
public:
  static constexpr int32_t kMinBlockSize = 256;
  static constexpr int32_t kMaxBlockSize = 1048576;

  // The size is limited to 256 .. 1048576 and rounded up to a power of two.
  explicit TMemBlockStream(int32_t blockSize);

  // As the constructor; a different size clears the stream.
  void SetBlockSize(int32_t blockSize);
  // Called after every block a transfer touches; nil for none.
  void SetCallback(TBlockCallback callback) { fCallback = callback; }

  int64_t GetPosition() override { return fPosition; }
  // Limited to 0 .. size.
  void SetPosition(int64_t position) override;
  int64_t GetSize() override { return fSize; }
  // Blocks past the new end are released; new ones are not allocated yet.
  void SetSize(int64_t size) override;
  int32_t ReadData(std::span<uint8_t> buffer, int32_t offset, int32_t count) override;
  int32_t WriteData(std::span<const uint8_t> buffer, int32_t offset, int32_t count) override;
  void Clear() override;
  void Cleanup() override;

  int32_t BlockSize() const noexcept { return fBlockSize; }
  // Blocks that hold memory (for tests and diagnostics).
  int32_t AllocatedBlockCount() const;

private:
  using TMemBlock = std::vector<uint8_t>;

  // Calls body(block index, offset in block, bytes, offset in the caller's
  // range) for each block of [fPosition, fPosition + count) and the callback
  // after each block.
  template <class Body>
  void ForEachBlock(int32_t count, Body body);

  int32_t fBlockSize = 0;
  int32_t fBlockMask = 0;
  int32_t fBlockShift = 0;
  int32_t fSize = 0;
  int32_t fPosition = 0;
  std::vector<TMemBlock> fBlocks;
  TBlockCallback fCallback;
};

// Enciphers with a repeating key: every byte is XORed with the key byte at
// its source position modulo the key length, on reading and writing alike,
// so writing then reading the same positions gives the bytes back. Position
// and size are the source's.
class TCryptStream : public TStream {
public:
  TCryptStream(TStream* source, bool ownsSource, std::string key);

  int64_t GetPosition() override { return fSource->GetPosition(); }
  void SetPosition(int64_t position) override { fSource->SetPosition(position); }
  int64_t GetSize() override { return fSource->GetSize(); }
  void SetSize(int64_t size) override { fSource->SetSize(size); }
  int32_t ReadData(std::span<uint8_t> buffer, int32_t offset, int32_t count) override;
  int32_t WriteData(std::span<const uint8_t> buffer, int32_t offset, int32_t count) override;
  void Cleanup() override;

private:
  // XORs the bytes with the key as they lie at the source position.
  void Apply(uint8_t* bytes, int32_t count, int64_t sourcePosition) const;

  TWrappedSource fSource;
  std::string fKey;
};

}  // namespace tamrel
