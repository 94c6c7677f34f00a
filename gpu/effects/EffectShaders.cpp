#include "gpu/effects/EffectShaders.h"

#include "gpu/shaders/ShaderSources.h"

namespace tamrel {

namespace {

struct TEffectEntry {
  std::string_view File;
  std::string_view Name;
};

constexpr TEffectEntry kEffects[kEffectRoleCount] = {
    {"EffectUnsharp", "unsharp"},
    {"EffectBlurH", ""},
    {"EffectBlurV", ""},
    {"EffectMix", ""},
    {"EffectPremul3", "premul3"},
    {"EffectColorGrading", "color_grading"},
    {"EffectColorGradeLinear", "color_grade_linear"},
    {"EffectColorGradePrem", "color_grade_prem"},
    {"EffectColorGradeLinearPrem", "color_grade_linear_prem"},
    {"EffectPremul4", "premul4"},
    {"EffectMotionBlur", "motion_blur"},
    {"EffectDirAverage", ""},
    {"EffectDirMaximum", ""},
    {"EffectBinomialH", ""},
    {"EffectBinomialV", ""},
    {"EffectBinomialMix", ""},
    {"EffectAverageMaximumMix", ""},
    {"EffectTwoOutputs", ""},
    {"EffectTwoInputsTwoOutputs", ""},
    {"EffectNormalMap", "normalmap"},
    {"EffectChromaMap", "chromamap"},
    {"EffectPremulInterval", "premul_interval"},
    {"EffectHeightMap", "heightmap"},
};

const TEffectEntry* EntryOf(TEffectRole role) noexcept {
  auto n = static_cast<int32_t>(role);
  return n >= 1 && n <= kEffectRoleCount ? &kEffects[n - 1] : nullptr;
}

constexpr TEffectEntry kYuvPrograms[] = {
    {"YuvVideoMask", "videomask"},
    {"YuvVideo", "video"},
    {"YuvVideoTexel", "video_texel"},
    {"YuvVideoReduced", "video_reduced"},
    {"YuvVideoReducedNarrow", "video_reduced_narrow"},
    {"YuvVideoDeinter", "video_deinter"},
    {"YuvVideoChromaKey", "video_chromakey"},
    {"YuvVideoChromaDeinter", "video_chroma_deinter"},
    {"YuvColorGradeVideo", "color_grade_video"},
    {"YuvColorGradeVideoOneCube", "color_grade_video_one_cube"},
    {"YuvColorGradeDeinter", "color_grade_deinter"},
    {"YuvColorGradeChromaKey", "color_grade_chromakey"},
    {"YuvColorGradeChromaDeinter", "color_grade_chroma_deinter"},
    {"YuvColorGradeVideo2", "colorgradevideo2"},
};

}  // namespace

std::string_view YuvShaderSourceByName(std::string_view name) noexcept {
  if (name.empty()) return {};
  for (const TEffectEntry& entry : kYuvPrograms)
    if (entry.Name == name) return ShaderSource(entry.File);
  return {};
}

std::string_view EffectShaderFile(TEffectRole role) noexcept {
  const TEffectEntry* entry = EntryOf(role);
  return entry ? entry->File : std::string_view();
}

std::string_view EffectShaderName(TEffectRole role) noexcept {
  const TEffectEntry* entry = EntryOf(role);
  return entry ? entry->Name : std::string_view();
}

std::string_view EffectShaderSource(TEffectRole role) noexcept {
  const TEffectEntry* entry = EntryOf(role);
  return entry ? ShaderSource(entry->File) : std::string_view();
}

std::string_view EffectShaderSourceByName(std::string_view name) noexcept {
  if (name.empty()) return {};
  for (const TEffectEntry& entry : kEffects)
    if (entry.Name == name) return ShaderSource(entry.File);
  return {};
}

}  // namespace tamrel
