// The bytes of the built-in ICC profiles, written by
// tools/make_color_profiles.py from primaries, white point and curves.
#pragma once

#include <cstdint>
#include <span>

namespace tamrel {

enum class TBuiltinProfile {
  SRGB,           // ICC 2.1, 1024-point sRGB curves, described "sRGB IEC61966-2.1"
  AdobeRGB,       // ICC 2.1, gamma 563/256
  BT2020,         // ICC 4.2, the BT.709/BT.2020 transfer as a parametric curve
  BT2020G24,      // ICC 4.2, pure gamma 2.4
  FunkyRGB,       // ICC 2.4, sRGB's green, blue and red as red, green and blue
  BT2020Display,  // ICC 4.3, gamma 2.4 with chromaticities; kept, not made into a profile
};

// Static data, valid for the life of the program.
std::span<const uint8_t> BuiltinProfileData(TBuiltinProfile profile);

}  // namespace tamrel
