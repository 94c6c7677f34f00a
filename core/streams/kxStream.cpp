/*
 * Builds every generic stream operation on the two virtual primitives ReadData and WriteData, and
 * adds the in-memory streams and whole-file loading and saving through the two hooks. Typed values
 * go through fixed byte arrays and ReadExactly/WriteExactly, which raise on a short transfer. Text
 * transfers first clip a 1-based character range, then move it in chunks. TInMemoryStream keeps
 * fSize and fPosition over a store that each subclass resizes through ResizeStore and
 * ReleaseStore, while Grow picks the capacity. LoadFileBytes and SaveFileBytes return false while
 * a hook tests empty, so InitializeStream or a replacement binding must run first.
 */
#include "core/streams/kxStream.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>
#include <new>

namespace tamrel {

// Values are copied in host byte order, so on a big-endian host every "little-endian" read and
// write would come out byte-swapped; the build stops instead. ReadBigEndian depends on this too,
// since it only reverses the bytes.
static_assert(std::endian::native == std::endian::little,
              "typed transfers copy values in the host's byte order as little-endian");

// Default-constructed here; InitializeStream binds functions that open nothing, and the
// file-stream unit rebinds them.
TOpenReadStreamHook OpenReadStream;
TOpenWriteStreamHook OpenWriteStream;

namespace {

// Size of the stack buffer each TStream::CopyFrom call uses, and the most it moves per round.
constexpr int32_t kCopyBufferSize = 32768;
constexpr int32_t kAnsiChunk = 2048;
// The write buffer therefore holds 2 * 1024 bytes.
constexpr int32_t kUnicodeWriteChunk = 1024;  // characters, 2048 bytes
// 1024 bytes, so at most 512 characters per read round.
constexpr int32_t kUnicodeReadBuffer = 1024;  // bytes

// The characters of a text from a 1-based start, clipped to the text; the
// start is raised to 1 and a count below 1 gives nothing.
int32_t ClippedCharCount(std::size_t length, int32_t& start, int32_t count) {
  // Worked numbers: length 5, start 0, count 10 gives start 1 and 5; start 4 gives 2; start 7
  // gives available -1, so 0. The 64-bit arithmetic keeps a count of INT32_MAX from overflowing.
  if (start < 1) start = 1;
  const int64_t available = static_cast<int64_t>(length) - start + 1;
  return static_cast<int32_t>(std::max<int64_t>(0, std::min<int64_t>(count, available)));
}

// Each call through a hook bound to these yields nil, so named-file loads and saves fail.
TRef<TStream> OpenNoReadStream(const UString&) { return nullptr; }
TRef<TStream> OpenNoWriteStream(const UString&, bool) { return nullptr; }

}  // namespace

// --- TStream ------------------------------------------------------------------

int32_t TStream::ClipToBuffer(std::size_t bufferLength, int32_t& offset, int32_t count) {
  // Example: a buffer of 10, offset 8 and count 5 give 2; offset 12 gives 0.
  if (offset < 0) offset = 0;
  if (count <= 0 || static_cast<std::size_t>(offset) >= bufferLength) return 0;
  return static_cast<int32_t>(std::min<std::size_t>(static_cast<std::size_t>(count), bufferLength - offset));
}

// For a stream of unknown size (-1) this is negative.
int64_t TStream::Remaining() { return GetSize() - GetPosition(); }

void TStream::Clear() {
  SetPosition(0);
  SetSize(0);
}

// The loop ends at the first read of 0 or fewer bytes, so the result is short when the source ends
// early. For example, count 70000 reads 32768, 32768, then 4464. A short write raises after the
// earlier rounds have already landed.
int64_t TStream::CopyFrom(TStream* source, int64_t count) {
  uint8_t buffer[kCopyBufferSize];
  int64_t total = 0;
  while (count > 0) {
    const auto wanted = static_cast<int32_t>(std::min<int64_t>(count, kCopyBufferSize));
    const int32_t got = source->ReadData(buffer, 0, wanted);
    if (got <= 0) break;
    count -= got;
    const int32_t written = WriteData(std::span<const uint8_t>(buffer, got), 0, got);
    total += written;
    if (written != got) throw EStreamWriteError();
  }
  return total;
}

// Clear leaves this stream empty at position 0, so the copy lands from its first byte.
void TStream::LoadFromStream(TStream* source) {
  Clear();
  const int64_t sourcePosition = source->GetPosition();
  const auto restorePositions = [&] {
    source->SetPosition(sourcePosition);
    SetPosition(0);
  };
  try {
    source->SetPosition(0);
    const int64_t size = source->GetSize();
    // Unknown size: copy until the source yields nothing.
    if (size == -1) {
      CopyFrom(source, std::numeric_limits<int64_t>::max());
    } else {
      // Sizing first lets the store be allocated once; SetSize keeps position 0, so CopyFrom then
      // overwrites from the start.
      SetSize(size);
      if (CopyFrom(source, size) != size) throw EStreamError();
    }
  } catch (...) {
    // Positions are restored on both the failing and the normal path, and the exception is passed
    // on.
    restorePositions();
    throw;
  }
  restorePositions();
}

int32_t TStream::Write(std::span<const uint8_t> buffer, int32_t count) { return WriteData(buffer, 0, count); }

int32_t TStream::Read(std::span<uint8_t> buffer, int32_t count) { return ReadData(buffer, 0, count); }

// Bytes read before a short result stay consumed.
void TStream::ReadExactly(uint8_t* bytes, int32_t count) {
  if (ReadData(std::span<uint8_t>(bytes, count), 0, count) != count) throw EStreamReadError();
}

void TStream::WriteExactly(const uint8_t* bytes, int32_t count) {
  if (WriteData(std::span<const uint8_t>(bytes, count), 0, count) != count) throw EStreamWriteError();
}

template <class T>
T TStream::ReadLittleEndian() {
  uint8_t bytes[sizeof(T)];
  ReadExactly(bytes, sizeof(T));
  return detail::LoadValueAt<T>(bytes, 0);
}

template <class T>
T TStream::ReadBigEndian() {
  uint8_t bytes[sizeof(T)];
  ReadExactly(bytes, sizeof(T));
  // Turns big-endian bytes into host (little-endian) order.
  std::reverse(bytes, bytes + sizeof(T));
  return detail::LoadValueAt<T>(bytes, 0);
}

template <class T>
void TStream::WriteLittleEndian(T value) {
  uint8_t bytes[sizeof(T)];
  detail::StoreValueAt(bytes, 0, value);
  WriteExactly(bytes, sizeof(T));
}

uint8_t TStream::ReadUInt8() { return ReadLittleEndian<uint8_t>(); }
int8_t TStream::ReadInt8() { return ReadLittleEndian<int8_t>(); }
uint16_t TStream::ReadUInt16() { return ReadLittleEndian<uint16_t>(); }
int16_t TStream::ReadInt16() { return ReadLittleEndian<int16_t>(); }
uint16_t TStream::ReadUInt16BE() { return ReadBigEndian<uint16_t>(); }
int16_t TStream::ReadInt16BE() { return ReadBigEndian<int16_t>(); }
uint32_t TStream::ReadUInt32() { return ReadLittleEndian<uint32_t>(); }
int32_t TStream::ReadInt32() { return ReadLittleEndian<int32_t>(); }
uint32_t TStream::ReadUInt32BE() { return ReadBigEndian<uint32_t>(); }
int64_t TStream::ReadInt64() { return ReadLittleEndian<int64_t>(); }
float TStream::ReadSingle() { return ReadLittleEndian<float>(); }
double TStream::ReadDouble() { return ReadLittleEndian<double>(); }

// Read as a 32-bit and two 16-bit little-endian fields, then D4 as raw bytes in order; WriteGUID
// mirrors this layout.
TGUID TStream::ReadGUID() {
  TGUID guid;
  guid.D1 = ReadUInt32();
  guid.D2 = ReadUInt16();
  guid.D3 = ReadUInt16();
  ReadExactly(guid.D4, sizeof(guid.D4));
  return guid;
}

void TStream::WriteUInt8(uint8_t value) { WriteLittleEndian(value); }
void TStream::WriteInt8(int8_t value) { WriteLittleEndian(value); }
void TStream::WriteUInt16(uint16_t value) { WriteLittleEndian(value); }
void TStream::WriteInt16(int16_t value) { WriteLittleEndian(value); }
void TStream::WriteUInt32(uint32_t value) { WriteLittleEndian(value); }
void TStream::WriteInt32(int32_t value) { WriteLittleEndian(value); }
void TStream::WriteInt64(int64_t value) { WriteLittleEndian(value); }
void TStream::WriteSingle(float value) { WriteLittleEndian(value); }
void TStream::WriteDouble(double value) { WriteLittleEndian(value); }

void TStream::WriteGUID(const TGUID& value) {
  WriteUInt32(value.D1);
  WriteUInt16(value.D2);
  WriteUInt16(value.D3);
  WriteExactly(value.D4, sizeof(value.D4));
}

// Example: a text of size 10, start 3, count 100 clips to 8 characters, read into the bytes at
// 1-based positions 3 to 10.
int32_t TStream::ReadAnsiChars(std::string& text, int32_t start, int32_t count) {
  count = ClippedCharCount(text.size(), start, count);
  int32_t stored = 0;
  // Straight into the string's own bytes: the string is never lengthened.
  while (count > 0) {
    const int32_t wanted = std::min(count, kAnsiChunk);
    auto* target = reinterpret_cast<uint8_t*>(text.data()) + (start - 1);
    const int32_t got = Read(std::span<uint8_t>(target, wanted), wanted);
    if (got <= 0) break;
    start += got;
    stored += got;
    // A short read means the source has ended, so no further call is made.
    if (got < wanted) break;
    count -= got;
  }
  return stored;
}

// Each unit is built low byte first. Every chunk request is even, because bytesLeft is twice the
// count and 1024 is even; an odd byte count can only come from a short read, which ends the loop,
// so the dropped trailing byte is always the last one.
int32_t TStream::ReadUnicodeChars(UString& text, int32_t start, int32_t count) {
  count = ClippedCharCount(text.size(), start, count);
  uint8_t buffer[kUnicodeReadBuffer];
  int64_t bytesLeft = 2 * static_cast<int64_t>(count);
  int32_t stored = 0;
  while (bytesLeft > 0) {
    const auto wanted = static_cast<int32_t>(std::min<int64_t>(bytesLeft, kUnicodeReadBuffer));
    const int32_t got = Read(buffer, wanted);
    if (got <= 0) break;
    for (int32_t i = 0; i + 1 < got; i += 2)
      text[start++ - 1] = static_cast<char16_t>(buffer[i] | (buffer[i + 1] << 8));
    stored += got / 2;
    if (got < wanted) break;
    bytesLeft -= got;
  }
  return stored;
}

// WriteExactly raises EStreamWriteError on a short chunk; earlier chunks stay written.
void TStream::WriteAnsiChars(std::string_view text, int32_t start, int32_t count) {
  count = ClippedCharCount(text.size(), start, count);
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data()) + (start - 1);
  while (count > 0) {
    const int32_t chunk = std::min(count, kAnsiChunk);
    WriteExactly(bytes, chunk);
    bytes += chunk;
    count -= chunk;
  }
}

void TStream::WriteUnicodeChars(std::u16string_view text, int32_t start, int32_t count) {
  count = ClippedCharCount(text.size(), start, count);
  uint8_t buffer[2 * kUnicodeWriteChunk];
  const char16_t* units = text.data() + (start - 1);
  while (count > 0) {
    const int32_t chunk = std::min(count, kUnicodeWriteChunk);
    for (int32_t i = 0; i < chunk; ++i) {
      // Low byte first, giving UTF-16LE.
      buffer[2 * i] = static_cast<uint8_t>(units[i] & 0xFF);
      buffer[2 * i + 1] = static_cast<uint8_t>(units[i] >> 8);
    }
    WriteExactly(buffer, 2 * chunk);
    units += chunk;
    count -= chunk;
  }
}

void TStream::WriteAnsiText(std::string_view text) {
  // ClippedCharCount cuts the maximum count down to the text's length.
  WriteAnsiChars(text, 1, std::numeric_limits<int32_t>::max());
}

void TStream::WriteUnicodeText(std::u16string_view text) {
  WriteUnicodeChars(text, 1, std::numeric_limits<int32_t>::max());
}

// --- TInMemoryStream ----------------------------------------------------------

bool TInMemoryStream::Grow(int64_t newSize) {
  // Keeping newSize below the limit also keeps it within int32, so the casts to fSize and in
  // CopyFrom cannot overflow.
  if (newSize >= kMaxMemoryStreamSize) return false;
  const int64_t capacity = Capacity();
  int64_t grown = capacity;
  // Small steps keep many small writes cheap; doubling keeps large ones linear.
  while (grown < newSize) {
    // Example from capacity 0 to 40: 16, 32, then 48 (32 is not above 32). From 300 to 700: 600,
    // then 1200.
    if (grown > 256)
      grown *= 2;
    else if (grown > 32)
      grown += 64;
    else
      grown += 16;
  }
  // When the capacity already suffices, only the size is raised; the size never shrinks here.
  if (grown > capacity && !ResizeStore(grown)) return false;
  if (newSize > fSize) fSize = static_cast<int32_t>(newSize);
  return true;
}

void TInMemoryStream::SetPosition(int64_t position) {
  // Unlike the file stream, a position past the end is pulled back to it, and a negative one
  // becomes 0.
  fPosition = static_cast<int32_t>(std::clamp<int64_t>(position, 0, fSize));
}

void TInMemoryStream::SetSize(int64_t size) {
  // A size of 0 or below releases the store entirely.
  if (size < 1) {
    Clear();
    return;
  }
  // Sizes above INT32_MAX and refused resizes are ignored silently, leaving size and position
  // unchanged.
  if (size > std::numeric_limits<int32_t>::max()) return;
  if (Capacity() < size && !ResizeStore(size)) return;
  // Bytes cut off by an earlier shrink must not come back when growing again.
  if (size > fSize) std::memset(Memory() + fSize, 0, static_cast<std::size_t>(size - fSize));
  fSize = static_cast<int32_t>(size);
  fPosition = std::min(fPosition, fSize);
}

void TInMemoryStream::Clear() {
  ReleaseStore();
  fSize = 0;
  fPosition = 0;
}

void TInMemoryStream::Cleanup() {
  Clear();
  TStream::Cleanup();
}

// Example: fSize 10, fPosition 7, an 8-byte buffer, offset 2 and count 5 clip to 5, then to the 3
// bytes left.
int32_t TInMemoryStream::ReadData(std::span<uint8_t> buffer, int32_t offset, int32_t count) {
  count = std::min(ClipToBuffer(buffer.size(), offset, count), fSize - fPosition);
  if (count <= 0) return 0;
  std::memcpy(buffer.data() + offset, Memory() + fPosition, static_cast<std::size_t>(count));
  fPosition += count;
  return count;
}

int32_t TInMemoryStream::WriteData(std::span<const uint8_t> buffer, int32_t offset, int32_t count) {
  count = ClipToBuffer(buffer.size(), offset, count);
  if (count <= 0) return 0;
  // Computed in 64 bits so fPosition + count cannot overflow int32.
  const int64_t end = static_cast<int64_t>(fPosition) + count;
  // A refused growth returns 0 and leaves the position where it was.
  if (end > fSize && !Grow(end)) return 0;
  std::memcpy(Memory() + fPosition, buffer.data() + offset, static_cast<std::size_t>(count));
  fPosition = static_cast<int32_t>(end);
  return count;
}

int64_t TInMemoryStream::CopyFrom(TStream* source, int64_t count) {
  const int64_t sourceSize = source->GetSize();
  // Unknown size: fall back to the chunked copy.
  if (sourceSize < 0) return TStream::CopyFrom(source, count);
  const int64_t wanted = std::min(count, sourceSize - source->GetPosition());
  if (wanted <= 0) return 0;
  // This override raises instead of returning a short count.
  if (!Grow(static_cast<int64_t>(fPosition) + wanted)) throw EStreamReadError();
  // Straight into the store: no intermediate buffer.
  const auto n = static_cast<int32_t>(wanted);
  // The source reads straight into the store, with no intermediate buffer.
  const int32_t got = source->ReadData(std::span<uint8_t>(Memory() + fPosition, n), 0, n);
  if (got != n) throw EStreamReadError();
  fPosition += got;
  return got;
}

// --- TMemoryStream, TStringStream ---------------------------------------------

bool TMemoryStream::ResizeStore(int64_t newCapacity) {
  try {
    // New bytes of a std::vector are zero-filled.
    fData.resize(static_cast<std::size_t>(newCapacity));
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

// Swapping with an empty vector gives the capacity back, which clear() would keep.
void TMemoryStream::ReleaseStore() { std::vector<uint8_t>().swap(fData); }

TStringStream::TStringStream(std::string_view text) : fData(text) {
  // Position starts at 0, and only the first INT32_MAX bytes count as contents.
  fSize = static_cast<int32_t>(std::min<std::size_t>(fData.size(), std::numeric_limits<int32_t>::max()));
}

bool TStringStream::ResizeStore(int64_t newCapacity) {
  try {
    fData.resize(static_cast<std::size_t>(newCapacity));
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

void TStringStream::ReleaseStore() { std::string().swap(fData); }

// --- Named files --------------------------------------------------------------

bool LoadFileBytes(const UString& fileName, std::vector<uint8_t>& bytes) {
  // Every failure, including any exception from the hook or the stream, becomes false.
  if (!OpenReadStream) return false;
  try {
    const TRef<TStream> stream = OpenReadStream(fileName);
    if (!stream) return false;
    const int64_t size = stream->GetSize();
    // A stream of unknown size (-1) or one too large for a 32-bit count is refused.
    if (size < 0 || size > std::numeric_limits<int32_t>::max()) return false;
    bytes.resize(static_cast<std::size_t>(size));
    const auto count = static_cast<int32_t>(size);
    // The whole file must arrive in one Read. On a short read the vector keeps its resized length.
    return stream->Read(bytes, count) == count;
  } catch (...) {
    return false;
  }
}

bool SaveFileBytes(const UString& fileName, std::span<const uint8_t> bytes) {
  // Checked before opening, because the count passed to Write is 32-bit.
  if (!OpenWriteStream || bytes.size() > static_cast<std::size_t>(std::numeric_limits<int32_t>::max()))
    return false;
  try {
    const TRef<TStream> stream = OpenWriteStream(fileName, true);
    if (!stream) return false;
    const auto count = static_cast<int32_t>(bytes.size());
    return stream->Write(bytes, count) == count;
  } catch (...) {
    return false;
  }
}

void InitializeStream() {
  // Of binds the given free function as the hook's target.
  OpenReadStream = TOpenReadStreamHook::Of<&OpenNoReadStream>();
  OpenWriteStream = TOpenWriteStreamHook::Of<&OpenNoWriteStream>();
}

}  // namespace tamrel
