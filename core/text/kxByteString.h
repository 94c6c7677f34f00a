// Byte strings: the system's value type for UTF-8 text and raw bytes, their
// builder, code-point-wise comparisons with UTF-8 and UTF-16, and the text
// hash that gives the same value for a UTF-16 text and its UTF-8 bytes.
//
// Positions are 0-based byte offsets, except in UTF-16 text (1-based).
// Ranges are clipped to the data; nothing here raises for bad ranges or bad
// number text: results fall back to empty values or the caller's default.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "core/base/ByteArray.h"
#include "core/base/RangeClip.h"
#include "core/base/kpTypes.h"

namespace tamrel {

// A set of byte values, one bit each.
struct TByteSet {
  uint64_t Bits[4] = {};

  constexpr TByteSet() = default;
  constexpr explicit TByteSet(std::string_view members) {
    for (char member : members) Include(static_cast<uint8_t>(member));
  }
  constexpr void Include(uint8_t byte) { Bits[byte >> 6] |= uint64_t{1} << (byte & 63); }
  constexpr bool Contains(uint8_t byte) const { return (Bits[byte >> 6] >> (byte & 63) & 1) != 0; }
};

// Immutable bytes in one shared, reference-counted array: copies share it,
// and every operation that gives another value builds new storage. The
// bytes hold UTF-8 by convention; nothing checks it.
class TByteString {
public:
  TByteString() noexcept = default;

  // --- Making byte strings ---

  // The UTF-8 bytes of a text range (1-based start).
  static TByteString FromText(const UString& text, int32_t start = 1, int32_t count = kWholeRange);
  static TByteString FromInt(int32_t value);
  static TByteString FromInt64(int64_t value);
  // Fixed-point text without trailing zeros (2.5, 3, -0.125).
  static TByteString FromFloat(int32_t decimals, double value);
  // The 38-character braced text of the GUID.
  static TByteString FromGuid(const TGUID& guid);
  // Decimal texts of items[start ..] (count of them, clipped to high)
  // joined by the separator.
  static TByteString JoinInts(const int32_t* items, int32_t high, int32_t start, int32_t count, uint8_t separator);
  static TByteString JoinFloats(const double* items, int32_t high, int32_t decimals, int32_t start, int32_t count,
                                uint8_t separator);
  // A range that covers the whole source shares its storage unless a copy
  // is forced.
  static TByteString CopyRange(const TByteString& source, int32_t start, int32_t count, bool forceCopy = false);
  // Shares (or, from a temporary, takes) the array.
  void AssignBytes(TByteArray bytes) noexcept { fBytes = std::move(bytes); }
  void Clear() noexcept { fBytes.Clear(); }

  // --- Reading ---

  const TByteArray& Bytes() const noexcept { return fBytes; }
  const uint8_t* Data() const noexcept { return fBytes.Data(); }
  int32_t ByteCount() const noexcept { return fBytes.Length(); }
  bool IsEmpty() const noexcept { return !fBytes.IsAssigned(); }
  // The caller keeps the index inside.
  uint8_t ByteAt(int32_t index) const noexcept { return fBytes[index]; }
  // The count lowered so the range ends inside the string; never negative.
  int32_t ClampCount(int32_t start, int32_t count) const;

  // UTF-16 text of the range; invalid UTF-8 gives an empty text.
  UString ToText(int32_t start = 0, int32_t count = kWholeRange) const;
  // The same bytes as an 8-bit string.
  std::string ToAnsi(int32_t start = 0, int32_t count = kWholeRange) const;
  // Copies the clipped range to buffer[offset ..], clipped to the room
  // before high + 1; returns the bytes copied.
  int32_t CopyToBuffer(int32_t start, int32_t count, uint8_t* buffer, int32_t high, int32_t offset) const;

  // Number text: leading blanks and 0x08 bytes, one sign, then nothing but
  // the number; anything else gives the default.
  int32_t ToInt(int32_t start = 0, int32_t count = kWholeRange) const { return ToIntDef(0, start, count); }
  int32_t ToIntDef(int32_t defaultValue, int32_t start = 0, int32_t count = kWholeRange) const;
  int64_t ToInt64(int32_t start = 0, int32_t count = kWholeRange) const { return ToInt64Def(0, start, count); }
  int64_t ToInt64Def(int64_t defaultValue, int32_t start = 0, int32_t count = kWholeRange) const;
  double ToFloat(int32_t start = 0, int32_t count = kWholeRange) const { return ToFloatDef(0.0, start, count); }
  double ToFloatDef(double defaultValue, int32_t start = 0, int32_t count = kWholeRange) const;
  // Hexadecimal digits only, wrapping at 32 bits; an empty range gives 0.
  uint32_t HexToInt(int32_t start = 0, int32_t count = kWholeRange) const { return HexToIntDef(0, start, count); }
  uint32_t HexToIntDef(uint32_t defaultValue, int32_t start = 0, int32_t count = kWholeRange) const;
  // '0' or '1' as the only byte of the range, else the default.
  bool ToBoolDef(bool defaultValue, int32_t start = 0, int32_t count = kWholeRange) const;
  bool IsOne(int32_t start = 0, int32_t count = kWholeRange) const;

  // First position at or after start whose byte is (not) in the set; the
  // length when there is none.
  int32_t FindByteInSet(int32_t start, const TByteSet& set) const;
  int32_t SkipBytesInSet(int32_t start, const TByteSet& set) const;

  // Byte-for-byte equality with a range of another string or a buffer.
  bool EqualsSlice(const TByteString& other, int32_t start = 0, int32_t count = kWholeRange) const;
  bool EqualsBuffer(const uint8_t* buffer, int32_t high, int32_t start, int32_t count) const;

  // The text hash of the range, equal to HashText of the same text.
  uint32_t Hash(int32_t start = 0, int32_t count = kWholeRange) const;
  uint32_t HashIgnoreCase(int32_t start = 0, int32_t count = kWholeRange) const;

  // --- Comparisons: 0 when equal, otherwise the sign gives the order ---

  // The whole string against a byte range of another string or a buffer.
  int32_t Compare(const TByteString& other, int32_t start = 0, int32_t count = kWholeRange) const;
  int32_t CompareIgnoreCase(const TByteString& other, int32_t start = 0, int32_t count = kWholeRange) const;
  int32_t CompareBuffer(const uint8_t* buffer, int32_t high, int32_t start, int32_t count) const;
  int32_t CompareBufferIgnoreCase(const uint8_t* buffer, int32_t high, int32_t start, int32_t count) const;
  // The whole string against a UTF-16 text range (1-based start).
  int32_t CompareText(const UString& text, int32_t start = 1, int32_t count = kWholeRange) const;
  int32_t CompareTextIgnoreCase(const UString& text, int32_t start = 1, int32_t count = kWholeRange) const;
  // A byte range of the string against a UTF-16 text range.
  int32_t CompareRangeText(int32_t byteStart, int32_t byteCount, const UString& text, int32_t start = 1,
                           int32_t count = kWholeRange) const;
  int32_t CompareRangeTextIgnoreCase(int32_t byteStart, int32_t byteCount, const UString& text, int32_t start = 1,
                                     int32_t count = kWholeRange) const;

  friend bool operator==(const TByteString& a, const TByteString& b) { return a.EqualsSlice(b); }

private:
  TByteArray fBytes;
};

// A copy of buffer[start .. start + count), clipped to high + 1.
TByteString ByteStringFromRange(const uint8_t* buffer, int32_t high, int32_t start, int32_t count);
TByteString ByteStringFromBuffer(const uint8_t* buffer, int32_t count);
// items[0 .. high] one after the other, in one allocation.
TByteString JoinByteStrings(const TByteString* items, int32_t high);
TByteString ConcatByteStrings(const TByteString& a, const TByteString& b);

// --- Comparisons over plain ranges ---
//
// Code points are compared in turn; an invalid or cut-off UTF-8 sequence, or
// one above U+10FFFF, counts as -1. The first difference gives left minus
// right; otherwise the side with data left is the greater. Ignoring case
// folds code points with simple Unicode case folding.

int32_t CompareUtf8(const uint8_t* left, int32_t leftCount, const uint8_t* right, int32_t rightCount);
int32_t CompareUtf8IgnoreCase(const uint8_t* left, int32_t leftCount, const uint8_t* right, int32_t rightCount);
int32_t CompareUtf8WithText(const uint8_t* left, int32_t leftCount, const char16_t* text, int32_t textCount);
int32_t CompareUtf8WithTextIgnoreCase(const uint8_t* left, int32_t leftCount, const char16_t* text,
                                      int32_t textCount);

// --- The text hash ---
//
// Each byte of the system's UTF-8 form is mixed in as h = h + b;
// h = h - rol(h, 13). Characters above U+FFFF mix as their two surrogates'
// three-byte forms, so UTF-16 text, its UTF-8 in either form and, ignoring
// case, any casing of it hash alike. Every text hash starts from 0.

uint32_t ByteRangeHash(const uint8_t* bytes, int32_t count, uint32_t seed);
// Mixes the encoding-form bytes of one code point; values outside
// 0..0x10FFFF (such as the decoder's -1) leave the hash unchanged.
uint32_t HashAddCodePoint(uint32_t hash, int32_t codePoint);
uint32_t HashText(const UString& text, int32_t start = 1, int32_t count = kWholeRange);
uint32_t HashTextIgnoreCase(const UString& text, int32_t start = 1, int32_t count = kWholeRange);
uint32_t HashUtf8(const uint8_t* bytes, int32_t count);
uint32_t HashUtf8IgnoreCase(const uint8_t* bytes, int32_t count);
// The hash of the decimal text of the value, so integer keys and their text
// hash alike.
uint32_t HashOfIntText(int32_t value);

// Writes the decimal text of value at buffer[position] and returns its
// length, or the negated length, writing nothing, when it would not lie
// below min(limit, high + 1).
int32_t IntToByteText(int32_t value, uint8_t* buffer, int32_t high, int32_t position, int32_t limit);

// The growable buffer in which byte strings are assembled. Insertions take a
// 0-based position (-1 or anything beyond Length appends) and return the
// position at which their bytes went in. The first insertion of n bytes
// allocates max(n, 16); later ones double the capacity until it fits.
class TByteStringBuilder {
public:
  static constexpr int32_t kNoFill = -1;

  // Empties the builder with zero-filled storage of exactly that capacity.
  void Reset(int32_t capacity);
  // Opens a gap of count bytes at the position, filled with fill unless it
  // is kNoFill.
  int32_t MakeRoom(int32_t position, int32_t count, int32_t fill = kNoFill);
  int32_t InsertBuffer(int32_t position, const uint8_t* buffer, int32_t high, int32_t start, int32_t count);
  int32_t InsertBytes(int32_t position, const TByteString& bytes, int32_t start = 0, int32_t count = kWholeRange);
  int32_t AppendByte(uint8_t byte);
  // The UTF-8 of a text range (1-based start), counted before room is made.
  int32_t InsertText(int32_t position, const UString& text, int32_t start = 1, int32_t count = kWholeRange);
  int32_t InsertInt(int32_t position, int32_t value);
  int32_t InsertInt64(int32_t position, int64_t value);
  int32_t InsertFloat(int32_t position, int32_t decimals, double value);
  // The lowest digits hexadecimal digits of the value, upper case.
  int32_t InsertHex(int32_t position, uint64_t value, int32_t digits);
  int32_t InsertGuid(int32_t position, const TGUID& guid);
  // Little-endian.
  int32_t InsertWord16(int32_t position, uint16_t value);
  int32_t InsertWord32(int32_t position, uint32_t value);
  // Removes up to count bytes at a position inside the content; returns how
  // many went.
  int32_t DeleteBytes(int32_t position, int32_t count);

  int32_t Length() const noexcept { return fLength; }
  int32_t Capacity() const noexcept { return fData.Length(); }
  const uint8_t* Data() const noexcept { return fData.Data(); }
  UString ToText(int32_t start = 0, int32_t count = kWholeRange) const;
  TByteArray ToBytes(int32_t start = 0, int32_t count = kWholeRange) const;
  // Trims the storage to Length and hands it over without copying the
  // bytes; the builder is left without storage.
  TByteString TakeResult();

private:
  int32_t InsertRaw(int32_t position, const uint8_t* bytes, int32_t count);

  TByteArray fData;
  int32_t fLength = 0;
};

}  // namespace tamrel
