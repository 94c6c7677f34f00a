/*
 * A thread_local object's destructor calls SDL_TLSCleanup as the thread ends.
 */
#include "platform/app/SDLThreadState.h"

#include <SDL2/SDL.h>

namespace tamrel {

namespace {

struct TSDLThreadState {
  TSDLThreadState() = default;
  TSDLThreadState(const TSDLThreadState&) = delete;
  TSDLThreadState& operator=(const TSDLThreadState&) = delete;
  ~TSDLThreadState() { SDL_TLSCleanup(); }
};

}  // namespace

// Constructed at each thread's first call; later calls find it built.
void ReleaseSDLThreadStateAtThreadEnd() { thread_local const TSDLThreadState state; }

}  // namespace tamrel
