// Conversion between the system's UTF-16 text and UTF-8 bytes.
//
// The encoders write every UTF-16 unit on its own (1, 2 or 3 bytes), so a
// character above U+FFFF becomes two three-byte sequences; every decoder
// accepts that form and standard four-byte UTF-8 alike. Invalid or cut-off
// input is reported through results, never by raising, and nothing reads
// outside the buffer it is given.
//
// Conventions: 8-bit strings and UTF-16 text take 1-based positions, raw
// buffers 0-based ones together with their highest valid index (length - 1).
// Ranges are clipped to the data: a start below the first position is raised
// to it and the count lowered so the range ends at the last unit or byte.
#pragma once

#include <cstdint>
#include <string>

#include "core/base/kpTypes.h"

namespace tamrel {

class TByteArray;

// An 8-bit string that holds UTF-8.
using TUTF8String = std::string;

enum TUTF8ScanResult : uint8_t {
  usr_Empty,           // nothing to scan
  usr_Ascii,           // every byte below 0x80
  usr_UTF8,            // valid, with at least one multi-byte sequence
  usr_InvalidChar,
  usr_NotEnoughtData,  // the last sequence is cut off
};

// The UTF-8 byte-order mark that files written by the system start with.
inline constexpr uint8_t kUtf8ByteOrderMark[3] = {0xEF, 0xBB, 0xBF};

// --- UTF-16 to UTF-8 ---

// Writes the 1-3 bytes of one UTF-16 unit in the system's encoding form and
// returns how many; out needs room for 3.
inline int32_t EncodeUtf8Unit(char16_t unit, uint8_t* out) {
  if (unit < 0x80) {
    out[0] = static_cast<uint8_t>(unit);
    return 1;
  }
  if (unit < 0x800) {
    out[0] = static_cast<uint8_t>(0xC0 | unit >> 6);
    out[1] = static_cast<uint8_t>(0x80 | (unit & 0x3F));
    return 2;
  }
  out[0] = static_cast<uint8_t>(0xE0 | unit >> 12);
  out[1] = static_cast<uint8_t>(0x80 | (unit >> 6 & 0x3F));
  out[2] = static_cast<uint8_t>(0x80 | (unit & 0x3F));
  return 3;
}

TUTF8String Utf16ToUtf8(const UString& text);
TUTF8String Utf16RangeToUtf8(const UString& text, int32_t start, int32_t count);
// Sets bytes to exactly the UTF-8 of the range (no storage for an empty
// range) and returns the number of units encoded.
int32_t Utf16RangeToUtf8Bytes(TByteArray& bytes, const UString& text, int32_t start, int32_t count);

// Encodes the range from buffer[offset] on, unit by unit, stopping before the
// first unit whose bytes would not all lie below min(limit, high + 1).
// Advances offset past the bytes written and returns the units consumed; a
// start below 1 or an offset below 0 writes nothing and gives 0.
int32_t EncodeUtf8Into(const UString& text, int32_t start, int32_t count, uint8_t* buffer, int32_t high,
                       int32_t& offset, int32_t limit);
// The same over count units of a raw array from the 0-based start.
int32_t EncodeUtf8CharsInto(const char16_t* units, int32_t start, int32_t count, uint8_t* buffer, int32_t high,
                            int32_t& offset, int32_t limit);

// Bytes the encoders write for the text, a range of it, or units of a raw
// array (highest index, 0-based start, count).
int32_t Utf8LengthOfText(const UString& text);
int32_t Utf8LengthOfTextRange(const UString& text, int32_t start, int32_t count);
int32_t Utf8LengthOfChars(const char16_t* units, int32_t high, int32_t start, int32_t count);

// True when the code point needs a surrogate pair; otherwise it is returned
// as one unit in high.
bool CodePointToSurrogates(uint32_t codePoint, char16_t& high, char16_t& low);

// --- UTF-8 to UTF-16 ---

// Classifies bytes[position .. end) (end lowered to high + 1) and counts the
// UTF-16 units decoding will give. The position is left after the last
// complete sequence accepted.
TUTF8ScanResult ScanUtf8(const uint8_t* bytes, int32_t high, int32_t& position, int32_t& unitCount, int32_t end);

// Whole string or clipped range; invalid or cut-off data gives empty text.
UString Utf8ToUtf16(const TUTF8String& bytes);
UString Utf8RangeToUtf16(const TUTF8String& bytes, int32_t start, int32_t count);
// The same over a raw buffer from a 0-based start; false and empty text for
// invalid or cut-off data, true otherwise (also for an empty range).
bool TryUtf8BufferToText(const uint8_t* bytes, int32_t high, int32_t start, int32_t count, UString& text);
void Utf8BufferToText(UString& text, const uint8_t* bytes, int32_t high, int32_t start, int32_t count);

// The lenient decoder: decodes up to the first impossible lead byte or a
// cut-off last sequence, without checking continuation bytes. Returns the
// position after the last byte decoded (0 for an empty range).
int32_t UTF8BytesToText(UString& text, const uint8_t* bytes, int32_t high, int32_t start, int32_t count);

// Reads one sequence at the 1-based position and advances it. Continuation
// bytes of the wrong form are consumed but not merged; a stray lead byte is
// returned as its own value. A position outside the string gives -1 and
// stays; a sequence cut off by the end of the string stops there.
int32_t ReadUtf8Char(const TUTF8String& bytes, int32_t& position);

// The strict decoder: one code point from the 0-based position, or -1 for
// the end of data or an invalid sequence (the position is then left where
// the next attempt should start). Surrogate pairs written as two three-byte
// sequences are combined into one code point.
int32_t DecodeUtf8Char(const uint8_t* bytes, int32_t high, int32_t& position);

// 1, 2, 3 or 4 for a lead byte, 0 for a byte that cannot start a sequence.
int32_t Utf8SequenceLength(uint8_t lead);

// UTF-16 units the data decodes to: one per sequence, two for a four-byte
// lead. Counting ends at a byte that cannot start a sequence.
int32_t Utf16LengthOfUtf8(const TUTF8String& bytes);
int32_t Utf16LengthOfUtf8Range(const TUTF8String& bytes, int32_t start, int32_t count);
int32_t Utf16LengthOfUtf8Buffer(const uint8_t* bytes, int32_t high, int32_t start, int32_t count);

// --- Whole-string operations ---

// ASCII letters are mapped directly; from the first non-ASCII byte on, the
// rest goes through the locale case mapping.
TUTF8String Utf8UpperCase(const TUTF8String& bytes);
TUTF8String Utf8UpperCase(const TUTF8String& bytes, int32_t start, int32_t count);
TUTF8String Utf8LowerCase(const TUTF8String& bytes);
TUTF8String Utf8LowerCase(const TUTF8String& bytes, int32_t start, int32_t count);

// Decodes strictly and encodes again: four-byte sequences come back as six
// bytes, invalid data as an empty string.
TUTF8String RecodeUtf8(const TUTF8String& bytes);
TUTF8String RecodeUtf8(const TUTF8String& bytes, int32_t start, int32_t count);

// Decodes leniently and encodes again, dropping whatever follows the first
// invalid lead byte.
TUTF8String RepairUtf8(const TUTF8String& bytes);
TUTF8String RepairUtf8(const TUTF8String& bytes, int32_t start, int32_t count);

}  // namespace tamrel
