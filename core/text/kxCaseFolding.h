// Unicode case folding: every case-insensitive key of the system is compared
// and hashed through these folds, never through a locale, so results do not
// depend on the user's language settings.
//
// The folds are the simple (C and S) and full (F) case foldings of Unicode
// 6.3; characters added later fold to themselves. Text positions are 1-based,
// buffer positions 0-based. A range (start, count) is clipped to the text.
#pragma once

#include <cstdint>
#include <string_view>

#include "core/base/kpTypes.h"

namespace tamrel {

// Builds the folding pages. Called by InitializeCore; the first fold builds
// them as well when it comes earlier (benchmarks without the core start-up).
void InitializeCaseFolding();
// Releases the pages.
void FinalizeCaseFolding();

// The simple fold of a code point; code points above U+10FFFF and those
// without a fold are returned unchanged. A fold never leaves the plane of
// its character.
uint32_t FoldCodePoint(uint32_t codePoint) noexcept;

// Writes the full fold of a code point (its simple fold, one unit or a
// surrogate pair, when it has no full fold) into buffer[position..]; answers
// the units written, or 0 with nothing written when they do not all fit
// below min(limit, highIndex + 1).
int32_t FoldCodePointFull(uint32_t codePoint, char16_t* buffer, int32_t highIndex, int32_t position,
                          int32_t limit) noexcept;

// Folds the range into buffer from position on, code point by code point (a
// surrogate pair counts as one when both halves lie in the range), stopping
// before the first code point whose fold does not fit below
// min(limit, highIndex + 1). Advances position past the units written and
// answers the number of text units consumed.
int32_t FoldCaseInto(std::u16string_view text, int32_t start, int32_t count, char16_t* buffer,
                     int32_t highIndex, int32_t& position, int32_t limit) noexcept;
int32_t FoldCaseFullInto(std::u16string_view text, int32_t start, int32_t count, char16_t* buffer,
                         int32_t highIndex, int32_t& position, int32_t limit) noexcept;

// The simple and the full fold of a range of text.
UString FoldCase(std::u16string_view text, int32_t start, int32_t count);
UString FoldCaseFull(std::u16string_view text, int32_t start, int32_t count);

// Compares two ranges through their simple folds: 0 when equal, otherwise
// the sign gives the order (the first differing folds, or the length
// difference when one range is a folded prefix of the other).
int32_t CompareTextIgnoreCaseRange(std::u16string_view a, std::u16string_view b, int32_t startA,
                                   int32_t startB, int32_t countA, int32_t countB) noexcept;

// Equal lengths and equal simple folds.
bool SameTextIgnoreCase(std::u16string_view a, std::u16string_view b) noexcept;

}  // namespace tamrel
