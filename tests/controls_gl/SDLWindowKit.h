// Real SDL windows of the controls' forms, for tests that drive them through
// SDL's own event queue (events from tests/platform/input/SDLTestEvents.h).
#pragma once

#include <SDL2/SDL.h>

#include <cstdint>

#include "core/events/kxApplication.h"
#include "platform/windows/SDLFormManager.h"
#include "ui/forms/kxForms.h"
#include "ui/services/kxDrawFormServices.h"
#include "ui/services/kxFormServices.h"

namespace tamrel {

inline SDL_Window* SDLWindowOfController(TFormController* controller) {
  const int32_t handle = controller ? controller->WindowHandle() : -1;
  const auto& wrappers = ViewWrapperList();
  return handle >= 0 && handle < static_cast<int32_t>(wrappers.size()) ? wrappers[handle]->Window() : nullptr;
}

inline SDL_Window* SDLWindowOf(TFormServices* services) {
  TServiceForm* form = ServicesForm(services);
  return SDLWindowOfController(form ? form->Controller() : nullptr);
}

inline bool Shown(SDL_Window* window) { return window && (SDL_GetWindowFlags(window) & SDL_WINDOW_SHOWN) != 0; }

// Lets the application's loop hand queued events and posted calls on.
inline void Pump() {
  for (int i = 0; i < 20; ++i) Application.load()->ProcessMessages();
}

}  // namespace tamrel
