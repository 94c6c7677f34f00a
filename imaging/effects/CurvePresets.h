// The built-in tone-curve presets that the drop-shadow dialog offers as the
// shadow's spread. Each is kept as the byte record the curve code reads:
// a 32-bit little-endian name length, the 8-bit name, then a curve record
// of big-endian 16-bit values (point count, then the points).
#pragma once

#include <cstdint>
#include <span>

namespace tamrel {

inline constexpr int32_t kCurvePresetCount = 10;

// The record of a preset 0..9; empty outside that range.
std::span<const uint8_t> CurvePresetRecord(int32_t index) noexcept;

}  // namespace tamrel
