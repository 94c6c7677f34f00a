#include "platform/windows/SDLVideo.h"

#include <SDL2/SDL.h>

#include <string>

#include "platform/windows/X11ErrorLog.h"

namespace tamrel {

namespace {
bool gVideoStarted = false;
}

void EnsureSDLVideo() {
  if (gVideoStarted) return;
  // Hints are read when the subsystems start.
  SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
  // SDL blocks the screen saver by default; the system lets the computer
  // sleep unless the encoder asks otherwise.
  SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
  // A click that activates a window also acts in it, as in every desktop
  // program. SDL otherwise drops a press that comes within 10 ms of the
  // window gaining the focus: the click of a click-to-focus window manager,
  // and at times the user's first click on a window just focused.
  SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
  InstallX11ErrorLog();
  if (SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0)
    throw ESDLError(std::string("SDL video could not start: ") + SDL_GetError());
  // The window system's own events: a window manager's frame for a window
  // comes only as a change of the window's property (see X11FrameExtents).
  SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 4);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 5);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
  gVideoStarted = true;
}

bool SDLVideoStarted() noexcept { return gVideoStarted; }

void ShutdownSDLVideo() {
  if (!gVideoStarted) return;
  gVideoStarted = false;
  SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
}

}  // namespace tamrel
