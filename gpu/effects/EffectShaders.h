// The effect shader library: the programs the slide drawing and the GPU
// filters draw with (gpu/shaders/Effect*.glsl). The show engine registers
// the named ones under their names; the filters take theirs by role.
#pragma once

#include <cstdint>
#include <string_view>

namespace tamrel {

enum class TEffectRole : int32_t {
  Unsharp = 1,
  BlurHorizontal,
  BlurVertical,
  Mix,
  Premul3,
  ColorGrading,
  ColorGradeLinear,
  ColorGradePrem,
  ColorGradeLinearPrem,
  Premul4,
  MotionBlur,
  DirectionalAverage,
  DirectionalMaximum,
  BinomialHorizontal,
  BinomialVertical,
  BinomialMix,
  AverageMaximumMix,
  TwoOutputs,
  TwoInputsTwoOutputs,
  NormalMap,
  ChromaMap,
  PremulInterval,
  HeightMap,
};
inline constexpr int32_t kEffectRoleCount = 23;

// The program's file name in gpu/shaders (without ".glsl"); empty for a
// value outside the roles.
std::string_view EffectShaderFile(TEffectRole role) noexcept;
// The name the show engine registers the program under ("unsharp", ...);
// empty for the filters' own programs.
std::string_view EffectShaderName(TEffectRole role) noexcept;
// The program's text (empty for a value outside the roles).
std::string_view EffectShaderSource(TEffectRole role) noexcept;
// The text of a named program; empty for an unknown name.
std::string_view EffectShaderSourceByName(std::string_view name) noexcept;

// The YUV frame programs by the names the show engine registers them
// under ("videomask", "video", "video_reduced", "video_deinter",
// "video_chromakey", "video_chroma_deinter", "color_grade_video",
// "color_grade_video_one_cube",
// "color_grade_deinter", "color_grade_chromakey",
// "color_grade_chroma_deinter", "colorgradevideo2"); empty for another
// name. Y, U and V are stages 0 to 2 (the second frame of
// "colorgradevideo2" 3 to 5), the colour cubes follow.
std::string_view YuvShaderSourceByName(std::string_view name) noexcept;
// The coefficient vectors (u0) of the studio-range conversion.
inline constexpr float kYuvBT709[4] = {1.7927411f, 0.5329090f, 0.2132483f, 2.1124017f};
inline constexpr float kYuvBT2020[4] = {1.6786741f, 0.6504242f, 0.1873260f, 2.1417723f};
inline constexpr float kYuvBT601[4] = {1.5960268f, 0.8129676f, 0.3917623f, 2.0172321f};

}  // namespace tamrel
