// The GLSL programs of gpu/shaders/, compiled into the library as text at
// build time (one file per program, both stages in it; see PLATFORM.md
// "Shader programs"). A program is found by its file name without ".glsl".
#pragma once

#include <string_view>
#include <vector>

namespace tamrel {

// The text of gpu/shaders/<name>.glsl with the includes it uses taken in
// ("//! use <Include>"); empty when there is no such file.
std::string_view ShaderSource(std::string_view name) noexcept;
// Every embedded file name, sorted.
std::vector<std::string_view> ShaderSourceNames();

// The shared declarations compiled in front of every program ("Prelude.glsl").
std::string_view ShaderPrelude() noexcept;

// The four programs of the device layer.
inline constexpr std::string_view kTransformColorShader = "TransformColor";
inline constexpr std::string_view kTransformTextureShader = "TransformTexture";
inline constexpr std::string_view kPixelFillShader = "PixelFill";
inline constexpr std::string_view kPixelPresentShader = "PixelPresent";

}  // namespace tamrel
