// Text converters: decoders of bytes into UTF-16 units (UTF-16LE, UTF-16BE,
// UTF-8), the registry of converter classes that take part in automatic
// choice, and the choice itself.
//
// Converter instances are process-wide, one per class, and hold the state of
// the reader they are attached to; the registry's exclusions are
// process-wide too. So one reader decodes at a time in the whole process.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "core/base/Hooks.h"
#include "core/base/SysObj.h"

namespace tamrel {

class TCommonConverter;

struct TTextPosition {
  int64_t Characters = 0;  // UTF-16 units delivered so far
  int64_t Bytes = 0;       // stream offset of the next undecoded byte
  int32_t Pending = 0;     // 1 while the low unit of a surrogate pair is owed
};

// Reads up to count bytes into buffer[offset...]; returns the number read.
using TByteSource = TMethod<int32_t(std::span<uint8_t> buffer, int32_t offset, int32_t count)>;

// What the registry and the choice know of a converter class: its test of a
// sample (0 no, 1 possible, 2 sure), its constructor and its instance test.
struct TConverterClassInfo {
  uint8_t (*CanConvert)(std::span<const uint8_t> sample, int32_t start, int32_t count);
  TRef<TCommonConverter> (*Create)();
  // True for an instance of the class or of a descendant.
  bool (*IsClassOf)(const TCommonConverter* converter);
};
using TConverterClass = const TConverterClassInfo*;

// The class reference of a converter class with a static CanConvert.
template <class T>
TConverterClass ConverterClassOf() {
  static const TConverterClassInfo info{
      &T::CanConvert, [] { return TRef<TCommonConverter>(MakeRef<T>()); },
      [](const TCommonConverter* converter) { return dynamic_cast<const T*>(converter) != nullptr; }};
  return &info;
}

class TCommonConverter : public TRefObject {
public:
  // Position zeroed, byte source cleared.
  virtual void Reset();
  // Called on the converter chosen for a sample.
  virtual void Prepare(std::span<const uint8_t> sample, int32_t start, int32_t count);
  // Decodes units into buffer[count...] until count reaches the limit
  // (clipped to the buffer) or the bytes end; false at an undecodable byte,
  // where the position then stands.
  virtual bool Decode(std::span<char16_t> buffer, int32_t& count, int32_t limit) = 0;
  // Asks the byte source for more bytes; returns the number added.
  virtual int32_t Refill() = 0;
  virtual TConverterClass ClassType() const = 0;
  // Takes a position the byte source has been moved to.
  virtual void SetPosition(const TTextPosition& position);

  const TTextPosition& Position() const noexcept { return fPosition; }
  void SetByteSource(TByteSource source) noexcept { fByteSource = source; }

protected:
  TTextPosition fPosition;
  TByteSource fByteSource;
};

// A converter with a byte buffer of its own.
class TCustomConverter : public TCommonConverter {
public:
  static constexpr int32_t kBufferSize = 32768;

  TCustomConverter() : fBuffer(kBufferSize) {}

  void Cleanup() override;
  void Reset() override;
  int32_t Refill() override;
  // Buffered bytes belong to the old position: they are dropped.
  void SetPosition(const TTextPosition& position) override;

protected:
  int32_t Unread() const noexcept { return fValidCount - fReadIndex; }
  uint8_t ByteAt(int32_t offset) const noexcept { return fBuffer[static_cast<std::size_t>(fReadIndex + offset)]; }
  // Refills until count bytes are unread or the bytes end; false when fewer
  // than count remain.
  bool EnsureUnread(int32_t count);

  std::vector<uint8_t> fBuffer;
  int32_t fReadIndex = 0;
  int32_t fValidCount = 0;
};

// UTF-16LE, copied in bulk.
class TUnicodeConverter : public TCustomConverter {
public:
  static uint8_t CanConvert(std::span<const uint8_t> sample, int32_t start, int32_t count);
  bool Decode(std::span<char16_t> buffer, int32_t& count, int32_t limit) override;
  TConverterClass ClassType() const override { return ConverterClassOf<TUnicodeConverter>(); }
};

// UTF-16BE.
class TBEConverter : public TCustomConverter {
public:
  static uint8_t CanConvert(std::span<const uint8_t> sample, int32_t start, int32_t count);
  bool Decode(std::span<char16_t> buffer, int32_t& count, int32_t limit) override;
  TConverterClass ClassType() const override { return ConverterClassOf<TBEConverter>(); }
};

// UTF-8 in standard form and in the system's form (each UTF-16 unit of a
// surrogate pair encoded on its own). A character above U+FFFF that finds
// only one unit of room delivers its high unit and owes the low one to the
// next call.
class TUTF8Converter : public TCustomConverter {
public:
  static uint8_t CanConvert(std::span<const uint8_t> sample, int32_t start, int32_t count);
  bool Decode(std::span<char16_t> buffer, int32_t& count, int32_t limit) override;
  TConverterClass ClassType() const override { return ConverterClassOf<TUTF8Converter>(); }
};

// Converter classes in registration order, each with an exclusion flag.
class TRegisterConverter : public TRefObject {
public:
  // Marks the class excluded; its index, or -1 when absent or excluded.
  virtual int32_t Exclude(TConverterClass converterClass);
  virtual void Include(TConverterClass converterClass);
  virtual bool IncludeAll();

  // Searching from the last entry; -1 when absent or excluded.
  int32_t IndexOf(TConverterClass converterClass) const;
  // Nil outside 0..Count-1 (excluded classes included).
  TConverterClass ItemAt(int32_t index) const;
  bool IsExcluded(int32_t index) const;
  int32_t Count() const noexcept { return static_cast<int32_t>(fClasses.size()); }
  // Appends the class, not excluded; -1 when IndexOf finds it.
  int32_t Register(TConverterClass converterClass);

private:
  int32_t Find(TConverterClass converterClass) const;

  std::vector<TConverterClass> fClasses;
  std::vector<uint8_t> fExcluded;
};

int32_t RegisterConverter(TConverterClass converterClass);
// True when the class was registered and not yet excluded.
bool ExcludeConverter(TConverterClass converterClass);
void IncludeConverter(TConverterClass converterClass);
bool IncludeAllConverters();

// The shared converter instance for a sample, or nil: UTF-16 when the
// detection says so, else the registered class that is sure, else the first
// that finds it possible.
TCommonConverter* ChooseConverter(std::span<const uint8_t> sample, int32_t start, int32_t count);
// Among the non-nil classes, the first sure of the sample, else the first
// that finds it possible, else nil.
TConverterClass PickConverterClass(std::span<const TConverterClass> classes, std::span<const uint8_t> sample,
                                   int32_t start, int32_t count);

// Makes the registry with the UTF-8 converter (also done on first use).
void InitializeKxTextConverter();
// Releases the registry and the converter instances.
void FinalizeKxTextConverter();

}  // namespace tamrel
