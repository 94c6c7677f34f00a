/*
 * Text helpers for UTF-16 strings and, in the Ansi variants, for byte strings. They parse numbers
 * in a lenient run-time syntax (leading blanks, sign, base prefixes) and in a strict decimal
 * syntax, and they split comma lists, trim, quote, search, scan character sets, substitute %N
 * references and convert hex and percent escapes. Public positions are 1-based with 0 for not
 * found, while the anonymous helpers use 0-based indices and convert at their edges. Parsers
 * report failure in one of three ways: by raising EConvertError, by returning a default, or by
 * returning a 1-based failure position with 0 for success.
 */
#include "core/text/kxStringUtils.h"

#include <algorithm>
#include <charconv>
#include <optional>
#include <string_view>

#include "core/text/kxByteString.h"
#include "core/text/kxCaseFolding.h"
#include "core/containers/kxHashUtils.h"
#include "core/text/macStringUtils.h"

namespace tamrel {

namespace {

// Any longer text fails ScanRunTimeInt before a single digit is read.
constexpr std::size_t kMaxNumberTextLength = 255;

template <class Char>
bool IsDecimalDigit(Char ch) {
  return ch >= '0' && ch <= '9';
}

template <class Char>
bool IsTabOrBlank(Char ch) {
  return ch == ' ' || ch == '\t';
}

// The value of a hexadecimal digit of either case, -1 for anything else.
template <class Char>
int32_t HexDigitValue(Char ch) {
  if (ch >= '0' && ch <= '9') return static_cast<int32_t>(ch - '0');
  if (ch >= 'a' && ch <= 'f') return static_cast<int32_t>(ch - 'a' + 10);
  if (ch >= 'A' && ch <= 'F') return static_cast<int32_t>(ch - 'A' + 10);
  return -1;
}

// --- The run-time number syntax ---

// The value as two's complement in 64 bits, or nothing when malformed.
template <class Char>
std::optional<uint64_t> ScanRunTimeInt(std::basic_string_view<Char> text) {
  if (text.size() > kMaxNumberTextLength) return std::nullopt;
  const std::size_t length = text.size();
  std::size_t i = 0;
  while (i < length && IsTabOrBlank(text[i])) ++i;
  bool negative = false;
  // A sign is accepted only before the base prefix, so "-$FF" parses while "$-FF" fails on the
  // non-digit '-'.
  if (i < length && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  uint32_t base = 10;
  if (i < length) {
    const Char ch = text[i];
    // $, x, X and 0x select hex, & selects octal and % selects binary. A leading 0 on its own
    // stays decimal, so "010" is ten.
    if (ch == '$' || ch == 'x' || ch == 'X') {
      base = 16;
      i += 1;
    } else if (ch == '0' && i + 1 < length && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
      base = 16;
      i += 2;
    } else if (ch == '&') {
      base = 8;
      i += 1;
    } else if (ch == '%') {
      base = 2;
      i += 1;
    }
  }
  uint64_t magnitude = 0;
  bool anyDigit = false;
  // A NUL unit ends the digits early, so anything after an embedded zero is ignored. Trailing
  // blanks are not skipped and fail as non-digits.
  for (; i < length && text[i] != 0; ++i) {
    const int32_t digit = HexDigitValue(text[i]);
    if (digit < 0 || static_cast<uint32_t>(digit) >= base) return std::nullopt;
    // The check is done by division before multiplying, so it rejects any digit that would push
    // magnitude * base + digit past UINT64_MAX without wrapping.
    if (magnitude > (UINT64_MAX - static_cast<uint64_t>(digit)) / base) return std::nullopt;
    magnitude = magnitude * base + static_cast<uint64_t>(digit);
    anyDigit = true;
  }
  if (!anyDigit) return std::nullopt;
  // Only decimal input is held to the int64 range. Hex, octal and binary may use all 64 bits, so
  // "$FFFFFFFFFFFFFFFF" gives the bit pattern of -1.
  if (base == 10) {
    const uint64_t limit = negative ? uint64_t{1} << 63 : (uint64_t{1} << 63) - 1;
    if (magnitude > limit) return std::nullopt;
  }
  // Negation happens in unsigned arithmetic and callers reinterpret the bits: "-1" yields
  // 0xFFFFFFFFFFFFFFFF, which casts to -1.
  return negative ? 0 - magnitude : magnitude;
}

// The result of ScanFloatSyntax. End doubles as the failure index that TryRunTimeFloat and
// ParseFloatArray turn into 1-based positions.
struct TFloatScan {
  bool Valid;
  std::size_t End;  // index after the number, or where its syntax broke
};

// Sign, digits with an optional '.' and fraction (one digit at least), and an
// optional exponent with at least one digit, from index on.
template <class Char>
TFloatScan ScanFloatSyntax(std::basic_string_view<Char> text, std::size_t i) {
  const std::size_t length = text.size();
  if (i < length && (text[i] == '-' || text[i] == '+')) ++i;
  std::size_t digits = 0;
  // Digits before and after the point count together, so ".5" and "5." pass. A lone "." fails with
  // End 1, just after the point.
  for (; i < length && IsDecimalDigit(text[i]); ++i) ++digits;
  if (i < length && text[i] == '.') {
    for (++i; i < length && IsDecimalDigit(text[i]); ++i) ++digits;
  }
  if (digits == 0) return {false, i};
  // For example, "1e" fails with End 2, just past the 'e'.
  if (i < length && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < length && (text[i] == '-' || text[i] == '+')) ++i;
    std::size_t exponentDigits = 0;
    for (; i < length && IsDecimalDigit(text[i]); ++i) ++exponentDigits;
    if (exponentDigits == 0) return {false, i};
  }
  return {true, i};
}

// The decimal exponent of the first significant digit of a well-formed
// number (ASCII), enough to tell an underflow from an overflow.
int64_t LeadingDecimalExponent(std::string_view number) {
  const std::size_t mark = number.find_first_of("eE");
  int64_t exponent = 0;
  if (mark != std::string_view::npos) {
    std::size_t i = mark + 1;
    const bool negative = number[i] == '-';
    if (number[i] == '-' || number[i] == '+') ++i;
    // The exponent is capped at 1000000 so that a long exponent text cannot overflow int64. The
    // cap lies far beyond a double's range, so the sign of the result is unchanged.
    for (; i < number.size(); ++i) exponent = std::min<int64_t>(exponent * 10 + (number[i] - '0'), 1000000);
    if (negative) exponent = -exponent;
  }
  const std::string_view mantissa = number.substr(0, mark);
  const std::size_t point = std::min(mantissa.find('.'), mantissa.size());
  const std::size_t first = mantissa.find_first_of("123456789");
  if (first == std::string_view::npos) return 0;
  // This is the position of the first nonzero digit relative to the point: "123.4" gives 2 (first
  // 0, point 3), and "0.004" gives -3 (first 4, point 1).
  const int64_t position = first < point ? static_cast<int64_t>(point - first) - 1 : -static_cast<int64_t>(first - point);
  return exponent + position;
}

// Converts a slice that ScanFloatSyntax accepted; nothing when it overflows
// a double. An underflow gives zero of the number's sign.
template <class Char>
std::optional<double> ConvertFloatSlice(std::basic_string_view<Char> slice) {
  // from_chars only reads char, so each unit is narrowed. ScanFloatSyntax has already limited the
  // slice to signs, digits, a point and exponent marks.
  std::string ascii;
  ascii.reserve(slice.size());
  for (Char ch : slice) ascii.push_back(static_cast<char>(ch));
  // std::from_chars does not accept a leading plus sign, so it is dropped here.
  if (!ascii.empty() && ascii[0] == '+') ascii.erase(0, 1);
  double value = 0;
  const auto [end, error] = std::from_chars(ascii.data(), ascii.data() + ascii.size(), value);
  if (error == std::errc()) return value;
  // from_chars reports result_out_of_range for both overflow and underflow. A negative leading
  // exponent, as in "1e-400", means underflow and gives a zero with the number's sign, while
  // "1e400" ends in nothing.
  if (LeadingDecimalExponent(ascii) < 0) return ascii[0] == '-' ? -0.0 : 0.0;
  return std::nullopt;
}

// 0 with the value, else the 1-based position at which the text failed.
template <class Char>
int32_t TryRunTimeFloat(std::basic_string_view<Char> text, double& value) {
  // Leading blanks are allowed and trailing ones are not.
  std::size_t start = 0;
  while (start < text.size() && IsTabOrBlank(text[start])) ++start;
  const TFloatScan scan = ScanFloatSyntax(text, start);
  // Any unit after the number other than a NUL ends the parse with a failure at that unit; for
  // example "1.5x" returns 4.
  const bool endsThere = scan.End == text.size() || text[scan.End] == 0;
  if (!scan.Valid || !endsThere) return static_cast<int32_t>(scan.End) + 1;
  const std::optional<double> converted = ConvertFloatSlice(text.substr(start, scan.End - start));
  // An overflowing value reports the position just past the number.
  if (!converted) return static_cast<int32_t>(scan.End) + 1;
  value = *converted;
  return 0;
}

// The message quotes the ANSI form of the input through %1 and is converted back to ANSI for the
// exception.
[[noreturn]] void RaiseConvertError(const std::string& ansiText) {
  throw EConvertError(TextToAnsi(FormatArgsAnsi(u"\"%1\" is not a valid integer value", {ansiText})));
}

template <class Char>
uint64_t RunTimeIntOrRaise(std::basic_string_view<Char> text, const std::string& ansiText) {
  const std::optional<uint64_t> value = ScanRunTimeInt(text);
  if (!value) RaiseConvertError(ansiText);
  return *value;
}

template <class Char>
double RunTimeFloatOrRaise(std::basic_string_view<Char> text, const std::string& ansiText) {
  double value = 0;
  // Any nonzero failure position becomes an exception, and the position itself is dropped.
  if (TryRunTimeFloat(text, value) != 0) RaiseConvertError(ansiText);
  return value;
}

// --- The strict syntax ---

struct TStrictScan {
  int32_t End;  // 0-based index after the last digit read
  int32_t DigitCount;
  int64_t Value;  // wrapped to 64 bits
  bool FitsInt64;
};

TStrictScan ScanStrictInt(const UString& text, int32_t index, int32_t length) {
  bool negative = false;
  // A minus counts only when a digit follows it, so a lone "-" reads no digits and End stays on
  // it. Neither a plus sign nor leading blanks are accepted.
  if (index + 1 < length && text[index] == u'-' && IsDecimalDigit(text[index + 1])) {
    negative = true;
    ++index;
  }
  uint64_t magnitude = 0;
  bool overflow = false;
  int32_t digits = 0;
  for (; index < length && IsDecimalDigit(text[index]); ++index, ++digits) {
    const uint64_t digit = text[index] - u'0';
    // Overflow is only flagged, not stopped, so End still lands after the last digit while Value
    // keeps wrapping.
    if (magnitude > (UINT64_MAX - digit) / 10) overflow = true;
    magnitude = magnitude * 10 + digit;
  }
  // The negative limit is one larger, so "-9223372036854775808" fits and yields INT64_MIN through
  // the unsigned negation.
  const uint64_t limit = negative ? uint64_t{1} << 63 : (uint64_t{1} << 63) - 1;
  return {index, digits, static_cast<int64_t>(negative ? 0 - magnitude : magnitude), !overflow && magnitude <= limit};
}

// 0 when the whole considered text is one number inside 64 bits, else the
// position after the last digit.
int32_t TryStrictInt(const UString& text, int64_t& value) {
  // Trailing units below space, such as a final line break, are not part of the number.
  const int32_t length = LengthWithoutTrailingControls(text);
  // An empty or all-control text sets value to 0 and still fails with position 1.
  if (length == 0) {
    value = 0;
    return 1;
  }
  const TStrictScan scan = ScanStrictInt(text, 0, length);
  // Each failure reports End + 1. For "12a" that is 3, the position of the 'a'; for an overflow it
  // is the position just past the digits.
  if (scan.DigitCount == 0 || scan.End != length || !scan.FitsInt64) return scan.End + 1;
  value = scan.Value;
  return 0;
}

// --- Character sets ---

// Scans positions from..to (clipped to the text) in the given direction for
// the first whose membership in the set equals wanted; to + 1 or from - 1
// when there is none.
int32_t ScanForMembership(const UString& text, const TByteSet& set, int32_t from, int32_t to, bool backward,
                          bool wanted) {
  // Both bounds are clipped first, so the not-found answers use the clipped bounds: a forward scan
  // of a 5-unit text from 1 to 99 that finds nothing answers 6.
  from = std::max(from, 1);
  to = std::min(to, TextLength(text));
  if (backward) {
    for (int32_t position = to; position >= from; --position)
      if (CharInSet(text[position - 1], set) == wanted) return position;
    return from - 1;
  }
  for (int32_t position = from; position <= to; ++position)
    if (CharInSet(text[position - 1], set) == wanted) return position;
  return to + 1;
}

// --- Quoting ---

template <class String, class Char>
String QuoteRange(const String& text, Char quote) {
  // A text that already starts and ends with the quote is returned as it is. A lone quote
  // character counts as unquoted and becomes three quotes.
  if (text.size() > 1 && text.front() == quote && text.back() == quote) return text;
  String quoted;
  quoted.reserve(text.size() + 2);
  quoted.push_back(quote);
  quoted += text;
  quoted.push_back(quote);
  return quoted;
}

template <class String, class Char>
String UnquoteRange(const String& text, Char quote) {
  // Only one outer pair is removed, and only when both ends match.
  if (text.size() > 1 && text.front() == quote && text.back() == quote) return text.substr(1, text.size() - 2);
  return text;
}

// --- %N formatting ---

template <class Arg, class Convert>
UString FormatWith(const UString& pattern, const Arg* args, std::size_t argCount, Convert convert) {
  constexpr uint64_t kNumberCap = 1u << 30;  // far beyond any argument count
  UString result;
  result.reserve(pattern.size());
  const std::size_t length = pattern.size();
  std::size_t i = 0;
  while (i < length) {
    if (pattern[i] != u'%') {
      result.push_back(pattern[i++]);
      continue;
    }
    // The digits after % are read greedily, so with three arguments %10 is one unmatched
    // reference, not %1 followed by 0.
    std::size_t end = i + 1;
    uint64_t number = 0;
    for (; end < length && IsDecimalDigit(pattern[end]); ++end)
      number = std::min<uint64_t>(number * 10 + (pattern[end] - u'0'), kNumberCap);
    const std::size_t removed = end - i;
    i = end;
    // References are 1-based. %0, a bare % and numbers past the argument count take the else
    // branch.
    if (number >= 1 && number <= argCount) {
      result += convert(args[number - 1]);
    } else {
      // What moves into the gap of the removed reference is copied as it is.
      const std::size_t copied = std::min(removed, length - i);
      result.append(pattern, i, copied);
      i += copied;
    }
  }
  return result;
}

// Identity conversion for UString arguments, so FormatWith serves both these and the ANSI
// variants.
const UString& SameText(const UString& text) { return text; }

}  // namespace

// ---------------------------------------------------------------------------
// Numbers from text

int32_t TextToInt(const UString& text) {
  // The ANSI copy is built up front only for a possible error message. The 64-bit result is
  // narrowed to 32 bits, so "$FFFFFFFF" gives -1.
  return static_cast<int32_t>(RunTimeIntOrRaise(std::u16string_view(text), TextToAnsi(text)));
}

int32_t AnsiTextToInt(const std::string& text) {
  return static_cast<int32_t>(RunTimeIntOrRaise(std::string_view(text), text));
}

int64_t TextToInt64(const UString& text) {
  return static_cast<int64_t>(RunTimeIntOrRaise(std::u16string_view(text), TextToAnsi(text)));
}

int64_t AnsiTextToInt64(const std::string& text) {
  return static_cast<int64_t>(RunTimeIntOrRaise(std::string_view(text), text));
}

double TextToFloat(const UString& text) { return RunTimeFloatOrRaise(std::u16string_view(text), TextToAnsi(text)); }

double AnsiTextToFloat(const std::string& text) { return RunTimeFloatOrRaise(std::string_view(text), text); }

// Uses the same run-time syntax and narrowing as TextToInt, but malformed input returns
// defaultValue instead of raising.
int32_t TextToIntDef(const UString& text, int32_t defaultValue) {
  const std::optional<uint64_t> value = ScanRunTimeInt(std::u16string_view(text));
  return value ? static_cast<int32_t>(*value) : defaultValue;
}

int32_t AnsiTextToIntDef(const std::string& text, int32_t defaultValue) {
  const std::optional<uint64_t> value = ScanRunTimeInt(std::string_view(text));
  return value ? static_cast<int32_t>(*value) : defaultValue;
}

int32_t TryTextToInt(const UString& text, int32_t& value) {
  int64_t wide = 0;
  int32_t result = TryStrictInt(text, wide);
  const int32_t length = LengthWithoutTrailingControls(text);
  // A value that fits int64 but not int32 fails at the position after the considered text; for
  // example "3000000000" returns 11.
  if (result == 0 && (wide < INT32_MIN || wide > INT32_MAX)) result = length + 1;
  // An empty text reports its value as 0; other failures leave it alone.
  if (result == 0 || length == 0) value = static_cast<int32_t>(wide);
  return result;
}

// Strict syntax: an optional minus and decimal digits only, with no blanks, plus sign or base
// prefix, unlike TextToInt64.
int32_t TryTextToInt64(const UString& text, int64_t& value) { return TryStrictInt(text, value); }

// Unlike the strict integer tries, this uses the run-time float syntax, which accepts leading
// blanks and a plus sign.
int32_t TryTextToFloat(const UString& text, double& value) {
  return TryRunTimeFloat(std::u16string_view(text), value);
}

// Reads a strict integer at the 1-based position, where values below 1 mean 1. With digits it
// moves position just past them; without digits it returns 0 and leaves position untouched.
int64_t ParseIntPrefix(const UString& text, int32_t& position) {
  const int32_t index = std::max(position, 1) - 1;
  const TStrictScan scan = ScanStrictInt(text, index, LengthWithoutTrailingControls(text));
  if (scan.DigitCount == 0) return 0;
  position = scan.End + 1;
  return scan.Value;
}

// ---------------------------------------------------------------------------
// Comma-separated lists

bool NextListItem(const UString& text, int32_t& position, int32_t& start, int32_t& length, bool trim) {
  const int32_t textLength = TextLength(text);
  // Position carries the scan between calls: start it at 1 (0 or less also means 1), and each call
  // leaves it just past the comma it found.
  if (position <= 0) position = 1;
  // A trailing comma yields no empty last item, because position then lies past the text. "a,,b"
  // does yield an empty middle item, with length 0.
  if (position > textLength) return false;
  start = position;
  int32_t separator = position;
  while (separator <= textLength && text[separator - 1] != u',') ++separator;
  int32_t last = separator - 1;
  // Trimming never shrinks an item below one unit, so an item of blanks only keeps one blank and
  // has length 1.
  if (trim) {
    while (start < last && IsTabOrBlank(text[start - 1])) ++start;
    while (last > start && IsTabOrBlank(text[last - 1])) --last;
  }
  length = last - start + 1;
  position = separator + 1;
  return true;
}

int32_t CountListItems(const UString& text, bool trim) {
  int32_t count = 0;
  int32_t position = 1, start = 0, length = 0;
  while (NextListItem(text, position, start, length, trim)) ++count;
  return count;
}

namespace {

template <class T, class Convert>
void ParseListInto(std::vector<T>& values, const UString& text, Convert convert) {
  values.clear();
  // Counting first lets the vector reserve the exact size, at the cost of a second pass over the
  // text.
  values.reserve(static_cast<std::size_t>(CountListItems(text, true)));
  int32_t position = 1, start = 0, length = 0;
  while (NextListItem(text, position, start, length, true)) values.push_back(convert(text.substr(start - 1, length)));
}

}  // namespace

void ParseByteList(std::vector<uint8_t>& bytes, const UString& text) {
  // Values outside 0..255 are narrowed to a byte, so "256" gives 0.
  ParseListInto(bytes, text, [](const UString& item) { return static_cast<uint8_t>(TextToInt(item)); });
}

void ParseIntList(std::vector<int32_t>& ints, const UString& text) {
  ParseListInto(ints, text, [](const UString& item) { return TextToInt(item); });
}

void ParseSingleList(std::vector<float>& singles, const UString& text) {
  ParseListInto(singles, text, [](const UString& item) { return static_cast<float>(TextToFloat(item)); });
}

// Fills values[0..high] and returns the item count, which may exceed high + 1. A negative result
// is minus the 1-based failure position.
int32_t ParseFloatArray(const UString& text, double* values, int32_t high, double defaultValue) {
  const std::u16string_view view(text);
  const std::size_t length = view.size();
  int32_t count = 0;
  std::size_t i = 0;
  for (;;) {
    while (i < length && IsTabOrBlank(view[i])) ++i;
    // An empty item takes defaultValue: "1,,3" gives 1, the default and 3, and returns 3. An empty
    // text returns 1.
    double value = defaultValue;
    if (i < length && view[i] != u',') {
      const TFloatScan scan = ScanFloatSyntax(view, i);
      // Blanks after a number are not skipped, so "1 ,2" fails at the blank and returns -2.
      if (!scan.Valid || (scan.End < length && view[scan.End] != u',')) return -static_cast<int32_t>(scan.End + 1);
      const std::optional<double> converted = ConvertFloatSlice(view.substr(i, scan.End - i));
      // An overflowing number reports where it started rather than where it ended.
      if (!converted) return -static_cast<int32_t>(i + 1);
      value = *converted;
      i = scan.End;
    }
    // values may be null to count items only, and items past high are counted but not stored.
    if (values && count <= high) values[count] = value;
    ++count;
    if (i >= length) return count;
    ++i;  // the separator
  }
}

int32_t ParseIntArray(const UString& text, int32_t* values, int32_t high) {
  const std::size_t length = text.size();
  int32_t count = 0;
  std::size_t i = 0;
  for (;;) {
    while (i < length && IsTabOrBlank(text[i])) ++i;
    uint32_t value = 0;
    // Only unsigned decimal digits are allowed, and blanks only before each item. An empty item
    // gives 0, and "4,x" returns -3.
    for (; i < length && text[i] != u','; ++i) {
      if (!IsDecimalDigit(text[i])) return -static_cast<int32_t>(i + 1);
      value = value * 10 + (text[i] - u'0');
    }
    if (values && count <= high) values[count] = static_cast<int32_t>(value);
    ++count;
    if (i >= length) return count;
    ++i;  // the separator
  }
}

// Leading blanks of each part are dropped and trailing ones kept. Unlike NextListItem, a trailing
// comma yields a final empty part, so "a," gives 2.
int32_t SplitText(const UString& text, UString* parts, int32_t high) {
  const std::size_t length = text.size();
  int32_t count = 0;
  std::size_t i = 0;
  for (;;) {
    while (i < length && IsTabOrBlank(text[i])) ++i;
    const std::size_t separator = std::min(text.find(u',', i), length);
    if (parts && count <= high) parts[count] = text.substr(i, separator - i);
    ++count;
    if (separator >= length) return count;
    i = separator + 1;
  }
}

// ---------------------------------------------------------------------------
// Trimming and quoting

UString StripSpaces(const UString& text) {
  // Only U+0020 is stripped, whereas TrimLeftBlanks and TrimRightBlanks drop every unit up to and
  // including space.
  const std::size_t first = text.find_first_not_of(u' ');
  if (first == UString::npos) return UString();
  return text.substr(first, text.find_last_not_of(u' ') - first + 1);
}

UString TrimLeftBlanks(const UString& text) {
  std::size_t first = 0;
  while (first < text.size() && text[first] <= u' ') ++first;
  return text.substr(first);
}

UString TrimRightBlanks(const UString& text) {
  std::size_t end = text.size();
  while (end > 0 && text[end - 1] <= u' ') --end;
  return text.substr(0, end);
}

int32_t LengthWithoutTrailingControls(const UString& text) {
  // Every unit below space counts as a control here, tab included.
  int32_t length = TextLength(text);
  while (length > 0 && text[length - 1] < u' ') --length;
  return length;
}

UString QuoteText(const UString& text, char16_t quote) { return QuoteRange(text, quote); }
UString UnquoteText(const UString& text, char16_t quote) { return UnquoteRange(text, quote); }
// The ANSI variants quote byte by byte and convert to UString afterwards.
UString QuoteAnsiText(const std::string& text, char quote) { return AnsiToText(QuoteRange(text, quote)); }
UString UnquoteAnsiText(const std::string& text, char quote) { return AnsiToText(UnquoteRange(text, quote)); }

// ---------------------------------------------------------------------------
// Search and replace

int32_t PosOfChar(const UString& text, char16_t ch) {
  const std::size_t found = text.find(ch);
  return found == UString::npos ? 0 : static_cast<int32_t>(found) + 1;
}

int32_t LastPosOfChar(const UString& text, char16_t ch) {
  const std::size_t found = text.rfind(ch);
  return found == UString::npos ? 0 : static_cast<int32_t>(found) + 1;
}

// An index outside 1..length answers false instead of reading out of range.
bool IsCharOneOf(const UString& chars, const UString& text, int32_t index) {
  return index >= 1 && index <= TextLength(text) && chars.find(text[index - 1]) != UString::npos;
}

int32_t LastDelimiterPos(const UString& chars, const UString& text) {
  const std::size_t found = text.find_last_of(chars);
  return found == UString::npos ? 0 : static_cast<int32_t>(found) + 1;
}

int32_t LastDelimiterPosAnsi(const std::string& chars, const std::string& text) {
  const std::size_t found = text.find_last_of(chars);
  return found == std::string::npos ? 0 : static_cast<int32_t>(found) + 1;
}

// Units outside the text read as 0, so a sub that runs past the end compares as smaller: "ab" at
// index 2 of "xa" gives 0 - 'b'. The 64-bit arithmetic keeps index - 1 + k from overflowing, and
// an empty sub gives 0 at any index.
int32_t CompareAt(const UString& text, const UString& sub, int32_t index) {
  const int64_t first = int64_t{index} - 1;
  for (std::size_t k = 0; k < sub.size(); ++k) {
    const int64_t at = first + static_cast<int64_t>(k);
    const int32_t unit = at >= 0 && at < TextLength(text) ? text[static_cast<std::size_t>(at)] : 0;
    if (unit != sub[k]) return unit - static_cast<int32_t>(sub[k]);
  }
  return 0;
}

// The argument order differs from CompareAt: sub comes first, then text.
bool MatchAt(const UString& sub, const UString& text, int32_t index) { return CompareAt(text, sub, index) == 0; }

namespace {

// The part from..to of the text (clipped) in which PosEx and LastPosEx
// search; empty when sub cannot fit.
std::u16string_view SearchWindow(const UString& sub, const UString& text, int32_t& from, int32_t to) {
  // from is updated in place so that callers can map window offsets back to 1-based text
  // positions.
  from = std::max(from, 1);
  to = std::min(to, TextLength(text));
  // The 64-bit difference keeps to - from + 1 from overflowing for extreme bounds, and an empty
  // sub never matches.
  if (sub.empty() || int64_t{to} - from + 1 < static_cast<int64_t>(sub.size())) return {};
  return std::u16string_view(text).substr(from - 1, to - from + 1);
}

}  // namespace

int32_t PosEx(const UString& sub, const UString& text, int32_t from, int32_t to) {
  const std::u16string_view window = SearchWindow(sub, text, from, to);
  if (window.empty()) return 0;
  const std::size_t found = window.find(sub);
  // Adding from turns a window offset into a text position; for example offset 2 in a window
  // starting at 5 is position 7.
  return found == std::u16string_view::npos ? 0 : from + static_cast<int32_t>(found);
}

int32_t LastPosEx(const UString& sub, const UString& text, int32_t from, int32_t to) {
  const std::u16string_view window = SearchWindow(sub, text, from, to);
  if (window.empty()) return 0;
  // The search is limited to the window, so a match must end at or before to.
  const std::size_t found = window.rfind(sub);
  return found == std::u16string_view::npos ? 0 : from + static_cast<int32_t>(found);
}

UString ReplaceFirstChar(UString text, char16_t find, char16_t replace) {
  const size_t at = text.find(find);
  if (at != UString::npos) text[at] = replace;
  return text;
}

UString ReplaceText(const UString& text, const UString& find, const UString& replace, bool ignoreCase) {
  if (find.empty() || find.size() > text.size()) return text;
  // Simple folds keep every unit count, so positions in the folded copies
  // are positions in the text.
  const UString folded = ignoreCase ? FoldCase(text, 1, TextLength(text)) : UString();
  const UString foldedFind = ignoreCase ? FoldCase(find, 1, TextLength(find)) : UString();
  const std::u16string_view haystack = ignoreCase ? std::u16string_view(folded) : std::u16string_view(text);
  const std::u16string_view needle = ignoreCase ? std::u16string_view(foldedFind) : std::u16string_view(find);
  UString result;
  std::size_t copiedUpTo = 0;
  // Matches never overlap, because each search resumes after the previous match; replacing "aa" in
  // "aaa" changes only the first two units.
  for (std::size_t at = haystack.find(needle); at != std::u16string_view::npos;
       at = haystack.find(needle, at + needle.size())) {
    // Slices come from the original text, not the folded copy, so unmatched parts keep their case.
    result.append(text, copiedUpTo, at - copiedUpTo);
    result += replace;
    copiedUpTo = at + needle.size();
  }
  result.append(text, copiedUpTo);
  return result;
}

// ---------------------------------------------------------------------------
// Character sets

bool CharInSet(char16_t ch, const TByteSet& set) {
  // All units from 128 to 255 test the set's '?' entry, and any unit from 256 up is never in a
  // set.
  if (ch >= 256) return false;
  return set.Contains(ch < 128 ? static_cast<uint8_t>(ch) : static_cast<uint8_t>('?'));
}

// Answers the first 1-based position from from onward whose unit is outside the set, or length + 1
// when there is none. The Find variants below instead require membership.
int32_t SkipCharsInSet(const UString& text, const TByteSet& set, int32_t from) {
  return ScanForMembership(text, set, from, TextLength(text), false, false);
}

int32_t SkipCharsInSetRange(const UString& text, const TByteSet& set, int32_t from, int32_t to, bool backward) {
  return ScanForMembership(text, set, from, to, backward, false);
}

int32_t FindCharInSet(const UString& text, const TByteSet& set, int32_t from) {
  return ScanForMembership(text, set, from, TextLength(text), false, true);
}

int32_t FindCharInSetRange(const UString& text, const TByteSet& set, int32_t from, int32_t to, bool backward) {
  return ScanForMembership(text, set, from, to, backward, true);
}

// ---------------------------------------------------------------------------
// %N formatting

UString FormatArgs(const UString& pattern, std::initializer_list<UString> args) {
  // An initializer_list keeps its elements contiguous, so begin() serves as the argument array.
  return FormatWith(pattern, args.begin(), args.size(), SameText);
}

UString FormatArgs(const UString& pattern, const std::vector<UString>& args) {
  return FormatWith(pattern, args.data(), args.size(), SameText);
}

UString FormatArgsAnsi(const UString& pattern, std::initializer_list<std::string> args) {
  // Each ANSI argument is converted to UString as it is substituted.
  return FormatWith(pattern, args.begin(), args.size(), AnsiToText);
}

UString FormatArgsAnsi(const UString& pattern, const std::vector<std::string>& args) {
  return FormatWith(pattern, args.data(), args.size(), AnsiToText);
}

// ---------------------------------------------------------------------------
// Other

bool HexToInt(const UString& text, int32_t index, int32_t count, uint32_t& value) {
  // Reads count hex digits at the 1-based index, and the 64-bit sum keeps the end check from
  // overflowing. A count of 0 succeeds with value 0.
  if (index < 1 || count < 0 || int64_t{index} + count - 1 > TextLength(text)) return false;
  uint32_t result = 0;
  for (int32_t i = 0; i < count; ++i) {
    const int32_t digit = HexDigitValue(text[index - 1 + i]);
    if (digit < 0) return false;
    // Each digit shifts in four bits, so beyond eight digits the high ones fall off: "123456789"
    // gives 0x23456789.
    result = result << 4 | static_cast<uint32_t>(digit);
  }
  value = result;
  return true;
}

bool HexToWord(const UString& text, int32_t index, int32_t count, uint16_t& value) {
  uint32_t wide = 0;
  if (!HexToInt(text, index, count, wide)) return false;
  // Narrowed to 16 bits, so only the last four hex digits survive.
  value = static_cast<uint16_t>(wide);
  return true;
}

bool HexToByte(const UString& text, int32_t index, int32_t count, uint8_t& value) {
  uint32_t wide = 0;
  if (!HexToInt(text, index, count, wide)) return false;
  value = static_cast<uint8_t>(wide);
  return true;
}

bool TextToGuid(const UString& text, TGUID& guid) { return TextToGUID(text, guid); }

char16_t CharAtUpper(const UString& text, int32_t index, bool upper) {
  if (index < 1 || index > TextLength(text)) return 0;
  const char16_t ch = text[index - 1];
  // Only ASCII a to z are raised, and an index out of range answers 0.
  return upper && ch >= u'a' && ch <= u'z' ? static_cast<char16_t>(ch - (u'a' - u'A')) : ch;
}

uint32_t FourCCFromText(const UString& text, bool upper) {
  uint32_t code = 0;
  // Packs the low bytes of the first four units with the first in the lowest byte: "abcd" gives
  // 0x64636261. Missing units add zero bytes.
  for (int32_t i = 0; i < 4; ++i) code |= uint32_t{static_cast<uint8_t>(CharAtUpper(text, i + 1, upper))} << (8 * i);
  return code;
}

uint32_t ElfHashWideLowBytes(const UString& text) {
  uint32_t hash = 0;
  // Only the low byte of each unit enters ElfHashStep, so units that differ only in their high
  // byte hash alike.
  for (char16_t unit : text) ElfHashStep(hash, static_cast<uint8_t>(unit & 0xFF));
  return hash;
}

namespace {

// Takes 0..15 and yields uppercase digits, as in %2F.
char16_t UpperHexDigit(int32_t value) { return static_cast<char16_t>(value < 10 ? u'0' + value : u'A' + value - 10); }

// The unit whose escape starts at the position, or 0 when none does.
char16_t EscapedUnitAt(const UString& text, std::size_t at, std::u16string_view units) {
  // The escape needs two units after the %. Only uppercase hex matches, as PercentEscaped writes
  // it, so "%2f" stays literal.
  if (text[at] != u'%' || at + 2 >= text.size()) return 0;
  for (char16_t unit : units)
    if (text[at + 1] == UpperHexDigit(unit >> 4) && text[at + 2] == UpperHexDigit(unit & 15)) return unit;
  return 0;
}

}  // namespace

UString PercentEscaped(const UString& text, std::u16string_view units) {
  UString escaped;
  escaped.reserve(text.size());
  for (char16_t unit : text) {
    if (units.find(unit) == std::u16string_view::npos) {
      escaped += unit;
      continue;
    }
    escaped += u'%';
    // The unit's value becomes two hex digits; for example ':' (0x3A) becomes %3A.
    escaped += UpperHexDigit(unit >> 4);
    escaped += UpperHexDigit(unit & 15);
  }
  return escaped;
}

UString PercentUnescaped(const UString& text, std::u16string_view units) {
  UString plain;
  plain.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char16_t unit = EscapedUnitAt(text, i, units);
    if (unit == 0) {
      plain += text[i];
      continue;
    }
    plain += unit;
    // Skips the two hex digits of the escape just decoded.
    i += 2;
  }
  return plain;
}

}  // namespace tamrel
