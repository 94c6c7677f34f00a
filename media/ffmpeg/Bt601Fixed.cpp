/*
 * Turns the BT.601 converter's float chroma terms into TBt601Fixed's fixed-point factors, so the
 * fast path is derived from the converter itself rather than from constants of its own.
 */
#include "media/ffmpeg/Bt601Fixed.h"

#include <cmath>

#include "imaging/pixels/kxFloatColorUtils.h"

namespace tamrel {

namespace {

// 2^22: the 16 fraction bits of a channel value plus the 6 bits shifted off each product.
constexpr double kProductUnit = 1 << (TBt601Fixed::kFractionBits + TBt601Fixed::kProductShift);

// A factor per sample step in product units, the byte scale 255 included.
int32_t ProductFactor(double perSample) { return static_cast<int32_t>(std::lround(perSample * 255 * kProductUnit)); }

}  // namespace

TBt601ChromaFactors Bt601ChromaFactors() {
  const TYUVPixelConverter* bt601 = GetYUVConverter(bt_601);
  const TFloatColor fromU = bt601->Backward({0.0f, 0.5f, 0.0f});
  const TFloatColor fromV = bt601->Backward({0.0f, 0.0f, 0.5f});
  // Green's terms come out negative; they are negated here and again in the constructor.
  return {2 * fromU.C0, -2 * fromU.C1, -2 * fromV.C1, 2 * fromV.C2};
}

TBt601Fixed::TBt601Fixed(const TBt601ChromaFactors& factors)
    : Luma(ProductFactor(1.0 / 219)),
      BlueFromU(ProductFactor(factors.BlueFromU / 224.0)),
      GreenFromU(ProductFactor(-factors.GreenFromU / 224.0)),
      GreenFromV(ProductFactor(-factors.GreenFromV / 224.0)),
      RedFromV(ProductFactor(factors.RedFromV / 224.0)),
      Base(static_cast<int32_t>(std::lround((0.5 - 16.0 * 255 / 219) * kProductUnit))),
      GreenBase(Base + (kGreenBand << kProductShift)) {}

}  // namespace tamrel
