/*
 * Converts between UTF-16 text and UTF-8 bytes in both directions. Encoding works unit by unit
 * through EncodeUtf8Unit: Utf8LengthOfUnits counts the bytes first so the output is sized once,
 * then PutUnits fills it, while the bounded encoders stop at a caller's limit instead. Decoding
 * either checks every byte first with ScanUtf8 (DecodeStrict) or checks only the lead bytes
 * (UTF8BytesToText). Both then fill a buffer sized from the unit count through PutDecodedUnits.
 * String and buffer ranges are clipped with ClipTextRange or ClipByteRange before any byte is
 * read, and the case, recode and repair helpers are built from these conversions.
 */
#include "core/text/kxUTF8.h"

#include <algorithm>

#include "core/base/ByteArray.h"
#include "core/base/RangeClip.h"
#include "core/text/macStringUtils.h"

namespace tamrel {

namespace {

// Mirrors the thresholds of EncodeUtf8Unit, so counting and writing always agree; a surrogate unit
// counts 3 because it is encoded on its own. E.g. U+00E9 gives 2 and U+20AC gives 3.
int32_t Utf8LengthOfUnit(char16_t unit) { return unit < 0x80 ? 1 : unit < 0x800 ? 2 : 3; }

int32_t Utf8LengthOfUnits(const char16_t* units, int32_t count) {
  int32_t length = 0;
  for (int32_t i = 0; i < count; ++i) length += Utf8LengthOfUnit(units[i]);
  return length;
}

// Returns the pointer just past the bytes written, so successive calls chain.
uint8_t* PutUnit(uint8_t* out, char16_t unit) { return out + EncodeUtf8Unit(unit, out); }

// The caller has counted the room with Utf8LengthOfUnits.
void PutUnits(uint8_t* out, const char16_t* units, int32_t count) {
  for (int32_t i = 0; i < count; ++i) out = PutUnit(out, units[i]);
}

int32_t PutUnitsBounded(const char16_t* units, int32_t count, uint8_t* buffer, int32_t high, int32_t& offset,
                        int32_t limit) {
  // The room is the smaller of the caller's limit and the buffer length. E.g. offset 8, room 10
  // and a next unit U+20AC of 3 bytes: 8 + 3 > 10 stops the loop, offset stays 8 and only the
  // units before it are counted.
  const int32_t room = std::min(limit, high + 1);
  int32_t consumed = 0;
  while (consumed < count) {
    const char16_t unit = units[consumed];
    if (offset + Utf8LengthOfUnit(unit) > room) break;
    // Offset is recomputed from the returned pointer, so it always points at the next free byte.
    offset = static_cast<int32_t>(PutUnit(buffer + offset, unit) - buffer);
    ++consumed;
  }
  return consumed;
}

TUTF8String EncodeUnits(const char16_t* units, int32_t count) {
  // Sized to the exact counted length and overwritten in place, so the string is never
  // reallocated; a count of 0 gives an empty string.
  TUTF8String result(static_cast<size_t>(Utf8LengthOfUnits(units, count)), '\0');
  PutUnits(reinterpret_cast<uint8_t*>(result.data()), units, count);
  return result;
}

// Continuation bytes have the bit pattern 10xxxxxx.
bool IsContinuation(uint8_t byte) { return (byte & 0xC0) == 0x80; }

// The value bits of a lead byte of a sequence of the given length.
uint32_t LeadBits(uint8_t lead, int32_t length) { return lead & (0x7Fu >> length); }

// Decodes sequences whose lead bytes have been checked, taking six bits from
// each following byte as it stands. Returns the number of units written,
// which can be below the counted number when a four-byte sequence holds a
// value that needs one unit only.
int32_t PutDecodedUnits(const uint8_t* bytes, int32_t from, int32_t to, char16_t* out) {
  char16_t* const first = out;
  for (int32_t position = from; position < to;) {
    const uint8_t lead = bytes[position];
    const int32_t length = Utf8SequenceLength(lead);
    // Length 0 also lands here, so a byte that cannot lead is written as its own value; the
    // callers pass only ranges whose lead bytes they have checked.
    if (length <= 1) {
      *out++ = lead;
      ++position;
      continue;
    }
    uint32_t codePoint = LeadBits(lead, length);
    // Six bits per following byte: E2 82 AC gives 0x2, then 0x82, then 0x20AC.
    for (int32_t i = 1; i < length; ++i) codePoint = codePoint << 6 | (bytes[position + i] & 0x3Fu);
    position += length;
    char16_t low;
    // A value below 0x10000 takes the one unit already stored; above it the low surrogate follows,
    // e.g. F0 9F 98 80 gives 0x1F600 and the units D83D DE00.
    if (CodePointToSurrogates(codePoint, *out++, low)) *out++ = low;
  }
  return static_cast<int32_t>(out - first);
}

// Decodes bytes[from .. to) when ScanUtf8 accepts all of it; otherwise
// empties the text and answers false.
bool DecodeStrict(const uint8_t* bytes, int32_t from, int32_t to, UString& text) {
  int32_t position = from;
  int32_t units = 0;
  // High is to - 1 and end is to, so the scan stops exactly at to, and the unit count it returns
  // sizes the text.
  switch (ScanUtf8(bytes, to - 1, position, units, to)) {
    case usr_Empty:
      text.clear();
      return true;
    case usr_Ascii:
      // All ASCII: each byte widens to one unit.
      text.assign(bytes + from, bytes + to);
      return true;
    case usr_UTF8:
      // Sized to the counted units, then shrunk to the number actually written, because a
      // four-byte sequence counted as two units yields one when its value is below 0x10000.
      text.resize(static_cast<size_t>(units));
      text.resize(static_cast<size_t>(PutDecodedUnits(bytes, from, to, text.data())));
      return true;
    default:
      // usr_InvalidChar and usr_NotEnoughtData both end here.
      text.clear();
      return false;
  }
}

const uint8_t* BytesOf(const TUTF8String& bytes) { return reinterpret_cast<const uint8_t*>(bytes.data()); }

int32_t Utf16LengthOfBytes(const uint8_t* bytes, int32_t from, int32_t to) {
  int32_t units = 0;
  // Only lead bytes are looked at; a four-byte lead counts two units, and a byte that cannot lead
  // ends the count.
  for (int32_t position = from; position < to;) {
    const int32_t length = Utf8SequenceLength(bytes[position]);
    if (length == 0) break;
    units += length == 4 ? 2 : 1;
    position += length;
  }
  return units;
}

// The lead byte length the strict decoder accepts, up to the old six-byte
// forms; 0 for a byte that cannot lead.
int32_t StrictSequenceLength(uint8_t lead) {
  // Unlike Utf8SequenceLength, leads F8..FD give 5 and 6, so DecodeUtf8Char treats the old long
  // forms as whole sequences and steps over them.
  if (lead < 0x80) return 1;
  if (lead < 0xC0) return 0;
  if (lead < 0xE0) return 2;
  if (lead < 0xF0) return 3;
  if (lead < 0xF8) return 4;
  if (lead < 0xFC) return 5;
  if (lead < 0xFE) return 6;
  return 0;
}

// Value of a multi-byte sequence lying wholly in the buffer, or the offset
// of its first malformed following byte.
struct TSequenceValue {
  int32_t CodePoint;
  int32_t BadOffset;  // 0 when well formed
};

TSequenceValue SequenceValue(const uint8_t* bytes, int32_t position, int32_t length) {
  uint32_t value = LeadBits(bytes[position], length);
  for (int32_t i = 1; i < length; ++i) {
    const uint8_t byte = bytes[position + i];
    // BadOffset is then at least 1, so a nonzero value marks failure, and the caller advances by
    // it to restart at the offending byte.
    if (!IsContinuation(byte)) return {-1, i};
    value = value << 6 | (byte & 0x3Fu);
  }
  return {static_cast<int32_t>(value), 0};
}

enum class TCaseTarget { Upper, Lower };

TUTF8String MapCaseUtf8(const TUTF8String& bytes, int32_t start, int32_t count, TCaseTarget target) {
  // ClipTextRange yields a 0-based Index into the string and a Count, which sizes the result.
  const TClippedRange range = ClipTextRange(TextLength(bytes), start, count);
  TUTF8String result(static_cast<size_t>(range.Count), '\0');
  const char from = target == TCaseTarget::Upper ? 'a' : 'A';
  // Upper maps 'a'..'z' by -32, Lower maps 'A'..'Z' by +32; e.g. 'q' (0x71) becomes 'Q' (0x51).
  const char shift = target == TCaseTarget::Upper ? -32 : 32;
  for (int32_t i = 0; i < range.Count; ++i) {
    const char byte = bytes[static_cast<size_t>(range.Index + i)];
    if (static_cast<uint8_t>(byte) >= 0x80) {
      // Non-ASCII casing can change lengths (ß -> SS): the locale mapping
      // takes the rest of the range as text.
      result.resize(static_cast<size_t>(i));
      // The result keeps only the bytes already mapped. The first argument is the 1-based position
      // of the byte at 0-based index range.Index + i, and the count covers the rest of the range.
      const UString rest = Utf8RangeToUtf16(bytes, range.Index + i + 1, range.Count - i);
      result += Utf16ToUtf8(target == TCaseTarget::Upper ? LocaleUpperCase(rest) : LocaleLowerCase(rest));
      break;
    }
    // Only ASCII bytes reach this point, so a plain char comparison is enough; other bytes are
    // copied unchanged.
    result[static_cast<size_t>(i)] = byte >= from && byte <= from + 25 ? static_cast<char>(byte + shift) : byte;
  }
  return result;
}

}  // namespace

// --- UTF-16 to UTF-8 ---

TUTF8String Utf16ToUtf8(const UString& text) { return EncodeUnits(text.data(), TextLength(text)); }

TUTF8String Utf16RangeToUtf8(const UString& text, int32_t start, int32_t count) {
  const TClippedRange range = ClipTextRange(TextLength(text), start, count);
  return EncodeUnits(text.data() + range.Index, range.Count);
}

int32_t Utf16RangeToUtf8Bytes(TByteArray& bytes, const UString& text, int32_t start, int32_t count) {
  const TClippedRange range = ClipTextRange(TextLength(text), start, count);
  const char16_t* units = text.data() + range.Index;
  TByteArray encoded(Utf8LengthOfUnits(units, range.Count));
  // An empty range leaves encoded without storage, so nothing is written.
  if (encoded.IsAssigned()) PutUnits(encoded.Data(), units, range.Count);
  bytes = std::move(encoded);
  // The count of units encoded, not of bytes.
  return range.Count;
}

int32_t EncodeUtf8Into(const UString& text, int32_t start, int32_t count, uint8_t* buffer, int32_t high,
                       int32_t& offset, int32_t limit) {
  // Start is 1-based and is rejected below 1 before the range is clipped.
  if (start < 1 || offset < 0) return 0;
  const TClippedRange range = ClipTextRange(TextLength(text), start, count);
  return PutUnitsBounded(text.data() + range.Index, range.Count, buffer, high, offset, limit);
}

int32_t EncodeUtf8CharsInto(const char16_t* units, int32_t start, int32_t count, uint8_t* buffer, int32_t high,
                            int32_t& offset, int32_t limit) {
  // Start is 0-based here and count is not clipped against the array, so the caller must supply
  // that many units.
  if (start < 0 || offset < 0 || count <= 0) return 0;
  return PutUnitsBounded(units + start, count, buffer, high, offset, limit);
}

int32_t Utf8LengthOfText(const UString& text) { return Utf8LengthOfUnits(text.data(), TextLength(text)); }

int32_t Utf8LengthOfTextRange(const UString& text, int32_t start, int32_t count) {
  const TClippedRange range = ClipTextRange(TextLength(text), start, count);
  return Utf8LengthOfUnits(text.data() + range.Index, range.Count);
}

int32_t Utf8LengthOfChars(const char16_t* units, int32_t high, int32_t start, int32_t count) {
  // High + 1 is the array length; start is 0-based.
  const TClippedRange range = ClipByteRange(high + 1, start, count);
  return Utf8LengthOfUnits(units + range.Index, range.Count);
}

bool CodePointToSurrogates(uint32_t codePoint, char16_t& high, char16_t& low) {
  if (codePoint < 0x10000) {
    high = static_cast<char16_t>(codePoint);
    low = 0;
    return false;
  }
  // Unmasked: a value above U+10FFFF (a four-byte lead F4 90 and up) must
  // not alias a real character; its "high" unit lands outside the high
  // surrogates instead.
  high = static_cast<char16_t>(0xD800 | (codePoint - 0x10000) >> 10);
  // E.g. U+10437: (0x437 >> 10) gives D801 and 0x37 gives DC37.
  low = static_cast<char16_t>(0xDC00 | (codePoint & 0x3FF));
  return true;
}

// --- UTF-8 to UTF-16 ---

TUTF8ScanResult ScanUtf8(const uint8_t* bytes, int32_t high, int32_t& position, int32_t& unitCount, int32_t end) {
  // Lowering end and raising position keeps every read within bytes[0 .. high].
  end = std::min(end, high + 1);
  position = std::max(position, 0);
  int32_t units = 0;
  int32_t asciiBytes = 0;
  // usr_Empty doubles as the marker for no failure found.
  TUTF8ScanResult failure = usr_Empty;
  while (position < end) {
    const uint8_t lead = bytes[position];
    if (lead < 0x80) {
      ++units;
      ++asciiBytes;
      ++position;
      continue;
    }
    const int32_t length = Utf8SequenceLength(lead);
    if (length == 0) {
      failure = usr_InvalidChar;
      break;
    }
    if (length > end - position) {
      failure = usr_NotEnoughtData;
      break;
    }
    // Unlike PutDecodedUnits, every following byte must be a continuation byte.
    if (!std::all_of(bytes + position + 1, bytes + position + length, IsContinuation)) {
      failure = usr_InvalidChar;
      break;
    }
    units += length == 4 ? 2 : 1;
    position += length;
  }
  unitCount = units;
  if (failure != usr_Empty) return failure;
  // Each multi-byte sequence adds units without adding ASCII bytes; e.g. "aé" gives 2 units
  // against 1 ASCII byte, so the result is usr_UTF8.
  if (units != asciiBytes) return usr_UTF8;
  return units > 0 ? usr_Ascii : usr_Empty;
}

UString Utf8ToUtf16(const TUTF8String& bytes) {
  UString text;
  // The result is ignored; failure already leaves text empty.
  DecodeStrict(BytesOf(bytes), 0, TextLength(bytes), text);
  return text;
}

UString Utf8RangeToUtf16(const TUTF8String& bytes, int32_t start, int32_t count) {
  const TClippedRange range = ClipTextRange(TextLength(bytes), start, count);
  UString text;
  DecodeStrict(BytesOf(bytes), range.Index, range.Index + range.Count, text);
  return text;
}

bool TryUtf8BufferToText(const uint8_t* bytes, int32_t high, int32_t start, int32_t count, UString& text) {
  const TClippedRange range = ClipByteRange(high + 1, start, count);
  return DecodeStrict(bytes, range.Index, range.Index + range.Count, text);
}

void Utf8BufferToText(UString& text, const uint8_t* bytes, int32_t high, int32_t start, int32_t count) {
  // The success flag is dropped; on failure text is empty.
  TryUtf8BufferToText(bytes, high, start, count, text);
}

int32_t UTF8BytesToText(UString& text, const uint8_t* bytes, int32_t high, int32_t start, int32_t count) {
  const TClippedRange range = ClipByteRange(high + 1, start, count);
  if (range.Count == 0) {
    text.clear();
    return 0;
  }
  const int32_t end = range.Index + range.Count;
  // Counting pass over lead bytes only; the decoded part ends before an
  // impossible lead byte or a sequence cut off by the end.
  int32_t decodedEnd = range.Index;
  int32_t units = 0;
  while (decodedEnd < end) {
    const int32_t length = Utf8SequenceLength(bytes[decodedEnd]);
    if (length == 0 || length > end - decodedEnd) break;
    units += length == 4 ? 2 : 1;
    decodedEnd += length;
  }
  // Same sizing then shrinking as in DecodeStrict.
  text.resize(static_cast<size_t>(units));
  text.resize(static_cast<size_t>(PutDecodedUnits(bytes, range.Index, decodedEnd, text.data())));
  // A 0-based index into bytes, one past the last decoded byte.
  return decodedEnd;
}

int32_t ReadUtf8Char(const TUTF8String& bytes, int32_t& position) {
  const int32_t length = TextLength(bytes);
  // The position is 1-based, so the byte read is bytes[position - 1].
  if (position < 1 || position > length) return -1;
  const uint8_t lead = static_cast<uint8_t>(bytes[static_cast<size_t>(position - 1)]);
  ++position;
  const int32_t sequence = Utf8SequenceLength(lead);
  if (sequence <= 1) return lead;
  uint32_t codePoint = LeadBits(lead, sequence);
  // E.g. C3 41: 'A' is consumed without being merged, so the call returns 3 and the position moves
  // on by 2.
  for (int32_t i = 1; i < sequence && position <= length; ++i, ++position) {
    const uint8_t byte = static_cast<uint8_t>(bytes[static_cast<size_t>(position - 1)]);
    if (IsContinuation(byte)) codePoint = codePoint << 6 | (byte & 0x3Fu);
  }
  return static_cast<int32_t>(codePoint);
}

int32_t DecodeUtf8Char(const uint8_t* bytes, int32_t high, int32_t& position) {
  const int32_t length = high + 1;
  // The position is 0-based here.
  if (position < 0 || position >= length) return -1;
  const uint8_t lead = bytes[position];
  if (lead < 0x80) {
    ++position;
    return lead;
  }
  const int32_t sequence = StrictSequenceLength(lead);
  if (sequence == 0) {
    // A stray byte: step over it and the continuation bytes that follow, so
    // the next call starts at a possible lead byte.
    ++position;
    while (position < length && IsContinuation(bytes[position])) ++position;
    return -1;
  }
  if (sequence > length - position) {
    // A cut-off sequence moves the position past the end, so the next call returns -1 at the range
    // check.
    position += sequence;
    return -1;
  }
  const TSequenceValue value = SequenceValue(bytes, position, sequence);
  if (value.BadOffset) {
    // The position lands on the bad byte, which may itself start the next sequence.
    position += value.BadOffset;
    return -1;
  }
  position += sequence;
  // Anything outside the high surrogates is returned as is, including a lone low surrogate and
  // values of the five- and six-byte forms.
  if (value.CodePoint < 0xD800 || value.CodePoint > 0xDBFF) return value.CodePoint;

  // A high surrogate written on its own sequence: pair it with a low one
  // that follows the same way, else return it alone.
  if (position < length) {
    const int32_t next = StrictSequenceLength(bytes[position]);
    // A low surrogate is encoded with a three-byte lead. E.g. ED A0 BD ED B8 80 gives D83D and
    // DE00, combined as ((0x3D << 10) | 0x200) + 0x10000 = 0x1F600.
    if (next >= 3 && next <= length - position) {
      const TSequenceValue low = SequenceValue(bytes, position, next);
      if (!low.BadOffset && low.CodePoint >= 0xDC00 && low.CodePoint <= 0xDFFF) {
        position += next;
        return (((value.CodePoint & 0x3FF) << 10) | (low.CodePoint & 0x3FF)) + 0x10000;
      }
    }
  }
  return value.CodePoint;
}

int32_t Utf8SequenceLength(uint8_t lead) {
  if (lead < 0x80) return 1;
  if (lead < 0xC0) return 0;
  if (lead < 0xE0) return 2;
  if (lead < 0xF0) return 3;
  if (lead < 0xF8) return 4;
  // F8 and above give 0 here, unlike StrictSequenceLength.
  return 0;
}

int32_t Utf16LengthOfUtf8(const TUTF8String& bytes) {
  return Utf16LengthOfBytes(BytesOf(bytes), 0, TextLength(bytes));
}

int32_t Utf16LengthOfUtf8Range(const TUTF8String& bytes, int32_t start, int32_t count) {
  const TClippedRange range = ClipTextRange(TextLength(bytes), start, count);
  return Utf16LengthOfBytes(BytesOf(bytes), range.Index, range.Index + range.Count);
}

int32_t Utf16LengthOfUtf8Buffer(const uint8_t* bytes, int32_t high, int32_t start, int32_t count) {
  // High + 1 is the buffer length; start is 0-based.
  const TClippedRange range = ClipByteRange(high + 1, start, count);
  return Utf16LengthOfBytes(bytes, range.Index, range.Index + range.Count);
}

// --- Whole-string operations ---

TUTF8String Utf8UpperCase(const TUTF8String& bytes) { return Utf8UpperCase(bytes, 1, kWholeRange); }

TUTF8String Utf8UpperCase(const TUTF8String& bytes, int32_t start, int32_t count) {
  return MapCaseUtf8(bytes, start, count, TCaseTarget::Upper);
}

TUTF8String Utf8LowerCase(const TUTF8String& bytes) { return Utf8LowerCase(bytes, 1, kWholeRange); }

TUTF8String Utf8LowerCase(const TUTF8String& bytes, int32_t start, int32_t count) {
  return MapCaseUtf8(bytes, start, count, TCaseTarget::Lower);
}

TUTF8String RecodeUtf8(const TUTF8String& bytes) { return RecodeUtf8(bytes, 1, kWholeRange); }

TUTF8String RecodeUtf8(const TUTF8String& bytes, int32_t start, int32_t count) {
  // Strict decoding turns a four-byte sequence into a surrogate pair, which encodes back as two
  // three-byte sequences.
  return Utf16ToUtf8(Utf8RangeToUtf16(bytes, start, count));
}

TUTF8String RepairUtf8(const TUTF8String& bytes) { return RepairUtf8(bytes, 1, kWholeRange); }

TUTF8String RepairUtf8(const TUTF8String& bytes, int32_t start, int32_t count) {
  const TClippedRange range = ClipTextRange(TextLength(bytes), start, count);
  UString text;
  // The whole string is passed as a buffer with high = length - 1, and the clipped 0-based range
  // selects the part to decode.
  UTF8BytesToText(text, BytesOf(bytes), TextLength(bytes) - 1, range.Index, range.Count);
  return Utf16ToUtf8(text);
}

}  // namespace tamrel
