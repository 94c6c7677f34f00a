// Conversions of doubles to integers that stay defined for every value.
#pragma once

#include <limits>

namespace tamrel {

// A double truncated toward zero into the integer type, saturating at the
// type's ends (infinities too); NaN gives 0. A plain cast of a value out of
// range is undefined behaviour, and values read from files can be any double.
template <class TInt>
constexpr TInt TruncClamped(double value) noexcept {
  static_assert(std::numeric_limits<TInt>::is_integer);
  // Both ends are powers of two, or one less, which as doubles round to a
  // power of two: at or beyond them the value does not fit.
  constexpr double kBeyondMax = static_cast<double>(std::numeric_limits<TInt>::max()) + 1.0;
  constexpr double kMin = static_cast<double>(std::numeric_limits<TInt>::min());
  if (!(value == value)) return 0;
  if (value >= kBeyondMax) return std::numeric_limits<TInt>::max();
  if (value <= kMin - 1.0) return std::numeric_limits<TInt>::min();
  return static_cast<TInt>(value);
}

}  // namespace tamrel
