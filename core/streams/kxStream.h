// The byte-stream abstraction every reader and writer of a format works on,
// the in-memory streams, and the two process-wide hooks through which named
// files are opened as streams.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/Hooks.h"
#include "core/base/SysObj.h"
#include "core/base/kpExceptions.h"
#include "core/base/kpTypes.h"

namespace tamrel {

// Raised with the class name as message unless a text is given.
TAMREL_EXCEPTION(EStreamError, TCommonException);
// A typed read or a copy got fewer bytes than it needed.
TAMREL_EXCEPTION(EStreamReadError, EStreamError);
// A typed write, a text write or a copy wrote fewer bytes than it gave.
TAMREL_EXCEPTION(EStreamWriteError, EStreamError);
// For positioning errors of derived streams.
TAMREL_EXCEPTION(EStreamSeekError, EStreamError);

// An abstract byte stream. Positions and sizes are 64-bit; a size of -1 marks
// a stream whose length is not known in advance. ReadData and WriteData are
// the only transfer primitives: a short or zero result is not an error there.
// The typed operations raise EStreamReadError/EStreamWriteError when their
// value does not transfer whole; the bytes that did come stay consumed.
class TStream : public TRefObject {
public:
  virtual int64_t GetPosition() = 0;
  virtual void SetPosition(int64_t position) = 0;
  virtual int64_t GetSize() = 0;
  virtual void SetSize(int64_t size) = 0;
  virtual int64_t Remaining();
  // Replaces this stream's contents with the whole of the source, from its
  // first byte; the source keeps its position, this stream ends at 0.
  virtual void LoadFromStream(TStream* source);
  virtual void Clear();
  // Copies up to count bytes from the source's position; returns the number
  // copied (less when the source ends early).
  virtual int64_t CopyFrom(TStream* source, int64_t count);
  // Move at most count bytes between the position and buffer[offset...];
  // the count is clipped to the buffer.
  virtual int32_t ReadData(std::span<uint8_t> buffer, int32_t offset, int32_t count) = 0;
  virtual int32_t WriteData(std::span<const uint8_t> buffer, int32_t offset, int32_t count) = 0;
  virtual int32_t Write(std::span<const uint8_t> buffer, int32_t count);

  // Never raises for a short read; returns the number of bytes read.
  int32_t Read(std::span<uint8_t> buffer, int32_t count);

  uint8_t ReadUInt8();
  uint8_t ReadByte() { return ReadUInt8(); }
  int8_t ReadInt8();
  uint16_t ReadUInt16();
  uint16_t ReadWord() { return ReadUInt16(); }
  int16_t ReadInt16();
  uint16_t ReadUInt16BE();
  int16_t ReadInt16BE();
  uint32_t ReadUInt32();
  int32_t ReadInt32();
  uint32_t ReadUInt32BE();
  int64_t ReadInt64();
  float ReadSingle();
  double ReadDouble();
  TGUID ReadGUID();

  void WriteUInt8(uint8_t value);
  void WriteByte(uint8_t value) { WriteUInt8(value); }
  void WriteInt8(int8_t value);
  void WriteUInt16(uint16_t value);
  void WriteWord(uint16_t value) { WriteUInt16(value); }
  void WriteInt16(int16_t value);
  void WriteUInt32(uint32_t value);
  void WriteInt32(int32_t value);
  void WriteInt64(int64_t value);
  void WriteSingle(float value);
  void WriteDouble(double value);
  void WriteGUID(const TGUID& value);

  // Read into an existing string from the 1-based start for at most count
  // characters; the string is never lengthened. Returns the characters stored.
  int32_t ReadAnsiChars(std::string& text, int32_t start, int32_t count);
  // UTF-16LE units; an odd trailing byte is consumed and not stored.
  int32_t ReadUnicodeChars(UString& text, int32_t start, int32_t count);
  // Write count characters from the 1-based start (clipped to the text), no
  // length prefix, no terminator; UTF-16 text as UTF-16LE units.
  void WriteAnsiChars(std::string_view text, int32_t start, int32_t count);
  void WriteUnicodeChars(std::u16string_view text, int32_t start, int32_t count);
  void WriteAnsiText(std::string_view text);
  void WriteUnicodeText(std::u16string_view text);

protected:
  // Clips a transfer request to the caller's buffer: a negative offset counts
  // as 0, and count never reaches past the buffer's end. Returns the count
  // that may move (0 when nothing can).
  static int32_t ClipToBuffer(std::size_t bufferLength, int32_t& offset, int32_t count);

private:
  template <class T>
  T ReadLittleEndian();
  template <class T>
  T ReadBigEndian();
  template <class T>
  void WriteLittleEndian(T value);
  void ReadExactly(uint8_t* bytes, int32_t count);
  void WriteExactly(const uint8_t* bytes, int32_t count);
};

// Shared body of the memory and string streams: a logical size and position
// over a store whose length is the capacity. Grows 16 bytes at a time up to
// 32, then 64 bytes at a time up to 256, then by doubling; refuses to reach
// kMaxMemoryStreamSize. Never raises from transfers, sizing or positioning: a
// refused growth shows as a write of 0 bytes.
class TInMemoryStream : public TStream {
public:
  static constexpr int64_t kMaxMemoryStreamSize = 536870911;

  int64_t GetPosition() override { return fPosition; }
  void SetPosition(int64_t position) override;
  int64_t GetSize() override { return fSize; }
  void SetSize(int64_t size) override;
  void Clear() override;
  int64_t CopyFrom(TStream* source, int64_t count) override;
  int32_t ReadData(std::span<uint8_t> buffer, int32_t offset, int32_t count) override;
  int32_t WriteData(std::span<const uint8_t> buffer, int32_t offset, int32_t count) override;
  void Cleanup() override;

  // The bytes of the store; the first GetSize() of them are the contents.
  virtual uint8_t* Memory() = 0;
  // Length of the store, always >= the size.
  virtual int64_t Capacity() const = 0;

protected:
  // Resizes the store to exactly newCapacity bytes; false when it cannot.
  virtual bool ResizeStore(int64_t newCapacity) = 0;
  virtual void ReleaseStore() = 0;
  // Grows the store by the growth steps so it holds newSize bytes and raises
  // the size to it; false when refused.
  bool Grow(int64_t newSize);

  int32_t fSize = 0;
  int32_t fPosition = 0;
};

// A growable in-memory stream over a byte array; created empty.
class TMemoryStream : public TInMemoryStream {
public:
  uint8_t* Memory() override { return fData.data(); }
  int64_t Capacity() const override { return static_cast<int64_t>(fData.size()); }

protected:
  bool ResizeStore(int64_t newCapacity) override;
  void ReleaseStore() override;

private:
  std::vector<uint8_t> fData;
};

// An in-memory stream over its own copy of an 8-bit string: writing never
// changes the string the creator passed in.
class TStringStream : public TInMemoryStream {
public:
  TStringStream() = default;
  explicit TStringStream(std::string_view text);

  uint8_t* Memory() override { return reinterpret_cast<uint8_t*>(fData.data()); }
  int64_t Capacity() const override { return static_cast<int64_t>(fData.size()); }
  // The contents (the first GetSize() bytes of the store).
  std::string DataString() const { return fData.substr(0, static_cast<std::size_t>(fSize)); }

protected:
  bool ResizeStore(int64_t newCapacity) override;
  void ReleaseStore() override;

private:
  std::string fData;
};

// A new stream at position 0 reading the named file, or nil when it cannot be
// opened. The caller owns the stream.
using TOpenReadStreamHook = TMethod<TRef<TStream>(const UString& fileName)>;
// A new stream writing the named file, created when missing and emptied first
// when truncate is set, or nil when it cannot be opened.
using TOpenWriteStreamHook = TMethod<TRef<TStream>(const UString& fileName, bool truncate)>;

// Every load and save of a named file goes through these, so replacing them
// redirects all of them at once. Set during start-up only.
extern TOpenReadStreamHook OpenReadStream;
extern TOpenWriteStreamHook OpenWriteStream;

// Reads the whole named file through OpenReadStream; false on any failure.
bool LoadFileBytes(const UString& fileName, std::vector<uint8_t>& bytes);
// Writes the bytes through OpenWriteStream (truncating); false on any failure.
bool SaveFileBytes(const UString& fileName, std::span<const uint8_t> bytes);

// Installs the hooks that open nothing; the file-stream unit replaces them.
void InitializeStream();

}  // namespace tamrel
