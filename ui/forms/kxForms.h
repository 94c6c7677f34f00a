// The platform-independent top-level window (TKxForm) and the abstract half
// that talks to the platform window (TFormController).
//
// One rule divides the work: a setter on the form first asks the controller
// to perform the change. A controller that performs it reports the new state
// back through ApplyFormChanges and answers true; one that answers false
// leaves the change to the form, which applies it through the same
// ApplyFormChanges. Changes that start on the platform side (the user moves,
// resizes, minimises or activates the window) come the same way. Every
// change of state is announced as form event kind + 1; setting the value
// already held announces nothing.
//
// Forms, controllers, the form list and the default colour belong to the
// main thread and take no locks.
#pragma once

#include <cstdint>
#include <span>

#include "core/base/Hooks.h"
#include "core/base/SysObj.h"
#include "core/base/kpExceptions.h"
#include "core/base/kpTypes.h"
#include "ui/input/kxInputTypes.h"
#include "ui/input/kxTextInputClient.h"

namespace tamrel {

class TEvents;
class TFormController;
class TKxForm;
class TList;

TAMREL_EXCEPTION(EFormError, TCommonException);

// Kinds of form state changes; a change of kind k is form event k + 1.
inline constexpr uint8_t kFormActivated = 0;
inline constexpr uint8_t kFormDeactivated = 1;
inline constexpr uint8_t kFormCaption = 2;
inline constexpr uint8_t kFormMouseCapture = 3;  // a notification only
inline constexpr uint8_t kFormCursor = 4;
inline constexpr uint8_t kFormVisible = 5;
inline constexpr uint8_t kFormPosition = 6;
inline constexpr uint8_t kFormSize = 7;
inline constexpr uint8_t kFormStateFlagA = 8;
inline constexpr uint8_t kFormStateFlagB = 9;
inline constexpr uint8_t kFormWindowState = 10;
inline constexpr uint8_t kFormBorderStyle = 11;
inline constexpr uint8_t kFormBorderIcons = 12;

constexpr int32_t FormEventOf(uint8_t kind) noexcept { return kind + 1; }

// Form events besides the state changes.
inline constexpr int32_t kFormEventDestroying = 0;     // data nil
inline constexpr int32_t kFormEventKey = 20;           // TKeybordData
inline constexpr int32_t kFormEventMouse = 21;         // kxForms::TMouseData
inline constexpr int32_t kFormEventWheel = 22;         // TMouseWheelData
inline constexpr int32_t kFormEventAdjustBounds = 23;  // TAdjustBoundsData

// Window state bits. Unseen is the system's word alone: the window is out
// of sight (unmapped, on another desktop) though the form shows it.
inline constexpr uint8_t kWindowMinimized = 1;
inline constexpr uint8_t kWindowMaximized = 2;
inline constexpr uint8_t kWindowUnseen = 4;

// Close actions of CloseQuery.
inline constexpr uint8_t kCloseIgnore = 0;
inline constexpr uint8_t kCloseHide = 1;
inline constexpr uint8_t kCloseFree = 2;
inline constexpr uint8_t kCloseMinimize = 3;

// Cursor codes; 10 to 19 are custom cursors registered with the platform
// (the arrow when none is registered), any other code shows the arrow.
// Every code but kCursorHidden shows the pointer.
inline constexpr int32_t kCursorHidden = -1;
inline constexpr int32_t kCursorArrow = 0;
inline constexpr int32_t kCursorSizeLeftRight = 1;
inline constexpr int32_t kCursorSizeUpDown = 2;
inline constexpr int32_t kCursorIBeam = 3;
inline constexpr int32_t kCursorHand = 4;
inline constexpr int32_t kCursorCross = 5;
inline constexpr int32_t kCursorSizeNESW = 6;
inline constexpr int32_t kCursorSizeNWSE = 7;
inline constexpr int32_t kCursorCustomFirst = 10;
inline constexpr int32_t kCursorCustomLast = 19;

// Border styles: 0 borderless; 1 titled, closable, minimisable, resizable;
// 2 the same but not minimisable, with a unified title bar; 3 titled and
// closable, unified, fixed size; 4 borderless pop-up that takes the keys;
// 6 titled and closable; others titled, closable and minimisable.
inline constexpr uint8_t kBorderNone = 0;
inline constexpr uint8_t kBorderSizeable = 1;
inline constexpr uint8_t kBorderUnified = 2;
inline constexpr uint8_t kBorderUnifiedFixed = 3;
inline constexpr uint8_t kBorderPopup = 4;
inline constexpr uint8_t kBorderDialog = 6;

// Key event kinds and mouse event kinds.
inline constexpr uint8_t kKeyEventUp = 0;
inline constexpr uint8_t kKeyEventDown = 1;
inline constexpr uint8_t kKeyEventChar = 2;
inline constexpr uint8_t kMouseEventMove = 0;
inline constexpr uint8_t kMouseEventDown = 1;
inline constexpr uint8_t kMouseEventUp = 2;
inline constexpr uint8_t kMouseEventDoubleClick = 3;

// The records a form fills and passes as event data; handlers may change
// the in-out fields.

// (The name is the system's own.)
class TKeybordData : public TRefObject {
public:
  uint8_t Shift = 0;  // modifier bits
  uint16_t Key = 0;   // key code or character, in-out; 0 afterwards: consumed
  uint8_t Kind = 0;   // kKeyEventUp, kKeyEventDown, kKeyEventChar
};

namespace kxForms {

// The window's mouse record; the frame tree has a TMouseData of its own.
class TMouseData : public TRefObject {
public:
  uint8_t State = 0;  // modifier bits and mouse-button bits
  int32_t X = 0;      // client pixels
  int32_t Y = 0;
  int32_t Button = 0;
  uint8_t Kind = 0;  // kMouseEventMove, kMouseEventDown, kMouseEventUp, kMouseEventDoubleClick
};

}  // namespace kxForms

class TMouseWheelData : public TRefObject {
public:
  uint8_t State = 0;
  int32_t X = 0;
  int32_t Y = 0;
  TMouseWheelRecord Wheel;
};

class TAdjustBoundsData : public TRefObject {
public:
  TRect Rect{};  // in-out
};

// One change of form state; each kind reads only its own field.
struct TFormUpdate {
  uint8_t Kind = 0;
  TPoint Position{};  // kFormPosition: the new top left
  TPoint Size{};      // kFormSize: width, height
  UString Caption;
  int32_t Cursor = 0;
  uint8_t Visible = 0;
  uint8_t StateFlagA = 0;
  uint8_t StateFlagB = 0;
  uint8_t WindowState = 0;
  uint8_t BorderStyle = 0;
  uint8_t BorderIcons = 0;
};

// Entries of each kind with their field set.
TFormUpdate FormUpdate(uint8_t kind);  // kinds without a field: 0, 1, 3
TFormUpdate PositionUpdate(TPoint topLeft);
TFormUpdate SizeUpdate(TPoint size);
TFormUpdate CaptionUpdate(const UString& text);
TFormUpdate CursorUpdate(int32_t code);
// Kinds 5 and 8 to 12: the byte goes into the kind's own field.
TFormUpdate ByteUpdate(uint8_t kind, uint8_t value);

// Creates the platform controller of a form.
using TFormControllerFactory = TMethod<TRef<TFormController>(TKxForm* form)>;

class TKxForm : public TRefObject {
public:
  // Makes the controller through the factory, or the default one when none
  // is given (EFormError when neither is there); starts hidden, with the
  // controller's bounds and default colour, at the head of the form list.
  explicit TKxForm(TFormControllerFactory controllerFactory = {});

  // ---- virtual operations, in this order ----
  // Draws the content now (the platform's draw callback).
  virtual void Paint();
  // Fires form event kind + 1 with no data; after a size change, Resized.
  virtual void FormChanged(uint8_t kind);
  // Lets handlers of event 23 change a rectangle the form is about to take.
  virtual void AdjustBounds(TRect& rect);
  // The action on a close request (kCloseIgnore..kCloseMinimize); kCloseHide.
  virtual void CloseQuery(uint8_t& action);
  virtual void Resized();
  // Event 20; the possibly changed key is written back.
  virtual void KeyEvent(uint8_t shift, uint16_t& key, uint8_t kind);
  // Event 21.
  virtual void MouseEvent(uint8_t state, int32_t x, int32_t y, int32_t button, uint8_t kind);
  // Event 22 with a copy of the record; the claimant a handler set is
  // written back into a record that had none.
  virtual void MouseWheel(uint8_t state, int32_t x, int32_t y, TMouseWheelRecord& wheel);
  // A hidden form runs modally over the owner (or none) until hidden again.
  virtual void ShowModal(TKxForm* owner);
  // A hidden form is shown, owned by the owner (or none).
  virtual void ShowOwned(TKxForm* owner);
  // The window was uncovered: what it showed is shown again. Here it is
  // painted anew; a form that keeps its last picture presents that.
  virtual void ShowExposed();

  // ---- setters (asked of the controller first) ----
  void SetBounds(TPoint topLeft, TPoint bottomRight);
  void SetBoundsXYWH(int32_t x, int32_t y, int32_t width, int32_t height);
  // Keeps the top left; grows the window by the difference in client size.
  void SetClientSize(int32_t width, int32_t height);
  void SetCaption(const UString& text);
  void SetCursor(int32_t code);
  void SetVisible(bool visible);
  void SetStateFlagA(bool flag);
  void SetStateFlagB(bool flag);
  void SetWindowState(uint8_t bits);
  void SetBorderStyle(uint8_t style);
  void SetBorderIcons(uint8_t bits);
  void Show() { SetVisible(true); }
  void Hide() { SetVisible(false); }
  // Each shows a hidden form afterwards; Minimize keeps the maximised bit.
  void Minimize();
  void Maximize();
  void Restore();
  // Asks the controller to close, unless a modal child runs over the window.
  void Close();
  void BringToFront();
  void SetColor(uint32_t color);
  void SetFullScreen(bool fullScreen);
  // Builds a wheel record of whole steps with the pixel deltas and hands it
  // to MouseWheel.
  void MouseWheelDelta(uint8_t state, int32_t x, int32_t y, int32_t steps, float pixelDeltaX, float pixelDeltaY);

  // ---- state ----
  TFormController* Controller() const noexcept { return fController.Get(); }
  TEvents* Events() const noexcept { return fEvents.Get(); }
  // Objects owned by the form, released at its clean-up.
  TList* Attachments() const noexcept { return fAttachments.Get(); }
  TKxForm* Next() const noexcept { return fNext; }
  TRect BoundsRect() const noexcept { return fBoundsRect; }
  int32_t Width() const noexcept { return RectWidth(fBoundsRect); }
  int32_t Height() const noexcept { return RectHeight(fBoundsRect); }
  const UString& Caption() const noexcept { return fCaption; }
  int32_t Cursor() const noexcept { return fCursor; }
  bool Visible() const noexcept { return fVisible != 0; }
  // Shown, neither minimised nor out of sight: what it paints can be seen.
  bool InSight() const noexcept {
    return fVisible != 0 && (fWindowState & (kWindowMinimized | kWindowUnseen)) == 0;
  }
  bool StateFlagA() const noexcept { return fStateFlagA != 0; }
  bool StateFlagB() const noexcept { return fStateFlagB != 0; }
  uint8_t WindowState() const noexcept { return fWindowState; }
  uint8_t BorderStyle() const noexcept { return fBorderStyle; }
  uint8_t BorderIcons() const noexcept { return fBorderIcons; }
  bool Active() const noexcept { return fActive != 0; }
  uint32_t Color() const noexcept { return fColor; }

  // ---- from the controller ----
  TPoint ClientSize();
  TRect ClientRect();
  TPoint ClientOrigin();
  TPoint LocalToScreen(TPoint point);
  TPoint ScreenToLocal(TPoint point);
  bool ContainsScreenPoint(int32_t x, int32_t y);
  bool IsFullScreen();
  bool IsActive();
  bool MouseButtonsDown();

  // Leaves the form list, fires event 0, releases the attachments, then the
  // controller and the event table.
  void Cleanup() override;

protected:
  ~TKxForm() override;

private:
  friend class TFormController;
  void ApplyOne(const TFormUpdate& update);
  void Unlink() noexcept;

  TKxForm* fNext = nullptr;
  TRef<TFormController> fController;
  TRef<TList> fAttachments;
  TRef<TEvents> fEvents;
  TRect fBoundsRect{};
  UString fCaption;
  int32_t fCursor = kCursorArrow;
  uint8_t fVisible = 0;
  uint8_t fStateFlagB = 0;
  uint8_t fWindowState = 0;
  uint8_t fBorderStyle = kBorderSizeable;
  uint8_t fActive = 0;
  uint8_t fStateFlagA = 0;
  TRef<TKeybordData> fKeyData;
  TRef<kxForms::TMouseData> fMouseData;
  TRef<TMouseWheelData> fWheelData;
  TRef<TAdjustBoundsData> fAdjustData;
  uint8_t fBorderIcons = 7;
  uint32_t fColor = 0;
  bool fLinked = false;
};

// The platform half of a form. The platform derives from it; the base
// answers what it can without a platform window.
class TFormController : public TRefObject {
public:
  explicit TFormController(TKxForm* form) noexcept;

  // ---- virtual operations, in this order ----
  // The platform's pixels per point (1 in the base).
  virtual double ScaleX();
  virtual double ScaleY();
  // The window rectangle in screen pixels, origin at the top left of the
  // main display.
  virtual TRect GetBounds() = 0;
  // True while a mouse button is held, as last seen by the platform.
  virtual bool MouseButtonsDown() = 0;
  virtual TPoint ClientToScreen(TPoint point) = 0;
  virtual TPoint ScreenToClient(TPoint point) = 0;
  // ScreenToClient, inside ClientRect.
  virtual bool ContainsScreenPoint(TPoint point);
  // Each answers true when the platform performs the change (and reports it
  // through ApplyFormChanges), false to leave it to the form.
  virtual bool SetBounds(TPoint topLeft, TPoint bottomRight) = 0;
  virtual bool SetCaption(const UString& text) = 0;
  virtual bool SetCursor(int32_t code) = 0;
  virtual bool SetVisible(bool visible) = 0;
  virtual bool SetStateFlagA(bool flag) = 0;
  virtual bool SetStateFlagB(bool flag) = 0;
  virtual bool SetWindowState(uint8_t bits) = 0;
  virtual bool SetBorderStyle(uint8_t style) = 0;
  virtual bool SetBorderIcons(uint8_t bits) = 0;
  virtual void SetFullScreen(bool fullScreen) = 0;
  // The least size of the window in pixels (of its bounds, frame included),
  // for a platform whose window manager lets the user resize windows: it
  // tells the window manager, which then holds the user's resize to it.
  // Nothing in the base.
  virtual void SetLeastSize(TPoint /*size*/) {}
  // Called on a modal child after activating its owner brought it forward.
  virtual void ModalChildBroughtForward() {}
  // Brings the window forward and makes it the key window (reported as
  // kFormActivated).
  virtual void BringToFront() = 0;
  // A close request: the platform asks CloseQuery (unless a modal child runs
  // over the window) and hides, hides and later releases, or minimises.
  virtual void CloseRequest() = 0;
  // Set and clear the mouse-button flag and report kFormMouseCapture.
  virtual void MouseCaptured();
  virtual void MouseReleased();
  // Ask the platform window to update itself.
  virtual void UpdateWindow() = 0;
  virtual void UpdateWindowAgain() = 0;
  // (0, 0, client width, client height) in pixels.
  virtual TRect ClientRect() = 0;
  // The screen position of the client area's top left.
  virtual TPoint ClientOrigin() = 0;
  // The platform window.
  virtual void* Handle() = 0;
  // The window's index for the GPU layer's window devices; -1 without one.
  virtual int32_t WindowHandle() const noexcept { return -1; }
  // The form's Active flag.
  virtual bool IsActive();
  virtual bool IsFullScreen() = 0;
  // The default form colour with alpha 255, else opaque white.
  virtual uint32_t DefaultColor();
  virtual void SetColor(uint32_t color);
  // The modal run: see the unit's implementation.
  virtual void ShowModal(TFormController* owner);
  // Shows the form (the owner is for the platform).
  virtual void Show(TFormController* owner);
  // The text-input client's events: unless handled, the selection goes to
  // the platform, then to the handler the client had before.
  virtual void TextInputEvent(int32_t event, bool handled, TRefObject* data);
  virtual void SetInputSelection(TTextRange range) = 0;
  // Becomes the handler of a text-input client (nil for none), giving the
  // previous client back the handler it replaced.
  virtual void SetInputClient(TTextInputClient* client);
  // Kept for the platform; nothing calls it.
  virtual void ReservedHook() {}
  // The three effect operations of the draw-form services; none in the
  // base. The first shows a bitmap over the window at an opacity of 0..256.
  virtual bool ShowEffectImage(TRefObject* bitmap, int32_t opacity256, bool releaseAfter);
  virtual bool EffectOperationB();
  virtual bool EffectOperationC();

  // The platform's one way to change the form's state: the entries are
  // stored from the last to the first, then each changed one is announced
  // (FormChanged) from the first to the last. A batch (size, position)
  // stores the position first and fires event 8 before event 7.
  void ApplyFormChanges(std::span<const TFormUpdate> entries);
  // Announces a kind without changing any state.
  void NotifyFormEvent(uint8_t kind);

  // The form; nil once the form has begun its clean-up.
  TKxForm* Form() const noexcept { return fForm; }
  // The controller whose modal run runs over this window, or nil.
  TFormController* ModalChild() const noexcept { return fModalChild; }
  TTextInputClient* InputClient() const noexcept { return fInputClient.Get(); }

  void Cleanup() override;

protected:
  bool fMouseButtonFlag = false;

private:
  friend class TKxForm;
  // Stores one entry; true when the form's state changed.
  bool Store(TKxForm& form, const TFormUpdate& update);
  void HandleClientEvent(TTextInputClient* client, int32_t event, TRefObject* data);

  // Held until another client (or none) replaces it, so the handler it had
  // before can always be given back.
  TRef<TTextInputClient> fInputClient;
  TTextInputHandler fReplacedHandler;
  TKxForm* fForm;  // the form owns the controller
  TFormController* fModalChild = nullptr;
};

// The live forms, newest first.
int32_t FormCount() noexcept;
TKxForm* FirstForm() noexcept;
TKxForm* NextForm(TKxForm* form) noexcept;  // nil for nil
// The first form whose controller's Handle is the platform window; nil.
TKxForm* FindFormByHandle(void* handle);

// The colour new forms start with (red, green and blue in the low 24 bits).
void SetDefaultFormColor(uint32_t color) noexcept;
// The stored colour and true when one was set, else white and false.
bool GetDefaultFormColor(uint32_t& color) noexcept;
// Back to no colour set.
void ClearDefaultFormColor() noexcept;

// Set while a floating window is made (a picture that follows the mouse:
// no border, never takes the focus, no taskbar entry, above other
// windows); the platform's controller reads it when it makes its window.
extern uint8_t NextFormFloating;

// Sets the switch for its lifetime and puts the previous value back.
class TNextFormFloating {
public:
  explicit TNextFormFloating(bool floating) noexcept : fSaved(NextFormFloating) {
    NextFormFloating = floating ? 1 : 0;
  }
  ~TNextFormFloating() { NextFormFloating = fSaved; }
  TNextFormFloating(const TNextFormFloating&) = delete;
  TNextFormFloating& operator=(const TNextFormFloating&) = delete;

private:
  uint8_t fSaved;
};

// The factory of forms made without one; the platform installs its own at
// start-up. Answers the factory it replaces.
TFormControllerFactory SetDefaultControllerFactory(TFormControllerFactory factory) noexcept;
TFormControllerFactory DefaultControllerFactory() noexcept;

}  // namespace tamrel
