// The GL renderer: draws one target through its own context. Every frame is
// drawn into a back texture of the target's pixel size, kept from frame to
// frame; at the end of a frame it is composed into a window (the one place
// where rows are flipped) or left for read-back (off-screen devices).
#pragma once

#include <array>
#include <memory>
#include <vector>

#include "gpu/device/Device3D.h"
#include "gpu/gl/GLContext.h"
#include "gpu/math/VectorMath.h"

namespace tamrel {

class TGLShader;
class TGLTex;
class TGLSurface;

class TGLRenderer : public T3DRenderer {
 public:
  // Fragment- and vertex-stage constant registers per stage.
  static constexpr int32_t kConstantRegisters = 8;

  // An off-screen device (a TRendererDevice) draws on a new EGL context
  // without a surface, any other device on the window context of its
  // handle. GLFail "no gpu device found." when there is no context.
  static TRef<TGLRenderer> Create(TDrawDevice* device);
  void Cleanup() override;

  bool BeginScene() override;
  bool EndScene() override;
  // Swaps the composed frame into a window; without a new frame since the
  // last swap the kept picture is composed again (false when the window has
  // none of its size: it is to be painted).
  bool Present(const TRect& source, const TRect& dest) override;
  void Clear(std::span<const TRect> rects, uint32_t argb, uint32_t what, float depth) override;
  bool SetRenderTarget(T3DSurface* surface, bool keepContents) override;
  bool SetRenderTargets(std::span<T3DSurface* const> surfaces, uint32_t flag) override;
  T3DSurface* GetRenderTarget() override;
  bool GetWindowSurface(T3DSurface*& surface) override;
  void SetViewport(const TRect& rect, float minDepth, float maxDepth) override;
  bool DrawPrimitives(std::span<T3DTexture* const> textures, T3DVertexList* list, TDrawOperator* shader) override;
  bool SetTexture(int32_t stage, T3DTexture* texture) override;
  TRef<T3DTexture> CreateTexture(uint8_t kind, TPoint size, TPoint allocatedSize, bool mipmapped) override;
  TRef<T3DTexture> CreateVolumeTexture(int32_t width, int32_t height, int32_t depth) override;
  TRef<T3DVertexList> CreateVertexList(int32_t vertexCount, int32_t texCoordSets) override;
  void SetTransform(int32_t index, const float* matrix) override;
  bool SetTwoSided(bool twoSided) override;
  TRef<TDrawOperator> CreateShader(const std::string& source, uint8_t blendMode, int32_t kind) override;
  void SetShader(TDrawOperator* shader) override;
  bool SetShaderConstants(int32_t registerIndex, std::span<const uint32_t> values, bool vertexStage) override;
  // Through glCopyImageSubData; each pair is clipped to both textures.
  bool CopyTextureRects(T3DTexture* source, T3DTexture* target, std::span<const TRect> sourceRects,
                        std::span<const TRect> targetRects) override;

  TGLContext* Context() const noexcept { return fContext.get(); }
  bool IsWindow() const noexcept { return fWindow != nullptr; }
  // Between BeginScene and EndScene.
  bool FrameOpen() const noexcept { return fFrameOpen; }
  TGLTex* BackTexture() const noexcept;
  int32_t AttachmentCount() const noexcept { return fAttachmentCount; }
  const TMat4& Transform() const noexcept { return fTransform; }
  const TRect& Viewport() const noexcept { return fViewport; }

 private:
  explicit TGLRenderer(TDrawDevice* device);
  void MakeObjects();
  bool EnsureCurrent();
  TPoint TargetPixelSize();
  // Framebuffer bindings as a new pass: full-target viewport, no culling.
  void BeginPass(uint32_t framebuffer, TPoint size);
  void DetachTargets(int32_t from);
  // The rectangles (target pixels) cleared to an opaque colour within the
  // viewport, without drawing.
  void ClearOpaque(std::span<const TRect> rects, const TRect& viewport, const float color[4]);
  void UploadConstants(uint32_t binding, const void* data, std::size_t bytes);
  void DrawVertices(uint32_t mode, const void* vertices, std::size_t count);
  void Compose();
  TGLShader* FillShader();
  TGLShader* PresentShader();

  std::unique_ptr<TGLContext> fContext;
  TGLWindowContext* fWindow = nullptr;  // fContext, for window targets
  TRect fViewport{0, 0, 0, 0};
  TRect fPassViewport{0, 0, 0, 0};  // GL's viewport in the open frame
  TMat4 fTransform = TMat4::Identity();
  TRef<T3DSurface> fCurrentTarget;
  TPoint fCurrentTargetSize{0, 0};
  int32_t fAttachmentCount = 1;
  int32_t fBoundTargets = 0;  // colour attachments on the target framebuffer
  TRef<TGLShader> fSelectedShader;
  TRef<TGLTex> fBackTexture;
  TRef<TGLShader> fPresentShader;
  TRef<TGLShader> fFillShader;
  uint32_t fBackFramebuffer = 0;
  uint32_t fTargetFramebuffer = 0;
  uint32_t fVertexArray = 0;
  uint32_t fVertexBuffer = 0;
  std::array<uint32_t, 2 * kConstantRegisters> fConstantBuffers{};
  std::vector<TGPUVertex> fVertexScratch;
  bool fFrameOpen = false;
  // The window's back buffer holds the back texture's picture: composed at
  // the end of a frame and not swapped since.
  bool fComposed = false;
};

}  // namespace tamrel
