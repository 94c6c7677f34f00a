// The natural order of names: runs of digits compare by value ("Slide 9"
// before "Slide 10"), other runs without regard to case, ties broken
// exactly. Every sorted list of files, folders and presets uses it.
#pragma once

#include <cstdint>

#include "core/base/kpTypes.h"

namespace tamrel {

// Negative when a sorts first, 0 when the texts are equal, positive when b
// sorts first. A digit run with more leading zeros sorts before the same
// value written shorter ("007" before "7"); letters that differ only in case
// are decided at the first run where they differ ("ABC2" before "abc1").
int32_t CompareTextWithNumbers(const UString& a, const UString& b);
// The same order without the exact tie-break: texts that differ only in the
// case of their letters compare equal (0), so a caller can keep them in
// their own order ("Style 1", "style 2", "Style 10").
int32_t CompareTextWithNumbersIgnoreCase(const UString& a, const UString& b);

}  // namespace tamrel
