// The common ground of the OpenGL implementation: a renderer's GL context,
// the thread's current context (GL calls run only on the thread whose
// context is current), the GPU vertex record every shader reads, and the two
// failure reporters.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/base/kpExceptions.h"
#include "core/base/kpTypes.h"
#include "core/screen/kxWindowDrawable.h"

namespace tamrel {

// Raised by GLFail with the message "fatal" after the diagnostic line.
TAMREL_EXCEPTION(EGLFatal, TCommonException);

// One vertex as the shaders read it from vertex buffer 0: position (w 1.0),
// two texture-coordinate pairs, colour (red, green, blue, alpha in 0..1).
struct TGPUVertex {
  float Position[4];
  float Tex[4];
  float Color[4];
};
static_assert(sizeof(TGPUVertex) == 48);
static_assert(offsetof(TGPUVertex, Position) == 0);
static_assert(offsetof(TGPUVertex, Tex) == 16);
static_assert(offsetof(TGPUVertex, Color) == 32);

// GL objects let go of on a thread where their context is not current:
// kept until the thread drawing with the context deletes them, so that no
// other thread ever binds it.
class TGLGraveyard {
 public:
  void Bury(uint32_t texture, uint32_t sampler);
  // A buffer object and its fence (a GLsync; nil for none).
  void BuryBuffer(uint32_t buffer, void* fence);
  // Deletes what was buried; the context must be current.
  void DeleteBuried();

 private:
  std::mutex fLock;
  std::vector<uint32_t> fTextures, fSamplers, fBuffers;
  std::vector<void*> fFences;
  std::atomic<bool> fAny{false};
};

// A GL context owned by its renderer (not reference counted). Making it
// current sets it as the thread's current context; every context has row 0
// at the top and depth 0..1 (glClipControl). It is current on one thread at
// a time, as GL requires: a thread drawing with it keeps it until it
// releases it, and other threads' binds are refused, never stolen.
class TGLContext {
 public:
  static constexpr uint32_t kFlagBegun = 1;
  static constexpr uint32_t kFlagDrawn = 2;

  virtual ~TGLContext();
  TGLContext(const TGLContext&) = delete;
  TGLContext& operator=(const TGLContext&) = delete;

  // Makes the context current on the calling thread; false when another
  // thread has it current or the native context refuses.
  bool MakeCurrent();
  // Leaves no context current on the calling thread when this one is.
  void Release();
  // Where objects released off the drawing thread wait; deleted at the
  // context's next MakeCurrent or DeleteBuried.
  const std::shared_ptr<TGLGraveyard>& Graveyard() const noexcept { return fGraveyard; }
  // On the drawing thread: deletes what other threads let go of.
  void DeleteBuried() { fGraveyard->DeleteBuried(); }

  // Unique for the process: tells a context from a later one at the same address.
  uint64_t Id() const noexcept { return fId; }
  uint32_t Flags() const noexcept { return fFlags; }
  void SetFlags(uint32_t flags) noexcept { fFlags = flags; }
  bool HasAnisotropy() const noexcept { return fAnisotropy; }
  // GL_RENDERER of the context.
  std::string Renderer() const;

 protected:
  TGLContext();
  virtual bool BindNative() = 0;
  virtual void UnbindNative() = 0;

 private:
  void SetUpOnce();

  uint64_t fId;
  std::atomic<std::thread::id> fHolder{};
  std::shared_ptr<TGLGraveyard> fGraveyard = std::make_shared<TGLGraveyard>();
  uint32_t fFlags = 0;
  bool fSetUp = false;
  bool fAnisotropy = false;
};

// A window's own context (the platform's drawable of the window handle):
// drawing into framebuffer 0 reaches the window at the next swap.
class TGLWindowContext final : public TGLContext {
 public:
  explicit TGLWindowContext(TRef<TWindowDrawable> drawable) : fDrawable(std::move(drawable)) {}
  ~TGLWindowContext() override { Release(); }

  void SwapBuffers() { fDrawable->SwapBuffers(); }
  TPoint DrawableSize() { return fDrawable->DrawableSize(); }

 protected:
  bool BindNative() override { return fDrawable->MakeCurrent(); }
  void UnbindNative() override { fDrawable->ReleaseCurrent(); }

 private:
  TRef<TWindowDrawable> fDrawable;
};

// The context of a window handle through WindowDrawableFactory; nil when
// the platform gives none (no factory, no window, no GL context).
std::unique_ptr<TGLWindowContext> CreateWindowGLContext(int32_t windowHandle);

// A 4.5 core context without a surface on the default EGL display
// (EGL_PLATFORM_SURFACELESS_MESA), current on the calling thread after
// creation; the off-screen device, the encoder and the tests draw on it.
// GLFail "no gpu device found." when no such context can be made.
std::unique_ptr<TGLContext> CreateOffscreenGLContext();

TGLContext* CurrentGLContext() noexcept;
void SetCurrentGLContext(TGLContext* context) noexcept;

// When condition holds: one line on standard output (the message, then
// " -> " and detail when there is one), then EGLFatal("fatal").
void GLFail(bool condition, const std::string& message, const std::string& detail = {});
// Writes "GLError= <code>, <step>" for every pending GL error of the current
// context; never raises. Answers whether there was one.
bool GLCheckError(const std::string& step);

}  // namespace tamrel
