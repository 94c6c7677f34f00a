// The one interface through which the program handles a top-level window
// (TFormServices): create it, show it, run it modally, read and set its
// state, bounds and caption, centre it, keep it on the displays, save and
// restore its placement as a short text, and pop up menus over it. The
// concrete services come from FormServicesFactory, which the draw-form
// services install; CreateFormServices is the one entry point. Also the
// control that fills a window or an owner control (TFormComponent) and the
// tag that links a control tree back to its services (TRootTag).
// Main thread only.
#pragma once

#include <cstdint>

#include "core/base/Hooks.h"
#include "core/base/SysObj.h"
#include "core/base/kpTypes.h"
#include "core/events/kxEvents.h"
#include "imaging/pixels/kxColorTypes.h"
#include "ui/controls/kxFrameControls.h"

namespace tamrel {

class TFormServices;
class TImage;
class TMenuDesc;
class TMenuServices;
class TRootTag;
class TTextInputClient;

// Window kinds given to CreateFormServices.
inline constexpr uint8_t kWindowKindDefault = 0;
inline constexpr uint8_t kWindowKindNoMinimize = 1;
inline constexpr uint8_t kWindowKindTitled = 2;
inline constexpr uint8_t kWindowKindDialog = 3;
inline constexpr uint8_t kWindowKindTool = 4;
inline constexpr uint8_t kWindowKindPopup = 5;
inline constexpr uint8_t kWindowKindPopupAlt = 6;

// The kinds whose window has a dialog frame, which the user cannot resize.
constexpr bool KindHasFixedSize(uint8_t kind) noexcept {
  return kind == kWindowKindTitled || kind == kWindowKindDialog;
}

// State indexes of GetState and SetState.
inline constexpr int32_t kServicesVisible = 0;
inline constexpr int32_t kServicesMinimized = 1;
inline constexpr int32_t kServicesMaximized = 2;
inline constexpr int32_t kServicesFullScreen = 3;
inline constexpr int32_t kServicesSurface = 4;  // the GPU surface is in use

// Fired on the services' event table when they are cleaned up.
inline constexpr int32_t kServicesDestroying = 0;
// Fired on the services' event table when a close of their window was
// accepted, before the window hides or is freed.
inline constexpr int32_t kServicesClosed = 1;

// Makes the services of a new window of a kind with a background colour.
using TFormServicesFactory = TMethod<TRef<TFormServices>(uint8_t kind, TColor background)>;
extern TFormServicesFactory FormServicesFactory;

// The number of live services objects.
int32_t FormServicesCount() noexcept;

// The next-window style switch: 1 (the start value) while windows are made
// in the program's own style. Message boxes and pop-up forms clear it
// while they make their window (TNextWindowStyleOff); the encoder mode
// clears it for good.
extern uint8_t NextWindowStyle;

// Clears the switch for its lifetime and puts the previous value back.
class TNextWindowStyleOff {
public:
  TNextWindowStyleOff() noexcept : fSaved(NextWindowStyle) { NextWindowStyle = 0; }
  ~TNextWindowStyleOff() { NextWindowStyle = fSaved; }
  TNextWindowStyleOff(const TNextWindowStyleOff&) = delete;
  TNextWindowStyleOff& operator=(const TNextWindowStyleOff&) = delete;

private:
  uint8_t fSaved;
};

using TCloseQueryProc = TMethod<bool(TFormServices* services)>;

class TFormServices : public TRefObject {
public:
  // For subclasses: the first services of the process close with their
  // window (FreeOnClose), later ones only hide.
  explicit TFormServices(uint8_t kind);
  // Fires kServicesDestroying, frees the event table and the root tag.
  void Cleanup() override;

  // ---- virtual operations, in this order ----
  // Moves the root tag from the old root control to the new one; nil frees
  // it.
  virtual void SetRootControl(TFrameControl* control);
  virtual void SetInputEnabled(bool flag);
  virtual UString GetCaption() = 0;
  virtual void SetCaption(const UString& text) = 0;
  // kServicesVisible .. kServicesSurface.
  virtual bool GetState(int32_t index) = 0;
  virtual void SetState(int32_t index, bool flag) = 0;
  // The window rectangle in screen pixels.
  virtual TRect GetBounds() = 0;
  virtual void SetBounds(TPoint topLeft, TPoint bottomRight) = 0;
  virtual bool IsActive() = 0;
  // Nil in the base.
  virtual TMenuServices* GetMenuServices() { return nullptr; }
  // Gives a reference to the services over to their window: a window freed
  // on close (FreeOnClose) releases it, and with the last reference the
  // services go. A holder that keeps its own reference keeps the services
  // past their window. Without a window the reference simply goes.
  virtual void HandOverToWindow(TRef<TFormServices> /*reference*/) {}
  virtual void SetCaptureCursor(int32_t code) { fCaptureCursor = code; }
  virtual void SetMinSize(TPoint size) { fMinSize = size; }
  // Runs the window modally over the owner (or none); the modal result.
  virtual uint8_t RunModal(TFormServices* owner) = 0;
  virtual void SetInputClient(TTextInputClient*) {}
  virtual TTextInputClient* GetInputClient() { return nullptr; }
  // Paints what is pending now.
  virtual void Flush() = 0;
  virtual void ShowOwned(TFormServices* owner) = 0;
  // Closes the window with that modal result.
  virtual void EndModal(uint8_t result) = 0;
  // The bounds the window has when not maximised.
  virtual TRect GetRestoredBounds() = 0;
  // The restored bounds and maximised state to keep as the placement: the
  // last ones the window had while it existed, once it is gone (windows
  // save their placement as their services go).
  TRect PlacementBounds();
  bool PlacementMaximized();
  // 70 % of the main display's width and 80 % of its height, centred.
  virtual void SetDefaultPlacement();
  virtual void SetPosition(int32_t x, int32_t y);
  virtual void SetSize(int32_t width, int32_t height);
  // Grows the window by the difference between the size and the root
  // control's size, keeping the top left. A window of a fixed size keeps
  // the size last asked: a window manager that tells its frame's edges
  // only once it has mapped the window takes them from the client area,
  // and a client area that comes out smaller asks for the size again.
  virtual void SetClientSize(int32_t width, int32_t height);
  // Centres the window on the rectangle; an empty one means the screen.
  virtual void CenterInRect(const TRect& rect);
  virtual void CenterOnScreen();
  // Moves the window onto the display it overlaps most (centred there with
  // fit) and into its work area; a window on no display is centred in the
  // main one's work area.
  virtual void KeepOnScreen(bool fit);
  virtual void ReservedHook() {}
  // Shows the image over the window at an opacity of 0..1, releasing it
  // afterwards when asked.
  virtual bool ShowEffectImage(TImage* image, double opacity, bool releaseAfter) = 0;
  virtual bool EffectOperationB() { return false; }
  virtual bool EffectOperationC() { return false; }

  // ---- convenience ----
  bool IsVisible() { return GetState(kServicesVisible); }
  bool IsMinimized() { return GetState(kServicesMinimized); }
  bool IsMaximized() { return GetState(kServicesMaximized); }
  bool IsFullScreen() { return GetState(kServicesFullScreen); }
  bool IsSurfaceEnabled() { return GetState(kServicesSurface); }
  void Show() { SetState(kServicesVisible, true); }
  void SetMinimized(bool flag) { SetState(kServicesMinimized, flag); }
  void SetSurfaceEnabled(bool flag) { SetState(kServicesSurface, flag); }
  // Only when the state differs.
  void SetMaximized(bool flag);
  void SetFullScreen(bool flag);
  // RunModal over the owner with ModalOwner set and the owner's ModalCount
  // raised for the run; both are restored also when the run raises.
  uint8_t ExecuteModal(TFormServices* owner);
  // A modal run over the window, or an open menu of its menu services.
  bool IsBusy();
  // Restores a placement text of FormPlacementToText against the work
  // rectangle (the main display when empty): missing or malformed fields
  // take 0, 0, the default width and height; a width or height below
  // MinSize is raised to it; a fifth field "1" maximises.
  void RestorePlacement(const UString& text, TPoint workTopLeft, TPoint workBottomRight, int32_t defaultWidth,
                        int32_t defaultHeight);

  // ---- state ----
  TFrameControl* RootControl() const noexcept { return fRootControl; }
  TRootTag* RootTag() const noexcept { return fRootTag; }
  uint8_t Kind() const noexcept { return fKind; }
  TFormServices* ModalOwner() const noexcept { return fModalOwner; }
  int32_t ModalCount() const noexcept { return fModalCount; }
  TPoint MinSize() const noexcept { return fMinSize; }
  int32_t CaptureCursor() const noexcept { return fCaptureCursor; }
  TEvents* Events() const noexcept { return fEvents.Get(); }
  bool InputEnabled() const noexcept { return fInputEnabled != 0; }
  bool FreeOnClose() const noexcept { return fFreeOnClose != 0; }
  void SetFreeOnClose(bool flag) noexcept { fFreeOnClose = flag ? 1 : 0; }

  // Asked before the window closes; false refuses the close.
  TCloseQueryProc OnCloseQuery;

protected:
  ~TFormServices() override;

  uint8_t fInputEnabled = 1;

  // Notes the restored bounds and the maximised state as the placement to
  // keep once the window is gone; a window notes at every change of its
  // place, size or state.
  void NotePlacement();

private:
  friend class TRootTag;

  // Asks a fixed window's last client size again when the root control
  // came out smaller; never from within an ask, so a platform that cannot
  // give the size is asked once.
  void KeepAskedClientSize();

  TFrameControl* fRootControl = nullptr;  // not owned
  TRootTag* fRootTag = nullptr;           // owned
  // Noted at each size or move of the root control.
  TRect fNotedBounds{};
  bool fNotedMaximized = false;
  // The client size a fixed window keeps (0, 0: none), and whether one is
  // being asked now.
  TPoint fAskedClientSize{0, 0};
  bool fAskingClientSize = false;
  uint8_t fKind;
  TFormServices* fModalOwner = nullptr;
  int32_t fModalCount = 0;
  TPoint fMinSize{0, 0};
  int32_t fCaptureCursor = 0;
  TRef<TEvents> fEvents;
  uint8_t fFreeOnClose = 0;
  bool fCounted = false;
};

// The link from a control tree to its window's services, kept in the root
// control's tag list. It follows the root control's clean-up, so the
// services never keep a released root.
class TRootTag : public TEventHandler {
public:
  explicit TRootTag(TFormServices* services) noexcept : fServices(services) {}
  void HandleEvent(TRefObject* sender, int32_t eventId, TRefObject* data) override;
  void Cleanup() override;

  TFormServices* Services() const noexcept { return fServices; }

private:
  friend class TFormServices;
  TFormServices* fServices;  // nil once the services went
};

// The control that fills its owner control (a window's root, or any
// control) within margins; the base of the program's main frames, dialog
// forms, message boxes, pop-up and hint forms.
class TFormComponent : public TFrameControl {
public:
  // A child control of the owner on the frame the owner's NewChildFrame
  // gives, following the owner's size when asked.
  TFormComponent(TFrameControl* owner, bool followOwner);
  void Cleanup() override;
  void HandleEvent(TRefObject* sender, int32_t eventId, TRefObject* data) override;

  // The one virtual operation added; subclasses build their content here.
  virtual void Init() {}

  // Makes a T (constructed with owner, followOwner and the arguments), then
  // Init when asked, then the owner's focus when asked.
  template <class T, class... Args>
  static TRef<T> Create(TFrameControl* owner, bool followOwner, bool callInit, bool takeFocus, Args&&... args) {
    TRef<T> component = MakeRef<T>(owner, followOwner, std::forward<Args>(args)...);
    component->Finish(callInit, takeFocus);
    return component;
  }

  void SetFollowOwner(bool flag);
  void SetMargins(TPoint topLeft, TPoint bottomRight);
  void SetMarginsLTRB(int32_t left, int32_t top, int32_t right, int32_t bottom);
  // The bounds become the owner's area inside the margins.
  void Fit();

  TFrameControl* Owner() const noexcept { return fOwner; }
  TFormServices* FormServices() const noexcept { return fFormServices; }
  TPoint MarginTopLeft() const noexcept { return fMarginTopLeft; }
  TPoint MarginBottomRight() const noexcept { return fMarginBottomRight; }
  bool FollowOwner() const noexcept { return fFollowOwner != 0; }

protected:
  void Finish(bool callInit, bool takeFocus);

private:
  TFrameControl* fOwner;          // not owned; nil once it went
  TFormServices* fFormServices;  // not owned
  TPoint fMarginTopLeft{0, 0};
  TPoint fMarginBottomRight{0, 0};
  uint8_t fFollowOwner = 0;
};

// ---- creation ----
// Nil without a factory; otherwise the factory's window of the kind on the
// current theme's ramp colour at 0, placed by default when asked.
TRef<TFormServices> CreateFormServices(uint8_t kind, bool defaultPlacement);
// The same with the theme kind set for the creation (restored afterwards,
// also when it raises).
TRef<TFormServices> CreateFormServicesThemed(uint8_t theme, uint8_t kind, bool defaultPlacement);

// ---- helpers ----
// The empty rectangle for nil.
TRect GetBoundsOrEmpty(TFormServices* services);
// Pops the menu up over the window; nil services, a nil description or
// services without menu services show nothing. With freeDesc the caller's
// reference passes on (and is released when nothing is shown).
void PopupMenu(TFormServices* services, TMenuDesc* desc, int32_t x, int32_t y, bool freeDesc);
// The services of the window whose control tree holds the control; nil.
TFormServices* FormServicesOfControl(TFrameControl* control);
// A menu from "caption|name|shortcut" entries joined by ",".
TRef<TMenuDesc> MenuDescFromText(const UString& title, const UString& text);
// "dx,dy,w,h" of the restored bounds' centre against the work rectangle's
// (the main display when empty), and ",1" for a maximised window; empty
// for nil services.
UString FormPlacementToText(TFormServices* services, TPoint workTopLeft, TPoint workBottomRight);

}  // namespace tamrel
