/*
 * Converts colours between RGB and HSL with every component on a 0..255 scale, and shifts a
 * rectangle of a 32-bit bitmap in HSL. AdjustHSLArea turns each pixel into HSL, adds the scaled
 * shifts, clamps saturation and lightness, and converts back, leaving alpha alone.
 */
#include "slides/generators/HSLAdjust.h"

#include <algorithm>
#include <cmath>

#include "imaging/bitmaps/SysBitmap.h"
#include "imaging/pixels/kxPixelFormat.h"

namespace tamrel {

namespace {

// Under the default rounding mode ties go to the even neighbour: 2.5 gives 2, 3.5 gives 4.
int32_t RoundEven(double v) noexcept { return static_cast<int32_t>(std::nearbyint(v)); }

}  // namespace

// Hue is found per sextant of 42.5 (255 / 6), and a negative hue wraps by 255. Pure red (255, 0,
// 0): l = 127.5, below 128, so s = 255 * 255 / 255 = 255 and h = 0. The result is {0, 255, 128},
// since 127.5 rounds to 128.
THSL255 RGBToHSL255(int32_t r, int32_t g, int32_t b) noexcept {
  const int32_t mx = std::max({r, g, b});
  const int32_t mn = std::min({r, g, b});
  const float l = static_cast<float>(mx + mn) * 0.5f;
  if (mx == mn) return {0, 0, RoundEven(l)};
  const double d = mx - mn;
  const double s = l < 128 ? d * 255 / (mx + mn) : d * 255 / (511 - mx - mn);
  double h;
  if (r == mx)
    h = (g - b) / d;
  else if (g == mx)
    h = (b - r) / d + 2;
  else
    h = (r - g) / d + 4;
  h *= 42.5;
  if (h < 0) h += 255;
  if (h > 255) h -= 255;
  return {RoundEven(h), RoundEven(s), RoundEven(l)};
}

// The hue is wrapped into 0..255 once. It rises linearly from m1 to m2 over the first 42.5, holds
// m2 up to 127.5, falls back to m1 by 170, then stays at m1.
int32_t HueToChannel255(double m1, double m2, double x) noexcept {
  if (x > 255) x -= 255;
  if (x < 0) x += 255;
  double v;
  if (x < 42.5)
    v = m1 + (m2 - m1) * x / 42.5;
  else if (x < 127.5)
    v = m2;
  else if (x < 170)
    v = m1 + (m2 - m1) * (170 - x) / 42.5;
  else
    v = m1;
  return RoundEven(v * 255);
}

// The three channels read the hue at offsets of +85, 0 and -85, a third of 255 each. m1 and m2 are
// fractions, scaled back to 0..255 in HueToChannel255.
TRGB255 HSLToRGB255(int32_t h, int32_t s, int32_t l) noexcept {
  if (s == 0) return {l, l, l};
  const double m2 = l >= 128 ? (l + s - l * static_cast<double>(s) / 255) / 255 : (255.0 + s) * l / 65025;
  const double m1 = l / 127.5 - m2;
  return {HueToChannel255(m1, m2, h + 85), HueToChannel255(m1, m2, h), HueToChannel255(m1, m2, h - 85)};
}

void AdjustHSLArea(TSysBitmap* bitmap, const TRect& rect, TOnBitmapProgress progress, int32_t hue,
                   int32_t saturation, int32_t lightness) {
  if ((hue == 0 && saturation == 0 && lightness == 0) || !bitmap || bitmap->PixelFormat() != FormatA8R8G8B8) return;
  // Shifts are rescaled to 256 steps: 90 degrees gives a hue step of 64, and 50 percent gives 128.
  // The shifted hue then wraps by 256.
  const int32_t dh = hue * 256 / 360, ds = saturation * 256 / 100, dl = lightness * 256 / 100;
  const int32_t left = std::max(rect.Left, 0), top = std::max(rect.Top, 0);
  const int32_t right = std::min(rect.Right, bitmap->Width()), bottom = std::min(rect.Bottom, bitmap->Height());
  if (right <= left || bottom <= top) return;
  for (int32_t y = top; y < bottom; ++y) {
    TFColorA* row = bitmap->Row32(y);
    for (int32_t x = left; x < right; ++x) {
      TFColorA& p = row[x];
      THSL255 hsl = RGBToHSL255(p.R, p.G, p.B);
      hsl.H += dh;
      if (hsl.H < 0) hsl.H += 256;
      if (hsl.H > 255) hsl.H -= 256;
      const TRGB255 rgb =
          HSLToRGB255(hsl.H, std::clamp(hsl.S + ds, 0, 255), std::clamp(hsl.L + dl, 0, 255));
      p.R = static_cast<uint8_t>(rgb.R);
      p.G = static_cast<uint8_t>(rgb.G);
      p.B = static_cast<uint8_t>(rgb.B);
    }
    // The fraction is the share of the clipped rows done; 10 rows out of 40 reports 0.25.
    if (progress && !progress(static_cast<float>(y + 1 - top) / static_cast<float>(bottom - top))) return;
  }
}

}  // namespace tamrel
