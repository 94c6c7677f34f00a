#include "platform/windows/SDLWindowDrawable.h"

#include <SDL.h>

#include "platform/app/SDLThreadState.h"
#include "platform/windows/SDLFormManager.h"

namespace tamrel {

namespace {

class TSDLWindowDrawable final : public TWindowDrawable {
public:
  explicit TSDLWindowDrawable(TViewWrapper* wrapper) : fWrapper(TRef<TViewWrapper>::Share(wrapper)) {}

  // Drawing threads are the program's own: SDL's record of their current
  // context goes with them.
  bool MakeCurrent() override {
    ReleaseSDLThreadStateAtThreadEnd();
    if (!fWrapper->Window() || !fWrapper->GLContext()) return false;
    return SDL_GL_MakeCurrent(fWrapper->Window(), static_cast<SDL_GLContext>(fWrapper->GLContext())) == 0;
  }
  void ReleaseCurrent() override {
    void* context = fWrapper->ExistingGLContext();
    if (context && SDL_GL_GetCurrentContext() == context)
      SDL_GL_MakeCurrent(fWrapper->Window(), nullptr);
  }
  void SwapBuffers() override {
    if (fWrapper->Window()) SDL_GL_SwapWindow(fWrapper->Window());
  }
  TPoint DrawableSize() override {
    int width = 0, height = 0;
    if (fWrapper->Window()) SDL_GL_GetDrawableSize(fWrapper->Window(), &width, &height);
    return {width, height};
  }

private:
  TRef<TViewWrapper> fWrapper;
};

}  // namespace

TRef<TWindowDrawable> CreateSDLWindowDrawable(int32_t windowHandle) {
  const auto& wrappers = ViewWrapperList();
  if (windowHandle < 0 || static_cast<std::size_t>(windowHandle) >= wrappers.size()) return nullptr;
  TViewWrapper* wrapper = wrappers[static_cast<std::size_t>(windowHandle)].Get();
  // The view's context is made at the first MakeCurrent, once the form has
  // sized the window and no context of another kind is current.
  if (!wrapper || !wrapper->Window() || !wrapper->HasView()) return nullptr;
  return MakeRef<TSDLWindowDrawable>(wrapper);
}

void InitializeSDLWindowDrawable() {
  WindowDrawableFactory = TWindowDrawableFactory::Of<&CreateSDLWindowDrawable>();
}

}  // namespace tamrel
