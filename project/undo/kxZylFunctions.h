// Small conversions of the project model and the program's folders:
// geometry packing, version and number lists, float texts, font style
// names, time texts and file-name cleaning, and the hook through which
// project loading reports a message. Everything sits in its own namespace:
// several names (StripQuotes, PackRect) exist elsewhere with other rules.
#pragma once

#include <cstdint>
#include <vector>

#include "core/base/Hooks.h"
#include "core/base/kpTypes.h"
#include "core/calc/kxFloatTypes.h"

namespace tamrel::kxZylFunctions {

// Shows or logs a message (text and a code) and answers a text; project
// loading reports an older document through it. The identity, which only
// answers its text, is installed from the start and by the unit's start-up.
using TMessageHook = TMethod<UString(const UString& text, int32_t code)>;
extern TMessageHook MessageHook;
UString IdentityMessage(const UString& text, int32_t code);

constexpr TRect PackRect(int32_t a, int32_t b, int32_t c, int32_t d) noexcept { return {a, b, c, d}; }
constexpr TPoint PackPoint(int32_t x, int32_t y) noexcept { return {x, y}; }
TFloatPoint PackSinglePoint(float x, float y) noexcept;

// Dot-separated decimal numbers, at most maxIndex + 1 of them, into numbers
// (which then holds exactly the numbers opened): leading characters of code
// 32 or below are skipped, the first digit opens number 1, each '.' the
// next one (a leading '.' follows an empty number 1) unless that would be
// number maxIndex + 2, and a blank after that or any other character ends
// the reading. Answers how many numbers
// were opened; nothing is read for a maxIndex outside 0 .. 2147483646. A
// number that outgrows 32 bits stays at INT32_MAX.
int32_t ParseNumberList(const UString& text, std::vector<int32_t>& numbers, int32_t maxIndex);
// Major × 100 + minor, the minor cut by tens below 100: "9.123" gives 912,
// "12" 1200, "" 0. Saturates at the 32-bit range.
int32_t VersionToNumber(const UString& text);

// Texts of fewer than 3 characters stay as they are; otherwise one leading
// and one trailing '"' go.
UString StripQuotes(const UString& text);

// 10 decimals (or the given number), trailing zeros and a bare point removed.
UString FloatToText(double value);
UString FloatToTextDecimals(double value, int32_t decimals);
// The decimal number of the first 255 characters ('.' as point); 0 for an
// empty text, a text that is no number or a value that is not finite.
double TextToFloatOrZero(const UString& text);

// Bits 0-3: bold, italic, underline, strikeout (words found anywhere,
// ignoring case), and back as "Bold,Italic,Underline,Strikeout".
int32_t FontStyleFromText(const UString& text);
UString FontStyleToText(int32_t style);

void SplitTime(int32_t ms, int32_t& minutes, int32_t& seconds, int32_t& millis);
// "mm:ss.zzz" with at least two digits of minutes: 3723004 gives 62:03.004.
UString TimeToText(int32_t ms);
int32_t WholeSeconds(int32_t ms);
int32_t MillisOfSecond(int32_t ms);

// The folder of a path (with its '/'), one trailing '/' ignored.
UString ParentFolder(const UString& path);
// ':' '?' '"' '\' '/' '|' '*' '>' '<' become blanks inside the text and
// are dropped at its first and last character.
UString SanitizeFileName(const UString& text);
// No character above code 127 (true for an empty text).
bool IsAsciiText(const UString& text);
// A new GUID as 8-4-4-4-12 upper-case hexadecimal digits without braces.
UString NewGUIDText();

void InitializeZylFunctions();
void FinalizeZylFunctions();

}  // namespace tamrel::kxZylFunctions
