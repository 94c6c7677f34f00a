// Native windows: every top-level window of the program is one SDL window
// made for OpenGL, and the window of a form also has its own GL context (its
// "view"), into which the device layer draws the whole window. The window
// interprets nothing: RouteWindowEvent hands its mouse, key, modifier and
// close events to four handlers that the form controller stores.
//
// Every wrapper stays in ViewWrapperList until shut-down; a window handle is
// a wrapper's index there, and entry 0, the first window made, gives the
// backing scale used where no window is at hand. Main thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "core/base/Hooks.h"
#include "core/base/SysObj.h"
#include "core/base/kpTypes.h"

struct SDL_Window;
union SDL_Event;

namespace tamrel {

// Buttons and actions handed to the mouse handler.
inline constexpr int32_t kNativeButtonNone = 0;
inline constexpr int32_t kNativeButtonLeft = 1;
inline constexpr int32_t kNativeButtonRight = 4;
inline constexpr int32_t kNativeButtonOther = 5;
inline constexpr int32_t kNativeButtonLeftView = -1;  // the pointer left the window

inline constexpr uint8_t kNativeActionMove = 0;  // move or drag
inline constexpr uint8_t kNativeActionPress = 1;
inline constexpr uint8_t kNativeActionRelease = 2;
inline constexpr uint8_t kNativeActionDoubleClick = 3;  // second press of the left button
inline constexpr uint8_t kNativeActionWheel = 4;

using TNativeMouseProc = TMethod<void(const SDL_Event& event, int32_t button, uint8_t action)>;
// down: 1 pressed, 0 released.
using TNativeKeyProc = TMethod<void(const SDL_Event& event, uint8_t down)>;
// SDL_TEXTINPUT and SDL_TEXTEDITING of the window.
using TNativeTextProc = TMethod<void(const SDL_Event& event)>;
using TNativeCloseProc = TMethod<void()>;
// SDL_DROPBEGIN, SDL_DROPFILE and SDL_DROPCOMPLETE of the window.
using TNativeDropProc = TMethod<void(const SDL_Event& event)>;
// The form's redraw request; stored for the device layer, never called here.
using TNativeRefreshProc = TMethod<void(const TRect& rect)>;
// Window notifications: became key, resigned key, put out of sight by the
// system (unmapped), back in sight or uncovered, moved, resized, a state the
// window manager gave (maximised, minimised or restored), and its frame.
inline constexpr uint8_t kNativeNotifyFocusGained = 0;
inline constexpr uint8_t kNativeNotifyFocusLost = 1;
inline constexpr uint8_t kNativeNotifyHidden = 4;
inline constexpr uint8_t kNativeNotifyExposed = 5;
inline constexpr uint8_t kNativeNotifyMoved = 6;
inline constexpr uint8_t kNativeNotifyResized = 7;
inline constexpr uint8_t kNativeNotifyState = 10;
// The window manager's frame around the window changed.
inline constexpr uint8_t kNativeNotifyFrame = 11;
using TNativeNotifyProc = TMethod<void(uint8_t kind)>;

class TViewWrapper : public TRefObject {
public:
  // Backing pixels per point (drawable size / window size); 0 without a view.
  double BackingScaleX() const noexcept { return fBackingScaleX; }
  double BackingScaleY() const noexcept { return fBackingScaleY; }
  // The position in ViewWrapperList: the window handle.
  int32_t Index() const noexcept { return fIndex; }
  // Nil once the window is released.
  SDL_Window* Window() const noexcept { return fWindow; }
  // SDL's id of the window; 0 once it is released.
  uint32_t WindowId() const noexcept { return fWindowId; }
  // Made with a view: the window is drawn through its own GL context.
  bool HasView() const noexcept { return fHasView; }
  // The view's GL context (SDL_GLContext), made on the first call and left
  // not current; nil without a view or when GL could not make one. SDL binds
  // a new context to its window at once and the GL driver sizes the
  // window's back buffer at that first binding; a software driver follows a
  // later size change only after a swap. Made with the window, the buffer
  // would keep the 100 x 100 the window starts at, and a window painted once
  // after its form has sized it (a dialog) would show only that corner.
  void* GLContext();
  // The GL context if one was made; never makes one.
  void* ExistingGLContext() const noexcept { return fGLContext; }

  // Destroys the GL context and the window and clears the handlers, so the
  // wrapper calls nothing any more. The form controller's clean-up uses it;
  // the wrapper stays in the list.
  void ReleaseWindow();
  void ClearHandlers() noexcept;

  TNativeMouseProc DoMouse;
  TNativeKeyProc DoKey;
  TNativeCloseProc DoClose;
  TNativeRefreshProc DoRefresh;
  // The window's focus, state, sight, move and resize notifications (the
  // form controller's; set after the window is made).
  TNativeNotifyProc DoNotify;
  // The input method's text: committed (SDL_TEXTINPUT) and composed
  // (SDL_TEXTEDITING); set after the window is made.
  TNativeTextProc DoText;
  // Files dragged onto the window (its drop target's; unset: refused).
  TNativeDropProc DoDrop;
  // Set by the application when a quit request closes the windows.
  uint8_t ClosingForQuit = 0;
  // SDL's modifier state (SDL_Keymod) at the previous modifier change.
  uint16_t PrevFlags = 0;

protected:
  void Cleanup() override;

private:
  friend TViewWrapper* CreateFormWindow(TNativeMouseProc, TNativeKeyProc, TNativeCloseProc, TNativeRefreshProc,
                                        bool, bool);

  double fBackingScaleX = 0;
  double fBackingScaleY = 0;
  bool fHasView = false;
  bool fGLContextTried = false;
  void* fGLContext = nullptr;
  SDL_Window* fWindow = nullptr;
  uint32_t fWindowId = 0;
  int32_t fIndex = -1;
};

// Makes a hidden, titled, resizable 100 x 100 window for OpenGL and appends
// its wrapper to ViewWrapperList. With makeView, the window gets a view (its
// own GL context, made on first use) and the backing scales; without,
// neither (the scales stay 0). A floating window has no border, no taskbar entry and
// stays above the others (a tooltip window under X11, which never takes the
// focus). The list owns the wrapper. Raises ESDLError when SDL cannot make
// the window.
TViewWrapper* CreateFormWindow(TNativeMouseProc mouse, TNativeKeyProc key, TNativeCloseProc close,
                               TNativeRefreshProc refresh, bool makeView, bool floating = false);

// Every wrapper made so far, in the order made.
const std::vector<TRef<TViewWrapper>>& ViewWrapperList();
// The wrapper at a window handle, nil outside the list.
TViewWrapper* ViewWrapperAt(int32_t index);
// Entry 0, the main view; nil before the first window.
TViewWrapper* MainViewWrapper();
// The wrapper whose live window has the SDL id, or nil.
TViewWrapper* FindViewWrapper(uint32_t windowId);
// The SDL window id an event is addressed to; 0 for events of no window.
uint32_t WindowIdOfEvent(const SDL_Event& event);

// Hands a window event to the handlers of its wrapper: pointer motion,
// buttons, wheel and leaving to DoMouse, keys and modifier changes to DoKey
// (a modifier change gives at most one press and one release), text input
// to DoText, the close request to DoClose, focus, move and size changes to
// DoNotify, the start, files and end of a drop to DoDrop. True when the
// event belongs to a live window of the list;
// events of other windows call nothing.
bool RouteWindowEvent(const SDL_Event& event);

// The pointer position of the last routed mouse event, in SDL's global
// coordinates (points); false before any.
bool LastPointerPosition(TPoint& position);
// Forgets the recorded pointer position (tests).
void ResetLastPointerPosition();

// Releases every wrapper and its window at shut-down.
void FinalizeSDLFormManager();

}  // namespace tamrel
