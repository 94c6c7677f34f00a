// TPopupForm: the content of a borderless pop-up window (window kind 5)
// that drops down beside a control of another window, clamped to the
// display on the side it grows towards. Every close of the window, whoever
// caused it (a press outside, the owner's deactivation, Escape, a move or
// resize of the owner, a choice), runs the close hook once and reports it
// through the closed callback.
//
// TPopupMenu: a pick list on a pop-up form; a click on a row closes the
// pop-up and remembers the row.
//
// The pop-up window belongs to its creator: closing only hides it, and
// FreeWindow releases it with its content.
//
// Main thread only.
#pragma once

#include <cstdint>

#include "core/base/Hooks.h"
#include "core/base/SysObj.h"
#include "core/base/kpTypes.h"
#include "ui/services/kxFormServices.h"

namespace tamrel {

class TFrameList;
class TFrameListBox;
class TFrameListItem;

enum TPopupDarkMode : uint8_t { pdm_Default = 0, pdm_Light = 1, pdm_Dark = 2 };

// The colour set of pop-ups made with pdm_Default: dark when true.
extern bool DefaultPopupDark;

// The window kind of pop-ups: floating, never focused.
inline constexpr uint8_t kPopupWindowKind = kWindowKindPopupAlt;

// Close reasons passed to the closed callback.
inline constexpr int32_t kPopupClosedByWindow = 0;  // outside press, deactivation, hiding
inline constexpr int32_t kPopupClosedByCall = 1;    // Close, Escape, owner moved or resized, a choice

class TPopupForm;
using TPopupFormClosedProc = TMethod<void(TPopupForm* popup, int32_t reason)>;

class TPopupForm : public TFormComponent {
public:
  TPopupForm(TFrameControl* owner, bool followOwner);
  void Cleanup() override;

  // A new pop-up (not shown) on a pop-up window made in the dark mode's
  // colour set; nil when no window could be made.
  template <class T = TPopupForm, class... Args>
  static TRef<T> CreatePopup(TPopupDarkMode mode, Args&&... args) {
    TRef<TFormServices> window = CreatePopupWindow(mode);
    if (!window || !window->RootControl()) return nullptr;
    TRef<T> popup = TFormComponent::Create<T>(window->RootControl(), true, true, true, std::forward<Args>(args)...);
    popup->fWindow = std::move(window);
    popup->TakeFocus();
    return popup;
  }

  void HandleEvent(TRefObject* sender, int32_t eventId, TRefObject* data) override;
  // The window's client size follows the component's size.
  void Resized() override;
  // Escape closes the pop-up.
  void KeyBubble(TKeyboardData* key) override;
  // The text background inside a one-pixel frame in the shadow colour.
  void GetPaintRect(TRect& rect) override;
  void Paint(TDrawSurface* surface) override;
  // Calls the closed callback.
  virtual void Closed(int32_t reason);

  // Places the window at the control (below or above it, left edges or
  // right edges aligned) and shows it; false when the control has no
  // window or the pop-up is shown already.
  bool PopupAtControl(TFrameControl* control, bool above, bool alignRight);
  // Shows the window with its top-left corner at the screen point, owned
  // by the owner window; false for a nil owner or when shown already.
  bool ShowAt(TFormServices* owner, TPoint point);
  void Close();
  // Closes the window and lets it go with the content.
  void FreeWindow();

  bool IsShown();
  TFormServices* Window() const noexcept { return fWindow.Get(); }
  TFormServices* OwnerWindow() const noexcept { return fOwnerWindow; }

  TPopupFormClosedProc OnClosed;

protected:
  // Called by ShowAt once the showing is allowed, before the window shows.
  virtual void Showing() {}

private:
  static TRef<TFormServices> CreatePopupWindow(TPopupDarkMode mode);
  bool CloseHook(TFormServices* services);
  void LeaveOwner();

  TRef<TFormServices> fWindow;
  TFormServices* fOwnerWindow = nullptr;       // a link, only while shown
  TFrameControl* fOwnerRoot = nullptr;         // followed for moves and resizes
  int32_t fCloseReason = kPopupClosedByWindow;
};

class TPopupMenu : public TPopupForm {
public:
  TPopupMenu(TFrameControl* owner, bool followOwner, void* data);
  void Init() override;
  void HandleEvent(TRefObject* sender, int32_t eventId, TRefObject* data) override;
  void Closed(int32_t reason) override;

  static TRef<TPopupMenu> CreateMenu(void* data, TPopupDarkMode mode = pdm_Default) {
    return CreatePopup<TPopupMenu>(mode, data);
  }

  // A text row; the menu follows its click.
  TFrameListItem* AddItem(const UString& text);
  void AddDivider();
  // The focused row's position, -1 for none or a divider.
  int32_t GetChosenIndex();
  // Sizes list, list box and pop-up for at least that width; call before
  // showing.
  void AdjustSize(int32_t minimumWidth);

  TFrameListBox* ListBox() const noexcept { return fListBox; }
  TFrameList* List() const noexcept;
  TFrameListItem* ChosenItem() const noexcept { return fChosenItem; }
  void* Data() const noexcept { return fData; }
  bool Cancelled = false;
  int32_t MaxHeight = 0;

protected:
  // Every showing starts without a choice, so that closing it unchosen
  // counts as cancelled.
  void Showing() override;

private:
  void SetChosen(TFrameListItem* item);

  void* fData;
  TFrameListBox* fListBox = nullptr;     // a child
  TFrameListItem* fChosenItem = nullptr;  // followed for its clean-up
};

// The display that shares the largest area with the rectangle, the first
// one when none does; its pixel bounds, or false without displays.
bool DisplayBoundsFromRect(const TRect& rect, TRect& bounds);

}  // namespace tamrel
