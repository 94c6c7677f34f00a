/*
 * Checks the embedded shader table: names come out sorted, each of the four listed programs holds
 * both a vertex and a fragment section, the prelude mentions the projection matrix, and names not
 * in the table give empty text.
 */
#include "gpu/shaders/ShaderSources.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace tamrel {
namespace {

TEST(ShaderSourcesTest, ProgramsAreEmbeddedByFileName) {
  std::vector<std::string_view> names = ShaderSourceNames();
  EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
  for (std::string_view name : {kTransformColorShader, kTransformTextureShader, kPixelFillShader, kPixelPresentShader}) {
    std::string_view text = ShaderSource(name);
    EXPECT_NE(text.find("#ifdef VERTEX"), std::string_view::npos) << name;
    EXPECT_NE(text.find("#ifdef FRAGMENT"), std::string_view::npos) << name;
  }
  EXPECT_NE(ShaderPrelude().find("modelViewProjectionMatrix"), std::string_view::npos);
  EXPECT_TRUE(ShaderSource("NoSuchProgram").empty());
  EXPECT_TRUE(ShaderSource("pixelfill").empty());
}

}  // namespace
}  // namespace tamrel
