#include "platform/app/SDLThreadState.h"

#include <SDL2/SDL.h>

namespace tamrel {

namespace {

struct TSDLThreadState {
  TSDLThreadState() = default;
  TSDLThreadState(const TSDLThreadState&) = delete;
  TSDLThreadState& operator=(const TSDLThreadState&) = delete;
  ~TSDLThreadState() {
    // A context still current on a thread that ends can never be destroyed
    // (the window system defers that until it is released): let go of it.
    if (SDL_WasInit(SDL_INIT_VIDEO) && SDL_GL_GetCurrentContext()) SDL_GL_MakeCurrent(nullptr, nullptr);
    SDL_TLSCleanup();
  }
};

}  // namespace

void ReleaseSDLThreadStateAtThreadEnd() { thread_local const TSDLThreadState state; }

}  // namespace tamrel
