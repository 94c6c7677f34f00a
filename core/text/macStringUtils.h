// The platform's string services, on ICU: locale casing, the comparison
// behind case-insensitive string lists, the 8-bit conversions of the run
// time (UTF-8 here) and the file-system form of path names.
//
// It also converts date records to absolute times and integer rectangles to
// the floating-point rectangles of the platform layer.
//
// Casing and comparison use no user locale: casing follows the root locale's
// full mappings (straße -> STRASSE), and the comparison treats canonically
// equivalent texts as equal (é composed or decomposed) and, when asked,
// ignores case through full case folding. File-system names are plain
// standard UTF-8 with four-byte sequences, never decomposed, as Linux file
// systems store them.
#pragma once

#include <cstdint>
#include <string>

#include "core/base/kpTypes.h"

namespace tamrel {

// --- Locale casing (1-based start; ranges are clipped) ---

UString LocaleUpperCase(const UString& text);
UString LocaleUpperCase(const UString& text, int32_t count);
UString LocaleUpperCase(const UString& text, int32_t start, int32_t count);
UString LocaleLowerCase(const UString& text);
UString LocaleLowerCase(const UString& text, int32_t count);
UString LocaleLowerCase(const UString& text, int32_t start, int32_t count);

// --- Comparison: -1, 0 or 1 ---

int32_t CompareTextSys(const UString& a, const UString& b, bool ignoreCase);
int32_t CompareTextRangeSys(const UString& a, int32_t startA, int32_t countA, const UString& b, int32_t startB,
                            int32_t countB, bool ignoreCase);
// Over the first countA and countB units.
int32_t CompareTextCountSys(const UString& a, int32_t countA, const UString& b, int32_t countB, bool ignoreCase);
// 8-bit strings are converted to text first (AnsiToText); the counted form
// compares the first units of the converted texts.
int32_t CompareAnsiSys(const std::string& a, const std::string& b, bool ignoreCase);
int32_t CompareAnsiCountSys(const std::string& a, int32_t countA, const std::string& b, int32_t countB,
                            bool ignoreCase);

// --- 8-bit conversions of the run time (UTF-8) ---

std::string TextToAnsi(const UString& text);
std::string TextRangeToAnsi(const UString& text, int32_t start, int32_t count);
// Bytes that are not UTF-8 become U+FFFD instead of losing the whole text.
UString AnsiToText(const std::string& bytes);
UString AnsiRangeToText(const std::string& bytes, int32_t start, int32_t count);

// Standard UTF-8: a surrogate pair becomes one four-byte sequence. The
// conversion stops before a lone surrogate, which has no UTF-8 form.
std::string Utf16RangeToUtf8Sys(const UString& text, int32_t start, int32_t count);
// Strict standard UTF-8 read as a C string (it ends at a NUL inside the
// range); bytes that are not standard UTF-8 give an empty text.
UString Utf8RangeToTextSys(const std::string& bytes, int32_t start, int32_t count);

// --- File-system names ---

// The name as standard UTF-8 followed by one NUL byte; an empty text gives
// just the NUL. Lone surrogates fall back to the run time's conversion.
std::string TextToFileSystemRepresentation(const UString& text);
// The name in bytes[start .. start + count) (0-based, clipped to high + 1),
// read up to its first NUL.
UString FileSystemRepresentationToText(const uint8_t* bytes, int32_t high, int32_t start, int32_t count);
UString AnsiFileSystemRepresentationToText(const std::string& bytes);

// --- Dates ---

// A calendar date with the second as a floating-point number.
struct TGregorianDate {
  int32_t Year;
  int8_t Month;
  int8_t Day;
  int8_t Hour;
  int8_t Minute;
  double Second;
};

// Year to second of the record; the day of week and the milliseconds are
// not used.
TGregorianDate DateTimeToGregorianDate(const TDateTime& dateTime);
// Seconds since 2001-01-01 00:00:00 GMT of the record (milliseconds not
// used), read as GMT or as local time; local time takes the zone's offset in
// force at that date, daylight saving included.
double DateTimeToAbsoluteTimeGMT(const TDateTime& dateTime);
double DateTimeToAbsoluteTimeLocal(const TDateTime& dateTime);
// A diagnostic: "year/month/day hour:minute:second.millisecond", numbers
// unpadded, and a line end on standard output.
void PrintDateTime(const TDateTime& dateTime);

// --- Rectangles ---

// The platform layer's rectangle: an origin and a size in doubles.
struct TCGRect {
  double X;
  double Y;
  double Width;
  double Height;
};

TCGRect RectToCGRect(const TRect& rect);
// Left and top are the origin truncated towards zero; right and bottom are
// origin plus size rounded to the nearest integer, ties to even.
TRect CGRectToRect(const TCGRect& rect);

}  // namespace tamrel
