// Red, green, blue to hue, saturation, lightness and back, every component
// on the 0..255 scale, and an HSL shift of a rectangle of a 32-bit bitmap.
// The key-frame HSL filter converts every entry of a colour cube with these;
// the button generator tints its pictures with AdjustHSLArea.
#pragma once

#include <cstdint>

#include "core/base/kpTypes.h"
#include "imaging/bitmaps/kxBitmap.h"

namespace tamrel {

class TSysBitmap;

struct THSL255 {
  int32_t H = 0, S = 0, L = 0;
};
struct TRGB255 {
  int32_t R = 0, G = 0, B = 0;
};

// Doubles throughout, except the lightness, which is formed in single
// precision; results rounded half to even.
THSL255 RGBToHSL255(int32_t r, int32_t g, int32_t b) noexcept;
TRGB255 HSLToRGB255(int32_t h, int32_t s, int32_t l) noexcept;
// One channel of a hue; the hue wraps by 255 (not 256), as the tables were
// always made.
int32_t HueToChannel255(double m1, double m2, double hue) noexcept;

// Shifts the pixels of the rectangle (clipped to the bitmap) by hue degrees
// and saturation and lightness percent; alpha stays. Nothing for a bitmap
// that is not 32-bit BGRA or when all shifts are 0. progress is asked after
// each row; false leaves the remaining rows as they are.
void AdjustHSLArea(TSysBitmap* bitmap, const TRect& rect, TOnBitmapProgress progress, int32_t hue,
                   int32_t saturation, int32_t lightness);

}  // namespace tamrel
