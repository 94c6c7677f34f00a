#include "gpu/gl/GLPixelPack.h"

#include <GL/gl.h>
#include <GL/glext.h>

#include <algorithm>

#include "gpu/gl/GLContext.h"
#include "gpu/gl/GLTextures.h"

namespace tamrel {

TGLPixelPackRing::TGLPixelPackRing(int32_t depth, std::size_t frameBytes)
    : fBuffers(static_cast<std::size_t>(std::max(depth, 1))), fFrameBytes(frameBytes) {
  TGLContext* context = CurrentGLContext();
  GLFail(!context, "Pixel-pack buffers without a current context");
  fContextId = context->Id();
  fGraveyard = context->Graveyard();
  for (TBuffer& buffer : fBuffers) {
    glCreateBuffers(1, &buffer.Name);
    // Written by GL, read once by the CPU: what a client-storage stream read wants.
    glNamedBufferStorage(buffer.Name, static_cast<GLsizeiptr>(frameBytes), nullptr,
                         GL_MAP_READ_BIT | GL_CLIENT_STORAGE_BIT);
  }
  GLFail(GLCheckError("Pixel-pack buffers"), "Cannot make pixel-pack buffers");
}

TGLPixelPackRing::~TGLPixelPackRing() {
  TGLContext* current = CurrentGLContext();
  const bool drawing = current && current->Id() == fContextId;
  for (TBuffer& buffer : fBuffers) {
    if (drawing) {
      DeleteFence(buffer);
      glDeleteBuffers(1, &buffer.Name);
    } else {
      fGraveyard->BuryBuffer(buffer.Name, buffer.Fence);
    }
  }
}

void TGLPixelPackRing::DeleteFence(TBuffer& buffer) noexcept {
  if (buffer.Fence) glDeleteSync(static_cast<GLsync>(buffer.Fence));
  buffer.Fence = nullptr;
}

bool TGLPixelPackRing::Read(T3DSurface* surface, TPoint size, std::size_t offset, int32_t rowBytes) {
  auto* gl = dynamic_cast<TGLSurface*>(surface);
  if (Full() || !gl) return false;
  glBindBuffer(GL_PIXEL_PACK_BUFFER, fBuffers[static_cast<std::size_t>(fNext)].Name);
  const TOnExit unbind([] { glBindBuffer(GL_PIXEL_PACK_BUFFER, 0); });
  return gl->ReadPixelsToPackBuffer(size, offset, rowBytes, fFrameBytes);
}

void TGLPixelPackRing::Commit(int32_t tag) {
  if (Full()) return;
  TBuffer& buffer = fBuffers[static_cast<std::size_t>(fNext)];
  DeleteFence(buffer);
  buffer.Fence = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
  fInFlight.push_back({fNext, tag});
  fNext = (fNext + 1) % Depth();
}

bool TGLPixelPackRing::MapOldest(int32_t& tag, std::span<const uint8_t>& bytes) {
  if (fInFlight.empty()) return false;
  const TFrame frame = fInFlight.front();
  TBuffer& buffer = fBuffers[static_cast<std::size_t>(frame.Buffer)];
  // The wait flushes the commands before it, the fence's among them.
  const GLenum waited = buffer.Fence ? glClientWaitSync(static_cast<GLsync>(buffer.Fence),
                                                        GL_SYNC_FLUSH_COMMANDS_BIT, GL_TIMEOUT_IGNORED)
                                     : GL_ALREADY_SIGNALED;
  const void* mapped = waited == GL_WAIT_FAILED ? nullptr :
      glMapNamedBufferRange(buffer.Name, 0, static_cast<GLsizeiptr>(fFrameBytes), GL_MAP_READ_BIT);
  if (!mapped) {
    GLCheckError("Map pixel-pack buffer");
    DeleteFence(buffer);
    fInFlight.pop_front();
    return false;
  }
  tag = frame.Tag;
  bytes = {static_cast<const uint8_t*>(mapped), fFrameBytes};
  return true;
}

void TGLPixelPackRing::ReleaseOldest() noexcept {
  TBuffer& buffer = fBuffers[static_cast<std::size_t>(fInFlight.front().Buffer)];
  glUnmapNamedBuffer(buffer.Name);
  DeleteFence(buffer);
  fInFlight.pop_front();
}

void TGLPixelPackRing::DropAll() noexcept {
  for (const TFrame& frame : fInFlight) DeleteFence(fBuffers[static_cast<std::size_t>(frame.Buffer)]);
  fInFlight.clear();
}

}  // namespace tamrel
