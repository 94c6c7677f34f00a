#include "platform/windows/SDLFormManager.h"

#include <SDL2/SDL.h>

#include <string>
#include <string_view>

#include "platform/keys/SDLKeyMap.h"
#include "platform/windows/SDLVideo.h"
#include "platform/windows/X11FrameExtents.h"

namespace tamrel {

namespace {

std::vector<TRef<TViewWrapper>> gWrappers;

bool gHasPointer = false;
TPoint gPointer{0, 0};

// Makes the view's context and puts back whatever context the thread had,
// so making a window never changes the caller's GL state.
SDL_GLContext MakeViewContext(SDL_Window* window) {
  SDL_Window* previousWindow = SDL_GL_GetCurrentWindow();
  SDL_GLContext previous = SDL_GL_GetCurrentContext();
  SDL_GLContext context = SDL_GL_CreateContext(window);
  SDL_GL_MakeCurrent(previousWindow, previous);
  return context;
}

bool IsModifierKey(SDL_Scancode code) noexcept {
  return (code >= SDL_SCANCODE_LCTRL && code <= SDL_SCANCODE_RGUI) || code == SDL_SCANCODE_CAPSLOCK ||
         code == SDL_SCANCODE_MODE;
}

void RecordPointer(SDL_Window* window, int32_t x, int32_t y) {
  int windowX = 0;
  int windowY = 0;
  SDL_GetWindowPosition(window, &windowX, &windowY);
  gPointer = {windowX + x, windowY + y};
  gHasPointer = true;
}

void CallMouse(TViewWrapper& wrapper, const SDL_Event& event, int32_t button, uint8_t action) {
  if (wrapper.DoMouse) wrapper.DoMouse(event, button, action);
}

int32_t ButtonOf(uint8_t sdlButton) noexcept {
  const int32_t code = MouseButtonCode(sdlButton);
  return code != 0 ? code : kNativeButtonOther;
}

// The button a motion reports: left drags first, then right, then any other.
int32_t DraggedButton(uint32_t state) noexcept {
  if (state & SDL_BUTTON_LMASK) return kNativeButtonLeft;
  if (state & SDL_BUTTON_RMASK) return kNativeButtonRight;
  if (state != 0) return kNativeButtonOther;
  return kNativeButtonNone;
}

// A modifier key: one press call when one of Shift, Ctrl, Alt and Super
// became held (on either side), then one release call when one of them became
// free. Caps Lock, Num Lock and AltGr change flags without a call.
void ModifiersChanged(TViewWrapper& wrapper, const SDL_Event& event) {
  if (!wrapper.DoKey) return;
  const uint8_t now = ShiftStateFromKeymod(event.key.keysym.mod);
  const uint8_t before = ShiftStateFromKeymod(wrapper.PrevFlags);
  if (now & ~before) wrapper.DoKey(event, 1);
  // The press handler may have cleared the handlers (a form that closed).
  if ((before & ~now) && wrapper.DoKey) wrapper.DoKey(event, 0);
  wrapper.PrevFlags = event.key.keysym.mod;
}

void RouteKey(TViewWrapper& wrapper, const SDL_Event& event) {
  if (IsModifierKey(event.key.keysym.scancode)) {
    ModifiersChanged(wrapper, event);
    return;
  }
  if (wrapper.DoKey) wrapper.DoKey(event, event.type == SDL_KEYDOWN ? 1 : 0);
}

void RouteWindowState(TViewWrapper& wrapper, const SDL_Event& event) {
  switch (event.window.event) {
    case SDL_WINDOWEVENT_LEAVE:
      CallMouse(wrapper, event, kNativeButtonLeftView, kNativeActionMove);
      break;
    case SDL_WINDOWEVENT_CLOSE:
      // Never a native close: the form decides.
      if (wrapper.DoClose) wrapper.DoClose();
      break;
    case SDL_WINDOWEVENT_FOCUS_GAINED:
      if (wrapper.DoNotify) wrapper.DoNotify(kNativeNotifyFocusGained);
      break;
    case SDL_WINDOWEVENT_FOCUS_LOST:
      if (wrapper.DoNotify) wrapper.DoNotify(kNativeNotifyFocusLost);
      break;
    case SDL_WINDOWEVENT_HIDDEN:
      if (wrapper.DoNotify) wrapper.DoNotify(kNativeNotifyHidden);
      break;
    // Mapped again, or a covered part uncovered: what it shows is painted
    // again.
    case SDL_WINDOWEVENT_SHOWN:
    case SDL_WINDOWEVENT_EXPOSED:
      if (wrapper.DoNotify) wrapper.DoNotify(kNativeNotifyExposed);
      break;
    case SDL_WINDOWEVENT_MOVED:
      if (wrapper.DoNotify) wrapper.DoNotify(kNativeNotifyMoved);
      break;
    case SDL_WINDOWEVENT_SIZE_CHANGED:
      if (wrapper.DoNotify) wrapper.DoNotify(kNativeNotifyResized);
      break;
    case SDL_WINDOWEVENT_MAXIMIZED:
    case SDL_WINDOWEVENT_MINIMIZED:
    case SDL_WINDOWEVENT_RESTORED:
      if (wrapper.DoNotify) wrapper.DoNotify(kNativeNotifyState);
      break;
    default:
      break;
  }
}

}  // namespace

void TViewWrapper::ClearHandlers() noexcept {
  DoMouse = {};
  DoKey = {};
  DoClose = {};
  DoRefresh = {};
  DoNotify = {};
  DoText = {};
  DoDrop = {};
}

void* TViewWrapper::GLContext() {
  if (!fGLContextTried && fHasView && fWindow) {
    fGLContextTried = true;
    fGLContext = MakeViewContext(fWindow);
  }
  return fGLContext;
}

void TViewWrapper::ReleaseWindow() {
  ClearHandlers();
  if (fGLContext) {
    if (SDL_GL_GetCurrentContext() == fGLContext) SDL_GL_MakeCurrent(nullptr, nullptr);
    SDL_GL_DeleteContext(fGLContext);
    fGLContext = nullptr;
  }
  if (fWindow) {
    SDL_DestroyWindow(fWindow);
    fWindow = nullptr;
  }
  fWindowId = 0;
}

void TViewWrapper::Cleanup() {
  ReleaseWindow();
  TRefObject::Cleanup();
}

TViewWrapper* CreateFormWindow(TNativeMouseProc mouse, TNativeKeyProc key, TNativeCloseProc close,
                               TNativeRefreshProc refresh, bool makeView, bool floating) {
  EnsureSDLVideo();
  uint32_t flags = SDL_WINDOW_HIDDEN | SDL_WINDOW_OPENGL | SDL_WINDOW_ALLOW_HIGHDPI;
  if (floating) {
    flags |= SDL_WINDOW_BORDERLESS | SDL_WINDOW_SKIP_TASKBAR | SDL_WINDOW_ALWAYS_ON_TOP;
    // SDL makes tooltips only under X11: override-redirect, never focused.
    const char* driver = SDL_GetCurrentVideoDriver();
    if (driver && std::string_view(driver) == "x11") flags |= SDL_WINDOW_TOOLTIP;
  } else {
    flags |= SDL_WINDOW_RESIZABLE;
  }
  SDL_Window* window = SDL_CreateWindow("", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, 100, 100, flags);
  if (!window) throw ESDLError(std::string("SDL could not make a window: ") + SDL_GetError());

  TRef<TViewWrapper> wrapper = MakeRef<TViewWrapper>();
  wrapper->fWindow = window;
  wrapper->fWindowId = SDL_GetWindowID(window);
  wrapper->fIndex = static_cast<int32_t>(gWrappers.size());
  gWrappers.push_back(wrapper);
  if (!makeView) return wrapper.Get();

  // Without GL the view still exists without a context, as a view without a
  // device would: drawing then finds no context and draws nothing.
  wrapper->fHasView = true;
  wrapper->DoMouse = mouse;
  wrapper->DoKey = key;
  wrapper->DoClose = close;
  wrapper->DoRefresh = refresh;
  int width = 0;
  int height = 0;
  int drawableWidth = 0;
  int drawableHeight = 0;
  SDL_GetWindowSize(window, &width, &height);
  SDL_GL_GetDrawableSize(window, &drawableWidth, &drawableHeight);
  if (width > 0 && height > 0) {
    wrapper->fBackingScaleX = static_cast<double>(drawableWidth) / width;
    wrapper->fBackingScaleY = static_cast<double>(drawableHeight) / height;
  }
  wrapper->PrevFlags = 0;
  return wrapper.Get();
}

const std::vector<TRef<TViewWrapper>>& ViewWrapperList() { return gWrappers; }

TViewWrapper* ViewWrapperAt(int32_t index) {
  if (index < 0 || index >= static_cast<int32_t>(gWrappers.size())) return nullptr;
  return gWrappers[index].Get();
}

TViewWrapper* MainViewWrapper() { return ViewWrapperAt(0); }

TViewWrapper* FindViewWrapper(uint32_t windowId) {
  if (windowId == 0) return nullptr;
  for (const TRef<TViewWrapper>& wrapper : gWrappers)
    if (wrapper->WindowId() == windowId) return wrapper.Get();
  return nullptr;
}

uint32_t WindowIdOfEvent(const SDL_Event& event) {
  switch (event.type) {
    case SDL_WINDOWEVENT:
      return event.window.windowID;
    case SDL_KEYDOWN:
    case SDL_KEYUP:
      return event.key.windowID;
    case SDL_MOUSEMOTION:
      return event.motion.windowID;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
      return event.button.windowID;
    case SDL_MOUSEWHEEL:
      return event.wheel.windowID;
    case SDL_TEXTINPUT:
      return event.text.windowID;
    case SDL_TEXTEDITING:
      return event.edit.windowID;
    case SDL_DROPFILE:
    case SDL_DROPTEXT:
    case SDL_DROPBEGIN:
    case SDL_DROPCOMPLETE:
      return event.drop.windowID;
    default:
      return 0;
  }
}

// A frame the window manager announced reaches its window.
bool RouteFrameChange(const SDL_Event& event) {
  unsigned long xWindow = 0;
  if (!IsFrameExtentsChange(event, xWindow)) return false;
  for (const TRef<TViewWrapper>& wrapper : gWrappers)
    if (wrapper->Window() && X11WindowOf(wrapper->Window()) == xWindow) {
      TRef<TViewWrapper> keep = wrapper;
      if (keep->DoNotify) keep->DoNotify(kNativeNotifyFrame);
      return true;
    }
  return false;
}

bool RouteWindowEvent(const SDL_Event& event) {
  if (event.type == SDL_SYSWMEVENT) return RouteFrameChange(event);
  // The list keeps every wrapper while the program runs, so a handler that
  // releases the window leaves this pointer valid.
  TViewWrapper* wrapper = FindViewWrapper(WindowIdOfEvent(event));
  if (!wrapper) return false;
  switch (event.type) {
    case SDL_MOUSEMOTION:
      RecordPointer(wrapper->Window(), event.motion.x, event.motion.y);
      CallMouse(*wrapper, event, DraggedButton(event.motion.state), kNativeActionMove);
      break;
    case SDL_MOUSEBUTTONDOWN: {
      RecordPointer(wrapper->Window(), event.button.x, event.button.y);
      const int32_t button = ButtonOf(event.button.button);
      // Only the second left click in a row is a double click; a third is
      // an ordinary press again.
      const bool doubleClick = button == kNativeButtonLeft && event.button.clicks == 2;
      CallMouse(*wrapper, event, button, doubleClick ? kNativeActionDoubleClick : kNativeActionPress);
      break;
    }
    case SDL_MOUSEBUTTONUP:
      RecordPointer(wrapper->Window(), event.button.x, event.button.y);
      CallMouse(*wrapper, event, ButtonOf(event.button.button), kNativeActionRelease);
      break;
    case SDL_MOUSEWHEEL:
      RecordPointer(wrapper->Window(), event.wheel.mouseX, event.wheel.mouseY);
      CallMouse(*wrapper, event, kNativeButtonOther, kNativeActionWheel);
      break;
    case SDL_KEYDOWN:
    case SDL_KEYUP:
      RouteKey(*wrapper, event);
      break;
    case SDL_WINDOWEVENT:
      RouteWindowState(*wrapper, event);
      break;
    case SDL_TEXTINPUT:
    case SDL_TEXTEDITING:
      if (wrapper->DoText) wrapper->DoText(event);
      break;
    case SDL_DROPBEGIN:
    case SDL_DROPFILE:
    case SDL_DROPCOMPLETE:
      if (wrapper->DoDrop) wrapper->DoDrop(event);
      break;
    default:
      break;
  }
  return true;
}

bool LastPointerPosition(TPoint& position) {
  if (!gHasPointer) return false;
  position = gPointer;
  return true;
}

void ResetLastPointerPosition() {
  gHasPointer = false;
  gPointer = {0, 0};
}

void FinalizeSDLFormManager() {
  // Released in reverse order of making; each clean-up destroys its window.
  while (!gWrappers.empty()) gWrappers.pop_back();
  ResetLastPointerPosition();
}

}  // namespace tamrel
