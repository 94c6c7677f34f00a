// The embed step's "//! use <Include>" lines, run on small program folders:
// what it writes compiles and draws on llvmpipe, each include goes in once,
// compiler messages keep their line numbers, and a bad use line stops it
// with a message naming the include.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <stdexcept>
#include <string>

#include "gpu/gl/GLShader.h"
#include "tests/kits/gl/GLHarness.h"
#include "tests/gpu/gl/GLRendererTestSupport.h"

namespace tamrel {
namespace {

// A fresh folder of programs (includes in its "include" folder), embedded the
// way the build embeds gpu/shaders.
class ShaderFolder {
 public:
  ShaderFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "tamrel-shaders-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("no temporary folder");
    fRoot = pattern;
    std::filesystem::create_directory(fRoot / "include");
  }
  ~ShaderFolder() { std::filesystem::remove_all(fRoot); }
  ShaderFolder(const ShaderFolder&) = delete;
  ShaderFolder& operator=(const ShaderFolder&) = delete;

  void Program(const std::string& name, const std::string& text) const { Write(name + ".glsl", text); }
  void Include(const std::string& name, const std::string& text) const { Write("include/" + name + ".glsl", text); }

  // Runs the embed script; true when it succeeds. Its messages go to Output().
  bool Embed() {
    std::string command = std::string("\"") + TAMREL_CMAKE_COMMAND + "\" -DSHADER_DIR=\"" + fRoot.string() +
                          "\" -DOUTPUT=\"" + Table().string() + "\" -P \"" + TAMREL_EMBED_SHADERS_SCRIPT + "\" 2>&1";
    fOutput.clear();
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return false;
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, pipe)) fOutput += buffer;
    int status = ::pclose(pipe);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }
  const std::string& Output() const { return fOutput; }
  bool TableWritten() const { return std::filesystem::exists(Table()); }

  // The embedded text of one program, empty when the table has none.
  std::string Embedded(const std::string& name) const {
    std::ifstream file(Table());
    std::string table(std::istreambuf_iterator<char>(file), {});
    const std::string open = "{\"" + name + "\", R\"tamrel_glsl(";
    std::size_t start = table.find(open);
    if (start == std::string::npos) return {};
    start += open.size();
    std::size_t end = table.find(")tamrel_glsl\"}", start);
    return end == std::string::npos ? std::string() : table.substr(start, end - start);
  }

 private:
  std::filesystem::path Table() const { return fRoot / "ShaderSourcesData.inc"; }
  void Write(const std::string& relative, const std::string& text) const {
    std::ofstream(fRoot / relative, std::ios::binary) << text;
  }

  std::filesystem::path fRoot;
  std::string fOutput;
};

std::size_t Count(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

// The compiler's log of a program that must fail to compile.
std::string CompileLog(const std::string& source) {
  ::testing::internal::CaptureStdout();
  EXPECT_THROW(TGLShader::Create(0, source), EGLFatal);
  return ::testing::internal::GetCapturedStdout();
}

const char* const kVertexStage = "#ifdef VERTEX\nvoid main() { TransformVertex(); }\n#endif\n";

using ShaderIncludes = GLRendererTest;

// Halved uses Scaled; the program uses both, Halved twice: each include goes
// in once (twice would be a redefinition the compiler refuses).
TEST_F(ShaderIncludes, AProgramComputesWithTheIncludesItUses) {
  ShaderFolder folder;
  folder.Include("Scaling", "// Scaling.\nvec3 Scaled(vec3 rgb, float f) { return rgb * f; }\n");
  folder.Include("Halving", "//! use Scaling\nvec4 Halved(vec4 c) { return vec4(Scaled(c.rgb, 0.5), c.a); }");
  folder.Program("Dim", std::string(kVertexStage) +
                            "#ifdef FRAGMENT\n//! use Halving\n//! use Scaling\n  //!  use Halving\n"
                            "void main() { outColor0 = Halved(vin.color); }\n#endif\n");
  ASSERT_TRUE(folder.Embed()) << folder.Output();
  const std::string source = folder.Embedded("Dim");
  EXPECT_EQ(Count(source, "vec3 Scaled("), 1u) << source;
  EXPECT_EQ(Count(source, "vec4 Halved("), 1u) << source;
  EXPECT_LT(source.find("vec3 Scaled("), source.find("vec4 Halved(")) << source;

  TRef<TDrawOperator> program = fRenderer->CreateShader(source, 2, 1);
  ASSERT_TRUE(program);
  BeginFrame();
  constexpr uint32_t kOrange = 0xFFFF8040u;
  const float w = kWidth, h = kHeight;
  TRef<T3DVertexList> quad =
      Vertices({{0, 0, 0, 0, kOrange}, {w, 0, 0, 0, kOrange}, {0, h, 0, 0, kOrange}, {w, h, 0, 0, kOrange}}, 4);
  EXPECT_TRUE(fRenderer->DrawPrimitives({}, quad.Get(), program.Get()));
  TRef<TSysBitmap> picture = EndFrame();
  ASSERT_TRUE(picture);
  EXPECT_TRUE(PixelNear(picture.Get(), kWidth / 2, kHeight / 2, 0xFF804020u, 1));
}

// A fault after an include is reported at the program's own line; a fault in a
// include at the include's line in source string 1 (the first include taken).
TEST_F(ShaderIncludes, CompilerMessagesKeepTheirLineNumbers) {
  ShaderFolder folder;
  folder.Include("Sound", "float One() {\n  return 1.0;\n}\n");
  folder.Include("Faulty", "float Two() {\n  return 2.0 +;\n}\n");
  // Line 6 of the program is the faulty one.
  folder.Program("FaultAfterInclude", std::string(kVertexStage) +
                                        "#ifdef FRAGMENT\n//! use Sound\nthis is not glsl;\n#endif\n");
  folder.Program("FaultInInclude", std::string(kVertexStage) + "#ifdef FRAGMENT\n//! use Faulty\n"
                                                             "void main() { outColor0 = vec4(Two()); }\n#endif\n");
  ASSERT_TRUE(folder.Embed()) << folder.Output();

  std::string log = CompileLog(folder.Embedded("FaultAfterInclude"));
  EXPECT_TRUE(std::regex_search(log, std::regex(R"(\b0:6\()"))) << log;
  log = CompileLog(folder.Embedded("FaultInInclude"));
  EXPECT_TRUE(std::regex_search(log, std::regex(R"(\b1:2\()"))) << log;
}

// A use line that names no include, or one that is not there, stops the
// embedding (and with it the build) and writes no table.
TEST(ShaderIncludeLines, ABadUseLineStopsTheEmbeddingAndSaysWhy) {
  struct TCase {
    const char* Line;
    const char* Message;
  };
  const TCase cases[] = {
      {"//! use Missing", "unknown shader include \"Missing\" used in Broken.glsl line 4"},
      {"//! use", "Broken.glsl line 4: a use line names one include"},
      {"//! use Sound Missing", "Broken.glsl line 4: a use line names one include"},
      {"//! use ../Sound", "Broken.glsl line 4: a use line names one include"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Line);
    ShaderFolder folder;
    folder.Include("Sound", "float One() { return 1.0; }\n");
    folder.Program("Fine", std::string(kVertexStage) + "//! use Sound\n");
    folder.Program("Broken", std::string(kVertexStage) + c.Line + "\n");
    EXPECT_FALSE(folder.Embed());
    EXPECT_NE(folder.Output().find(c.Message), std::string::npos) << folder.Output();
    EXPECT_FALSE(folder.TableWritten());
  }
}

// A missing include named by another include is reported against that include.
TEST(ShaderIncludeLines, AMissingIncludeOfAnIncludeIsReportedWhereItIsUsed) {
  ShaderFolder folder;
  folder.Include("Outer", "// Outer.\n//! use Inner\n");
  folder.Program("User", std::string(kVertexStage) + "//! use Outer\n");
  EXPECT_FALSE(folder.Embed());
  EXPECT_NE(folder.Output().find("unknown shader include \"Inner\" used in include/Outer.glsl line 2"), std::string::npos)
      << folder.Output();
}

}  // namespace
}  // namespace tamrel
