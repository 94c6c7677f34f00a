// SDL's video and event subsystems, started once on the main thread for the
// windows, displays and the event loop. Starting takes one reference of the
// subsystems (SDL counts them), so the application's own SDL_Init and this
// one can end in any order.
#pragma once

#include "core/base/kpExceptions.h"

namespace tamrel {

TAMREL_EXCEPTION(ESDLError, TCommonException);

// Starts video and events when not yet started by this unit: closing the
// last window does not quit, the screen saver is allowed until
// SetSleepPrevention asks otherwise, and GL windows ask for a 4.5 core
// context. Raises ESDLError with SDL's text when SDL cannot start.
void EnsureSDLVideo();
// True once EnsureSDLVideo has succeeded (and until ShutdownSDLVideo).
bool SDLVideoStarted() noexcept;
// Gives back the reference EnsureSDLVideo took.
void ShutdownSDLVideo();

}  // namespace tamrel
