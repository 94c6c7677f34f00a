#include "core/text/macStringUtils.h"

#include <unicode/unorm.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>

#include <time.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

#include "core/base/RangeClip.h"
#include "core/time/kpDateTime.h"
#include "core/text/kxUTF8.h"

namespace tamrel {

namespace {

// ICU's name of the root locale: casing must not follow the user's locale
// (no Turkish dotless i for a file extension).
constexpr const char* kRootLocale = "";

const uint8_t* BytesOfString(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }

// Out of memory passes through as the run time's exception; ICU reports no
// other failure for well-formed arguments.
void ThrowOnMemoryError(UErrorCode error) {
  if (error == U_MEMORY_ALLOCATION_ERROR) throw std::bad_alloc();
}

using TIcuCaseMapping = int32_t (*)(UChar*, int32_t, const UChar*, int32_t, const char*, UErrorCode*);

// Full case mappings can change the length: the result is sized by a
// first attempt and redone once when it did not fit.
UString MapCase(const UString& text, int32_t start, int32_t count, TIcuCaseMapping mapping) {
  const TClippedRange range = ClipTextRange(TextLength(text), start, count);
  if (range.Count == 0) return {};
  const char16_t* source = text.data() + range.Index;
  UString result(static_cast<size_t>(range.Count), u'\0');
  UErrorCode error = U_ZERO_ERROR;
  int32_t length = mapping(result.data(), range.Count, source, range.Count, kRootLocale, &error);
  if (error == U_BUFFER_OVERFLOW_ERROR) {
    result.resize(static_cast<size_t>(length));
    error = U_ZERO_ERROR;
    length = mapping(result.data(), length, source, range.Count, kRootLocale, &error);
  }
  ThrowOnMemoryError(error);
  if (U_FAILURE(error)) return UString(source, static_cast<size_t>(range.Count));
  result.resize(static_cast<size_t>(length));
  return result;
}

int32_t CompareUnits(const char16_t* a, int32_t countA, const char16_t* b, int32_t countB, bool ignoreCase) {
  // Canonically equivalent texts compare equal; differences are ordered by
  // code point, with no locale collation.
  uint32_t options = U_COMPARE_CODE_POINT_ORDER;
  if (ignoreCase) options |= U_COMPARE_IGNORE_CASE | U_FOLD_CASE_DEFAULT;
  UErrorCode error = U_ZERO_ERROR;
  const int32_t order = unorm_compare(a, countA, b, countB, options, &error);
  ThrowOnMemoryError(error);
  return (order > 0) - (order < 0);
}

// Standard UTF-8 of the well-formed part of the units, up to the first lone
// surrogate; true when that covered all of them.
bool ToStandardUtf8(const char16_t* units, int32_t count, std::string& bytes) {
  int32_t wellFormed = 0;
  while (wellFormed < count) {
    int32_t next = wellFormed;
    UChar32 codePoint;
    U16_NEXT(units, next, count, codePoint);
    if (U_IS_SURROGATE(codePoint)) break;
    wellFormed = next;
  }
  bytes.clear();
  if (wellFormed > 0) {
    UErrorCode error = U_ZERO_ERROR;
    int32_t length = 0;
    u_strToUTF8(nullptr, 0, &length, units, wellFormed, &error);
    bytes.resize(static_cast<size_t>(length));
    error = U_ZERO_ERROR;
    u_strToUTF8(bytes.data(), length, &length, units, wellFormed, &error);
    ThrowOnMemoryError(error);
  }
  return wellFormed == count;
}

// The run time's 8-bit conversion back: our own reader first, which also
// takes the form of one three-byte sequence per surrogate; bytes that are
// not UTF-8 at all become U+FFFD rather than losing the whole text.
UString DecodeAnsiBytes(const uint8_t* bytes, int32_t count) {
  UString text;
  if (count <= 0 || TryUtf8BufferToText(bytes, count - 1, 0, count, text)) return text;
  const char* source = reinterpret_cast<const char*>(bytes);
  UErrorCode error = U_ZERO_ERROR;
  int32_t length = 0;
  u_strFromUTF8WithSub(nullptr, 0, &length, source, count, 0xFFFD, nullptr, &error);
  text.resize(static_cast<size_t>(length));
  error = U_ZERO_ERROR;
  u_strFromUTF8WithSub(text.data(), length, &length, source, count, 0xFFFD, nullptr, &error);
  ThrowOnMemoryError(error);
  return text;
}

// The bytes of a C string held in a counted buffer: up to the first NUL.
int32_t CStringLength(const uint8_t* bytes, int32_t count) {
  const void* nul = count > 0 ? std::memchr(bytes, 0, static_cast<size_t>(count)) : nullptr;
  return nul ? static_cast<int32_t>(static_cast<const uint8_t*>(nul) - bytes) : count;
}

}  // namespace

// --- Locale casing ---

UString LocaleUpperCase(const UString& text) { return MapCase(text, 1, kWholeRange, u_strToUpper); }
UString LocaleUpperCase(const UString& text, int32_t count) { return MapCase(text, 1, count, u_strToUpper); }
UString LocaleUpperCase(const UString& text, int32_t start, int32_t count) {
  return MapCase(text, start, count, u_strToUpper);
}

UString LocaleLowerCase(const UString& text) { return MapCase(text, 1, kWholeRange, u_strToLower); }
UString LocaleLowerCase(const UString& text, int32_t count) { return MapCase(text, 1, count, u_strToLower); }
UString LocaleLowerCase(const UString& text, int32_t start, int32_t count) {
  return MapCase(text, start, count, u_strToLower);
}

// --- Comparison ---

int32_t CompareTextSys(const UString& a, const UString& b, bool ignoreCase) {
  return CompareUnits(a.data(), TextLength(a), b.data(), TextLength(b), ignoreCase);
}

int32_t CompareTextRangeSys(const UString& a, int32_t startA, int32_t countA, const UString& b, int32_t startB,
                            int32_t countB, bool ignoreCase) {
  const TClippedRange rangeA = ClipTextRange(TextLength(a), startA, countA);
  const TClippedRange rangeB = ClipTextRange(TextLength(b), startB, countB);
  return CompareUnits(a.data() + rangeA.Index, rangeA.Count, b.data() + rangeB.Index, rangeB.Count, ignoreCase);
}

int32_t CompareTextCountSys(const UString& a, int32_t countA, const UString& b, int32_t countB, bool ignoreCase) {
  return CompareTextRangeSys(a, 1, countA, b, 1, countB, ignoreCase);
}

int32_t CompareAnsiSys(const std::string& a, const std::string& b, bool ignoreCase) {
  return CompareTextSys(AnsiToText(a), AnsiToText(b), ignoreCase);
}

int32_t CompareAnsiCountSys(const std::string& a, int32_t countA, const std::string& b, int32_t countB,
                            bool ignoreCase) {
  return CompareTextCountSys(AnsiToText(a), countA, AnsiToText(b), countB, ignoreCase);
}

// --- 8-bit conversions ---

std::string TextToAnsi(const UString& text) { return Utf16ToUtf8(text); }

std::string TextRangeToAnsi(const UString& text, int32_t start, int32_t count) {
  return Utf16RangeToUtf8(text, start, count);
}

UString AnsiToText(const std::string& bytes) { return DecodeAnsiBytes(BytesOfString(bytes), TextLength(bytes)); }

UString AnsiRangeToText(const std::string& bytes, int32_t start, int32_t count) {
  const TClippedRange range = ClipTextRange(TextLength(bytes), start, count);
  return DecodeAnsiBytes(BytesOfString(bytes) + range.Index, range.Count);
}

std::string Utf16RangeToUtf8Sys(const UString& text, int32_t start, int32_t count) {
  const TClippedRange range = ClipTextRange(TextLength(text), start, count);
  std::string bytes;
  ToStandardUtf8(text.data() + range.Index, range.Count, bytes);
  return bytes;
}

UString Utf8RangeToTextSys(const std::string& bytes, int32_t start, int32_t count) {
  const TClippedRange range = ClipTextRange(TextLength(bytes), start, count);
  const char* source = bytes.data() + range.Index;
  const int32_t length = CStringLength(BytesOfString(bytes) + range.Index, range.Count);
  if (length == 0) return {};
  UErrorCode error = U_ZERO_ERROR;
  int32_t units = 0;
  u_strFromUTF8(nullptr, 0, &units, source, length, &error);
  if (error != U_BUFFER_OVERFLOW_ERROR) return {};
  UString text(static_cast<size_t>(units), u'\0');
  error = U_ZERO_ERROR;
  u_strFromUTF8(text.data(), units, &units, source, length, &error);
  ThrowOnMemoryError(error);
  return U_SUCCESS(error) ? text : UString();
}

// --- File-system names ---

std::string TextToFileSystemRepresentation(const UString& text) {
  std::string bytes;
  if (!ToStandardUtf8(text.data(), TextLength(text), bytes)) bytes = TextToAnsi(text);
  bytes.push_back('\0');
  return bytes;
}

UString FileSystemRepresentationToText(const uint8_t* bytes, int32_t high, int32_t start, int32_t count) {
  const TClippedRange range = ClipByteRange(high + 1, start, count);
  const uint8_t* name = bytes + range.Index;
  return DecodeAnsiBytes(name, CStringLength(name, range.Count));
}

UString AnsiFileSystemRepresentationToText(const std::string& bytes) {
  return FileSystemRepresentationToText(BytesOfString(bytes), TextLength(bytes) - 1, 0, TextLength(bytes));
}

// --- Dates ---

TGregorianDate DateTimeToGregorianDate(const TDateTime& dateTime) {
  return {dateTime.Year,
          static_cast<int8_t>(dateTime.Month),
          static_cast<int8_t>(dateTime.Day),
          static_cast<int8_t>(dateTime.Hour),
          static_cast<int8_t>(dateTime.Minute),
          static_cast<double>(dateTime.Second)};
}

double DateTimeToAbsoluteTimeGMT(const TDateTime& dateTime) {
  return static_cast<double>(DateTimeToSeconds(dateTime) - kSecondsAt2001);
}

double DateTimeToAbsoluteTimeLocal(const TDateTime& dateTime) {
  // mktime finds the zone's offset at that wall-clock time, not today's.
  tm wallClock{};
  wallClock.tm_year = dateTime.Year - 1900;
  wallClock.tm_mon = dateTime.Month - 1;
  wallClock.tm_mday = dateTime.Day;
  wallClock.tm_hour = dateTime.Hour;
  wallClock.tm_min = dateTime.Minute;
  wallClock.tm_sec = dateTime.Second;
  wallClock.tm_isdst = -1;
  const time_t unixSeconds = mktime(&wallClock);
  return static_cast<double>(static_cast<int64_t>(unixSeconds) - (kSecondsAt2001 - kSecondsAt1970));
}

void PrintDateTime(const TDateTime& dateTime) {
  std::printf("%u/%u/%u %u:%u:%u.%u\n", dateTime.Year, dateTime.Month, dateTime.Day, dateTime.Hour,
              dateTime.Minute, dateTime.Second, dateTime.Millisecond);
}

// --- Rectangles ---

TCGRect RectToCGRect(const TRect& rect) {
  // The size in doubles: the integer differences of extreme rectangles (the
  // empty-result rectangle) would overflow.
  const double left = rect.Left;
  const double top = rect.Top;
  return {left, top, rect.Right - left, rect.Bottom - top};
}

TRect CGRectToRect(const TCGRect& rect) {
  return {static_cast<int32_t>(std::trunc(rect.X)), static_cast<int32_t>(std::trunc(rect.Y)),
          static_cast<int32_t>(std::nearbyint(rect.X + rect.Width)),
          static_cast<int32_t>(std::nearbyint(rect.Y + rect.Height))};
}

}  // namespace tamrel
