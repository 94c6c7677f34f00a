/*
 * Both texts are split into alternating runs of ASCII digits and of other units, and the runs are
 * compared pairwise in step. Two digit runs compare by numeric value without being converted to a
 * number. Any other pair compares through simple case folding, with an optional exact code-unit
 * tie-break. The first nonzero run result decides, so a case difference in an early run outranks a
 * numeric difference later on.
 */
#include "core/text/kxNaturalCompare.h"

#include <algorithm>
#include <string_view>

#include "core/text/kxCaseFolding.h"

namespace tamrel {

namespace {

bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

// The run that starts at the position: the longest stretch of digits, or of
// other characters; empty at the end of the text.
std::u16string_view RunAt(std::u16string_view text, size_t position) {
  // At the end of one text this gives an empty run. Comparing an empty run with a word treats it
  // as a folded prefix, so the shorter text sorts first.
  if (position >= text.size()) return {};
  const bool digits = IsDigit(text[position]);
  size_t end = position + 1;
  while (end < text.size() && IsDigit(text[end]) == digits) ++end;
  return text.substr(position, end - position);
}

// The first differing code units, else the length difference.
int32_t CompareExactly(std::u16string_view a, std::u16string_view b) {
  const size_t common = std::min(a.size(), b.size());
  for (size_t i = 0; i < common; ++i)
    if (a[i] != b[i]) return int32_t{a[i]} - int32_t{b[i]};
  return static_cast<int32_t>(a.size()) - static_cast<int32_t>(b.size());
}

std::u16string_view WithoutLeadingZeros(std::u16string_view digits) {
  const size_t first = digits.find_first_not_of(u'0');
  return first == std::u16string_view::npos ? digits.substr(digits.size()) : digits.substr(first);
}

int32_t CompareNumbers(std::u16string_view a, std::u16string_view b) {
  // With equal lengths the leading zeros line up, so a plain unit comparison already orders by
  // value; for example "010" against "009" is decided at the second digit.
  if (a.size() == b.size()) return CompareExactly(a, b);
  const std::u16string_view valueA = WithoutLeadingZeros(a);
  const std::u16string_view valueB = WithoutLeadingZeros(b);
  // Once zeros are dropped, more significant digits means a larger value: "0012" (12) sorts after
  // "9" because 2 digits beat 1.
  if (valueA.size() != valueB.size()) return static_cast<int32_t>(valueA.size()) - static_cast<int32_t>(valueB.size());
  if (const int32_t byDigits = CompareExactly(valueA, valueB); byDigits != 0) return byDigits;
  // The same value: the run with more leading zeros comes first.
  return static_cast<int32_t>(b.size()) - static_cast<int32_t>(a.size());
}

int32_t CompareWords(std::u16string_view a, std::u16string_view b, bool exactTie) {
  // CompareTextIgnoreCaseRange takes 1-based starts, so 1 and the run's full size cover each run
  // entirely.
  const int32_t folded =
      CompareTextIgnoreCaseRange(a, b, 1, 1, static_cast<int32_t>(a.size()), static_cast<int32_t>(b.size()));
  return folded != 0 || !exactTie ? folded : CompareExactly(a, b);
}

int32_t CompareRuns(const UString& a, const UString& b, bool exactTie) {
  size_t i = 0;
  size_t j = 0;
  while (i < a.size() || j < b.size()) {
    const std::u16string_view runA = RunAt(a, i);
    const std::u16string_view runB = RunAt(b, j);
    const bool numbers = !runA.empty() && !runB.empty() && IsDigit(runA.front()) && IsDigit(runB.front());
    const int32_t result = numbers ? CompareNumbers(runA, runB) : CompareWords(runA, runB, exactTie);
    if (result != 0) return result;
    i += runA.size();
    j += runB.size();
  }
  return 0;
}

}  // namespace

int32_t CompareTextWithNumbers(const UString& a, const UString& b) { return CompareRuns(a, b, true); }

int32_t CompareTextWithNumbersIgnoreCase(const UString& a, const UString& b) { return CompareRuns(a, b, false); }

}  // namespace tamrel
