// Colours in floating point: RGB to and from Y'CbCr for the three television
// standards, row by row over the bytes of 24-bit and 32-bit pixels. Video
// frames that arrive as limited-range YUV bytes become BGR pixels here.
//
// TPixelConverter shares its name with the pixel-format converter of
// kxPixelFormat; this one lives in the namespace kxFloatColorUtils.
#pragma once

#include <cstdint>

#include "core/base/SysObj.h"

namespace tamrel {

// Three singles in the order of a 24-bit pixel: blue, green, red for RGB
// colours (0..1), Y, U, V for YUV colours (Y 0..1, U and V -0.5..0.5).
struct TFloatColor {
  float C0;
  float C1;
  float C2;
};

enum TYUVColorSpace : int32_t { bt_601 = 0, bt_709 = 1, bt_2020 = 2 };

// round(x * 255), halves to even, clamped to 0..255.
uint8_t FloatToByte(float x);
// The three low bytes / 255.
TFloatColor ColorToFloat(uint32_t value);
// Limited-range bytes: ((Y - 16) / 219, (U - 128) / 224, (V - 128) / 224).
TFloatColor YUVBytesToFloat(uint32_t value);
// FloatToByte of each component; component 0 in bits 0-7.
uint32_t FloatToColor(const TFloatColor& color);
// Limited-range packing: Y 219 Y + 16, U 224 U + 128, V 224 V + 128, each
// rounded half to even and clamped; Y in bits 0-7.
uint32_t FloatToYUVBytes(const TFloatColor& color);
// The sRGB transfer curve, computed in extended precision and rounded to
// single at the end. Negative values take the linear branch, except in the
// signed form, which mirrors them.
float LinearToSRGB(float x);
float LinearToSRGBSigned(float x);
float SRGBToLinear(float x);

namespace kxFloatColorUtils {

// A colour converter shared by any number of threads: it holds constants only.
class TPixelConverter : public TRefObject {
public:
  virtual TFloatColor Forward(const TFloatColor& color) const = 0;
  virtual TFloatColor Backward(const TFloatColor& color) const = 0;
  virtual uint32_t PackColor(const TFloatColor& color) const;
  virtual TFloatColor UnpackColor(uint32_t value) const;
  // In place over pixels first .. first + count - 1 of a row: unpack,
  // Backward, pack as full-range bytes. The 32-bit form keeps byte 3.
  virtual void BackwardRow24(uint8_t* row, int32_t first, int32_t count) const;
  virtual void BackwardRow32(uint8_t* row, int32_t first, int32_t count) const;
  // Full-range bytes / 255, Forward, PackColor; byte 3 kept.
  virtual void ForwardRow32(uint8_t* row, int32_t first, int32_t count) const;
};

}  // namespace kxFloatColorUtils

// The sRGB curve: Forward encodes linear values, Backward decodes them.
class TGamma24Converter final : public kxFloatColorUtils::TPixelConverter {
public:
  TFloatColor Forward(const TFloatColor& color) const override;
  TFloatColor Backward(const TFloatColor& color) const override;
};

// A pure power law: Forward x^(1/gamma), Backward x^gamma, for 0..1.
class TGammaConverter final : public kxFloatColorUtils::TPixelConverter {
public:
  explicit TGammaConverter(float gamma);
  float Gamma() const noexcept { return fGamma; }
  TFloatColor Forward(const TFloatColor& color) const override;
  TFloatColor Backward(const TFloatColor& color) const override;

private:
  float fGamma;
  float fInvGamma;
};

// RGB <-> YUV with the weights of one standard; YUV packs as limited-range
// bytes (Y at byte 0, U at 1, V at 2).
class TYUVPixelConverter final : public kxFloatColorUtils::TPixelConverter {
public:
  TYUVPixelConverter(float kb, float kr);

  TFloatColor Forward(const TFloatColor& color) const override;
  TFloatColor Backward(const TFloatColor& color) const override;
  uint32_t PackColor(const TFloatColor& color) const override;
  TFloatColor UnpackColor(uint32_t value) const override;
  // The same results as unpacking, Backward and FloatToColor pixel by pixel,
  // from per-byte tables of the same single-precision terms.
  void BackwardRow24(uint8_t* row, int32_t first, int32_t count) const override;
  void BackwardRow32(uint8_t* row, int32_t first, int32_t count) const override;

private:
  template <int32_t PixelBytes>
  void BackwardRow(uint8_t* row, int32_t first, int32_t count) const;

  float fKr, fKg, fKb;
  float fUScale, fVScale;  // 2 (1 - Kb), 2 (1 - Kr)
  float fGFromV, fGFromU;  // Kr 2 (1 - Kr) / Kg, Kb 2 (1 - Kb) / Kg
  float fInvUScale, fInvVScale;
  // Per byte value: Y, 2 (1 - Kb) U, Kb 2 (1 - Kb) / Kg U, Kr 2 (1 - Kr) / Kg V, 2 (1 - Kr) V.
  float fY[256], fBFromU[256], fGFromUTerm[256], fGFromVTerm[256], fRFromV[256];
};

// The shared converter of a standard, made on first use; the caller takes
// no reference. Nil for a value outside the enumeration.
TYUVPixelConverter* GetYUVConverter(TYUVColorSpace space);

// Kind 0: the shared TGammaConverter of gamma 2.2; kind 1: the shared
// TGamma24Converter. No reference for the caller; nil for another kind.
kxFloatColorUtils::TPixelConverter* GetGammaConverter(int32_t kind);

class TSysBitmap;
// ForwardRow32 or BackwardRow32 over every row of a 32-bit system bitmap;
// other bitmaps are left alone.
void ConvertBitmapForward(kxFloatColorUtils::TPixelConverter* converter, TSysBitmap* bitmap);
void ConvertBitmapBackward(kxFloatColorUtils::TPixelConverter* converter, TSysBitmap* bitmap);

// Makes the five shared converters.
void InitializeKxFloatColorUtils();
// Releases the shared converters; the next use makes them again.
void FinalizeKxFloatColorUtils();

}  // namespace tamrel
