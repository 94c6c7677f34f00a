#include <regex>

#include "tests/kits/gl/GLHarness.h"
#include "gpu/gl/GLShader.h"
#include "gpu/shaders/ShaderSources.h"

namespace tamrel {
namespace {

using GLShader = GLTest;

TEST_F(GLShader, EveryEmbeddedProgramCompilesAndLinks) {
  for (std::string_view name : ShaderSourceNames()) {
    if (name == "Prelude") continue;
    SCOPED_TRACE(std::string(name));
    TRef<TGLShader> shader;
    EXPECT_NO_THROW(shader = TGLShader::Create(0, std::string(ShaderSource(name))));
    EXPECT_TRUE(shader && shader->Program());
  }
}

TEST_F(GLShader, SourceFixedSamplersAreReadFromTheSource) {
  TRef<TGLShader> present = TGLShader::Create(0, std::string(ShaderSource(kPixelPresentShader)));
  EXPECT_NE(present->FixedSampler(0), 0u);
  EXPECT_EQ(present->FixedSampler(1), 0u);
  TRef<TGLShader> fill = TGLShader::Create(0, std::string(ShaderSource(kPixelFillShader)));
  EXPECT_EQ(fill->FixedSampler(0), 0u);
}

// The compiler's line numbers count the program's own lines, after the prelude.
TEST_F(GLShader, ACompileErrorWritesItsLineAndRaisesFatal) {
  const std::string broken = "#ifdef VERTEX\nvoid main() { TransformVertex(); }\n#endif\nthis is not glsl;\n";
  ::testing::internal::CaptureStdout();
  try {
    TGLShader::Create(0, broken);
    ADD_FAILURE() << "no exception";
  } catch (const EGLFatal& e) {
    EXPECT_STREQ(e.what(), "fatal");
  }
  std::string output = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(output.rfind("error compiling library:  -> ", 0), 0u) << output;
  EXPECT_TRUE(std::regex_search(output, std::regex(R"(\b0:4\()"))) << output;
}

TEST_F(GLShader, AProgramWithoutAFragmentStageFailsToLink) {
  const std::string vertexOnly = "#ifdef VERTEX\nvoid main() { TransformVertex(); }\n#endif\n";
  ::testing::internal::CaptureStdout();
  EXPECT_THROW(TGLShader::Create(0, vertexOnly), EGLFatal);
  std::string output = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(output.rfind("pipeline creation failed.", 0), 0u) << output;
}

TEST_F(GLShader, CompilingNeedsACurrentContext) {
  SetCurrentGLContext(nullptr);
  ::testing::internal::CaptureStdout();
  EXPECT_THROW(TGLShader::Create(0, std::string(ShaderSource(kPixelFillShader))), EGLFatal);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "no current context\n");
}

}  // namespace
}  // namespace tamrel
