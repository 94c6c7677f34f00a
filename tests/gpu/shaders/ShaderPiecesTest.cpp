// The embed step's "//! use <Piece>" lines, run on small program folders:
// what it writes compiles and draws on llvmpipe, each piece goes in once,
// compiler messages keep their line numbers, and a bad use line stops it
// with a message naming the piece.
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
#include "tests/gpu/GLHarness.h"
#include "tests/gpu/gl/GLRendererTestSupport.h"

namespace tamrel {
namespace {

// A fresh folder of programs (pieces in its "pieces" folder), embedded the
// way the build embeds gpu/shaders.
class ShaderFolder {
 public:
  ShaderFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "tamrel-shaders-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("no temporary folder");
    fRoot = pattern;
    std::filesystem::create_directory(fRoot / "pieces");
  }
  ~ShaderFolder() { std::filesystem::remove_all(fRoot); }
  ShaderFolder(const ShaderFolder&) = delete;
  ShaderFolder& operator=(const ShaderFolder&) = delete;

  void Program(const std::string& name, const std::string& text) const { Write(name + ".glsl", text); }
  void Piece(const std::string& name, const std::string& text) const { Write("pieces/" + name + ".glsl", text); }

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

using ShaderPieces = GLRendererTest;

// Halved uses Scaled; the program uses both, Halved twice: each piece goes
// in once (twice would be a redefinition the compiler refuses).
TEST_F(ShaderPieces, AProgramComputesWithThePiecesItUses) {
  ShaderFolder folder;
  folder.Piece("Scaling", "// Scaling.\nvec3 Scaled(vec3 rgb, float f) { return rgb * f; }\n");
  folder.Piece("Halving", "//! use Scaling\nvec4 Halved(vec4 c) { return vec4(Scaled(c.rgb, 0.5), c.a); }");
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

// A fault after a piece is reported at the program's own line; a fault in a
// piece at the piece's line in source string 1 (the first piece taken).
TEST_F(ShaderPieces, CompilerMessagesKeepTheirLineNumbers) {
  ShaderFolder folder;
  folder.Piece("Sound", "float One() {\n  return 1.0;\n}\n");
  folder.Piece("Faulty", "float Two() {\n  return 2.0 +;\n}\n");
  // Line 6 of the program is the faulty one.
  folder.Program("FaultAfterPiece", std::string(kVertexStage) +
                                        "#ifdef FRAGMENT\n//! use Sound\nthis is not glsl;\n#endif\n");
  folder.Program("FaultInPiece", std::string(kVertexStage) + "#ifdef FRAGMENT\n//! use Faulty\n"
                                                             "void main() { outColor0 = vec4(Two()); }\n#endif\n");
  ASSERT_TRUE(folder.Embed()) << folder.Output();

  std::string log = CompileLog(folder.Embedded("FaultAfterPiece"));
  EXPECT_TRUE(std::regex_search(log, std::regex(R"(\b0:6\()"))) << log;
  log = CompileLog(folder.Embedded("FaultInPiece"));
  EXPECT_TRUE(std::regex_search(log, std::regex(R"(\b1:2\()"))) << log;
}

// A use line that names no piece, or one that is not there, stops the
// embedding (and with it the build) and writes no table.
TEST(ShaderPieceLines, ABadUseLineStopsTheEmbeddingAndSaysWhy) {
  struct TCase {
    const char* Line;
    const char* Message;
  };
  const TCase cases[] = {
      {"//! use Missing", "unknown shader piece \"Missing\" used in Broken.glsl line 4"},
      {"//! use", "Broken.glsl line 4: a use line names one piece"},
      {"//! use Sound Missing", "Broken.glsl line 4: a use line names one piece"},
      {"//! use ../Sound", "Broken.glsl line 4: a use line names one piece"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Line);
    ShaderFolder folder;
    folder.Piece("Sound", "float One() { return 1.0; }\n");
    folder.Program("Fine", std::string(kVertexStage) + "//! use Sound\n");
    folder.Program("Broken", std::string(kVertexStage) + c.Line + "\n");
    EXPECT_FALSE(folder.Embed());
    EXPECT_NE(folder.Output().find(c.Message), std::string::npos) << folder.Output();
    EXPECT_FALSE(folder.TableWritten());
  }
}

// A missing piece named by another piece is reported against that piece.
TEST(ShaderPieceLines, AMissingPieceOfAPieceIsReportedWhereItIsUsed) {
  ShaderFolder folder;
  folder.Piece("Outer", "// Outer.\n//! use Inner\n");
  folder.Program("User", std::string(kVertexStage) + "//! use Outer\n");
  EXPECT_FALSE(folder.Embed());
  EXPECT_NE(folder.Output().find("unknown shader piece \"Inner\" used in pieces/Outer.glsl line 2"), std::string::npos)
      << folder.Output();
}

}  // namespace
}  // namespace tamrel
