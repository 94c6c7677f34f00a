/*
 * Each tone-curve preset is turned into a byte record at compile time: a 32-bit name length
 * written low byte first, the name's bytes, and then a curve record. The curve record is a
 * big-endian 16-bit point count followed by each point's X and Y, which is the layout
 * TCurvesData::SetPreset reads back. CurvePresetRecord hands out a record by its position in the
 * preset table.
 */
#include "imaging/effects/CurvePresets.h"

#include <array>
#include <cstddef>

namespace tamrel {
namespace {

struct TPresetPoint {
  uint16_t X;
  uint16_t Y;
};

// Encodes one preset at compile time, so the records stay readable here and
// are plain bytes in the program.
template <std::size_t NameSize, std::size_t PointCount>
constexpr auto EncodePreset(const char (&name)[NameSize], const TPresetPoint (&points)[PointCount]) {
  // The terminating zero of the literal is not stored, so "Linear" gives 6 and its record takes 4
  // + 6 + 2 + 4 * 2 = 20 bytes.
  constexpr std::size_t kNameLength = NameSize - 1;
  std::array<uint8_t, 4 + kNameLength + 2 + 4 * PointCount> record{};
  std::size_t at = 0;
  for (int shift = 0; shift < 32; shift += 8) record[at++] = static_cast<uint8_t>(kNameLength >> shift);
  for (std::size_t i = 0; i < kNameLength; ++i) record[at++] = static_cast<uint8_t>(name[i]);
  const auto putBigEndian = [&](uint16_t value) {
    record[at++] = static_cast<uint8_t>(value >> 8);
    record[at++] = static_cast<uint8_t>(value);
  };
  putBigEndian(static_cast<uint16_t>(PointCount));
  for (const TPresetPoint& point : points) {
    putBigEndian(point.X);
    putBigEndian(point.Y);
  }
  return record;
}

// The first and last points are the start and end points of each curve.
constexpr auto kLinear = EncodePreset("Linear", {{0, 0}, {255, 255}});
// A curve that should reach the curve loader needs 2 to 255 points with every coordinate in
// 0..255, and its start and end points first and last.
constexpr auto kCone = EncodePreset("Cone", {{0, 0}, {128, 255}, {255, 0}});
constexpr auto kConeInverted = EncodePreset("Cone - Inverted", {{0, 255}, {128, 0}, {255, 255}});
// X starts at 1 here, so Calculate gives table entry 0 the start point's value 63.
constexpr auto kCoveDeep = EncodePreset("Cove - Deep", {{1, 63}, {148, 110}, {192, 255}});
constexpr auto kCoveShallow = EncodePreset("Cove - Shallow", {{0, 127}, {83, 174}, {128, 255}});
constexpr auto kGaussian =
    EncodePreset("Gaussian", {{0, 0}, {63, 11}, {113, 63}, {146, 194}, {191, 241}, {255, 255}});
constexpr auto kHalfRound = EncodePreset("Half Round", {{0, 0}, {27, 84}, {81, 178}, {173, 236}, {255, 255}});
constexpr auto kRing = EncodePreset("Ring", {{0, 0}, {86, 255}, {172, 0}, {255, 255}});
constexpr auto kRingDouble =
    EncodePreset("Ring - Double", {{0, 0}, {48, 255}, {105, 0}, {158, 253}, {214, 1}, {255, 255}});
constexpr auto kTooth = EncodePreset("Tooth", {{0, 0}, {64, 127}, {128, 1}, {193, 127}, {255, 0}});

// A preset's index is its place in this list, so reordering it changes which curve SetPreset and
// INI "cdIndex" values select.
constexpr std::array<std::span<const uint8_t>, kCurvePresetCount> kCurvePresets = {
    kLinear, kCone, kConeInverted, kCoveDeep, kCoveShallow, kGaussian, kHalfRound, kRing, kRingDouble, kTooth};

}  // namespace

std::span<const uint8_t> CurvePresetRecord(int32_t index) noexcept {
  // Negative and too-large indices both give an empty span, which SetPreset treats as a custom
  // curve.
  if (index < 0 || index >= kCurvePresetCount) return {};
  return kCurvePresets[static_cast<std::size_t>(index)];
}

}  // namespace tamrel
