// A shader object of the GL renderer: one linked program made from a source
// of the gpu/shaders form (both stages in one text, the shared prelude in
// front), its blend mode and the samplers the source fixes for itself.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "gpu/device/Device3D.h"
#include "gpu/gl/GLContext.h"

namespace tamrel {

class TGLShader : public TDrawOperator {
 public:
  // Compiles and links on the calling thread's current context. GLFail
  // ("fatal") after "no current context", "error compiling library: " with
  // the compiler's log, or "pipeline creation failed." with the linker's.
  static TRef<TGLShader> Create(uint8_t blendMode, const std::string& source);
  void Cleanup() override;

  uint32_t Program() const noexcept { return fProgram; }
  TGLContext* Context() const noexcept { return fContext; }
  // Makes the program current and sets its blend mode on attachments 0 to
  // attachmentCount - 1.
  void Use(int32_t attachmentCount) const;
  // The sampler the source fixes for a texture unit ("//! sampler" line), 0 when none.
  uint32_t FixedSampler(uint32_t unit) const noexcept;

  // Sets a blend mode (0 straight alpha, 1 premultiplied, 2 copy, others as 1)
  // on attachments 0 to count - 1: blending on, off for a copy.
  static void ApplyBlendMode(uint8_t blendMode, int32_t count);

 private:
  TGLShader(uint8_t blendMode, const std::string& source);

  struct TFixedSampler {
    uint32_t Unit;
    uint32_t Sampler;
  };
  TGLContext* fContext = nullptr;
  uint64_t fContextId = 0;
  uint32_t fProgram = 0;
  std::vector<TFixedSampler> fSamplers;
};

}  // namespace tamrel
