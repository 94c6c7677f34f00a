#include "gpu/gl/GLRenderer.h"

#include <GL/gl.h>
#include <GL/glext.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "gpu/gl/GLShader.h"
#include "gpu/gl/GLTextures.h"
#include "gpu/shaders/ShaderSources.h"
#include "imaging/bitmaps/SysBitmap.h"

namespace tamrel {

namespace {

constexpr int32_t kMaxTextureStages = 32;
// A uniform block may be declared larger than the values a caller passes;
// the rest reads as zero.
constexpr std::size_t kMinConstantBytes = 256;

bool EmptyRect(const TRect& r) noexcept { return r.Right <= r.Left || r.Bottom <= r.Top; }

TGLTex* GLTextureOf(T3DSurface* surface, TGLContext* context) {
  auto* glSurface = dynamic_cast<TGLSurface*>(surface);
  TGLTex* texture = glSurface ? glSurface->Texture() : nullptr;
  // The context's own, not one that outlived an earlier context at its address.
  return texture && texture->Alive() && texture->Context() == context && texture->OnDrawingThread() ? texture
                                                                                                       : nullptr;
}

// Kinds 2 and 3 start cleared when their content is not kept: kind 3 to
// transparent black, kind 2 to opaque black.
bool ClearsOnBind(uint8_t kind) noexcept { return kind == 2 || kind == 3; }

void ClearAttachment(uint32_t framebuffer, int32_t index, uint8_t kind) {
  const float color[4] = {0.0f, 0.0f, 0.0f, kind == 3 ? 0.0f : 1.0f};
  glClearNamedFramebufferfv(framebuffer, GL_COLOR, index, color);
}

void ColorOf(uint32_t argb, float out[4]) noexcept {
  out[0] = static_cast<float>((argb >> 16) & 255) / 255.0f;
  out[1] = static_cast<float>((argb >> 8) & 255) / 255.0f;
  out[2] = static_cast<float>(argb & 255) / 255.0f;
  out[3] = static_cast<float>(argb >> 24) / 255.0f;
}

TGPUVertex PixelVertex(float x, float y, float u, float v, const float color[4]) noexcept {
  return {{x, y, 0.0f, 1.0f}, {u, v, 0.0f, 0.0f}, {color[0], color[1], color[2], color[3]}};
}

GLenum PrimitiveMode(uint8_t type) noexcept {
  static constexpr GLenum kModes[] = {GL_POINTS, GL_LINES, GL_LINE_STRIP, GL_TRIANGLES, GL_TRIANGLE_STRIP};
  return kModes[type];
}

}  // namespace

TRef<TGLRenderer> TGLRenderer::Create(TDrawDevice* device) {
  TRef<TGLRenderer> renderer = TRef<TGLRenderer>::Adopt(new TGLRenderer(device));
  if (!device || dynamic_cast<TRendererDevice*>(device)) {
    renderer->fContext = CreateOffscreenGLContext();
  } else {
    std::unique_ptr<TGLWindowContext> window = CreateWindowGLContext(device->WindowHandle());
    GLFail(!window, "no gpu device found.");
    renderer->fWindow = window.get();
    renderer->fContext = std::move(window);
    GLFail(!renderer->fContext->MakeCurrent(), "no gpu device found.");
  }
  renderer->MakeObjects();
  renderer->fFillShader = TGLShader::Create(0, std::string(ShaderSource(kPixelFillShader)));
  if (renderer->fWindow)
    renderer->fPresentShader = TGLShader::Create(0, std::string(ShaderSource(kPixelPresentShader)));
  return renderer;
}

TGLRenderer::TGLRenderer(TDrawDevice* device) : T3DRenderer(device) {}

void TGLRenderer::MakeObjects() {
  glCreateFramebuffers(1, &fBackFramebuffer);
  glCreateFramebuffers(1, &fTargetFramebuffer);
  glCreateBuffers(1, &fVertexBuffer);
  glCreateVertexArrays(1, &fVertexArray);
  glVertexArrayVertexBuffer(fVertexArray, 0, fVertexBuffer, 0, sizeof(TGPUVertex));
  const GLuint offsets[] = {offsetof(TGPUVertex, Position), offsetof(TGPUVertex, Tex), offsetof(TGPUVertex, Color)};
  for (GLuint location = 0; location < 3; ++location) {
    glEnableVertexArrayAttrib(fVertexArray, location);
    glVertexArrayAttribFormat(fVertexArray, location, 4, GL_FLOAT, GL_FALSE, offsets[location]);
    glVertexArrayAttribBinding(fVertexArray, location, 0);
  }
  // Triangles that appear clockwise in the picture (row 0 at the top) face
  // the viewer, as with the default clockwise front face of the original
  // renderer; GL measures the winding in window space, where glClipControl
  // put row 0 at the top, so clockwise there is clockwise in the picture.
  glFrontFace(GL_CW);
  glCullFace(GL_BACK);
}

void TGLRenderer::Cleanup() {
  TGLContext* previous = CurrentGLContext();
  TGLContext* own = fContext.get();
  bool current = own && own->MakeCurrent();
  fFrameOpen = false;
  fSelectedShader.Reset();
  fFillShader.Reset();
  fPresentShader.Reset();
  fCurrentTarget.Reset();
  fBackTexture.Reset();
  if (current) {
    glDeleteFramebuffers(1, &fBackFramebuffer);
    glDeleteFramebuffers(1, &fTargetFramebuffer);
    glDeleteVertexArrays(1, &fVertexArray);
    glDeleteBuffers(1, &fVertexBuffer);
    for (uint32_t& buffer : fConstantBuffers)
      if (buffer) glDeleteBuffers(1, &buffer);
  }
  fBackFramebuffer = fTargetFramebuffer = fVertexArray = fVertexBuffer = 0;
  fConstantBuffers.fill(0);
  fWindow = nullptr;
  fContext.reset();
  if (previous && previous != own) previous->MakeCurrent();
  T3DRenderer::Cleanup();
}

bool TGLRenderer::EnsureCurrent() {
  if (!fContext) return false;
  if (CurrentGLContext() != fContext.get()) return fContext->MakeCurrent();
  fContext->DeleteBuried();
  return true;
}

TGLTex* TGLRenderer::BackTexture() const noexcept { return fBackTexture.Get(); }

TPoint TGLRenderer::TargetPixelSize() {
  TPoint size{0, 0};
  if (fWindow)
    size = fWindow->DrawableSize();
  else if (Device())
    size = Device()->TargetSize();
  if (size.X < 1 || size.Y < 1) size = {64, 64};
  return size;
}

void TGLRenderer::BeginPass(uint32_t framebuffer, TPoint size) {
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, framebuffer);
  glViewport(0, 0, size.X, size.Y);
  fPassViewport = RectFromSize(size);
  glDisable(GL_CULL_FACE);
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_SCISSOR_TEST);
  fCurrentTargetSize = size;
}

bool TGLRenderer::BeginScene() {
  if (!EnsureCurrent()) return false;
  TPoint size = TargetPixelSize();
  if (!fBackTexture || fBackTexture->AllocatedSize().X != size.X || fBackTexture->AllocatedSize().Y != size.Y) {
    fBackTexture.Reset();
    fBackTexture = CreateGLTexture(fContext.get(), 1, size, size, false);
    if (!fBackTexture) return false;
    glNamedFramebufferTexture(fBackFramebuffer, GL_COLOR_ATTACHMENT0, fBackTexture->Name(), 0);
    ClearAttachment(fBackFramebuffer, 0, 2);
  }
  fContext->SetFlags(TGLContext::kFlagBegun);
  fCurrentTarget.Reset();
  fAttachmentCount = 1;
  BeginPass(fBackFramebuffer, size);
  fFrameOpen = true;
  return true;
}

bool TGLRenderer::EndScene() {
  if (!fFrameOpen) return true;
  fFrameOpen = false;
  if (!EnsureCurrent()) return true;
  if (fWindow) {
    Compose();
    fComposed = true;
  } else {
    fBackTexture->SetWritten(true);
    glFlush();
    fContext->SetFlags(0);
  }
  return true;
}

void TGLRenderer::Compose() {
  TPoint drawable = fWindow->DrawableSize();
  BeginPass(0, drawable);
  glClearColor(1.0f, 1.0f, 1.0f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT);
  if (!fPresentShader) return;
  fPresentShader->Use(1);
  fBackTexture->Bind(0);
  if (uint32_t fixed = fPresentShader->FixedSampler(0)) glBindSampler(0, fixed);
  TPoint back = fBackTexture->Size();
  const uint32_t viewport[2] = {static_cast<uint32_t>(back.X), static_cast<uint32_t>(back.Y)};
  UploadConstants(1, viewport, sizeof viewport);
  float w = static_cast<float>(back.X) / 2, h = static_cast<float>(back.Y) / 2;
  const float white[4] = {1, 1, 1, 1};
  // Framebuffer 0 shows its row 0 at the bottom: the picture's top row
  // (texture row 0) goes to the bottom of clip space, which is the top
  // of the window.
  const TGPUVertex strip[4] = {PixelVertex(-w, h, 0, 1, white), PixelVertex(-w, -h, 0, 0, white),
                               PixelVertex(w, h, 1, 1, white), PixelVertex(w, -h, 1, 0, white)};
  DrawVertices(GL_TRIANGLE_STRIP, strip, 4);
  glBindSampler(0, fBackTexture->GetSampler());
}

bool TGLRenderer::Present(const TRect&, const TRect&) {
  if (!fWindow || !EnsureCurrent()) return true;
  if (!fComposed) {
    // A swap leaves the window's back buffer undefined: a present without
    // a new frame (an uncovered window) composes the kept picture again,
    // when there is one of the window's size.
    const TPoint drawable = fWindow->DrawableSize();
    if (fFrameOpen || !fBackTexture || !PointsEqual(fBackTexture->AllocatedSize(), drawable)) return false;
    Compose();
  }
  fWindow->SwapBuffers();
  fComposed = false;
  fContext->SetFlags(0);
  return true;
}

void TGLRenderer::Clear(std::span<const TRect> rects, uint32_t argb, uint32_t, float) {
  if (!fFrameOpen || !fFillShader || !EnsureCurrent()) return;
  // The fill blends by the colour's alpha: a transparent one leaves every
  // pixel as it is, an opaque one replaces them as a clear does.
  const uint32_t alpha = argb >> 24;
  if (alpha == 0) return;
  TRect viewport = EmptyRect(fViewport) ? RectFromSize(fCurrentTargetSize) : fViewport;
  float color[4];
  ColorOf(argb, color);
  // The fill's pixels are the rectangles' only where GL's viewport is the
  // one they are measured in.
  if (alpha == 255 && RectsEqual(viewport, fPassViewport)) {
    ClearOpaque(rects, viewport, color);
    return;
  }
  int32_t width = RectWidth(viewport), height = RectHeight(viewport);
  fFillShader->Use(fAttachmentCount);
  const uint32_t size[2] = {static_cast<uint32_t>(width), static_cast<uint32_t>(height)};
  UploadConstants(1, size, sizeof size);
  float w = static_cast<float>(width) / 2, h = static_cast<float>(height) / 2;
  for (const TRect& rect : rects) {
    float left = static_cast<float>(rect.Left - viewport.Left) - w;
    float right = static_cast<float>(rect.Right - viewport.Left) - w;
    // Pixel space runs upwards: the rectangle's top is the larger y.
    float top = h - static_cast<float>(rect.Top - viewport.Top);
    float bottom = h - static_cast<float>(rect.Bottom - viewport.Top);
    // Bottom-left, top-left, bottom-right, top-right: clockwise in the
    // picture, so a culling state never drops it.
    const TGPUVertex strip[4] = {PixelVertex(left, bottom, 0, 0, color), PixelVertex(left, top, 0, 0, color),
                                 PixelVertex(right, bottom, 0, 0, color), PixelVertex(right, top, 0, 0, color)};
    DrawVertices(GL_TRIANGLE_STRIP, strip, 4);
  }
}

void TGLRenderer::ClearOpaque(std::span<const TRect> rects, const TRect& viewport, const float color[4]) {
  // What the fill would cover: the rectangle inside the viewport and the target.
  TRect bounds;
  if (!IntersectRect(bounds, viewport, RectFromSize(fCurrentTargetSize))) return;
  glEnable(GL_SCISSOR_TEST);
  for (const TRect& rect : rects) {
    TRect area;
    if (!IntersectRect(area, rect, bounds)) continue;
    // Row 0 is at the top in window space too (glClipControl).
    glScissor(area.Left, area.Top, RectWidth(area), RectHeight(area));
    glClearBufferfv(GL_COLOR, 0, color);
  }
  glDisable(GL_SCISSOR_TEST);
}

void TGLRenderer::DetachTargets(int32_t from) {
  for (int32_t i = from; i < fBoundTargets; ++i)
    glNamedFramebufferTexture(fTargetFramebuffer, GL_COLOR_ATTACHMENT0 + static_cast<GLenum>(i), 0, 0);
  fBoundTargets = std::min(fBoundTargets, from);
}

bool TGLRenderer::SetRenderTarget(T3DSurface* surface, bool keepContents) {
  if (!fFrameOpen || !EnsureCurrent()) return false;
  fAttachmentCount = 1;
  TGLTex* texture = GLTextureOf(surface, fContext.get());
  if (!texture) {
    fCurrentTarget.Reset();
    BeginPass(fBackFramebuffer, fBackTexture->Size());
    return true;
  }
  auto* glSurface = static_cast<TGLSurface*>(surface);
  texture->FlushStaged();
  texture->SetWritten(true);
  glNamedFramebufferTexture(fTargetFramebuffer, GL_COLOR_ATTACHMENT0, texture->Name(), glSurface->Level());
  DetachTargets(1);
  fBoundTargets = 1;
  glNamedFramebufferDrawBuffer(fTargetFramebuffer, GL_COLOR_ATTACHMENT0);
  fCurrentTarget = TRef<T3DSurface>::Share(surface);
  BeginPass(fTargetFramebuffer, surface->GetSize());
  if (!keepContents && ClearsOnBind(texture->Kind())) ClearAttachment(fTargetFramebuffer, 0, texture->Kind());
  return true;
}

bool TGLRenderer::SetRenderTargets(std::span<T3DSurface* const> surfaces, uint32_t) {
  if (!fFrameOpen || !EnsureCurrent()) return false;
  if (surfaces.empty()) return SetRenderTarget(nullptr, false);
  GLint maxDrawBuffers = 0, maxAttachments = 0;
  glGetIntegerv(GL_MAX_DRAW_BUFFERS, &maxDrawBuffers);
  glGetIntegerv(GL_MAX_COLOR_ATTACHMENTS, &maxAttachments);
  GLFail(surfaces.size() > static_cast<std::size_t>(std::min(maxDrawBuffers, maxAttachments)), "failed to bind RT");
  std::vector<TGLTex*> textures;
  for (T3DSurface* surface : surfaces) {
    TGLTex* texture = GLTextureOf(surface, fContext.get());
    if (!texture) return false;
    textures.push_back(texture);
  }
  int32_t count = static_cast<int32_t>(textures.size());
  std::vector<GLenum> buffers;
  for (int32_t i = 0; i < count; ++i) {
    GLenum attachment = GL_COLOR_ATTACHMENT0 + static_cast<GLenum>(i);
    textures[i]->FlushStaged();
    glNamedFramebufferTexture(fTargetFramebuffer, attachment, textures[i]->Name(),
                              static_cast<TGLSurface*>(surfaces[i])->Level());
    buffers.push_back(attachment);
  }
  DetachTargets(count);
  fBoundTargets = count;
  glNamedFramebufferDrawBuffers(fTargetFramebuffer, count, buffers.data());
  fAttachmentCount = count;
  fCurrentTarget = TRef<T3DSurface>::Share(surfaces[0]);
  BeginPass(fTargetFramebuffer, surfaces[0]->GetSize());
  for (int32_t i = 0; i < count; ++i)
    if (ClearsOnBind(textures[i]->Kind())) ClearAttachment(fTargetFramebuffer, i, textures[i]->Kind());
  return true;
}

T3DSurface* TGLRenderer::GetRenderTarget() {
  if (fCurrentTarget) return fCurrentTarget.Get();
  return fBackTexture ? fBackTexture->GetSurface(0) : nullptr;
}

bool TGLRenderer::GetWindowSurface(T3DSurface*& surface) {
  if (!fBackTexture) return false;
  surface = fBackTexture->GetSurface(0);
  return true;
}

void TGLRenderer::SetViewport(const TRect& rect, float minDepth, float maxDepth) {
  fViewport = rect;
  if (!fFrameOpen || !EnsureCurrent()) return;
  glViewport(rect.Left, rect.Top, RectWidth(rect), RectHeight(rect));
  fPassViewport = rect;
  glDepthRangef(minDepth, maxDepth);
}

bool TGLRenderer::DrawPrimitives(std::span<T3DTexture* const> textures, T3DVertexList* list, TDrawOperator* shader) {
  auto* vertexList = dynamic_cast<TGLVertexList*>(list);
  if (!fFrameOpen || !vertexList || !EnsureCurrent()) return false;
  std::vector<TGLTex*> stages;
  for (T3DTexture* texture : textures) {
    auto* glTexture = dynamic_cast<TGLTex*>(texture);
    if (!glTexture) return false;
    stages.push_back(glTexture);
  }
  auto* program = fSelectedShader ? fSelectedShader.Get() : dynamic_cast<TGLShader*>(shader);
  if (!program || !program->Program() || program->Context() != fContext.get()) return false;

  for (std::size_t i = 0; i < stages.size(); ++i) {
    GLuint unit = static_cast<GLuint>(i);
    stages[i]->Bind(unit);
    if (uint32_t fixed = program->FixedSampler(unit)) glBindSampler(unit, fixed);
  }
  const std::vector<T3DVertex>& records = vertexList->Vertices();
  std::vector<TGPUVertex>& vertices = fVertexScratch;  // keeps its capacity from draw to draw
  vertices.resize(records.size());
  bool textured = !stages.empty();
  for (std::size_t i = 0; i < records.size(); ++i) {
    const T3DVertex& r = records[i];
    TGPUVertex& v = vertices[i];
    v = {{r.X, r.Y, r.Z, 1.0f}, {0, 0, 0, 0}, {}};
    if (textured) {
      v.Tex[0] = r.Tex[0].X;
      v.Tex[1] = r.Tex[0].Y;
      v.Tex[2] = r.Tex[1].X;
      v.Tex[3] = r.Tex[1].Y;
    }
    ColorOf(r.Color, v.Color);
  }
  program->Use(fAttachmentCount);
  uint8_t type = vertexList->PrimitiveType();
  if (type <= 4 && !vertices.empty()) DrawVertices(PrimitiveMode(type), vertices.data(), vertices.size());
  // A sampler fixed by the program serves its draw only.
  for (std::size_t i = 0; i < stages.size(); ++i)
    if (program->FixedSampler(static_cast<GLuint>(i))) glBindSampler(static_cast<GLuint>(i), stages[i]->GetSampler());
  fContext->SetFlags(fContext->Flags() | TGLContext::kFlagDrawn);
  return true;
}

bool TGLRenderer::SetTexture(int32_t stage, T3DTexture* texture) {
  auto* glTexture = dynamic_cast<TGLTex*>(texture);
  if (!glTexture || !glTexture->Alive() || stage < 0 || stage >= kMaxTextureStages || !EnsureCurrent()) return false;
  glTexture->Bind(static_cast<uint32_t>(stage));
  return true;
}

// Loaders and decoders ask for textures on their own threads: making one
// never binds the context there, where it would be taken from the thread
// drawing with it (or kept from it, when that thread has lent it for a moment).
TRef<T3DTexture> TGLRenderer::CreateTexture(uint8_t kind, TPoint size, TPoint allocatedSize, bool mipmapped) {
  return CreateGLTexture(fContext.get(), kind, size, allocatedSize, mipmapped);
}

TRef<T3DTexture> TGLRenderer::CreateVolumeTexture(int32_t width, int32_t height, int32_t depth) {
  return CreateGLVolumeTexture(fContext.get(), width, height, depth);
}

TRef<T3DVertexList> TGLRenderer::CreateVertexList(int32_t, int32_t) { return MakeRef<TGLVertexList>(); }

void TGLRenderer::SetTransform(int32_t index, const float* matrix) {
  if (!matrix || index < 0 || index > 2) return;
  TMat4 m;
  std::memcpy(m.m.data(), matrix, sizeof(float) * 16);
  fTransform = index == 0 ? m : m * fTransform;
  if (index == 2 && EnsureCurrent()) UploadConstants(2, fTransform.Data(), sizeof(float) * 16);
}

bool TGLRenderer::SetTwoSided(bool twoSided) {
  if (!EnsureCurrent()) return false;
  if (twoSided)
    glDisable(GL_CULL_FACE);
  else
    glEnable(GL_CULL_FACE);
  return true;
}

TRef<TDrawOperator> TGLRenderer::CreateShader(const std::string& source, uint8_t blendMode, int32_t) {
  if (!EnsureCurrent()) return nullptr;
  return TGLShader::Create(blendMode, source);
}

void TGLRenderer::SetShader(TDrawOperator* shader) {
  fSelectedShader = TRef<TGLShader>::Share(dynamic_cast<TGLShader*>(shader));
}

bool TGLRenderer::SetShaderConstants(int32_t registerIndex, std::span<const uint32_t> values, bool vertexStage) {
  if (registerIndex < 0 || registerIndex >= kConstantRegisters || !EnsureCurrent()) return false;
  uint32_t binding = static_cast<uint32_t>(vertexStage ? registerIndex : kConstantRegisters + registerIndex);
  UploadConstants(binding, values.data(), values.size_bytes());
  return true;
}

bool TGLRenderer::CopyTextureRects(T3DTexture* source, T3DTexture* target, std::span<const TRect> sourceRects,
                                   std::span<const TRect> targetRects) {
  auto* from = dynamic_cast<TGLTex*>(source);
  auto* to = dynamic_cast<TGLTex*>(target);
  constexpr uint8_t kVolumeKind = 7;
  // glCopyImageSubData needs 2-D textures of one context and one texel size.
  if (!from || !to || !from->Alive() || !to->Alive() || from->Context() != fContext.get() ||
      to->Context() != fContext.get() || from->Kind() == kVolumeKind || to->Kind() == kVolumeKind ||
      TGLTex::BytesPerPixelOfKind(from->Kind()) != TGLTex::BytesPerPixelOfKind(to->Kind()) || !EnsureCurrent() ||
      !from->OnDrawingThread() || !to->OnDrawingThread())
    return false;
  from->FlushStaged();
  to->FlushStaged();
  const TRect fromBounds = RectFromSize(from->AllocatedSize());
  const TPoint toSize = to->AllocatedSize();
  bool copied = false;
  std::size_t count = std::min(sourceRects.size(), targetRects.size());
  for (std::size_t i = 0; i < count; ++i) {
    TRect src;
    if (!IntersectRect(src, sourceRects[i], fromBounds)) continue;
    // The part of the source that survived clipping moves by the same amount.
    int32_t dx = targetRects[i].Left + (src.Left - sourceRects[i].Left);
    int32_t dy = targetRects[i].Top + (src.Top - sourceRects[i].Top);
    TRect dst;
    if (!IntersectRect(dst, RectFromBounds(dx, dy, RectWidth(src), RectHeight(src)), RectFromSize(toSize))) continue;
    src.Left += dst.Left - dx;
    src.Top += dst.Top - dy;
    glCopyImageSubData(from->Name(), GL_TEXTURE_2D, 0, src.Left, src.Top, 0, to->Name(), GL_TEXTURE_2D, 0, dst.Left,
                       dst.Top, 0, RectWidth(dst), RectHeight(dst), 1);
    copied = true;
  }
  if (copied) to->SetWritten(true);
  return copied;
}

void TGLRenderer::UploadConstants(uint32_t binding, const void* data, std::size_t bytes) {
  uint32_t& buffer = fConstantBuffers[binding];
  if (!buffer) glCreateBuffers(1, &buffer);
  if (bytes <= kMinConstantBytes) {
    std::array<uint8_t, kMinConstantBytes> padded{};
    if (bytes) std::memcpy(padded.data(), data, bytes);
    glNamedBufferData(buffer, static_cast<GLsizeiptr>(padded.size()), padded.data(), GL_DYNAMIC_DRAW);
  } else {
    std::vector<uint8_t> padded((bytes + 15) / 16 * 16, 0);
    std::memcpy(padded.data(), data, bytes);
    glNamedBufferData(buffer, static_cast<GLsizeiptr>(padded.size()), padded.data(), GL_DYNAMIC_DRAW);
  }
  glBindBufferBase(GL_UNIFORM_BUFFER, binding, buffer);
}

void TGLRenderer::DrawVertices(uint32_t mode, const void* vertices, std::size_t count) {
  glNamedBufferData(fVertexBuffer, static_cast<GLsizeiptr>(count * sizeof(TGPUVertex)), vertices, GL_STREAM_DRAW);
  glBindVertexArray(fVertexArray);
  glDrawArrays(mode, 0, static_cast<GLsizei>(count));
}

}  // namespace tamrel
