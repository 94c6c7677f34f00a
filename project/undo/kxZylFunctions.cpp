/*
 * Converts between texts and the numbers, font styles, times and file names of the project model.
 * The only mutable global is the message hook, which static initialization, start-up and shutdown
 * all set to the identity. Number reading goes through ParseNumberList, which VersionToNumber
 * reuses with at most two numbers. The time texts are built on SplitTime. The float, folder and
 * GUID helpers wrap library calls with fixed arguments.
 */
#include "project/undo/kxZylFunctions.h"

#include <algorithm>
#include <cmath>

#include "core/base/RangeClip.h"
#include "core/files/kpFileUtils.h"
#include "core/text/kxCaseFolding.h"
#include "core/text/kxStringUtils.h"

namespace tamrel::kxZylFunctions {

namespace {

// Indexed by style bit (0 bold to 3 strikeout). The lower-case words are searched for in
// case-folded text, and the capitalized names are what FontStyleToText writes.
constexpr const char16_t* kFontStyleWords[] = {u"bold", u"italic", u"underline", u"strikeout"};
constexpr const char16_t* kFontStyleNames[] = {u"Bold", u"Italic", u"Underline", u"Strikeout"};
// Texts are cut to this many characters before parsing, so a longer number is read from its first
// 255 characters only.
constexpr int32_t kLongestFloatText = 255;

bool IsBlankOrControl(char16_t c) { return c <= 32; }
bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }
bool IsFileNameSpecial(char16_t c) { return UString(u":?\"\\/|*><").find(c) != UString::npos; }

int32_t SaturatedInt32(int64_t value) { return static_cast<int32_t>(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX)); }

}  // namespace

UString IdentityMessage(const UString& text, int32_t /*code*/) { return text; }

TMessageHook MessageHook = TMessageHook::Of<&IdentityMessage>();

TFloatPoint PackSinglePoint(float x, float y) noexcept { return MakeFloatPoint(x, y); }

int32_t ParseNumberList(const UString& text, std::vector<int32_t>& numbers, int32_t maxIndex) {
  numbers.clear();
  // Both negatives and INT32_MAX answer 0 with an empty list. The limit test below works in 64
  // bits, so maxIndex + 2 cannot wrap.
  if (maxIndex < 0 || maxIndex == INT32_MAX) return 0;
  size_t i = 0;
  while (i < text.size() && IsBlankOrControl(text[i])) ++i;
  for (; i < text.size(); ++i) {
    const char16_t c = text[i];
    if (IsDigit(c)) {
      // The first digit seen opens number 1, and later digits grow the last number. Once a number
      // sits at INT32_MAX, multiplying by 10 clamps it there again.
      if (numbers.empty()) numbers.push_back(0);
      const int64_t grown = int64_t{numbers.back()} * 10 + (c - u'0');
      numbers.back() = SaturatedInt32(grown);
    } else if (c == u'.') {
      // A leading '.' first opens an empty number 1. With size n the test stops at n >= maxIndex +
      // 1: with maxIndex 1, "9.123.4" opens 9 and then 123, and the second '.' stops, leaving {9,
      // 123} and the answer 2.
      if (numbers.empty()) numbers.push_back(0);
      if (static_cast<int64_t>(numbers.size()) + 1 >= int64_t{maxIndex} + 2) break;
      numbers.push_back(0);
    } else {
      // Past the leading blanks, a blank ends the reading just like any other character that is
      // neither a digit nor '.'.
      break;
    }
  }
  return static_cast<int32_t>(numbers.size());
}

int32_t VersionToNumber(const UString& text) {
  std::vector<int32_t> numbers;
  ParseNumberList(text, numbers, 1);
  const int64_t major = numbers.size() > 0 ? numbers[0] : 0;
  int64_t minor = numbers.size() > 1 ? numbers[1] : 0;
  while (minor >= 100) minor /= 10;
  return SaturatedInt32(major * 100 + minor);
}

UString StripQuotes(const UString& text) {
  // Each end is checked on its own: a text that starts with '"' but does not end with one loses
  // only its first character, and a two-quote text is kept.
  if (text.size() < 3) return text;
  const size_t first = text.front() == u'"' ? 1 : 0;
  const size_t last = text.back() == u'"' ? text.size() - 1 : text.size();
  return text.substr(first, last - first);
}

UString FloatToText(double value) { return FloatToTextTrimmed(value, 10); }

UString FloatToTextDecimals(double value, int32_t decimals) { return FloatToTextTrimmed(value, decimals); }

double TextToFloatOrZero(const UString& text) {
  double value = 0;
  // Any nonzero result of TryTextToFloat gives 0, as do infinities or NaN from a parse that
  // succeeded.
  if (text.empty() || TryTextToFloat(text.substr(0, kLongestFloatText), value) != 0) return 0;
  return std::isfinite(value) ? value : 0;
}

int32_t FontStyleFromText(const UString& text) {
  const UString folded = FoldCase(text, 1, kWholeRange);
  int32_t style = 0;
  for (int32_t bit = 0; bit < 4; ++bit)
    if (folded.find(kFontStyleWords[bit]) != UString::npos) style |= 1 << bit;
  return style;
}

UString FontStyleToText(int32_t style) {
  UString text;
  // Bits above 3 are ignored, so style 5 gives "Bold,Underline" and 0 gives an empty text.
  for (int32_t bit = 0; bit < 4; ++bit) {
    if ((style & (1 << bit)) == 0) continue;
    if (!text.empty()) text += u',';
    text += kFontStyleNames[bit];
  }
  return text;
}

void SplitTime(int32_t ms, int32_t& minutes, int32_t& seconds, int32_t& millis) {
  // Integer division truncates toward zero, so for a negative ms all three parts carry the sign:
  // -61500 gives -1, -1 and -500.
  minutes = ms / 60000;
  seconds = ms / 1000 - minutes * 60;
  millis = ms - minutes * 60000 - seconds * 1000;
}

UString TimeToText(int32_t ms) {
  int32_t minutes = 0;
  int32_t seconds = 0;
  int32_t millis = 0;
  SplitTime(ms, minutes, seconds, millis);
  return IntegerToTextPadded(minutes, 2, u'0') + u':' + IntegerToTextPadded(seconds, 2, u'0') + u'.' +
         IntegerToTextPadded(millis, 3, u'0');
}

int32_t WholeSeconds(int32_t ms) { return static_cast<int32_t>(std::trunc(ms / 1000.0)); }

// This truncates toward zero as well: -1500 gives -1 whole second and -500 here.
int32_t MillisOfSecond(int32_t ms) { return ms - WholeSeconds(ms) * 1000; }

UString ParentFolder(const UString& path) { return ExtractFolderPart(WithoutTrailingSlash(path), true); }

UString SanitizeFileName(const UString& text) {
  UString result;
  result.reserve(text.size());
  // Only index 0 and the last index drop a special character, so ":a?b" gives "a b". A
  // one-character special text becomes empty.
  for (size_t i = 0; i < text.size(); ++i) {
    const char16_t c = text[i];
    if (!IsFileNameSpecial(c))
      result += c;
    else if (i != 0 && i + 1 != text.size())
      result += u' ';
  }
  return result;
}

bool IsAsciiText(const UString& text) {
  return std::ranges::all_of(text, [](char16_t c) { return c <= 127; });
}

UString NewGUIDText() {
  const UString braced = GUIDToText(NewGUID());
  // Drops the first and last characters of GUIDToText's answer, which are the braces.
  return braced.substr(1, braced.size() - 2);
}

// Start-up and shutdown both put the identity back, undoing any hook installed in between.
void InitializeZylFunctions() { MessageHook = TMessageHook::Of<&IdentityMessage>(); }

void FinalizeZylFunctions() { MessageHook = TMessageHook::Of<&IdentityMessage>(); }

}  // namespace tamrel::kxZylFunctions
