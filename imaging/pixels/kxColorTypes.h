// The colour vocabulary of the system: packed 32-bit colour values, the pixel
// records that match the byte order of bitmap memory, arithmetic on colours,
// the text forms colours take in settings and documents, and the font
// parameter records. Everything here is a pure function or works on one
// pixel in place.
#pragma once

#include <array>
#include <cstdint>

#include "core/base/kpTypes.h"
#include "core/text/kxByteString.h"

namespace tamrel {

// A colour value: alpha in bits 24-31, red 16-23, green 8-15, blue 0-7.
// Little-endian it is one "A8R8G8B8" pixel (bytes blue, green, red, alpha).
// Straight alpha unless an operation says otherwise; 0 is the transparent
// colour and the default of the text readers.
using TColor = uint32_t;
inline constexpr TColor kTransparentColor = 0;

// One stop of a multi-colour gradient (the raster fills of the bitmap
// utilities and of the text rasteriser).
struct TGradientItem {
  float Position;  // 0..1 along the gradient
  TColor Color;
};

// One "R8G8B8" pixel: blue, green, red in memory.
struct TFColor {
  uint8_t B;
  uint8_t G;
  uint8_t R;
};
// One "A8R8G8B8" pixel: the bytes of a colour value.
struct TFColorA {
  uint8_t B;
  uint8_t G;
  uint8_t R;
  uint8_t A;
};
// Four 16-bit channels; as one 64-bit value alpha is the top word.
struct TFColor16 {
  uint16_t B;
  uint16_t G;
  uint16_t R;
  uint16_t A;
};
static_assert(sizeof(TFColor) == 3 && sizeof(TFColorA) == 4 && sizeof(TFColor16) == 8);

inline constexpr TFColor kFColorBlack{0, 0, 0};
inline constexpr TFColor kFColorWhite{255, 255, 255};

enum TStringColorFormat : uint8_t { cfInt = 0, cfHex = 1, cfByteList = 2 };

// Bit depths of the older parts of the system; the pixel-format class of
// kxPixelFormat shares the name, so each lives in its unit's namespace.
namespace kxColorTypes {
enum TPixelFormat : uint8_t { pf_8 = 0, pf_24 = 1, pf_32 = 2, pf_15 = 3, pf_16 = 4 };
}  // namespace kxColorTypes

enum TFontStyle : uint8_t { fs_Bold = 0, fs_Italic = 1, fs_Underline = 2, fs_StrikeOut = 3 };
// Bit n set: style n present.
using TFontStyleSet = uint8_t;
constexpr TFontStyleSet FontStyleBit(TFontStyle style) noexcept { return static_cast<TFontStyleSet>(1u << style); }

enum TFontParam : uint8_t { fp_Name = 0, fp_Size = 1, fp_Style = 2, fp_Color = 3 };
// Bit n set: field n selected (fp_Name 1, fp_Size 2, fp_Style 4, fp_Color 8).
using TFontParamSet = uint8_t;
constexpr TFontParamSet FontParamBit(TFontParam param) noexcept { return static_cast<TFontParamSet>(1u << param); }
inline constexpr TFontParamSet kAllFontParams = 15;

using TFontSize = float;

#pragma pack(push, 1)
// Two colours and a flag; with a non-zero flag only the first colour counts
// in comparisons.
struct TFontColors {
  TFColor Color1;
  TFColor Color2;
  uint8_t Flag;
};
#pragma pack(pop)
static_assert(sizeof(TFontColors) == 7);

struct TFontParams {
  UString Name;
  TFontSize Size = 0;
  TFontStyleSet Style = 0;
  TFontColors Colors = {};
};

// --- Packing and channels ---

constexpr uint8_t ColorAlpha(TColor c) noexcept { return static_cast<uint8_t>(c >> 24); }
constexpr uint8_t ColorRed(TColor c) noexcept { return static_cast<uint8_t>(c >> 16); }
constexpr uint8_t ColorGreen(TColor c) noexcept { return static_cast<uint8_t>(c >> 8); }
constexpr uint8_t ColorBlue(TColor c) noexcept { return static_cast<uint8_t>(c); }

constexpr TColor MakeColor(uint8_t r, uint8_t g, uint8_t b, uint8_t a) noexcept {
  return (TColor{a} << 24) | (TColor{r} << 16) | (TColor{g} << 8) | b;
}
// Alpha 0, not 255.
constexpr TColor MakeRGB(uint8_t r, uint8_t g, uint8_t b) noexcept { return MakeColor(r, g, b, 0); }
// The low 8 bits of a replace the alpha.
constexpr TColor SetColorAlpha(TColor c, int32_t a) noexcept {
  return (c & 0xFFFFFFu) | (static_cast<TColor>(a & 0xFF) << 24);
}
// Alpha min(a, 255), compared signed: a negative a keeps its low byte.
constexpr TColor SetColorAlphaClamped(TColor c, int32_t a) noexcept { return SetColorAlpha(c, a > 255 ? 255 : a); }
constexpr TColor StripColorAlpha(TColor c) noexcept { return c & 0xFFFFFFu; }

// Blue-green-red integers (red in the low byte, no alpha): the numeric
// colour form of documents and settings.
constexpr int32_t ColorToIntBGR(TColor c) noexcept {
  return static_cast<int32_t>(ColorRed(c) | (uint32_t{ColorGreen(c)} << 8) | (uint32_t{ColorBlue(c)} << 16));
}
constexpr TColor IntBGRToColorWithAlpha(int32_t i, int32_t a) noexcept {
  const auto u = static_cast<uint32_t>(i);
  return MakeColor(static_cast<uint8_t>(u), static_cast<uint8_t>(u >> 8), static_cast<uint8_t>(u >> 16),
                   static_cast<uint8_t>(a));
}
constexpr TColor IntBGRToColor(int32_t i) noexcept { return IntBGRToColorWithAlpha(i, 0); }

// Per channel (x1 + x2) shr 1; the first form gives alpha 0.
TColor AverageColors(TColor c1, TColor c2) noexcept;
TColor AverageColorsWithAlpha(TColor c1, TColor c2) noexcept;
// Per channel x1 + (x2 - x1) * t / 256 (truncating toward zero); t in
// 0..256 runs from c1 to c2. The first form gives alpha 0.
TColor MixColors(TColor c1, TColor c2, int32_t t) noexcept;
TColor MixColorsWithAlpha(TColor c1, TColor c2, int32_t t) noexcept;
int32_t AverageIntBGR(int32_t i1, int32_t i2) noexcept;
int32_t MixIntBGR(int32_t i1, int32_t i2, int32_t t) noexcept;
// 255 - x for red, green and blue; InvertColor keeps alpha, InvertRGB gives 0.
TColor InvertColor(TColor c) noexcept;
TColor InvertRGB(TColor c) noexcept;
// Colour channels times alpha div 255; alpha 0 gives the transparent colour.
TColor PremultiplyColor(TColor c) noexcept;
// Red, green and blue each uniform in 0..254 from the process-wide generator.
TColor RandomColor();
TColor RandomColorWithAlpha(uint8_t a);

bool SameRGB(TColor c1, TColor c2) noexcept;
bool SameColor(TColor c1, TColor c2, bool bothTransparentEqual) noexcept;
bool SameFColor(const TFColor& p, TColor c) noexcept;
bool SameFColorA(const TFColorA& p, TColor c, bool bothTransparentEqual) noexcept;
bool SameFColor16(const TFColor16& p, uint64_t c64, bool bothTransparentEqual) noexcept;
uint64_t FColor16ToInt64(const TFColor16& p) noexcept;

// "RRGGBB" and "AARRGGBB", upper-case.
UString ColorToHex6(const TFColor& p);
UString ColorAToHex8(const TFColorA& p);

int32_t PixelDepthBits(kxColorTypes::TPixelFormat depth) noexcept;
// 8, 15, 16 and 32 have their own depths; any other count gives pf_24.
kxColorTypes::TPixelFormat PixelDepthOfBits(int32_t bits) noexcept;

constexpr TColor FColorAToColor(const TFColorA& p) noexcept { return MakeColor(p.R, p.G, p.B, p.A); }
constexpr TFColorA ColorToFColorA(TColor c) noexcept { return {ColorBlue(c), ColorGreen(c), ColorRed(c), ColorAlpha(c)}; }
constexpr TFColor ColorToFColor(TColor c) noexcept { return {ColorBlue(c), ColorGreen(c), ColorRed(c)}; }

// --- Compositing one colour onto one pixel ---

// 65536 / ea for every blended alpha ea (1..256 when both alphas lie in
// 1..254): a division per pixel costs more than the blend around it.
inline constexpr std::array<int32_t, 257> kAlphaReciprocals = [] {
  std::array<int32_t, 257> table{};
  for (int32_t ea = 1; ea <= 256; ++ea) table[static_cast<std::size_t>(ea)] = 65536 / ea;
  return table;
}();

// A straight-alpha colour over a straight-alpha pixel (the text rasteriser
// calls it per covered pixel with alpha scaled by the coverage, hence
// inline).
inline void BlendColorOntoPixel(TFColorA& pixel, TColor c) noexcept {
  const int32_t ca = ColorAlpha(c);
  const int32_t da = pixel.A;
  if (ca == 0) return;
  if (ca == 255 || da == 0) {
    pixel = ColorToFColorA(c);
    return;
  }
  // Channel by channel, written out so that no loop or array is left.
  if (da == 255) {
    const auto over = [ca](uint8_t& channel, int32_t colour) {
      const int32_t p = channel;
      channel = static_cast<uint8_t>(p + ((ca * (colour - p)) >> 8));
    };
    over(pixel.B, ColorBlue(c));
    over(pixel.G, ColorGreen(c));
    over(pixel.R, ColorRed(c));
    return;
  }
  // The truncated product lets ea pass 255 for many pairs of high alphas.
  const int32_t ea = da + ca - ((ca * da) >> 8);
  const int64_t k = kAlphaReciprocals[static_cast<std::size_t>(ea)];
  const auto mix = [ca, da, k](uint8_t& channel, int32_t colour) {
    const int32_t t = channel * da;
    const int64_t v = t + int64_t{colour - (t >> 8)} * ca;
    channel = static_cast<uint8_t>((v * k) >> 16);
  };
  mix(pixel.B, ColorBlue(c));
  mix(pixel.G, ColorGreen(c));
  mix(pixel.R, ColorRed(c));
  pixel.A = static_cast<uint8_t>(ea > 255 ? 255 : ea);
}
// A premultiplied colour over a pixel.
void BlendPremultipliedColorOntoPixel(TFColorA& pixel, TColor c) noexcept;
// Alpha 0 gives opaque black; otherwise colours x * a shr 8.
TColor PixelToPremultipliedColor(const TFColorA& pixel) noexcept;
// Colours x * (255 / a) rounded half to even, low byte kept.
TColor PixelToUnpremultipliedColor(const TFColorA& pixel) noexcept;

// --- Text forms ---

UString ColorToStr(TColor c, TStringColorFormat format, bool withAlpha);
// The colour of a text ("#RRGGBB[,alpha]", "bgrInt[,alpha]", "r,g,b[,a]"),
// or the default when the text holds none.
TColor StrToColor(const TByteString& text, TColor defaultColor);
TColor StrToColorDef(const TByteString& text);
TColor ByteStrToColor(const UString& text);

// --- Font records ---

void InitFontParams(TFontParams& params, const UString& name, TFontStyleSet style, TColor color1, TColor color2,
                    uint8_t colorFlag, TFontSize size);
// Copies the selected fields; true when anything changed.
bool CopyFontParams(TFontParams& dst, const TFontParams& src, TFontParamSet which);
// Name (case-sensitive), size (NaN never equal) and style.
bool SameFontIdentity(const TFontParams& a, const TFontParams& b) noexcept;
bool SameFontParams(const TFontParams& a, const TFontParams& b) noexcept;
bool SameFontColors(const TFontColors& x, const TFontColors& y) noexcept;
bool SameFontParamColors(const TFontParams& a, const TFontParams& b) noexcept;
TFontColors MakeFontColors(TColor c1, TColor c2, uint8_t flag) noexcept;
// c, and per channel 255 where c's is below 128, else 0; flag 1.
TFontColors ContrastFontColors(TColor c) noexcept;
// First colour bits 0-23, second 24-47, flag 48-55.
uint64_t FontColorsToInt64(const TFontColors& colors) noexcept;
constexpr TFontStyleSet FontStyleFromInt(int32_t n) noexcept { return static_cast<TFontStyleSet>(n & 15); }
constexpr int32_t FontStyleToInt(TFontStyleSet s) noexcept { return s & 15; }

}  // namespace tamrel
