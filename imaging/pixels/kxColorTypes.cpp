/*
 * Colour arithmetic and conversions on packed TColor values and per-channel pixel structs:
 * averaging, mixing, inverting, premultiplying and blending, hex and decimal text in both
 * directions, plus font parameter copying and comparison. The packed helpers work byte by byte
 * through PerChannel, with channel i in bits 8*i to 8*i+7. Text parsing goes through a comma list,
 * so one string can hold a packed value or separate channels.
 */
#include "imaging/pixels/kxColorTypes.h"

#include <cmath>

#include "core/calc/kxRandom.h"
#include "core/text/kxByteStringLists.h"

namespace tamrel {

namespace {

// Applies op to red, green and blue (and alpha when asked) of two colours.
template <class Op>
TColor PerChannel(TColor c1, TColor c2, bool withAlpha, Op op) noexcept {
  // Any channel not processed stays zero, so without alpha the top byte of the result is always
  // cleared.
  TColor result = 0;
  const int channels = withAlpha ? 4 : 3;
  for (int i = 0; i < channels; ++i) {
    const int shift = i * 8;
    const int32_t x1 = static_cast<int32_t>((c1 >> shift) & 0xFF);
    const int32_t x2 = static_cast<int32_t>((c2 >> shift) & 0xFF);
    // Masking keeps each result inside its own byte, so an op that returns more than 255 cannot
    // spill into the next channel.
    result |= (static_cast<TColor>(op(x1, x2)) & 0xFF) << shift;
  }
  return result;
}

// Linear step from x1 towards x2, with t in 256ths: t=0 gives x1 and t=256 gives x2. Division
// truncates towards zero, so 0→255 at t=128 gives 127, but 255→0 at t=128 gives 128.
int32_t Mix(int32_t x1, int32_t x2, int32_t t) noexcept { return x1 + (x2 - x1) * t / 256; }

// Writes two uppercase digits, high nibble first, so 0xAB gives "AB".
void AppendHexByte(UString& text, uint8_t value) {
  static constexpr char16_t kDigits[] = u"0123456789ABCDEF";
  text += kDigits[value >> 4];
  text += kDigits[value & 15];
}

// Each character from std::to_string is widened one for one, which works because the output is
// only digits and a minus sign.
UString DecimalText(int64_t value) {
  const std::string digits = std::to_string(value);
  return UString(digits.begin(), digits.end());
}

// "#" followed by hexadecimal digits, else a decimal integer; the default
// for an empty item.
int32_t ReadColorItem(const TCommaList& list, int32_t k, int32_t defaultValue, bool allowHex) {
  int32_t start = 0;
  int32_t length = 0;
  // A missing item gives the default. A '#' item is read as hex from the byte after the sign, so
  // "#80" gives 128.
  if (!list.ItemRange(k, start, length)) return defaultValue;
  if (allowHex && list.Text.ByteAt(start) == '#') {
    return static_cast<int32_t>(list.Text.HexToIntDef(static_cast<uint32_t>(defaultValue), start + 1, length - 1));
  }
  return list.Text.ToIntDef(defaultValue, start, length);
}

// NaN never matches, not even another NaN, so a NaN size always counts as different.
bool SameSize(TFontSize a, TFontSize b) noexcept { return !std::isnan(a) && !std::isnan(b) && a == b; }

}  // namespace

TColor AverageColors(TColor c1, TColor c2) noexcept {
  return PerChannel(c1, c2, false, [](int32_t a, int32_t b) { return (a + b) >> 1; });
}
TColor AverageColorsWithAlpha(TColor c1, TColor c2) noexcept {
  return PerChannel(c1, c2, true, [](int32_t a, int32_t b) { return (a + b) >> 1; });
}
TColor MixColors(TColor c1, TColor c2, int32_t t) noexcept {
  return PerChannel(c1, c2, false, [t](int32_t a, int32_t b) { return Mix(a, b, t); });
}
TColor MixColorsWithAlpha(TColor c1, TColor c2, int32_t t) noexcept {
  return PerChannel(c1, c2, true, [t](int32_t a, int32_t b) { return Mix(a, b, t); });
}
int32_t AverageIntBGR(int32_t i1, int32_t i2) noexcept {
  return ColorToIntBGR(AverageColors(IntBGRToColor(i1), IntBGRToColor(i2)));
}
int32_t MixIntBGR(int32_t i1, int32_t i2, int32_t t) noexcept {
  return ColorToIntBGR(MixColors(IntBGRToColor(i1), IntBGRToColor(i2), t));
}
// Flips the low 24 bits and keeps the top byte. InvertRGB also clears the top byte.
TColor InvertColor(TColor c) noexcept { return c ^ 0xFFFFFFu; }
TColor InvertRGB(TColor c) noexcept { return (c ^ 0xFFFFFFu) & 0xFFFFFFu; }

TColor PremultiplyColor(TColor c) noexcept {
  const uint32_t a = ColorAlpha(c);
  // Fully opaque is returned as is. Fully transparent collapses to kTransparentColor whatever its
  // channels hold.
  if (a == 255) return c;
  if (a == 0) return kTransparentColor;
  // Each channel is scaled by a/255 and truncated: red 200 at alpha 128 gives 200*128/255 = 100.
  return MakeColor(static_cast<uint8_t>(ColorRed(c) * a / 255), static_cast<uint8_t>(ColorGreen(c) * a / 255),
                   static_cast<uint8_t>(ColorBlue(c) * a / 255), static_cast<uint8_t>(a));
}

TColor RandomColorWithAlpha(uint8_t a) {
  // The remainder by 255 limits each channel to 0..254.
  const auto r = static_cast<uint8_t>(NextGlobalRandom() % 255);
  const auto g = static_cast<uint8_t>(NextGlobalRandom() % 255);
  const auto b = static_cast<uint8_t>(NextGlobalRandom() % 255);
  return MakeColor(r, g, b, a);
}
// The alpha passed in is zero.
TColor RandomColor() { return RandomColorWithAlpha(0); }

bool SameRGB(TColor c1, TColor c2) noexcept { return StripColorAlpha(c1) == StripColorAlpha(c2); }
bool SameColor(TColor c1, TColor c2, bool bothTransparentEqual) noexcept {
  // With bothTransparentEqual, two alpha-zero colours match even when their other channels differ.
  return c1 == c2 || (bothTransparentEqual && ColorAlpha(c1) == 0 && ColorAlpha(c2) == 0);
}
bool SameFColor(const TFColor& p, TColor c) noexcept {
  return p.R == ColorRed(c) && p.G == ColorGreen(c) && p.B == ColorBlue(c);
}
bool SameFColorA(const TFColorA& p, TColor c, bool bothTransparentEqual) noexcept {
  return SameColor(FColorAToColor(p), c, bothTransparentEqual);
}
uint64_t FColor16ToInt64(const TFColor16& p) noexcept {
  // Alpha takes bits 48-63, red 32-47, green 16-31 and blue 0-15. SameFColor16 reads the alpha of
  // c64 back from the top 16 bits.
  return (uint64_t{p.A} << 48) | (uint64_t{p.R} << 32) | (uint64_t{p.G} << 16) | p.B;
}
bool SameFColor16(const TFColor16& p, uint64_t c64, bool bothTransparentEqual) noexcept {
  return FColor16ToInt64(p) == c64 || (bothTransparentEqual && p.A == 0 && (c64 >> 48) == 0);
}

// Gives six digits in red, green, blue order with no '#' in front. ColorAToHex8 puts two alpha
// digits first.
UString ColorToHex6(const TFColor& p) {
  UString text;
  AppendHexByte(text, p.R);
  AppendHexByte(text, p.G);
  AppendHexByte(text, p.B);
  return text;
}
UString ColorAToHex8(const TFColorA& p) {
  UString text;
  AppendHexByte(text, p.A);
  AppendHexByte(text, p.R);
  AppendHexByte(text, p.G);
  AppendHexByte(text, p.B);
  return text;
}

int32_t PixelDepthBits(kxColorTypes::TPixelFormat depth) noexcept {
  using namespace kxColorTypes;
  switch (depth) {
    case pf_8: return 8;
    case pf_24: return 24;
    case pf_32: return 32;
    case pf_15: return 15;
    case pf_16: return 16;
  }
  // An enum value not listed falls back to 24 bits, matching the default of PixelDepthOfBits.
  return 24;
}
kxColorTypes::TPixelFormat PixelDepthOfBits(int32_t bits) noexcept {
  using namespace kxColorTypes;
  switch (bits) {
    case 8: return pf_8;
    case 15: return pf_15;
    case 16: return pf_16;
    case 32: return pf_32;
    default: return pf_24;
  }
}

void BlendPremultipliedColorOntoPixel(TFColorA& pixel, TColor c) noexcept {
  const uint32_t ca = ColorAlpha(c);
  // A zero-alpha source leaves the pixel as it was.
  if (ca == 0) return;
  // An opaque source, or an empty destination, is just copied.
  if (ca == 255 || pixel.A == 0) {
    pixel = ColorToFColorA(c);
    return;
  }
  // Premultiplied source-over: dst*(255-ca)/256 + src. Blue 200 under a source with blue 60 and
  // alpha 128 gives (200*127 >> 8) + 60 = 99 + 60 = 159.
  const uint32_t k = 255 - ca;
  pixel.B = static_cast<uint8_t>(((pixel.B * k) >> 8) + ColorBlue(c));
  pixel.G = static_cast<uint8_t>(((pixel.G * k) >> 8) + ColorGreen(c));
  pixel.R = static_cast<uint8_t>(((pixel.R * k) >> 8) + ColorRed(c));
  pixel.A = static_cast<uint8_t>(((pixel.A * k) >> 8) + ca);
}

TColor PixelToPremultipliedColor(const TFColorA& pixel) noexcept {
  const uint32_t a = pixel.A;
  if (a == 0) return MakeColor(0, 0, 0, 255);
  if (a == 255) return FColorAToColor(pixel);
  // Shifting by 8 divides by 256, not 255: red 200 at alpha 128 gives 100.
  return MakeColor(static_cast<uint8_t>(pixel.R * a >> 8), static_cast<uint8_t>(pixel.G * a >> 8),
                   static_cast<uint8_t>(pixel.B * a >> 8), pixel.A);
}

TColor PixelToUnpremultipliedColor(const TFColorA& pixel) noexcept {
  const uint32_t a = pixel.A;
  if (a == 0 || a == 255) return FColorAToColor(pixel);
  // Each channel is scaled by 255/a and rounded to nearest: red 100 at alpha 128 gives 199.21875,
  // which rounds to 199. Only the low eight bits of the rounded value are kept.
  const double scale = 255.0 / a;
  auto channel = [scale](uint8_t x) {
    return static_cast<uint8_t>(static_cast<int64_t>(std::nearbyint(x * scale)) & 0xFF);
  };
  return MakeColor(channel(pixel.R), channel(pixel.G), channel(pixel.B), pixel.A);
}

UString ColorToStr(TColor c, TStringColorFormat format, bool withAlpha) {
  UString text;
  switch (format) {
    case cfInt:
      // cfInt writes the BGR integer in decimal, cfHex writes "#RRGGBB" and cfByteList writes
      // "r,g,b".
      text = DecimalText(ColorToIntBGR(c));
      break;
    case cfHex:
      text = u"#" + ColorToHex6(ColorToFColor(c));
      break;
    case cfByteList:
      text = DecimalText(ColorRed(c)) + u"," + DecimalText(ColorGreen(c)) + u"," + DecimalText(ColorBlue(c));
      break;
  }
  // Alpha is appended only when it is asked for and below 255. For example, 255,128,0 at alpha 128
  // in cfByteList gives "255,128,0,128".
  if (withAlpha && ColorAlpha(c) < 255) text += u"," + DecimalText(ColorAlpha(c));
  return text;
}

TColor StrToColor(const TByteString& text, TColor defaultColor) {
  TCommaList list;
  list.Split(text, ',');
  const int32_t count = list.Count();
  // One or two items give a packed colour plus an optional alpha; three or four give separate
  // channels. Anything else returns defaultColor.
  if (count == 0 || count >= 5) return defaultColor;
  if (count <= 2) {
    int32_t start = 0;
    int32_t length = 0;
    TColor rgb = 0;
    if (list.ItemRange(0, start, length) && text.ByteAt(start) == '#') {
      // A '#' first item is hex, cut to its low 24 bits. A decimal first item is a BGR integer
      // whose alpha is stripped.
      rgb = text.HexToIntDef(0, start + 1, length - 1) & 0xFFFFFFu;
    } else {
      rgb = StripColorAlpha(IntBGRToColor(list.ItemIntDef(0, 0)));
    }
    int32_t alpha = ReadColorItem(list, 1, 255, true);
    // The second item may be hex or decimal and defaults to 255. Only values above 255 are
    // clamped, so "#FF8000,128" keeps alpha 128.
    if (alpha > 255) alpha = 255;
    return SetColorAlpha(rgb, alpha);
  }
  // Missing channels default to 0 and a missing alpha to 255, so "10,20,30" is opaque. Each value
  // keeps only its low byte.
  const int32_t r = list.ItemIntDef(0, 0);
  const int32_t g = list.ItemIntDef(1, 0);
  const int32_t b = list.ItemIntDef(2, 0);
  const int32_t a = list.ItemIntDef(3, 255);
  return MakeColor(static_cast<uint8_t>(r), static_cast<uint8_t>(g), static_cast<uint8_t>(b),
                   static_cast<uint8_t>(a));
}

TColor StrToColorDef(const TByteString& text) { return StrToColor(text, kTransparentColor); }
TColor ByteStrToColor(const UString& text) { return StrToColor(TByteString::FromText(text), kTransparentColor); }

void InitFontParams(TFontParams& params, const UString& name, TFontStyleSet style, TColor color1, TColor color2,
                    uint8_t colorFlag, TFontSize size) {
  params.Name = name;
  params.Size = size;
  params.Style = style;
  params.Colors = MakeFontColors(color1, color2, colorFlag);
}

bool CopyFontParams(TFontParams& dst, const TFontParams& src, TFontParamSet which) {
  bool changed = false;
  // Only the fields chosen by which are touched, and each one is copied only when it differs. The
  // result tells whether anything was copied.
  if ((which & FontParamBit(fp_Name)) && dst.Name != src.Name) {
    dst.Name = src.Name;
    changed = true;
  }
  // Comparing through SameSize means a NaN size is always copied and always reports a change.
  if ((which & FontParamBit(fp_Size)) && !SameSize(dst.Size, src.Size)) {
    dst.Size = src.Size;
    changed = true;
  }
  if ((which & FontParamBit(fp_Style)) && dst.Style != src.Style) {
    dst.Style = src.Style;
    changed = true;
  }
  if ((which & FontParamBit(fp_Color)) && !SameFontColors(dst.Colors, src.Colors)) {
    dst.Colors = src.Colors;
    changed = true;
  }
  return changed;
}

bool SameFontIdentity(const TFontParams& a, const TFontParams& b) noexcept {
  return a.Name == b.Name && SameSize(a.Size, b.Size) && a.Style == b.Style;
}
bool SameFontParams(const TFontParams& a, const TFontParams& b) noexcept {
  return SameFontIdentity(a, b) && SameFontParamColors(a, b);
}
bool SameFontColors(const TFontColors& x, const TFontColors& y) noexcept {
  auto same = [](const TFColor& p, const TFColor& q) { return p.R == q.R && p.G == q.G && p.B == q.B; };
  if (x.Flag != y.Flag || !same(x.Color1, y.Color1)) return false;
  // Color2 is compared only when Flag is zero; with a nonzero flag the second colour is ignored.
  return x.Flag != 0 || same(x.Color2, y.Color2);
}
bool SameFontParamColors(const TFontParams& a, const TFontParams& b) noexcept {
  return SameFontColors(a.Colors, b.Colors);
}
TFontColors MakeFontColors(TColor c1, TColor c2, uint8_t flag) noexcept {
  return {ColorToFColor(c1), ColorToFColor(c2), flag};
}
TFontColors ContrastFontColors(TColor c) noexcept {
  // Each channel of the second colour is 255 below 128 and 0 otherwise, so (200,50,128) gives
  // (0,255,0).
  auto opposite = [](uint8_t x) { return static_cast<uint8_t>(x < 128 ? 255 : 0); };
  const TColor second = MakeRGB(opposite(ColorRed(c)), opposite(ColorGreen(c)), opposite(ColorBlue(c)));
  return MakeFontColors(c, second, 1);
}
uint64_t FontColorsToInt64(const TFontColors& colors) noexcept {
  auto bgr = [](const TFColor& p) { return uint64_t{p.B} | (uint64_t{p.G} << 8) | (uint64_t{p.R} << 16); };
  // Color1 goes in bits 0-23 and Color2 in bits 24-47, each with blue lowest, and Flag in bits
  // 48-55.
  return bgr(colors.Color1) | (bgr(colors.Color2) << 24) | (uint64_t{colors.Flag} << 48);
}

}  // namespace tamrel
