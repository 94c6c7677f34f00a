#include "gpu/gl/GLShader.h"

#include <GL/gl.h>
#include <GL/glext.h>

#include <sstream>

#include "gpu/shaders/ShaderSources.h"

namespace tamrel {

namespace {

std::string TrimmedLog(std::string log) {
  while (!log.empty() && (log.back() == '\n' || log.back() == ' ' || log.back() == '\0')) log.pop_back();
  return log;
}

std::string ShaderLog(GLuint shader) {
  GLint length = 0;
  glGetShaderiv(shader, GL_INFO_LOG_LENGTH, &length);
  std::string log(static_cast<std::size_t>(length > 0 ? length : 0), '\0');
  if (length > 0) glGetShaderInfoLog(shader, length, nullptr, log.data());
  return TrimmedLog(std::move(log));
}

std::string ProgramLog(GLuint program) {
  GLint length = 0;
  glGetProgramiv(program, GL_INFO_LOG_LENGTH, &length);
  std::string log(static_cast<std::size_t>(length > 0 ? length : 0), '\0');
  if (length > 0) glGetProgramInfoLog(program, length, nullptr, log.data());
  return TrimmedLog(std::move(log));
}

// One stage: the version, the stage's define, the prelude, then the program
// with its own line numbers.
GLuint CompileStage(GLenum stage, const std::string& source) {
  const std::string_view prelude = ShaderPrelude();
  const char* header = stage == GL_VERTEX_SHADER ? "#version 450 core\n#define VERTEX 1\n"
                                                 : "#version 450 core\n#define FRAGMENT 1\n";
  const char* lineReset = "\n#line 1\n";
  const char* texts[] = {header, prelude.data(), lineReset, source.c_str()};
  const GLint lengths[] = {-1, static_cast<GLint>(prelude.size()), -1, static_cast<GLint>(source.size())};
  GLuint shader = glCreateShader(stage);
  glShaderSource(shader, 4, texts, lengths);
  glCompileShader(shader);
  GLint ok = GL_FALSE;
  glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
  if (!ok) {
    std::string log = ShaderLog(shader);
    glDeleteShader(shader);
    GLFail(true, "error compiling library: ", log);
  }
  return shader;
}

struct TSamplerLine {
  uint32_t Unit;
  bool Linear;
  bool Mip;
};

// "//! sampler <unit> <linear|nearest> [mip]" lines of a source.
std::vector<TSamplerLine> SamplerLines(const std::string& source) {
  std::vector<TSamplerLine> lines;
  std::istringstream in(source);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::string mark, word, filter, mip;
    long unit = -1;
    if (!(words >> mark >> word) || mark != "//!" || word != "sampler") continue;
    if (!(words >> unit >> filter) || unit < 0 || unit > 31) continue;
    words >> mip;
    lines.push_back({static_cast<uint32_t>(unit), filter == "linear", mip == "mip"});
  }
  return lines;
}

}  // namespace

TRef<TGLShader> TGLShader::Create(uint8_t blendMode, const std::string& source) {
  return TRef<TGLShader>::Adopt(new TGLShader(blendMode, source));
}

TGLShader::TGLShader(uint8_t blendMode, const std::string& source) : TDrawOperator(blendMode, source, 1) {
  TGLContext* context = CurrentGLContext();
  GLFail(!context, "no current context");
  GLuint vertex = CompileStage(GL_VERTEX_SHADER, source);
  GLuint fragment = 0;
  try {
    fragment = CompileStage(GL_FRAGMENT_SHADER, source);
  } catch (...) {
    glDeleteShader(vertex);
    throw;
  }
  GLuint program = glCreateProgram();
  glAttachShader(program, vertex);
  glAttachShader(program, fragment);
  glLinkProgram(program);
  glDetachShader(program, vertex);
  glDetachShader(program, fragment);
  glDeleteShader(vertex);
  glDeleteShader(fragment);
  GLint linked = GL_FALSE;
  glGetProgramiv(program, GL_LINK_STATUS, &linked);
  if (!linked) {
    std::string log = ProgramLog(program);
    glDeleteProgram(program);
    GLFail(true, "pipeline creation failed.", log);
  }
  fContext = context;
  fContextId = context->Id();
  fProgram = program;
  for (const TSamplerLine& line : SamplerLines(source)) {
    GLuint sampler = 0;
    glCreateSamplers(1, &sampler);
    GLint filter = line.Linear ? GL_LINEAR : GL_NEAREST;
    GLint minFilter = !line.Mip ? filter : line.Linear ? GL_LINEAR_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_NEAREST;
    glSamplerParameteri(sampler, GL_TEXTURE_MAG_FILTER, filter);
    glSamplerParameteri(sampler, GL_TEXTURE_MIN_FILTER, minFilter);
    glSamplerParameteri(sampler, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glSamplerParameteri(sampler, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glSamplerParameteri(sampler, GL_TEXTURE_WRAP_R, GL_CLAMP_TO_EDGE);
    fSamplers.push_back({line.Unit, sampler});
  }
}

void TGLShader::Cleanup() {
  // GL objects can only be deleted on their own context; elsewhere they go
  // with the context.
  TGLContext* current = CurrentGLContext();
  if (current && current == fContext && current->Id() == fContextId) {
    for (const TFixedSampler& fixed : fSamplers) glDeleteSamplers(1, &fixed.Sampler);
    if (fProgram) glDeleteProgram(fProgram);
  }
  fSamplers.clear();
  fProgram = 0;
  TDrawOperator::Cleanup();
}

void TGLShader::Use(int32_t attachmentCount) const {
  glUseProgram(fProgram);
  ApplyBlendMode(BlendMode(), attachmentCount);
}

uint32_t TGLShader::FixedSampler(uint32_t unit) const noexcept {
  for (const TFixedSampler& fixed : fSamplers)
    if (fixed.Unit == unit) return fixed.Sampler;
  return 0;
}

void TGLShader::ApplyBlendMode(uint8_t blendMode, int32_t count) {
  // A copy is blending off: the same pixels as (one, zero), and a software
  // rasteriser then neither reads the target nor blends.
  if (blendMode == 2) {
    for (int32_t i = 0; i < count; ++i) glDisablei(GL_BLEND, static_cast<GLuint>(i));
    return;
  }
  GLenum sourceColor = GL_ONE, sourceAlpha = GL_ONE, destination = GL_ONE_MINUS_SRC_ALPHA;
  if (blendMode == 0) sourceColor = GL_SRC_ALPHA;
  for (int32_t i = 0; i < count; ++i) {
    GLuint attachment = static_cast<GLuint>(i);
    glEnablei(GL_BLEND, attachment);
    glBlendEquationSeparatei(attachment, GL_FUNC_ADD, GL_FUNC_ADD);
    glBlendFuncSeparatei(attachment, sourceColor, destination, sourceAlpha, destination);
  }
}

}  // namespace tamrel
