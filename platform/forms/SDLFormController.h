// The platform half of every form on SDL: one SDL window (with its GL view)
// per form. The controller moves, sizes, shows, styles, titles and closes
// the window when the form asks, and reports every change of the window
// back to the form through ApplyFormChanges.
//
// Positions are integer pixels with the origin at the top-left corner of
// the main display, y growing downwards. SDL places windows in points by
// their client area; the window's frame is the client area grown by the
// decoration SDL reports (SDL_GetWindowBordersSize), and a length in points
// times the view's backing scale, rounded to the nearest integer (ties to
// even), is pixels.
//
// A form whose CloseQuery answers kCloseFree is hidden at once and freed
// later, when the posted close event is dispatched: its creator hands its
// reference over to the window (detaches it) before that can happen.
//
// Main thread only; the post box and the close event are the only ways in.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "core/base/Hooks.h"
#include "core/base/SysObj.h"
#include "platform/input/SDLFormInput.h"
#include "ui/forms/kxForms.h"

union SDL_Event;

namespace tamrel {

class TAppPostBox;
class TBitmap;
class TImageRoot;
class TViewWrapper;

// Called on a modal caller around a modal run over it: true before, false
// after (the menus count modal runs through it).
using TModalStateHook = TMethod<void(bool running)>;

// What a cursor code shows: hidden, one of SDL's system cursors
// (SDL_SystemCursor), or a custom cursor of the list.
struct TCursorChoice {
  bool Hidden = false;
  int32_t SystemCursor = 0;  // SDL_SYSTEM_CURSOR_ARROW unless Custom >= 0
  int32_t Custom = -1;       // index into the custom cursors, or -1
};
// Codes 1-7 the system's size, I-beam, hand and crosshair cursors; 10-19 the
// custom cursor code - 10 when there is one, otherwise the arrow; -1 hidden;
// every other code the arrow.
TCursorChoice CursorChoiceFor(int32_t code, int32_t customCount);
// What the last SetCursor of any window applied.
TCursorChoice ShownCursor();

// The style of a border kind on SDL.
struct TBorderFlags {
  bool Bordered = false;
  bool Resizable = false;
};
TBorderFlags BorderFlagsFor(uint8_t kind);

// The program's dark-mode flag, read when a window is made. SDL draws no
// window decoration of ours, so a window only keeps what it was given.
extern std::atomic<bool> DarkModeRequested;

// The full-screen transition a SetBounds is part of.
inline constexpr uint8_t kFullScreenNone = 0;
inline constexpr uint8_t kFullScreenEntering = 1;
inline constexpr uint8_t kFullScreenLeaving = 2;

class TSDLFormController : public TFormController {
public:
  // Makes the window (hidden, 100 x 100 points) and the post box.
  explicit TSDLFormController(TKxForm* form);

  double ScaleX() override;
  double ScaleY() override;
  TRect GetBounds() override;
  bool MouseButtonsDown() override { return fMouseButtonFlag; }
  TPoint ClientToScreen(TPoint point) override;
  TPoint ScreenToClient(TPoint point) override;
  // Moves and sizes the window and reports size, then position; false
  // (nothing reported) for the current rectangle, or when the current and
  // the new one are both empty. SDL keeps at least one point of client
  // area; the report carries the rectangle asked for.
  bool SetBounds(TPoint topLeft, TPoint bottomRight) override;
  bool SetCaption(const UString& text) override;
  bool SetCursor(int32_t code) override;
  // Shown, a window that is not floating comes forward with the keys (see
  // RaiseWithKeys); a floating one leaves them where they are.
  bool SetVisible(bool visible) override;
  // Announces kind 8 and leaves the change to the form.
  bool SetStateFlagA(bool flag) override;
  // Stores and reports a changed value; false for the stored one.
  bool SetStateFlagB(bool flag) override;
  // Bit 0 minimised, bit 1 maximised; each bit that differs from the
  // window's state is applied and reported with the bounds. Always true.
  bool SetWindowState(uint8_t bits) override;
  bool SetBorderStyle(uint8_t style) override;
  // Stored only (the collection behaviour has no SDL counterpart);
  // announces kind 12 and leaves the change to the form.
  bool SetBorderIcons(uint8_t bits) override;
  // Kept, and told the window manager as the least size of the client
  // area: the size less the frame's edges, told again whenever the edges
  // change. A window of a fixed size keeps the size SDL pins.
  void SetLeastSize(TPoint size) override;
  // Entering covers the display that holds most of the window (SDL's
  // desktop full screen) and keeps the bounds to return to: those of the
  // window, or the display inset by 128 pixels when the window was
  // narrower or lower than 256 pixels.
  void SetFullScreen(bool fullScreen) override;
  // The window comes forward with the keys; under a modal child the child
  // does, above the window.
  void BringToFront() override;
  void CloseRequest() override;
  // The device layer presents the window; nothing to ask of SDL.
  void UpdateWindow() override {}
  void UpdateWindowAgain() override {}
  TRect ClientRect() override;
  TPoint ClientOrigin() override;
  // The window's TViewWrapper.
  void* Handle() override;
  // The window covers a display; a bordered window only after
  // SetFullScreen(true).
  bool IsFullScreen() override;
  // The modal run with the caller's modal-state hook around it; a window
  // closed by a quit request passes the close on to its caller's post box.
  void ShowModal(TFormController* owner) override;
  // Code 3 offers the key being pressed to the input method; code 0 passes
  // the client's selection on to the input session. Every code then goes
  // to the handler the client had before.
  void TextInputEvent(int32_t event, bool handled, TRefObject* data) override;
  void SetInputSelection(TTextRange range) override;
  // The input session follows the client: made on the first call, started
  // with a client.
  void SetInputClient(TTextInputClient* client) override;

  // The window handle: the index of the view wrapper in ViewWrapperList.
  int32_t WindowHandle() const noexcept override;
  TViewWrapper* ViewWrapper() const noexcept { return fWrapper.Get(); }
  // The mouse, wheel, key and text translation of the window.
  TSDLFormInput& Input() noexcept { return fInput; }
  // A focus, move, resize or window-state notification of the window. A
  // state the window manager gave becomes the form's window state; a
  // move or resize reports the bounds, and a client area that changed
  // while the frame kept its size still lays the form out.
  void WindowNotification(uint8_t kind);
  // Keeps a copy of a 32-bit picture of the window's shape and answers
  // true; SDL draws no shaped windows, so the window stays as it is.
  bool SetWindowShape(TBitmap* bitmap);

  TModalStateHook ModalStateHook;
  TSDLFormController* ModalCaller() const noexcept { return fModalCaller; }
  TRect SavedBounds() const noexcept { return fSavedBounds; }
  uint8_t BorderKind() const noexcept { return fBorderKind; }
  bool Floating() const noexcept { return fFloating != 0; }
  // The window was made while the dark-mode flag was set.
  bool DarkAppearance() const noexcept { return fDarkAppearance; }
  int32_t CollectionBehaviour() const noexcept { return fCollectionBehaviour; }
  const std::vector<uint8_t>& ShapePixels() const noexcept { return fShapePixels; }
  // A placement is made and not yet settled (see SettlePlacement).
  bool PlacementPending() const noexcept { return fPlacementPending; }

  void Cleanup() override;

private:
  struct TBorders {
    int Top = 0;
    int Left = 0;
    int Bottom = 0;
    int Right = 0;
    bool Known() const noexcept { return Top != 0 || Left != 0 || Bottom != 0 || Right != 0; }
    bool Same(const TBorders& other) const noexcept {
      return Top == other.Top && Left == other.Left && Bottom == other.Bottom && Right == other.Right;
    }
  };
  // The borders SDL knows.
  TBorders Borders() const;
  // The borders the window manager draws: read from the X server where
  // there is one (SDL may not have seen them yet), else SDL's.
  TBorders FrameBorders() const;
  // The window manager has told the frame's edges: some, or none around a
  // borderless window.
  bool EdgesTold(const TBorders& borders) const;
  // How a placement is made and settled, the one account of it.
  //
  // SetBounds places the frame (PlaceFrame): SDL places the client area,
  // so the bounds become a client area inside the frame's edges as the
  // window manager draws them now, and the placement is pending. The
  // window manager may still change what it got: it tells a new window's
  // edges only after mapping it (a frame placed before was placed as if it
  // had none), and as it restores a window from the maximised state it
  // gives the size it kept and draws the normal frame's edges after the
  // placement. So every notification of the window (moved, resized, state,
  // frame) settles a pending placement (SettlePlacement) once the window
  // is in its normal state; a maximised, minimised or full-screen window
  // has the window manager's bounds, and its normal ones wait for its
  // return. Then:
  // - the frame has the bounds asked for: settled once the window manager
  //   has told the edges (none, around a borderless window), for a
  //   placement made during a restore once the edges differ from the
  //   maximised ones it counted on;
  // - the frame's top left moved (the window manager keeps it where it was
  //   put): the user moved the window, which keeps what the user gave it;
  // - only the size differs: placed again, once, and once more whenever
  //   the edges changed since the last placement; a window manager that
  //   will not take the size is not asked again and again.
  // SetBounds with the bounds the window seems to have already places
  // nothing, but leaves them pending all the same: a window manager that
  // has not told the edges yet may change them. During a restore it
  // places them even so, since the window only seems to have them. A
  // window no window manager manages has what it is given at once, and
  // nothing is pending for it.
  //
  // While a placement is pending, the bounds are read with the X server
  // held still, so that a change the window manager has half made is not
  // taken for its result; every other read leaves the server free.
  void PlaceFrame(const TRect& bounds);
  void SettlePlacement();
  // Tells the window manager the least size of the client area within
  // these edges, when it differs from what it was told last.
  void TellLeastSize(const TBorders& borders);
  // Reports the window's present bounds; see LayOutChangedClient.
  void ReportBounds(uint8_t kind);
  // The form lays itself out for the client size; a client area that
  // changed under an unchanged frame (the window manager's decoration
  // came or went) does not reach it as a size change of the form.
  void LayOutChangedClient(TPoint formSizeBefore);
  void FollowNativeState();
  void ReportWindowState();
  // Follows the system's sight notifications (hidden, shown, exposed) in
  // the window state and reports a change; minimise, restore and maximise
  // come through FollowNativeState.
  void SystemWindowState(uint8_t notification);
  // Raises the window and gives it the keys: a window manager is asked to
  // activate it; without one the window takes the X input focus itself.
  // A floating window is only raised.
  void RaiseWithKeys();
  // A press in a window that is not floating gives it the keys where no
  // window manager does.
  void MouseHandler(const SDL_Event& event, int32_t button, uint8_t action);
  void KeyHandler(const SDL_Event& event, uint8_t down);
  void TextHandler(const SDL_Event& event);
  void CloseHandler();
  void RefreshHandler(const TRect& rect);
  void PostBoxHandler(int32_t code, TRefObject* data);

  TRef<TViewWrapper> fWrapper;
  TRef<TAppPostBox> fPostBox;
  TSDLFormController* fModalCaller = nullptr;  // kept alive by the run over it
  uint8_t fStateFlagB = 0;
  uint8_t fFullScreen = 0;
  uint8_t fBorderKind = kBorderSizeable;
  // Made while NextFormFloating was set: shown without taking the focus.
  uint8_t fFloating = 0;
  uint8_t fWindowState = 0;
  uint8_t fTransition = kFullScreenNone;
  int32_t fCollectionBehaviour = 0;
  bool fDarkAppearance = false;
  TRect fSavedBounds{};
  // The frame last asked for, while it may still have to be placed again.
  TRect fPlacedFrame{};
  // A loss of the focus that was undone at once (see ShowX11WindowUnfocused):
  // the gain that follows it is no activation.
  bool fFocusLossUndone = false;
  bool fPlacementPending = false;
  bool fPlacementRetried = false;
  // The frame's edges that placement counted on.
  TBorders fPlacedBorders{};
  bool fPlacedWhileRestoring = false;
  // The least size of the bounds, and the least client size the window
  // manager was told (0 x 0: none).
  TPoint fLeastSize{0, 0};
  TPoint fToldLeastClient{0, 0};
  // While the report of a restore from the maximised state runs.
  bool fRestoring = false;
  // The client size the form was last laid out for.
  TPoint fLaidOutClient{0, 0};
  TSDLFormInput fInput{*this};
  std::vector<uint8_t> fShapePixels;
};

// The default controller factory of the platform.
TRef<TFormController> CreateSDLFormController(TKxForm* form);
// Makes a cursor from a picture (its full-size bitmap as 32-bit pixels) with
// the hot spot (x, height - y); answers its code, 10 for the first. The
// platform's custom-cursor hook.
int32_t CreateCustomCursor(TImageRoot* image, int32_t hotX, int32_t hotY);
int32_t CustomCursorCount();

// Installs the controller factory and the custom-cursor hook; the
// finalisation puts them back and frees the cursors.
void InitializeSDLFormController();
void FinalizeSDLFormController();

}  // namespace tamrel
