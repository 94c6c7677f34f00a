#include "gpu/gl/GLContext.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GL/gl.h>
#include <GL/glext.h>

#include <atomic>
#include <cstdio>
#include <cstring>

namespace tamrel {

namespace {

thread_local TGLContext* tCurrent = nullptr;

std::string EGLErrorText() {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "EGL error 0x%04X", static_cast<unsigned>(eglGetError()));
  return buffer;
}

// The surfaceless display, initialised once for the process; EGL keeps it
// until exit (eglTerminate would pull it from under other contexts).
EGLDisplay SurfacelessDisplay() {
  static EGLDisplay display = [] {
    auto getPlatformDisplay =
        reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
    if (!getPlatformDisplay) return EGL_NO_DISPLAY;
    EGLDisplay d = getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    if (d == EGL_NO_DISPLAY) return d;
    EGLint major = 0, minor = 0;
    return eglInitialize(d, &major, &minor) ? d : EGL_NO_DISPLAY;
  }();
  return display;
}

class TEGLOffscreenContext final : public TGLContext {
 public:
  TEGLOffscreenContext(EGLDisplay display, EGLContext context) : fDisplay(display), fContext(context) {}
  ~TEGLOffscreenContext() override {
    Release();
    eglDestroyContext(fDisplay, fContext);
  }

 protected:
  bool BindNative() override { return eglMakeCurrent(fDisplay, EGL_NO_SURFACE, EGL_NO_SURFACE, fContext); }
  void UnbindNative() override { eglMakeCurrent(fDisplay, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT); }

 private:
  EGLDisplay fDisplay;
  EGLContext fContext;
};

}  // namespace

TGLContext::TGLContext() {
  static std::atomic<uint64_t> lastId{0};
  fId = ++lastId;
}

void TGLGraveyard::Bury(uint32_t texture, uint32_t sampler) {
  std::lock_guard lock(fLock);
  if (texture) fTextures.push_back(texture);
  if (sampler) fSamplers.push_back(sampler);
  fAny = true;
}

void TGLGraveyard::BuryBuffer(uint32_t buffer, void* fence) {
  std::lock_guard lock(fLock);
  if (buffer) fBuffers.push_back(buffer);
  if (fence) fFences.push_back(fence);
  fAny = true;
}

void TGLGraveyard::DeleteBuried() {
  if (!fAny.load(std::memory_order_relaxed)) return;
  std::vector<uint32_t> textures, samplers, buffers;
  std::vector<void*> fences;
  {
    std::lock_guard lock(fLock);
    textures.swap(fTextures);
    samplers.swap(fSamplers);
    buffers.swap(fBuffers);
    fences.swap(fFences);
    fAny = false;
  }
  if (!textures.empty()) glDeleteTextures(static_cast<GLsizei>(textures.size()), textures.data());
  if (!samplers.empty()) glDeleteSamplers(static_cast<GLsizei>(samplers.size()), samplers.data());
  if (!buffers.empty()) glDeleteBuffers(static_cast<GLsizei>(buffers.size()), buffers.data());
  for (void* fence : fences) glDeleteSync(static_cast<GLsync>(fence));
}

TGLContext::~TGLContext() {
  if (tCurrent == this) tCurrent = nullptr;
}

bool TGLContext::MakeCurrent() {
  // A window system's GL lets another thread take a context away from the
  // thread drawing with it, leaving both calling into it and the drawable's
  // buffers bound to a thread that may end first.
  const std::thread::id self = std::this_thread::get_id();
  std::thread::id holder{};
  const bool taken = fHolder.compare_exchange_strong(holder, self);
  if (!taken && holder != self) return false;
  // One current context per thread across EGL and the window system's GL:
  // the dispatcher refuses a context of another kind while one is bound.
  // The native bind always runs: a window system may have changed the
  // thread's context behind this record.
  if (tCurrent && tCurrent != this) tCurrent->Release();
  if (!BindNative()) {
    if (taken) fHolder = std::thread::id{};
    return false;
  }
  tCurrent = this;
  SetUpOnce();
  DeleteBuried();
  return true;
}

void TGLContext::Release() {
  if (tCurrent != this) return;
  UnbindNative();
  tCurrent = nullptr;
  fHolder = std::thread::id{};
}

void TGLContext::SetUpOnce() {
  if (fSetUp) return;
  fSetUp = true;
  // Row 0 of every texture and target is the top row; depth runs 0..1.
  glClipControl(GL_UPPER_LEFT, GL_ZERO_TO_ONE);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  GLint count = 0;
  glGetIntegerv(GL_NUM_EXTENSIONS, &count);
  for (GLint i = 0; i < count; ++i) {
    auto name = reinterpret_cast<const char*>(glGetStringi(GL_EXTENSIONS, static_cast<GLuint>(i)));
    if (name && (!std::strcmp(name, "GL_EXT_texture_filter_anisotropic") ||
                 !std::strcmp(name, "GL_ARB_texture_filter_anisotropic")))
      fAnisotropy = true;
  }
}

std::string TGLContext::Renderer() const {
  auto text = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
  return text ? text : "";
}

std::unique_ptr<TGLContext> CreateOffscreenGLContext() {
  EGLDisplay display = SurfacelessDisplay();
  GLFail(display == EGL_NO_DISPLAY, "no gpu device found.", EGLErrorText());
  GLFail(!eglBindAPI(EGL_OPENGL_API), "no gpu device found.", EGLErrorText());
  const EGLint attributes[] = {
      EGL_CONTEXT_MAJOR_VERSION,           4,       EGL_CONTEXT_MINOR_VERSION, 5, EGL_CONTEXT_OPENGL_PROFILE_MASK,
      EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT, EGL_NONE};
  EGLContext native = eglCreateContext(display, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, attributes);
  GLFail(native == EGL_NO_CONTEXT, "no gpu device found.", EGLErrorText());
  std::unique_ptr<TGLContext> context = std::make_unique<TEGLOffscreenContext>(display, native);
  GLFail(!context->MakeCurrent(), "no gpu device found.", EGLErrorText());
  return context;
}

std::unique_ptr<TGLWindowContext> CreateWindowGLContext(int32_t windowHandle) {
  if (!WindowDrawableFactory) return nullptr;
  TRef<TWindowDrawable> drawable = WindowDrawableFactory(windowHandle);
  if (!drawable) return nullptr;
  return std::make_unique<TGLWindowContext>(std::move(drawable));
}

TGLContext* CurrentGLContext() noexcept { return tCurrent; }
void SetCurrentGLContext(TGLContext* context) noexcept {
  if (context)
    context->MakeCurrent();
  else if (tCurrent)
    tCurrent->Release();
}

void GLFail(bool condition, const std::string& message, const std::string& detail) {
  if (!condition) return;
  std::string line = message;
  if (!detail.empty()) line += " -> " + detail;
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
  throw EGLFatal("fatal");
}

bool GLCheckError(const std::string& step) {
  if (!tCurrent) return false;
  bool any = false;
  // glGetError answers one flag per call; a lost context keeps answering, so cap the loop.
  for (int i = 0; i < 16; ++i) {
    GLenum code = glGetError();
    if (code == GL_NO_ERROR) break;
    any = true;
    std::printf("GLError= %u, %s\n", static_cast<unsigned>(code), step.c_str());
  }
  if (any) std::fflush(stdout);
  return any;
}

}  // namespace tamrel
