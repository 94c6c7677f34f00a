// Free routines on UTF-16 text (and a few on 8-bit text): number conversions
// that raise EConvertError, comma-separated lists, trimming and quoting,
// substring search and replacement, scans over 8-bit character sets, %N
// message formatting and GUID text. Nothing here keeps state.
//
// Positions are 1-based and lengths count UTF-16 units (bytes for 8-bit
// text). Only the conversions without Try or Def in their name raise; every
// other routine reports failure through its result.
#pragma once

#include <string_view>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "core/base/kpExceptions.h"
#include "core/base/kpTypes.h"

namespace tamrel {

struct TByteSet;

// Raised by the text-to-number conversions; the message is the input in
// double quotes followed by " is not a valid integer value" (floats too).
TAMREL_EXCEPTION(EConvertError, TCommonException);

// --- Numbers from text ---
//
// The run-time syntax: at most 255 characters; leading blanks and tabs, one
// optional '-' or '+', an optional base prefix ('$', 'x', 'X', '0x', '0X'
// hexadecimal, '&' octal, '%' binary), then digits of the base up to the end
// or a NUL. A decimal value must fit in signed 64 bits; a value of another
// base must fit in unsigned 64 bits and is taken as two's complement. The
// 32-bit forms keep the low 32 bits.

int32_t TextToInt(const UString& text);
int32_t AnsiTextToInt(const std::string& text);
int64_t TextToInt64(const UString& text);
int64_t AnsiTextToInt64(const std::string& text);
// Blanks and tabs, sign, digits with an optional '.' and fraction, an
// optional exponent after 'e' or 'E'.
double TextToFloat(const UString& text);
double AnsiTextToFloat(const std::string& text);
int32_t TextToIntDef(const UString& text, int32_t defaultValue);
int32_t AnsiTextToIntDef(const std::string& text, int32_t defaultValue);

// The strict syntax: an optional '-' directly followed by decimal digits, up
// to the text's length without trailing control characters. 0 on success,
// else the position after the last digit read (value untouched); an empty
// text gives 1 and value 0. TryTextToInt also fails outside 32 bits and
// TryTextToInt64 outside 64 bits.
int32_t TryTextToInt(const UString& text, int32_t& value);
int32_t TryTextToInt64(const UString& text, int64_t& value);
// 0 on success, else the position at which the float syntax broke.
int32_t TryTextToFloat(const UString& text, double& value);
// Reads the strict syntax from position on and leaves position after the
// last digit; without digits the result is 0 and position stays.
int64_t ParseIntPrefix(const UString& text, int32_t& position);

// --- Comma-separated lists ---

// The next item from position on as its start and length; position moves
// past the comma. With trim, tabs and blanks go from both ends, though never
// an item's last character. False once position lies beyond the text, so a
// final comma adds no empty item.
bool NextListItem(const UString& text, int32_t& position, int32_t& start, int32_t& length, bool trim);
int32_t CountListItems(const UString& text, bool trim);
// One entry per trimmed item, each converted with TextToInt (bytes keep the
// low 8 bits) or TextToFloat; a malformed item raises EConvertError.
void ParseByteList(std::vector<uint8_t>& bytes, const UString& text);
void ParseIntList(std::vector<int32_t>& ints, const UString& text);
void ParseSingleList(std::vector<float>& singles, const UString& text);
// Items after leading tabs and blanks; an empty item takes the default.
// Stores values[0 .. high] and answers the item count, or minus the
// position of the first character that breaks an item.
int32_t ParseFloatArray(const UString& text, double* values, int32_t high, double defaultValue);
// The same for unsigned decimal items; an empty item gives 0.
int32_t ParseIntArray(const UString& text, int32_t* values, int32_t high);
// Splits at ',' (an empty text is one empty item), dropping leading tabs
// and blanks of each item; stores parts[0 .. high] and answers the count.
int32_t SplitText(const UString& text, UString* parts, int32_t high);

// --- Trimming and quoting ---

// Only U+0020 goes, at both ends.
UString StripSpaces(const UString& text);
// Everything up to U+0020 goes, at one end.
UString TrimLeftBlanks(const UString& text);
UString TrimRightBlanks(const UString& text);
// The length without trailing characters below U+0020.
int32_t LengthWithoutTrailingControls(const UString& text);
// A text longer than one character that starts and ends with quote stays
// as it is; anything else is wrapped.
UString QuoteText(const UString& text, char16_t quote);
UString UnquoteText(const UString& text, char16_t quote);
UString QuoteAnsiText(const std::string& text, char quote);
UString UnquoteAnsiText(const std::string& text, char quote);

// --- Search and replace (0 means not found) ---

int32_t PosOfChar(const UString& text, char16_t ch);
int32_t LastPosOfChar(const UString& text, char16_t ch);
bool IsCharOneOf(const UString& chars, const UString& text, int32_t index);
int32_t LastDelimiterPos(const UString& chars, const UString& text);
int32_t LastDelimiterPosAnsi(const std::string& chars, const std::string& text);
// 0 when sub occurs at index, else the first difference of code units (text
// minus sub); units beyond the text count as 0.
int32_t CompareAt(const UString& text, const UString& sub, int32_t index);
bool MatchAt(const UString& sub, const UString& text, int32_t index);
// The first (last) position in from..to at which all of sub lies inside
// from..to; from is raised to 1 and to lowered to the length.
int32_t PosEx(const UString& sub, const UString& text, int32_t from = 1, int32_t to = INT32_MAX);
int32_t LastPosEx(const UString& sub, const UString& text, int32_t from = 1, int32_t to = INT32_MAX);
// Every occurrence, left to right without overlaps; ignoring case compares
// simple case folds. An empty find changes nothing.
UString ReplaceText(const UString& text, const UString& find, const UString& replace, bool ignoreCase);
// The first occurrence of a character replaced (a number text between a
// locale's decimal separator and '.').
UString ReplaceFirstChar(UString text, char16_t find, char16_t replace);

// --- Scans over 8-bit character sets ---
//
// A unit of 256 or more is never in a set; units 128 to 255 are tested as
// '?', the 8-bit form the run time gives them.

bool CharInSet(char16_t ch, const TByteSet& set);
// The first position from from on not in the set; length + 1 when none.
int32_t SkipCharsInSet(const UString& text, const TByteSet& set, int32_t from);
// Forward: the first position of from..to not in the set, else to + 1.
// Backward: the last such position, else from - 1.
int32_t SkipCharsInSetRange(const UString& text, const TByteSet& set, int32_t from, int32_t to, bool backward);
// The same for characters in the set.
int32_t FindCharInSet(const UString& text, const TByteSet& set, int32_t from);
int32_t FindCharInSetRange(const UString& text, const TByteSet& set, int32_t from, int32_t to, bool backward);

// --- %N formatting ---
//
// %N (N from 1) is replaced by argument N and the inserted text is not
// scanned again. Any other '%' reference is removed together with its
// digits, and as many characters as it took are then copied unexamined:
// "%%" gives "%", a lone '%' vanishes.

UString FormatArgs(const UString& pattern, std::initializer_list<UString> args);
UString FormatArgs(const UString& pattern, const std::vector<UString>& args);
// 8-bit (UTF-8) arguments, converted on insertion.
UString FormatArgsAnsi(const UString& pattern, std::initializer_list<std::string> args);
UString FormatArgsAnsi(const UString& pattern, const std::vector<std::string>& args);

// --- Other ---

// count hexadecimal digits from index; false at another character or when
// the range leaves the text.
bool HexToInt(const UString& text, int32_t index, int32_t count, uint32_t& value);
bool HexToWord(const UString& text, int32_t index, int32_t count, uint16_t& value);
bool HexToByte(const UString& text, int32_t index, int32_t count, uint8_t& value);
// Exactly {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}, hex digits of either case.
bool TextToGuid(const UString& text, TGUID& guid);
// The unit at index (0 outside), a-z raised when upper is set.
char16_t CharAtUpper(const UString& text, int32_t index, bool upper);
// The first four characters, the first in the lowest byte.
uint32_t FourCCFromText(const UString& text, bool upper);
// The ELF hash over the low byte of every unit, the hash of THashList keys.
uint32_t ElfHashWideLowBytes(const UString& text);

// Each of the units in text written as '%' and two upper-case hex digits
// ('%' itself among them when the escape must read back); the reverse reads
// only the escapes of those units, so any other '%' stands as it is.
UString PercentEscaped(const UString& text, std::u16string_view units);
UString PercentUnescaped(const UString& text, std::u16string_view units);

}  // namespace tamrel
