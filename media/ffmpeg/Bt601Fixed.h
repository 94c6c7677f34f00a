// BT.601 limited-range samples to bytes in 32-bit fixed point: the fast
// path of the 4:2:0 bitmap kernels in FFMpegUtils2.cpp, written here once
// for one pixel so that the tests can hold it against the converter for
// every sample triple. The kernels take the same steps lane by lane.
#pragma once

#include <algorithm>
#include <cstdint>

namespace tamrel {

// The BT.601 converter's chroma factors (its terms of a chroma value of
// 0.5, doubled: exact); green's are subtracted.
struct TBt601ChromaFactors {
  float BlueFromU, GreenFromU, GreenFromV, RedFromV;
};

TBt601ChromaFactors Bt601ChromaFactors();

// A channel value is the sum of a luma term and a chroma term, in units of
// 2^-16 of a byte step with one half added, so that its integer part is
// the rounded byte. The products carry 22 fraction bits and are shifted
// down to 16 (luma's slope error would otherwise grow to 10 units over the
// samples). The values lie within 3.2 units of the exact sums of the
// converter's factors, which its float steps round as exactly for blue and
// red. Blue's exact sums keep 4.1 units from a tie, so its bytes are the
// converter's; red's keep 2.2 units and its values stay within 2.4, so
// red's are too except where both bounds meet, which no pair does (the
// tests check every pair). Green's float steps round 85 triples the other
// way, all within 1.6 units of a tie: green values within kGreenBand of a
// tie (more than 3.2 + 1.6) are flagged, and the kernels give their blocks
// the float steps. The tests check every sample triple.
class TBt601Fixed {
public:
  static constexpr int32_t kFractionBits = 16;
  static constexpr int32_t kProductShift = 6;
  static constexpr int32_t kGreenBand = 5;  // units of 2^-16

  explicit TBt601Fixed(const TBt601ChromaFactors& factors);

  int32_t LumaTerm(int32_t y) const { return (y * Luma) >> kProductShift; }
  int32_t BlueTerm(int32_t u) const { return ((u - 128) * BlueFromU + Base) >> kProductShift; }
  int32_t RedTerm(int32_t v) const { return ((v - 128) * RedFromV + Base) >> kProductShift; }
  // Biased by kGreenBand, so that a value near a tie has a fraction below
  // twice the band (NearTie) and any other one the integer part of the unbiased value.
  int32_t GreenTerm(int32_t u, int32_t v) const {
    return ((u - 128) * GreenFromU + (v - 128) * GreenFromV + GreenBase) >> kProductShift;
  }

  static uint8_t Byte(int32_t value) { return static_cast<uint8_t>(std::clamp(value >> kFractionBits, 0, 255)); }
  static bool NearTie(int32_t greenValue) { return (greenValue & 0xFFFF) < 2 * kGreenBand; }

  // Per sample step, with 22 fraction bits: luma 255 / 219, chroma the
  // factor times 255 / 224 (negative for green).
  int32_t Luma, BlueFromU, GreenFromU, GreenFromV, RedFromV;
  // The offsets of the samples (16, 128), the rounding half and green's bias.
  int32_t Base, GreenBase;
};

}  // namespace tamrel
