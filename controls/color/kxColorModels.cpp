/*
 * Implements the colour conversions and the rendering of the colour field. ColorToHue finds hue
 * and chroma from the RGB bytes, and ColorToHSB and ColorToHSL derive saturation from them. The
 * reverse functions build channels from a hue sector and add the offset m. FieldPixel maps a field
 * point and bar value to a colour for one model and mode. The field picture, ColorFieldColorAt and
 * ColorFieldPick all go through FieldPixel, so a pick matches the picture.
 */
#include "controls/color/kxColorModels.h"

#include <algorithm>
#include <cmath>

#include "imaging/bitmaps/kxBitmap.h"
#include "imaging/images/SysImage.h"
#include "imaging/pixels/kxPixelFormat.h"

namespace tamrel {

namespace {

double Clamp01(double value) noexcept { return std::clamp(value, 0.0, 1.0); }

// (red, green, blue) from the hue sector, before the m offset.
struct TChannels {
  double R, G, B;
};

TChannels HueSector(double hue, double c) noexcept {
  // A negative hue gives zero channels, so the colour is just the grey m.
  if (hue < 0) return {0, 0, 0};
  // f is hue/60 reduced modulo 2, so x rises and falls within each pair of sectors. For example,
  // hue 90 gives f = 1.5 and x = c*0.5, and the 60..120 sector gives (x, c, 0).
  const double f = hue / 60 - 2 * std::trunc(hue / 120);
  const double x = c * (1 - std::fabs(f - 1));
  if (hue < 60) return {c, x, 0};
  if (hue < 120) return {x, c, 0};
  if (hue < 180) return {0, c, x};
  if (hue < 240) return {0, x, c};
  if (hue < 300) return {x, 0, c};
  return {c, 0, x};
}

TColor PackChannels(TChannels channels, double m) noexcept {
  return MakeColor(FractionToByte(channels.R + m), FractionToByte(channels.G + m), FractionToByte(channels.B + m), 0);
}

// 360, the value BarHue and FieldHue give at the far end, becomes red at 0. Larger values also
// become 0 rather than being reduced modulo 360.
double WrapHue(double hue) noexcept { return hue >= 360 ? 0 : hue; }

// The bar value as the component it stands for.
double BarHue(double value) noexcept {
  // Below 0 gives -1, a grey; 1 and above gives 360, which WrapHue turns into 0.
  if (value < 0) return -1;
  if (value >= 1) return 360;
  return value * 360;
}

// The field's hue from a fraction on its x axis.
double FieldHue(double u) noexcept { return u < 0 ? -1 : u > 1 ? 360 : u * 360; }

// Forces alpha to 255, since the HSB and HSL builders leave it at 0.
TColor Opaque(TColor color) noexcept { return (color & 0x00FFFFFFu) | 0xFF000000u; }

TColor FieldPixel(int32_t model, int32_t mode, double u, double v, double bar) noexcept {
  const bool hsb = model == kColorModelHSB;
  auto hsbOrHsl = [hsb](double h, double s, double b) { return hsb ? HSBToColor(h, s, b) : HSLToColor(h, s, b); };
  if (model < kColorModelRGB || model > kColorModelHSL) return 0xFF000000u;
  switch (mode) {
    // In the RGB modes the bar is the named channel, and u and v are the other two in RGB order.
    // For example, red mode with bar 1, u 0 and v 0 gives pure red.
    case kColorModeRed: return MakeColor(FractionToByte(bar), FractionToByte(u), FractionToByte(v), 255);
    case kColorModeGreen: return MakeColor(FractionToByte(u), FractionToByte(bar), FractionToByte(v), 255);
    case kColorModeBlue: return MakeColor(FractionToByte(u), FractionToByte(v), FractionToByte(bar), 255);
    case kColorModeHue: return Opaque(hsbOrHsl(BarHue(bar), u, v));
    // Hue runs along x, saturation comes from the bar, and brightness or lightness runs up y.
    case kColorModeSaturation: return Opaque(hsbOrHsl(FieldHue(u), Clamp01(bar), v));
    case kColorModeBrightness: return Opaque(HSBToColor(FieldHue(u), v, Clamp01(bar)));
    case kColorModeLightness: return Opaque(HSLToColor(FieldHue(u), v, Clamp01(bar)));
    default: return 0xFF000000u;
  }
}

}  // namespace

bool ColorModeAllowed(int32_t model, int32_t mode) noexcept {
  switch (model) {
    case kColorModelRGB: return mode >= kColorModeRed && mode <= kColorModeBlue;
    case kColorModelHSB: return mode >= kColorModeHue && mode <= kColorModeBrightness;
    case kColorModelHSL: return mode == kColorModeHue || mode == kColorModeSaturation || mode == kColorModeLightness;
    default: return false;
  }
}

uint8_t FractionToByte(double value) noexcept {
  // nearbyint in the default rounding mode rounds half to even: 0.5 * 255 = 127.5 becomes 128. The
  // clamp turns -0.1 into 0 and 1.2 into 255.
  const double scaled = std::nearbyint(value * 255);
  return static_cast<uint8_t>(std::clamp(scaled, 0.0, 255.0));
}

THueChroma ColorToHue(TColor color) noexcept {
  const int32_t r = ColorRed(color), g = ColorGreen(color), b = ColorBlue(color);
  const int32_t max = std::max({r, g, b}), min = std::min({r, g, b});
  const double c = (max - min) / 255.0;
  // Equal channels are a grey: hue -1 and chroma 0.
  if (c == 0) return {-1, 0};
  double hue;
  if (r == max) {
    const double e = (g / 255.0 - b / 255.0) / c;
    // trunc keeps the sign, so a negative result gets 360 added. For example, (255, 0, 128) gives
    // c = 1, e = -0.502 and hue = -30.1 + 360 = 329.9.
    hue = 60 * (e - 6 * std::trunc(e / 6));
    if (hue < 0) hue += 360;
  } else if (g == max) {
    hue = 60 * ((b / 255.0 - r / 255.0) / c + 2);
  } else {
    hue = 60 * ((r / 255.0 - g / 255.0) / c + 4);
  }
  return {hue, c};
}

THSB ColorToHSB(TColor color) noexcept {
  const THueChroma hc = ColorToHue(color);
  const double v = std::max({ColorRed(color), ColorGreen(color), ColorBlue(color)}) / 255.0;
  // Non-zero chroma means the largest channel is above 0, so v > 0 and the division is defined.
  return {hc.Hue, hc.Chroma == 0 ? 0 : hc.Chroma / v, v};
}

THSL ColorToHSL(TColor color) noexcept {
  const THueChroma hc = ColorToHue(color);
  const int32_t max = std::max({ColorRed(color), ColorGreen(color), ColorBlue(color)});
  const int32_t min = std::min({ColorRed(color), ColorGreen(color), ColorBlue(color)});
  const double l = (max + min) / 255.0 / 2;
  // Non-zero chroma means 0 < l < 1, so the divisor is positive.
  return {hc.Hue, hc.Chroma == 0 ? 0 : hc.Chroma / (1 - std::fabs(2 * l - 1)), l};
}

// A negative hue (no hue) takes no chroma, so the answer is the grey of
// the brightness or lightness whatever the saturation.
TColor HSBToColor(double hue, double saturation, double brightness) noexcept {
  hue = WrapHue(hue);
  // For example, hue 120, saturation 1 and brightness 0.5 give c = 0.5 and m = 0. The result is
  // green 128, since 127.5 rounds half to even.
  const double c = hue < 0 ? 0 : saturation * brightness;
  return PackChannels(HueSector(hue, c), brightness - c);
}

TColor HSLToColor(double hue, double saturation, double lightness) noexcept {
  hue = WrapHue(hue);
  const double c = hue < 0 ? 0 : (1 - std::fabs(2 * lightness - 1)) * saturation;
  return PackChannels(HueSector(hue, c), lightness - c / 2);
}

TRef<TImage> MakeColorFieldImage(int32_t width, int32_t height, int32_t model, int32_t mode, double barValue) {
  // The size check also guards the divisions by width and height below.
  if (width < 1 || height < 1) return {};
  auto* bitmap = new TDirectBitmap(width, height, FormatA8R8G8B8);
  for (int32_t i = 0; i < height; ++i) {
    // For height 4, v is 1, 0.75, 0.5 and 0.25, so y fraction 0 is never drawn. Likewise u runs
    // from 0 to (width-1)/width.
    const double v = 1 - static_cast<double>(i) / height;
    TFColorA* row = bitmap->Row32(i);
    for (int32_t j = 0; j < width; ++j) {
      const TColor c = FieldPixel(model, mode, static_cast<double>(j) / width, v, barValue);
      // Stored in blue, green, red order with alpha 255.
      row[j] = TFColorA{ColorBlue(c), ColorGreen(c), ColorRed(c), 255};
    }
  }
  return ImageFromBitmap(bitmap, true, u"colorfield");
}

TColor ColorFieldColorAt(int32_t model, int32_t mode, double x, double y, double barValue) noexcept {
  // The RGB modes belong to the RGB model alone.
  if (mode <= kColorModeBlue && model != kColorModelRGB) return 0xFF000000u;
  return FieldPixel(model, mode, Clamp01(x), Clamp01(y), barValue);
}

bool ColorFieldPick(int32_t model, int32_t mode, double x, double y, double barValue, TColorFieldPick& pick) noexcept {
  if (!ColorModeAllowed(model, mode)) return false;
  const double u = Clamp01(x), v = Clamp01(y);
  pick.Color = ColorFieldColorAt(model, mode, u, v, barValue);
  // Other models derive HSB from the picked colour, which has been rounded to bytes. The HSB model
  // takes the values straight from the clamped fractions, without that rounding.
  if (model != kColorModelHSB) {
    pick.HSB = ColorToHSB(pick.Color);
    return true;
  }
  switch (mode) {
    case kColorModeHue: pick.HSB = {BarHue(barValue), u, v}; break;
    case kColorModeSaturation: pick.HSB = {FieldHue(u), Clamp01(barValue), v}; break;
    // Only brightness mode reaches here, since ColorModeAllowed has already passed.
    default: pick.HSB = {FieldHue(u), v, Clamp01(barValue)}; break;
  }
  return true;
}

}  // namespace tamrel
