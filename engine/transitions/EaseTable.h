// The ease curve of the clock's and the broom's soft bands: 256 values rising
// from 0 to 255, quadratic up to the middle and mirrored above it. A
// constant table, so both generators share it without building or locking.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>

namespace tamrel {

using TEaseTable = std::array<float, 256>;

constexpr TEaseTable MakeEaseTable() noexcept {
  TEaseTable table{};
  for (int i = 0; i < 128; ++i) {
    table[static_cast<std::size_t>(i)] = static_cast<float>(i * i / 128);
    table[static_cast<std::size_t>(255 - i)] = static_cast<float>(255 - i * i / 128);
  }
  return table;
}

inline constexpr TEaseTable kEaseTable = MakeEaseTable();

// The entry nearest to position (halves to even), kept within the table:
// rounding at a band's edge can pass either end.
inline float EaseAt(double position) noexcept {
  if (!(position > 0)) return kEaseTable.front();
  const double index = std::min(std::nearbyint(position), 255.0);
  return kEaseTable[static_cast<std::size_t>(index)];
}

}  // namespace tamrel
