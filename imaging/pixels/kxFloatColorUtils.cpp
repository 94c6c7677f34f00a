/*
 * Turns the bytes of 24-bit and 32-bit pixels into float triples and back, then applies a
 * converter's Forward or Backward curve or matrix in place. The base converter's row methods read
 * the three low bytes of each pixel, unpack them, apply the converter, and store three bytes
 * again. Because only three bytes are ever written, a 32-bit pixel's byte 3 passes through
 * unchanged. TYUVPixelConverter replaces the backward rows with per-byte tables. The five shared
 * converters are built in two groups behind TBuildOnce guards, and FinalizeKxFloatColorUtils frees
 * them.
 */
#include "imaging/pixels/kxFloatColorUtils.h"

#include <algorithm>
#include <cmath>

#include "core/base/BuildOnce.h"
#include "imaging/bitmaps/SysBitmap.h"

namespace tamrel {

namespace {

// round(scaled), halves to even, clamped to 0..255. Adding and taking away
// 2^23 rounds a single in 0..2^23 to an integer in the current rounding
// mode, as nearbyint does, without a library call.
// Clamped first (not a number counts as 0), without branches: video rows
// are full of values beyond the range.
inline uint8_t ClampToByte(float scaled) {
  // A NaN fails the test `scaled > 0`, so it becomes 0 here.
  scaled = scaled > 0 ? scaled : 0;
  scaled = scaled < 255 ? scaled : 255;
  // Once a value is in 0..255, adding 2^23 leaves float spacing 1, so the sum itself rounds. For
  // example, 127.5 gives 8388735.5, which rounds to the even 8388736 and so yields 128, while
  // 126.5 yields 126.
  constexpr float kRounder = 8388608.0f;
  return static_cast<uint8_t>((scaled + kRounder) - kRounder);
}

// b0 goes to bits 0-7. PixelValue and StoreFloatPixel touch only bytes 0..2, which is why the
// alpha byte of a 32-bit pixel is kept.
uint32_t Pack(uint8_t b0, uint8_t b1, uint8_t b2) { return b0 | (uint32_t{b1} << 8) | (uint32_t{b2} << 16); }
uint32_t PixelValue(const uint8_t* pixel) { return Pack(pixel[0], pixel[1], pixel[2]); }
void StoreFloatPixel(uint8_t* pixel, uint32_t value) {
  pixel[0] = static_cast<uint8_t>(value);
  pixel[1] = static_cast<uint8_t>(value >> 8);
  pixel[2] = static_cast<uint8_t>(value >> 16);
}

}  // namespace

// For example, 0.5 gives 127.5, which rounds to 128.
uint8_t FloatToByte(float x) { return ClampToByte(x * 255.0f); }

TFloatColor ColorToFloat(uint32_t value) {
  return {(value & 0xFF) / 255.0f, ((value >> 8) & 0xFF) / 255.0f, ((value >> 16) & 0xFF) / 255.0f};
}

// Nominal limits map to the ends of the range: Y 235 gives 1 and U 16 gives -0.5. Bytes outside
// the limited range are not clamped, so Y 0 gives about -0.073.
TFloatColor YUVBytesToFloat(uint32_t value) {
  return {(static_cast<float>(value & 0xFF) - 16) / 219.0f, (static_cast<float>((value >> 8) & 0xFF) - 128) / 224.0f,
          (static_cast<float>((value >> 16) & 0xFF) - 128) / 224.0f};
}

uint32_t FloatToColor(const TFloatColor& color) {
  return Pack(FloatToByte(color.C0), FloatToByte(color.C1), FloatToByte(color.C2));
}

uint32_t FloatToYUVBytes(const TFloatColor& color) {
  // This inverts YUVBytesToFloat: Y 1 packs to 235, and U -0.5 packs to 16.
  return Pack(ClampToByte(219 * color.C0 + 16), ClampToByte(224 * color.C1 + 128), ClampToByte(224 * color.C2 + 128));
}

// For example, 0.5 takes the power branch: 1.055 * 0.5^(1/2.4) - 0.055 ≈ 0.735. A NaN fails the
// threshold test and comes back as NaN from pow.
float LinearToSRGB(float x) {
  long double v = x;
  if (v <= 0.0031308L) return static_cast<float>(12.92L * v);
  return static_cast<float>(1.055L * std::pow(v, 1.0L / 2.4L) - 0.055L);
}

// The value -0.0 passes `x >= 0`. Other negatives are mirrored, so -0.5 gives about -0.735.
float LinearToSRGBSigned(float x) {
  if (x >= 0) return LinearToSRGB(x);
  if (std::isnan(x)) return x;
  return -LinearToSRGB(-x);
}

float SRGBToLinear(float x) {
  long double v = x;
  if (v <= 0.04045L) return static_cast<float>(v / 12.92L);
  return static_cast<float>(std::pow((v + 0.055L) / 1.055L, 2.4L));
}

namespace kxFloatColorUtils {

uint32_t TPixelConverter::PackColor(const TFloatColor& color) const { return FloatToColor(color); }

TFloatColor TPixelConverter::UnpackColor(uint32_t value) const { return ColorToFloat(value); }

// UnpackColor is virtual, so a subclass's unpacking is used, but the output is always packed
// full-range by FloatToColor. `first` counts pixels, not bytes.
void TPixelConverter::BackwardRow24(uint8_t* row, int32_t first, int32_t count) const {
  for (uint8_t* pixel = row + first * 3; count > 0; --count, pixel += 3)
    StoreFloatPixel(pixel, FloatToColor(Backward(UnpackColor(PixelValue(pixel)))));
}

void TPixelConverter::BackwardRow32(uint8_t* row, int32_t first, int32_t count) const {
  for (uint8_t* pixel = row + first * 4; count > 0; --count, pixel += 4)
    StoreFloatPixel(pixel, FloatToColor(Backward(UnpackColor(PixelValue(pixel)))));
}

// This is the reverse direction: full-range input through ColorToFloat, with output through the
// virtual PackColor.
void TPixelConverter::ForwardRow32(uint8_t* row, int32_t first, int32_t count) const {
  for (uint8_t* pixel = row + first * 4; count > 0; --count, pixel += 4)
    StoreFloatPixel(pixel, PackColor(Forward(ColorToFloat(PixelValue(pixel)))));
}

}  // namespace kxFloatColorUtils

TFloatColor TGamma24Converter::Forward(const TFloatColor& c) const {
  return {LinearToSRGBSigned(c.C0), LinearToSRGBSigned(c.C1), LinearToSRGBSigned(c.C2)};
}

TFloatColor TGamma24Converter::Backward(const TFloatColor& c) const {
  return {SRGBToLinear(c.C0), SRGBToLinear(c.C1), SRGBToLinear(c.C2)};
}

// For gamma 2.2, the inverse exponent is about 0.4545. Forward(0.5) ≈ 0.730 and Backward(0.5) ≈
// 0.218. Row inputs are bytes / 255, so they are never negative.
TGammaConverter::TGammaConverter(float gamma) : fGamma(gamma), fInvGamma(1 / gamma) {}

TFloatColor TGammaConverter::Forward(const TFloatColor& c) const {
  return {std::pow(c.C0, fInvGamma), std::pow(c.C1, fInvGamma), std::pow(c.C2, fInvGamma)};
}

TFloatColor TGammaConverter::Backward(const TFloatColor& c) const {
  return {std::pow(c.C0, fGamma), std::pow(c.C1, fGamma), std::pow(c.C2, fGamma)};
}

// The initialisers run in the order the members are declared, which is why fKg, fUScale and
// fVScale exist before the terms that divide or multiply by them. For bt_601 (kb 0.114, kr 0.299):
// Kg 0.587, fUScale 1.772, fVScale 1.402, fGFromV ≈ 0.714, fGFromU ≈ 0.344.
TYUVPixelConverter::TYUVPixelConverter(float kb, float kr)
    : fKr(kr),
      fKg(1 - kr - kb),
      fKb(kb),
      fUScale(2 * (1 - kb)),
      fVScale(2 * (1 - kr)),
      fGFromV(kr * 2 * (1 - kr) / fKg),
      fGFromU(kb * 2 * (1 - kb) / fKg),
      fInvUScale(1 / fUScale),
      fInvVScale(1 / fVScale) {
  // Putting i in all three bytes yields the Y, U and V values of byte i from one call. For
  // example, byte 128 gives U 0, so fBFromU is 0. Byte 240 gives U 0.5, so fBFromU is 0.886 for
  // bt_601.
  for (uint32_t i = 0; i < 256; ++i) {
    const TFloatColor yuv = YUVBytesToFloat(i | (i << 8) | (i << 16));
    fY[i] = yuv.C0;
    fBFromU[i] = fUScale * yuv.C1;
    fGFromUTerm[i] = fGFromU * yuv.C1;
    fGFromVTerm[i] = fGFromV * yuv.C2;
    fRFromV[i] = fVScale * yuv.C2;
  }
}

template <int32_t PixelBytes>
void TYUVPixelConverter::BackwardRow(uint8_t* row, int32_t first, int32_t count) const {
  // u and v are read before any byte is written, because bytes 1 and 2 are overwritten. The green
  // sum subtracts in the same order as Backward so the single-precision results match. For
  // example, Y 235 with U = V = 128 gives 255, 255, 255.
  for (uint8_t* pixel = row + first * PixelBytes; count > 0; --count, pixel += PixelBytes) {
    const float y = fY[pixel[0]];
    const uint8_t u = pixel[1], v = pixel[2];
    pixel[0] = FloatToByte(y + fBFromU[u]);
    pixel[1] = FloatToByte(y - fGFromVTerm[v] - fGFromUTerm[u]);
    pixel[2] = FloatToByte(y + fRFromV[v]);
  }
}

void TYUVPixelConverter::BackwardRow24(uint8_t* row, int32_t first, int32_t count) const {
  BackwardRow<3>(row, first, count);
}

void TYUVPixelConverter::BackwardRow32(uint8_t* row, int32_t first, int32_t count) const {
  BackwardRow<4>(row, first, count);
}

// C0 is blue and C2 is red. For bt_601, pure blue (1, 0, 0) gives Y 0.114 and U 0.886 / 1.772 =
// 0.5.
TFloatColor TYUVPixelConverter::Forward(const TFloatColor& color) const {
  const float y = fKb * color.C0 + fKg * color.C1 + fKr * color.C2;
  return {y, (color.C0 - y) * fInvUScale, (color.C2 - y) * fInvVScale};
}

TFloatColor TYUVPixelConverter::Backward(const TFloatColor& color) const {
  const float y = color.C0, u = color.C1, v = color.C2;
  return {y + fUScale * u, y - fGFromV * v - fGFromU * u, y + fVScale * v};
}

uint32_t TYUVPixelConverter::PackColor(const TFloatColor& color) const { return FloatToYUVBytes(color); }

TFloatColor TYUVPixelConverter::UnpackColor(uint32_t value) const { return YUVBytesToFloat(value); }

namespace {

TBuildOnce gConvertersBuilt;
TYUVPixelConverter* gConverters[3] = {};
TBuildOnce gGammaBuilt;
kxFloatColorUtils::TPixelConverter* gGammaConverters[2] = {};

// Row is a pointer to a virtual member, so a subclass's override runs. A nil converter or bitmap,
// or any bitmap whose pixels are not 4 bytes, leaves the bitmap untouched.
template <void (kxFloatColorUtils::TPixelConverter::*Row)(uint8_t*, int32_t, int32_t) const>
void ConvertBitmapRows(kxFloatColorUtils::TPixelConverter* converter, TSysBitmap* bitmap) {
  if (!converter || !bitmap || bitmap->BytesPerPixel() != 4) return;
  for (int32_t y = 0; y < bitmap->Height(); ++y) (converter->*Row)(bitmap->Row(y), 0, bitmap->Width());
}

}  // namespace

TYUVPixelConverter* GetYUVConverter(TYUVColorSpace space) {
  // The range check comes before indexing, since gConverters has exactly three slots.
  if (space < bt_601 || space > bt_2020) return nullptr;
  gConvertersBuilt.Ensure([] {
    gConverters[bt_601] = new TYUVPixelConverter(0.114f, 0.299f);
    gConverters[bt_709] = new TYUVPixelConverter(0.0722f, 0.2126f);
    gConverters[bt_2020] = new TYUVPixelConverter(0.0593f, 0.2627f);
  });
  return gConverters[space];
}

kxFloatColorUtils::TPixelConverter* GetGammaConverter(int32_t kind) {
  if (kind < 0 || kind > 1) return nullptr;
  gGammaBuilt.Ensure([] {
    gGammaConverters[0] = new TGammaConverter(2.2f);
    gGammaConverters[1] = new TGamma24Converter;
  });
  return gGammaConverters[kind];
}

void ConvertBitmapForward(kxFloatColorUtils::TPixelConverter* converter, TSysBitmap* bitmap) {
  ConvertBitmapRows<&kxFloatColorUtils::TPixelConverter::ForwardRow32>(converter, bitmap);
}

void ConvertBitmapBackward(kxFloatColorUtils::TPixelConverter* converter, TSysBitmap* bitmap) {
  ConvertBitmapRows<&kxFloatColorUtils::TPixelConverter::BackwardRow32>(converter, bitmap);
}

// Each Ensure builds its whole group, so one request per group is enough to create all five
// converters.
void InitializeKxFloatColorUtils() {
  GetYUVConverter(bt_601);
  GetGammaConverter(0);
}

void FinalizeKxFloatColorUtils() {
  // std::exchange sets each slot to nil as its converter goes to TRefObject::Free, so no slot
  // keeps the freed pointer.
  gConvertersBuilt.Reset([] {
    for (TYUVPixelConverter*& converter : gConverters) TRefObject::Free(std::exchange(converter, nullptr));
  });
  gGammaBuilt.Reset([] {
    for (auto*& converter : gGammaConverters) TRefObject::Free(std::exchange(converter, nullptr));
  });
}

}  // namespace tamrel
