// The arithmetic of the colour chooser: conversions between colour values
// and the HSB and HSL models, and the colour of any point of a colour field.
// A field spans two components along its axes while the third, the bar
// component, is fixed; the model and mode codes below say which is which.
//
// Hues are degrees 0 <= h < 360 with -1 for a grey; every other component
// is a fraction 0..1. Fractions become bytes by * 255, rounded half to even.
// Any thread.
#pragma once

#include <cstdint>

#include "imaging/images/kxImage.h"
#include "imaging/pixels/kxColorTypes.h"

namespace tamrel {

inline constexpr int32_t kColorModelRGB = 0;
inline constexpr int32_t kColorModelHSB = 1;
inline constexpr int32_t kColorModelHSL = 2;

// Which component lies on the bar: red, green, blue (RGB), hue, saturation
// (HSB and HSL), brightness (HSB), lightness (HSL). Mode 3 does not exist.
inline constexpr int32_t kColorModeRed = 0;
inline constexpr int32_t kColorModeGreen = 1;
inline constexpr int32_t kColorModeBlue = 2;
inline constexpr int32_t kColorModeHue = 4;
inline constexpr int32_t kColorModeSaturation = 5;
inline constexpr int32_t kColorModeBrightness = 6;
inline constexpr int32_t kColorModeLightness = 7;

bool ColorModeAllowed(int32_t model, int32_t mode) noexcept;

struct THueChroma {
  double Hue;     // -1 for a grey
  double Chroma;  // (max - min) / 255
};
struct THSB {
  double Hue;
  double Saturation;
  double Brightness;
};
struct THSL {
  double Hue;
  double Saturation;
  double Lightness;
};

// Alpha is ignored; the answers of the two ...ToColor leave it 0.
THueChroma ColorToHue(TColor color) noexcept;
THSB ColorToHSB(TColor color) noexcept;
THSL ColorToHSL(TColor color) noexcept;
// Hues of 360 and more count as 0; a negative hue gives the grey of m.
TColor HSBToColor(double hue, double saturation, double brightness) noexcept;
TColor HSLToColor(double hue, double saturation, double lightness) noexcept;

// A fraction as a byte: * 255, rounded half to even, clamped.
uint8_t FractionToByte(double value) noexcept;

// The field picture, "A8R8G8B8", opaque; row 0 is the top (y fraction 1).
// Nil for a size below 1 x 1. A model outside 0..2 gives black.
TRef<TImage> MakeColorFieldImage(int32_t width, int32_t height, int32_t model, int32_t mode, double barValue);
// One pixel of that picture at fractions (x, y), clamped to 0..1; opaque.
TColor ColorFieldColorAt(int32_t model, int32_t mode, double x, double y, double barValue) noexcept;

struct TColorFieldPick {
  TColor Color;
  THSB HSB;
};
// The colour at a point and its HSB values; false (nothing written) for a
// mode the model does not allow.
bool ColorFieldPick(int32_t model, int32_t mode, double x, double y, double barValue, TColorFieldPick& pick) noexcept;

}  // namespace tamrel
