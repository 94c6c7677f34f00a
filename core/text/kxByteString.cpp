/*
 * Implements the byte string value type, its builder and the free helpers the header declares.
 * Comparisons walk both sides one code point at a time through NextUtf8CodePoint and
 * NextTextCodePoint, so UTF-8 and UTF-16 inputs meet on the same values. Hashes use one per-byte
 * step and send every non-ASCII code point through HashAddCodePoint, which is what makes UTF-8 and
 * UTF-16 forms of a text hash alike. Number parsing shares StripNumberPrefix and a digit loop with
 * an overflow limit, and falls back to the caller's default. Members clip their (start, count)
 * arguments with ClipByteRange or ClipTextRange before they delegate, and the builder keeps a
 * length inside its array, grows through MakeRoom and hands the array over in TakeResult.
 */
#include "core/text/kxByteString.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cstring>
#include <new>

#include "core/text/kxCaseFolding.h"
#include "core/text/kxUTF8.h"

namespace tamrel {

namespace {

// The simple fold of a code point already checked to be in 0..U+10FFFF.
int32_t Folded(int32_t codePoint) { return static_cast<int32_t>(FoldCodePoint(static_cast<uint32_t>(codePoint))); }

constexpr char kUpperHexDigits[] = "0123456789ABCDEF";
constexpr int32_t kMaxCodePoint = 0x10FFFF;

bool IsHighSurrogate(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool IsLowSurrogate(char16_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }
bool IsDigitByte(uint8_t byte) { return byte >= '0' && byte <= '9'; }
// Only 'A'..'Z' change, by 32 ('A' 65 becomes 'a' 97), so the ASCII fast paths fold without the
// fold table.
uint8_t AsciiLower(uint8_t byte) { return byte >= 'A' && byte <= 'Z' ? byte + 32 : byte; }

// --- Code points for comparisons and hashes ---

// One code point of a UTF-8 range: ASCII without decoding, everything else
// through the strict decoder; -1 for an invalid or cut-off sequence.
template <bool kFold>
int32_t NextUtf8CodePoint(const uint8_t* bytes, int32_t count, int32_t& position) {
  const uint8_t lead = bytes[position];
  // ASCII bytes take one position and need no decoder call.
  if (lead < 0x80) {
    ++position;
    return kFold ? AsciiLower(lead) : lead;
  }
  // The decoder gets the last valid index (count - 1), not the count, and advances position past
  // the sequence it reads.
  const int32_t codePoint = DecodeUtf8Char(bytes, count - 1, position);
  if (codePoint < 0 || codePoint > kMaxCodePoint) return -1;
  return kFold ? Folded(codePoint) : codePoint;
}

// One code point of UTF-16 text: a high surrogate followed by a low one is
// read as one, a lone surrogate as its own value.
int32_t ReadTextCodePoint(const char16_t* units, int32_t count, int32_t& position) {
  const char16_t unit = units[position++];
  if (IsHighSurrogate(unit) && position < count && IsLowSurrogate(units[position])) {
    const char16_t low = units[position++];
    // The ten payload bits of each unit are joined and offset, e.g. D83D DE00 gives (0x03D << 10 |
    // 0x200) + 0x10000 = 0x1F600.
    return ((unit & 0x3FF) << 10 | (low & 0x3FF)) + 0x10000;
  }
  return unit;
}

// Pairs are joined before folding, so characters above U+FFFF fold as whole code points.
template <bool kFold>
int32_t NextTextCodePoint(const char16_t* units, int32_t count, int32_t& position) {
  const int32_t codePoint = ReadTextCodePoint(units, count, position);
  return kFold ? Folded(codePoint) : codePoint;
}

// Compares code point by code point; readLeft/readRight take (position&)
// and return the next code point of their side.
template <class TReadLeft, class TReadRight>
int32_t CompareCodePoints(int32_t leftCount, TReadLeft readLeft, int32_t rightCount, TReadRight readRight) {
  // Each reader advances its own position, so the two sides may move by different byte or unit
  // counts for the same code point.
  int32_t left = 0;
  int32_t right = 0;
  while (left < leftCount && right < rightCount) {
    const int32_t a = readLeft(left);
    const int32_t b = readRight(right);
    // Both values lie in -1..0x10FFFF, so the difference cannot overflow; 'a' (97) against 'b'
    // (98) gives -1.
    if (a != b) return a - b;
  }
  // When one side runs out first, the longer side is greater: "abc" against "ab" gives 1.
  if (left < leftCount) return 1;
  return right < rightCount ? -1 : 0;
}

template <bool kFold>
int32_t CompareUtf8Ranges(const uint8_t* left, int32_t leftCount, const uint8_t* right, int32_t rightCount) {
  return CompareCodePoints(
      leftCount, [&](int32_t& p) { return NextUtf8CodePoint<kFold>(left, leftCount, p); }, rightCount,
      [&](int32_t& p) { return NextUtf8CodePoint<kFold>(right, rightCount, p); });
}

template <bool kFold>
int32_t CompareUtf8Text(const uint8_t* left, int32_t leftCount, const char16_t* text, int32_t textCount) {
  return CompareCodePoints(
      leftCount, [&](int32_t& p) { return NextUtf8CodePoint<kFold>(left, leftCount, p); }, textCount,
      [&](int32_t& p) { return NextTextCodePoint<kFold>(text, textCount, p); });
}

// --- The hash ---

uint32_t HashStep(uint32_t hash, uint8_t byte) {
  // Example: from hash 0, byte 97 gives 97 - (97 << 13) wrapped to 32 bits; the unsigned
  // arithmetic wraps by design of the type.
  hash += byte;
  return hash - std::rotl(hash, 13);
}

uint32_t HashAddUnit(uint32_t hash, char16_t unit) {
  // One UTF-16 unit, a lone surrogate included, takes at most three UTF-8 bytes; the encoded count
  // goes to ByteRangeHash seeded with the running hash, so the steps chain.
  uint8_t bytes[3];
  return ByteRangeHash(bytes, EncodeUtf8Unit(unit, bytes), hash);
}

template <bool kFold>
uint32_t HashUtf8Range(const uint8_t* bytes, int32_t count) {
  uint32_t hash = 0;
  for (int32_t position = 0; position < count;) {
    const uint8_t lead = bytes[position];
    // ASCII bytes are mixed directly, the same step HashText takes for units below 0x80.
    if (lead < 0x80) {
      hash = HashStep(hash, kFold ? AsciiLower(lead) : lead);
      ++position;
    } else {
      // A four-byte sequence decodes to one code point that HashAddCodePoint splits into two
      // surrogates, matching HashText over the same pair; an invalid sequence yields -1 and leaves
      // the hash unchanged.
      hash = HashAddCodePoint(hash, NextUtf8CodePoint<kFold>(bytes, count, position));
    }
  }
  return hash;
}

// --- Number text ---

struct TNumberText {
  const uint8_t* Digits;  // after blanks and sign
  int32_t Count;
  bool Negative;
};

// Leading spaces and 0x08 bytes (not tabs) are skipped, then one sign taken.
TNumberText StripNumberPrefix(const uint8_t* bytes, int32_t count) {
  int32_t i = 0;
  while (i < count && (bytes[i] == ' ' || bytes[i] == 0x08)) ++i;
  bool negative = false;
  // Only one sign is taken: "--5" leaves a '-' among the digits and ParseMagnitude rejects it.
  if (i < count && (bytes[i] == '+' || bytes[i] == '-')) negative = bytes[i++] == '-';
  return {bytes + i, count - i, negative};
}

// Magnitude of a run of digits that must fill the whole text; false when a
// non-digit appears, the text is empty or the value passes the limit.
bool ParseMagnitude(const uint8_t* digits, int32_t count, uint64_t limit, uint64_t& magnitude) {
  // A text of only blanks or a sign reaches here with no digits.
  if (count == 0) return false;
  uint64_t value = 0;
  for (int32_t i = 0; i < count; ++i) {
    if (!IsDigitByte(digits[i])) return false;
    const uint64_t digit = digits[i] - '0';
    // Checks value * 10 + digit <= limit without overflowing: with limit 2147483647 and value
    // 214748364, digit 7 passes (2147483640 / 10 = 214748364) and digit 8 fails.
    if (value > (limit - digit) / 10) return false;
    value = value * 10 + digit;
  }
  magnitude = value;
  return true;
}

int32_t ParseInt32(const uint8_t* bytes, int32_t count, int32_t defaultValue) {
  const TNumberText number = StripNumberPrefix(bytes, count);
  uint64_t magnitude;
  // The negative limit is one larger so "-2147483648" parses to INT32_MIN.
  const uint64_t limit = number.Negative ? 2147483648u : 2147483647u;
  if (!ParseMagnitude(number.Digits, number.Count, limit, magnitude)) return defaultValue;
  // Negating in 64 bits keeps the magnitude 2147483648 representable before the narrowing cast.
  return static_cast<int32_t>(number.Negative ? -static_cast<int64_t>(magnitude) : static_cast<int64_t>(magnitude));
}

int64_t ParseInt64(const uint8_t* bytes, int32_t count, int64_t defaultValue) {
  const TNumberText number = StripNumberPrefix(bytes, count);
  uint64_t magnitude;
  // Both signs share the INT64_MAX limit, so "-9223372036854775808" gives the default.
  if (!ParseMagnitude(number.Digits, number.Count, INT64_MAX, magnitude)) return defaultValue;
  const auto value = static_cast<int64_t>(magnitude);
  return number.Negative ? -value : value;
}

// 10^exponent in extended precision by repeated squaring; a negative power
// is the reciprocal of the positive one.
long double PowerOfTen(int64_t exponent) {
  long double result = 1.0L;
  long double square = 10.0L;
  // The magnitude is negated as unsigned so INT64_MIN needs no signed negation. For 10^5, rest 5
  // (binary 101) multiplies result by 10 and then by 10^4.
  for (uint64_t rest = exponent < 0 ? -static_cast<uint64_t>(exponent) : exponent; rest != 0; rest >>= 1) {
    if (rest & 1) result *= square;
    square *= square;
  }
  return exponent < 0 ? 1.0L / result : result;
}

double ParseFloat(const uint8_t* bytes, int32_t count, double defaultValue) {
  const TNumberText number = StripNumberPrefix(bytes, count);
  // Empty or blank-and-sign-only text has nothing to parse.
  if (number.Count == 0) return defaultValue;
  long double mantissa = 0.0L;
  int64_t fractionDigits = 0;
  bool seenPoint = false;
  int32_t i = 0;
  // Digits build the mantissa as one integer, and digits after the point are counted to scale it
  // down later; "5." and ".5" are both accepted, and "." alone gives 0.
  for (; i < number.Count; ++i) {
    const uint8_t byte = number.Digits[i];
    if (IsDigitByte(byte)) {
      mantissa = mantissa * 10.0L + (byte - '0');
      if (seenPoint) ++fractionDigits;
    } else if (byte == '.') {
      // A second point makes the whole text invalid.
      if (seenPoint) return defaultValue;
      seenPoint = true;
    } else {
      break;
    }
  }
  int64_t exponent = 0;
  if (i < number.Count) {
    const uint8_t marker = number.Digits[i];
    // Whatever stops the digit loop must be 'e' or 'E' with at least one byte after it.
    if ((marker != 'e' && marker != 'E') || i + 1 >= number.Count) return defaultValue;
    constexpr int32_t kNoExponent = INT32_MAX;
    // The exponent goes through ParseInt32, so it may carry its own sign and leading blanks;
    // INT32_MAX returned as the default signals failure.
    exponent = ParseInt32(number.Digits + i + 1, number.Count - i - 1, kNoExponent);
    if (exponent == kNoExponent) return defaultValue;
  }
  // A zero mantissa stays zero even where the power overflows (0 x inf).
  const long double value = mantissa == 0.0L ? 0.0L : mantissa * PowerOfTen(exponent - fractionDigits);
  const auto result = static_cast<double>(value);
  // The sign is applied last, so "-0" gives negative zero.
  return number.Negative ? -result : result;
}

uint32_t ParseHex(const uint8_t* bytes, int32_t count, uint32_t defaultValue) {
  // No blanks, sign or prefix are accepted here, and an empty range returns 0 rather than the
  // default.
  uint32_t value = 0;
  for (int32_t i = 0; i < count; ++i) {
    const uint8_t byte = bytes[i];
    uint32_t digit;
    if (IsDigitByte(byte)) digit = byte - '0';
    else if (byte >= 'A' && byte <= 'F') digit = byte - 'A' + 10;
    else if (byte >= 'a' && byte <= 'f') digit = byte - 'a' + 10;
    else return defaultValue;
    // Shifting drops digits past the eighth: "123456789" gives 0x23456789.
    value = value << 4 | digit;
  }
  return value;
}

// Decimal text of an integer; 20 bytes hold any 64-bit value with its sign.
struct TDecimalDigits {
  // INT64_MIN's text is exactly 20 characters; no terminator is stored because Length is kept.
  char Text[20];
  int32_t Length;
};

TDecimalDigits DecimalDigitsOf(int64_t value) {
  TDecimalDigits decimal;
  // to_chars returns a pointer just past the last character written, so the difference is the text
  // length.
  decimal.Length = static_cast<int32_t>(std::to_chars(decimal.Text, decimal.Text + sizeof decimal.Text, value).ptr -
                                        decimal.Text);
  return decimal;
}

void PutHex(uint8_t* out, uint64_t value, int32_t digits) {
  // Digits are written right to left from the low nibble: 0x2A with 4 digits gives "002A", and
  // with 1 digit only "A".
  for (int32_t i = digits - 1; i >= 0; --i, value >>= 4) out[i] = static_cast<uint8_t>(kUpperHexDigits[value & 0xF]);
}

}  // namespace

// --- Free comparisons and hashes ---

int32_t CompareUtf8(const uint8_t* left, int32_t leftCount, const uint8_t* right, int32_t rightCount) {
  return CompareUtf8Ranges<false>(left, leftCount, right, rightCount);
}

int32_t CompareUtf8IgnoreCase(const uint8_t* left, int32_t leftCount, const uint8_t* right, int32_t rightCount) {
  return CompareUtf8Ranges<true>(left, leftCount, right, rightCount);
}

int32_t CompareUtf8WithText(const uint8_t* left, int32_t leftCount, const char16_t* text, int32_t textCount) {
  return CompareUtf8Text<false>(left, leftCount, text, textCount);
}

int32_t CompareUtf8WithTextIgnoreCase(const uint8_t* left, int32_t leftCount, const char16_t* text,
                                      int32_t textCount) {
  return CompareUtf8Text<true>(left, leftCount, text, textCount);
}

uint32_t ByteRangeHash(const uint8_t* bytes, int32_t count, uint32_t seed) {
  uint32_t hash = seed;
  for (int32_t i = 0; i < count; ++i) hash = HashStep(hash, bytes[i]);
  return hash;
}

uint32_t HashAddCodePoint(uint32_t hash, int32_t codePoint) {
  // Keeps the decoder's -1 and out-of-range values from changing the hash.
  if (codePoint < 0 || codePoint > kMaxCodePoint) return hash;
  char16_t high, low;
  // When no surrogate pair is reported, high alone is mixed as one unit.
  if (!CodePointToSurrogates(static_cast<uint32_t>(codePoint), high, low)) return HashAddUnit(hash, high);
  return HashAddUnit(HashAddUnit(hash, high), low);
}

uint32_t HashText(const UString& text, int32_t start, int32_t count) {
  // range.Index is used as a 0-based offset into text.data().
  const TClippedRange range = ClipTextRange(TextLength(text), start, count);
  const char16_t* units = text.data() + range.Index;
  uint32_t hash = 0;
  for (int32_t i = 0; i < range.Count; ++i) {
    const char16_t unit = units[i];
    // Units are hashed one by one without pairing; each surrogate mixes as its own three-byte
    // form, which HashAddCodePoint reproduces from a decoded pair.
    hash = unit < 0x80 ? HashStep(hash, static_cast<uint8_t>(unit)) : HashAddUnit(hash, unit);
  }
  return hash;
}

uint32_t HashTextIgnoreCase(const UString& text, int32_t start, int32_t count) {
  const TClippedRange range = ClipTextRange(TextLength(text), start, count);
  const char16_t* units = text.data() + range.Index;
  uint32_t hash = 0;
  for (int32_t position = 0; position < range.Count;) {
    const char16_t unit = units[position];
    if (unit < 0x80) {
      hash = HashStep(hash, AsciiLower(static_cast<uint8_t>(unit)));
      ++position;
    } else {
      // Folding needs the whole code point, so pairs are joined before folding and split again
      // inside HashAddCodePoint.
      hash = HashAddCodePoint(hash, NextTextCodePoint<true>(units, range.Count, position));
    }
  }
  return hash;
}

uint32_t HashUtf8(const uint8_t* bytes, int32_t count) { return HashUtf8Range<false>(bytes, count); }

uint32_t HashUtf8IgnoreCase(const uint8_t* bytes, int32_t count) { return HashUtf8Range<true>(bytes, count); }

uint32_t HashOfIntText(int32_t value) {
  const TDecimalDigits decimal = DecimalDigitsOf(value);
  // Seeded with 0 like every text hash, and the digits and '-' are ASCII, so this equals HashUtf8
  // of FromInt(value).
  return ByteRangeHash(reinterpret_cast<const uint8_t*>(decimal.Text), decimal.Length, 0);
}

int32_t IntToByteText(int32_t value, uint8_t* buffer, int32_t high, int32_t position, int32_t limit) {
  const TDecimalDigits decimal = DecimalDigitsOf(value);
  // Example: a 3-digit value at position 8 with limit 10 and high 20 would end at 11 > 10, so it
  // returns -3 and writes nothing.
  if (position < 0 || position + decimal.Length > std::min(limit, high + 1)) return -decimal.Length;
  std::memcpy(buffer + position, decimal.Text, static_cast<size_t>(decimal.Length));
  return decimal.Length;
}

// --- Making byte strings ---

TByteString ByteStringFromRange(const uint8_t* buffer, int32_t high, int32_t start, int32_t count) {
  // high + 1 is the buffer size the range is clipped against.
  const TClippedRange range = ClipByteRange(high + 1, start, count);
  TByteString result;
  result.AssignBytes(TByteArray(buffer + range.Index, range.Count));
  return result;
}

TByteString ByteStringFromBuffer(const uint8_t* buffer, int32_t count) {
  TByteString result;
  result.AssignBytes(TByteArray(buffer, count));
  return result;
}

TByteString JoinByteStrings(const TByteString* items, int32_t high) {
  int32_t total = 0;
  // A first pass totals the sizes so the result is allocated once.
  for (int32_t i = 0; i <= high; ++i) total += items[i].ByteCount();
  TByteArray joined(total);
  int32_t offset = 0;
  for (int32_t i = 0; i <= high; ++i) {
    const int32_t count = items[i].ByteCount();
    // Empty items are skipped so memcpy never sees their data pointer.
    if (count > 0) std::memcpy(joined.Data() + offset, items[i].Data(), static_cast<size_t>(count));
    offset += count;
  }
  TByteString result;
  result.AssignBytes(std::move(joined));
  return result;
}

TByteString ConcatByteStrings(const TByteString& a, const TByteString& b) {
  // Both go into one array so the join allocates a single result.
  const TByteString pair[] = {a, b};
  return JoinByteStrings(pair, 1);
}

TByteString TByteString::FromText(const UString& text, int32_t start, int32_t count) {
  TByteString result;
  Utf16RangeToUtf8Bytes(result.fBytes, text, start, count);
  return result;
}

TByteString TByteString::FromInt(int32_t value) { return FromInt64(value); }

TByteString TByteString::FromInt64(int64_t value) {
  const TDecimalDigits decimal = DecimalDigitsOf(value);
  return ByteStringFromBuffer(reinterpret_cast<const uint8_t*>(decimal.Text), decimal.Length);
}

TByteString TByteString::FromFloat(int32_t decimals, double value) {
  return FromText(FloatToTextTrimmed(value, decimals));
}

TByteString TByteString::FromGuid(const TGUID& guid) { return FromText(GUIDToText(guid)); }

TByteString TByteString::JoinInts(const int32_t* items, int32_t high, int32_t start, int32_t count,
                                  uint8_t separator) {
  // The element count is clipped the same way as a byte range.
  const TClippedRange range = ClipByteRange(high + 1, start, count);
  TByteStringBuilder builder;
  for (int32_t i = 0; i < range.Count; ++i) {
    if (i > 0) builder.AppendByte(separator);
    // Position -1 appends after the separator just added.
    builder.InsertInt(-1, items[range.Index + i]);
  }
  return builder.TakeResult();
}

TByteString TByteString::JoinFloats(const double* items, int32_t high, int32_t decimals, int32_t start,
                                    int32_t count, uint8_t separator) {
  const TClippedRange range = ClipByteRange(high + 1, start, count);
  TByteStringBuilder builder;
  for (int32_t i = 0; i < range.Count; ++i) {
    if (i > 0) builder.AppendByte(separator);
    builder.InsertFloat(-1, decimals, items[range.Index + i]);
  }
  return builder.TakeResult();
}

TByteString TByteString::CopyRange(const TByteString& source, int32_t start, int32_t count, bool forceCopy) {
  const TClippedRange range = ClipByteRange(source.ByteCount(), start, count);
  // A range covering everything returns the source itself, sharing its array.
  if (range.Count == source.ByteCount() && !forceCopy) return source;
  return ByteStringFromBuffer(source.Data() + range.Index, range.Count);
}

// --- Reading ---

int32_t TByteString::ClampCount(int32_t start, int32_t count) const {
  return ClipByteRange(ByteCount(), start, count).Count;
}

UString TByteString::ToText(int32_t start, int32_t count) const {
  UString text;
  // The decoder takes the last valid index, not the count.
  Utf8BufferToText(text, Data(), ByteCount() - 1, start, count);
  return text;
}

std::string TByteString::ToAnsi(int32_t start, int32_t count) const {
  const TClippedRange range = ClipByteRange(ByteCount(), start, count);
  // An empty range returns before Data is touched.
  if (range.Count == 0) return {};
  return std::string(reinterpret_cast<const char*>(Data()) + range.Index, static_cast<size_t>(range.Count));
}

int32_t TByteString::CopyToBuffer(int32_t start, int32_t count, uint8_t* buffer, int32_t high,
                                  int32_t offset) const {
  offset = std::max(offset, 0);
  const TClippedRange range = ClipByteRange(ByteCount(), start, count);
  // Copies what fits: with high 9, offset 7 and a 5-byte range, only 3 bytes go.
  const int32_t copied = std::min(range.Count, high + 1 - offset);
  if (copied <= 0) return 0;
  std::memcpy(buffer + offset, Data() + range.Index, static_cast<size_t>(copied));
  return copied;
}

int32_t TByteString::ToIntDef(int32_t defaultValue, int32_t start, int32_t count) const {
  const TClippedRange range = ClipByteRange(ByteCount(), start, count);
  return ParseInt32(Data() + range.Index, range.Count, defaultValue);
}

int64_t TByteString::ToInt64Def(int64_t defaultValue, int32_t start, int32_t count) const {
  const TClippedRange range = ClipByteRange(ByteCount(), start, count);
  return ParseInt64(Data() + range.Index, range.Count, defaultValue);
}

double TByteString::ToFloatDef(double defaultValue, int32_t start, int32_t count) const {
  const TClippedRange range = ClipByteRange(ByteCount(), start, count);
  return ParseFloat(Data() + range.Index, range.Count, defaultValue);
}

uint32_t TByteString::HexToIntDef(uint32_t defaultValue, int32_t start, int32_t count) const {
  const TClippedRange range = ClipByteRange(ByteCount(), start, count);
  return ParseHex(Data() + range.Index, range.Count, defaultValue);
}

bool TByteString::ToBoolDef(bool defaultValue, int32_t start, int32_t count) const {
  const TClippedRange range = ClipByteRange(ByteCount(), start, count);
  // A negative start is rejected outright, whatever the clip gives, and the range must be exactly
  // one byte.
  if (start < 0 || range.Count != 1) return defaultValue;
  switch (ByteAt(range.Index)) {
    case '0':
      return false;
    case '1':
      return true;
    default:
      return defaultValue;
  }
}

bool TByteString::IsOne(int32_t start, int32_t count) const {
  const TClippedRange range = ClipByteRange(ByteCount(), start, count);
  return range.Count == 1 && ByteAt(range.Index) == '1';
}

int32_t TByteString::FindByteInSet(int32_t start, const TByteSet& set) const {
  // A negative start is read as 0.
  for (int32_t i = std::max(start, 0); i < ByteCount(); ++i)
    if (set.Contains(ByteAt(i))) return i;
  return ByteCount();
}

int32_t TByteString::SkipBytesInSet(int32_t start, const TByteSet& set) const {
  for (int32_t i = std::max(start, 0); i < ByteCount(); ++i)
    if (!set.Contains(ByteAt(i))) return i;
  return ByteCount();
}

bool TByteString::EqualsSlice(const TByteString& other, int32_t start, int32_t count) const {
  // Shared storage means identical bytes, so equality reduces to whether the slice covers the
  // whole string.
  if (fBytes.SharesStorageWith(other.fBytes)) return start <= 0 && count >= ByteCount();
  return EqualsBuffer(other.Data(), other.ByteCount() - 1, start, count);
}

bool TByteString::EqualsBuffer(const uint8_t* buffer, int32_t high, int32_t start, int32_t count) const {
  const TClippedRange range = ClipByteRange(high + 1, start, count);
  // Lengths must match first; a zero count skips memcmp, whose pointers may be absent.
  return range.Count == ByteCount() &&
         (range.Count == 0 || std::memcmp(Data(), buffer + range.Index, static_cast<size_t>(range.Count)) == 0);
}

uint32_t TByteString::Hash(int32_t start, int32_t count) const {
  const TClippedRange range = ClipByteRange(ByteCount(), start, count);
  return HashUtf8(Data() + range.Index, range.Count);
}

uint32_t TByteString::HashIgnoreCase(int32_t start, int32_t count) const {
  const TClippedRange range = ClipByteRange(ByteCount(), start, count);
  return HashUtf8IgnoreCase(Data() + range.Index, range.Count);
}

// --- Comparisons ---

int32_t TByteString::Compare(const TByteString& other, int32_t start, int32_t count) const {
  // This string is the left side, so a positive result means it sorts after the other's range.
  return CompareBuffer(other.Data(), other.ByteCount() - 1, start, count);
}

int32_t TByteString::CompareIgnoreCase(const TByteString& other, int32_t start, int32_t count) const {
  return CompareBufferIgnoreCase(other.Data(), other.ByteCount() - 1, start, count);
}

int32_t TByteString::CompareBuffer(const uint8_t* buffer, int32_t high, int32_t start, int32_t count) const {
  const TClippedRange range = ClipByteRange(high + 1, start, count);
  return CompareUtf8(Data(), ByteCount(), buffer + range.Index, range.Count);
}

int32_t TByteString::CompareBufferIgnoreCase(const uint8_t* buffer, int32_t high, int32_t start,
                                             int32_t count) const {
  const TClippedRange range = ClipByteRange(high + 1, start, count);
  return CompareUtf8IgnoreCase(Data(), ByteCount(), buffer + range.Index, range.Count);
}

int32_t TByteString::CompareText(const UString& text, int32_t start, int32_t count) const {
  return CompareRangeText(0, ByteCount(), text, start, count);
}

int32_t TByteString::CompareTextIgnoreCase(const UString& text, int32_t start, int32_t count) const {
  return CompareRangeTextIgnoreCase(0, ByteCount(), text, start, count);
}

int32_t TByteString::CompareRangeText(int32_t byteStart, int32_t byteCount, const UString& text, int32_t start,
                                      int32_t count) const {
  const TClippedRange bytes = ClipByteRange(ByteCount(), byteStart, byteCount);
  // The byte and text ranges are clipped independently, each against its own length.
  const TClippedRange units = ClipTextRange(TextLength(text), start, count);
  return CompareUtf8WithText(Data() + bytes.Index, bytes.Count, text.data() + units.Index, units.Count);
}

int32_t TByteString::CompareRangeTextIgnoreCase(int32_t byteStart, int32_t byteCount, const UString& text,
                                                int32_t start, int32_t count) const {
  const TClippedRange bytes = ClipByteRange(ByteCount(), byteStart, byteCount);
  const TClippedRange units = ClipTextRange(TextLength(text), start, count);
  return CompareUtf8WithTextIgnoreCase(Data() + bytes.Index, bytes.Count, text.data() + units.Index, units.Count);
}

// --- Builder ---

void TByteStringBuilder::Reset(int32_t capacity) {
  // Replaces the array rather than clearing it, so earlier content and capacity are dropped.
  fData = TByteArray(capacity);
  fLength = 0;
}

int32_t TByteStringBuilder::MakeRoom(int32_t position, int32_t count, int32_t fill) {
  // Any position outside 0..fLength means append.
  if (position < 0 || position > fLength) position = fLength;
  // Nothing changes for an empty or negative count, but the normalized position is still returned.
  if (count <= 0) return position;
  const int64_t needed = int64_t{fLength} + count;
  // The length is a 32-bit count: content beyond it cannot be held, and
  // clamping the capacity alone would let the gap run past the storage.
  if (needed > INT32_MAX) throw std::bad_alloc();
  int64_t capacity = fData.Length();
  if (capacity < needed) {
    // Example: at length 10 and capacity 16, inserting 10 needs 20, and doubling gives 32; an
    // empty array starts at max(needed, 16).
    if (capacity == 0) capacity = std::max<int64_t>(needed, 16);
    while (capacity < needed) capacity *= 2;
    // needed is at most INT32_MAX, so clamping never drops the capacity below it.
    fData.SetLength(static_cast<int32_t>(std::min<int64_t>(capacity, INT32_MAX)));
  }
  uint8_t* data = fData.Data();
  // Shifts the tail after position right by count, opening the gap; overlapping ranges need
  // memmove.
  std::memmove(data + position + count, data + position, static_cast<size_t>(fLength - position));
  if (fill != kNoFill) std::memset(data + position, fill, static_cast<size_t>(count));
  fLength += count;
  return position;
}

int32_t TByteStringBuilder::InsertRaw(int32_t position, const uint8_t* bytes, int32_t count) {
  position = MakeRoom(position, count);
  // An empty insert skips memcpy, so bytes may be absent.
  if (count > 0) std::memcpy(fData.Data() + position, bytes, static_cast<size_t>(count));
  return position;
}

int32_t TByteStringBuilder::InsertBuffer(int32_t position, const uint8_t* buffer, int32_t high, int32_t start,
                                         int32_t count) {
  const TClippedRange range = ClipByteRange(high + 1, start, count);
  return InsertRaw(position, buffer + range.Index, range.Count);
}

int32_t TByteStringBuilder::InsertBytes(int32_t position, const TByteString& bytes, int32_t start, int32_t count) {
  return InsertBuffer(position, bytes.Data(), bytes.ByteCount() - 1, start, count);
}

int32_t TByteStringBuilder::AppendByte(uint8_t byte) {
  // With spare capacity the byte is stored at the end without going through MakeRoom.
  if (fLength < Capacity()) {
    fData[fLength] = byte;
    return fLength++;
  }
  return InsertRaw(-1, &byte, 1);
}

int32_t TByteStringBuilder::InsertText(int32_t position, const UString& text, int32_t start, int32_t count) {
  const TClippedRange range = ClipTextRange(TextLength(text), start, count);
  // ClipTextRange gives a 0-based index, and the text helpers take a 1-based start, hence + 1.
  const int32_t byteCount = Utf8LengthOfTextRange(text, range.Index + 1, range.Count);
  position = MakeRoom(position, byteCount);
  int32_t offset = position;
  // position + byteCount bounds the encoder to the gap just opened.
  EncodeUtf8Into(text, range.Index + 1, range.Count, fData.Data(), Capacity() - 1, offset, position + byteCount);
  return position;
}

int32_t TByteStringBuilder::InsertInt(int32_t position, int32_t value) { return InsertInt64(position, value); }

int32_t TByteStringBuilder::InsertInt64(int32_t position, int64_t value) {
  const TDecimalDigits decimal = DecimalDigitsOf(value);
  return InsertRaw(position, reinterpret_cast<const uint8_t*>(decimal.Text), decimal.Length);
}

int32_t TByteStringBuilder::InsertFloat(int32_t position, int32_t decimals, double value) {
  return InsertText(position, FloatToTextTrimmed(value, decimals));
}

int32_t TByteStringBuilder::InsertHex(int32_t position, uint64_t value, int32_t digits) {
  // A zero or negative digit count opens no gap and writes nothing.
  position = MakeRoom(position, digits);
  if (digits > 0) PutHex(fData.Data() + position, value, digits);
  return position;
}

int32_t TByteStringBuilder::InsertGuid(int32_t position, const TGUID& guid) {
  return InsertText(position, GUIDToText(guid));
}

int32_t TByteStringBuilder::InsertWord16(int32_t position, uint16_t value) {
  // Low byte first.
  const uint8_t bytes[] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8)};
  return InsertRaw(position, bytes, 2);
}

int32_t TByteStringBuilder::InsertWord32(int32_t position, uint32_t value) {
  const uint8_t bytes[] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
                           static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 24)};
  return InsertRaw(position, bytes, 4);
}

int32_t TByteStringBuilder::DeleteBytes(int32_t position, int32_t count) {
  // The position must lie inside the content; a zero or negative count removes nothing.
  if (position < 0 || position >= fLength || count < 1) return 0;
  // A count running past the end removes only up to the end.
  const int32_t removed = std::min(count, fLength - position);
  uint8_t* data = fData.Data();
  std::memmove(data + position, data + position + removed, static_cast<size_t>(fLength - position - removed));
  fLength -= removed;
  return removed;
}

UString TByteStringBuilder::ToText(int32_t start, int32_t count) const {
  UString text;
  // As in TByteString::ToText, the last valid index is passed.
  Utf8BufferToText(text, Data(), fLength - 1, start, count);
  return text;
}

TByteArray TByteStringBuilder::ToBytes(int32_t start, int32_t count) const {
  const TClippedRange range = ClipByteRange(fLength, start, count);
  // A fresh copy, so later edits to the builder do not affect it.
  return TByteArray(Data() + range.Index, range.Count);
}

TByteString TByteStringBuilder::TakeResult() {
  // Trims the array to the content before it is handed over.
  fData.SetLength(fLength);
  // The length resets so the builder's state matches its storage-less array.
  fLength = 0;
  TByteString result;
  result.AssignBytes(std::move(fData));
  return result;
}

}  // namespace tamrel
