// SDL events as SDL's queue hands them to the window routing: mouse motion,
// mouse buttons and keys for one window.
#pragma once

#include <SDL2/SDL.h>

#include <cstdint>

namespace tamrel {

inline SDL_Event MouseMotion(uint32_t window, int32_t x, int32_t y, uint32_t buttons) {
  SDL_Event event{};
  event.type = SDL_MOUSEMOTION;
  event.motion.windowID = window;
  event.motion.x = x;
  event.motion.y = y;
  event.motion.state = buttons;
  return event;
}

inline SDL_Event MouseButton(uint32_t window, bool down, uint8_t button, int32_t x, int32_t y, uint8_t clicks = 1) {
  SDL_Event event{};
  event.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
  event.button.windowID = window;
  event.button.button = button;
  event.button.state = down ? SDL_PRESSED : SDL_RELEASED;
  event.button.clicks = clicks;
  event.button.x = x;
  event.button.y = y;
  return event;
}

// mod: SDL's modifier state after the key changed, as SDL reports it.
inline SDL_Event Key(uint32_t window, bool down, uint32_t scancode, uint16_t mod = KMOD_NONE, bool repeat = false) {
  SDL_Event event{};
  event.type = down ? SDL_KEYDOWN : SDL_KEYUP;
  event.key.windowID = window;
  event.key.state = down ? SDL_PRESSED : SDL_RELEASED;
  event.key.repeat = repeat ? 1 : 0;
  event.key.keysym.scancode = static_cast<SDL_Scancode>(scancode);
  event.key.keysym.sym = SDL_GetKeyFromScancode(event.key.keysym.scancode);
  event.key.keysym.mod = mod;
  return event;
}

}  // namespace tamrel
