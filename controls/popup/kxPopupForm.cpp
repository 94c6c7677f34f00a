/*
 * Implements the pop-up form and the pop-up menu. CreatePopupWindow makes a window that only hides
 * on close, PopupAtControl finds a point beside a control kept inside its display, and ShowAt
 * shows the window owned by the owner window, installs CloseHook and follows the owner root's
 * move, resize and clean-up events. Close marks the reason as a call and ends the window;
 * CloseHook then unhooks itself, resets the reason, leaves the owner and calls Closed, which
 * TPopupMenu overrides to refocus the chosen row and set Cancelled. fOwnerWindow and fOwnerRoot
 * are set only between a successful ShowAt and LeaveOwner.
 */
#include "controls/popup/kxPopupForm.h"

#include <algorithm>
#include <utility>

#include "controls/options/kxFrameListBox.h"
#include "core/screen/kxScreen.h"
#include "ui/controls/kxFrameList.h"
#include "ui/controls/kxFrameListItem.h"
#include "ui/controls/kxFrameScrollBar.h"
#include "ui/controls/kxFrameControlStyles.h"
#include "ui/drawing/kxDrawSurface.h"
#include "ui/frames/kxDrawFrameUtils.h"
#include "ui/input/kxInputTypes.h"
#include "ui/services/kxDrawFormServices.h"

namespace tamrel {

bool DefaultPopupDark = false;

namespace {

// The product is 64-bit so that large rectangles cannot overflow 32-bit multiplication; disjoint
// rectangles give 0.
int64_t PopupOverlapArea(const TRect& a, const TRect& b) {
  TRect overlap;
  if (!IntersectRect(overlap, a, b)) return 0;
  return int64_t{RectWidth(overlap)} * RectHeight(overlap);
}

}  // namespace

bool DisplayBoundsFromRect(const TRect& rect, TRect& bounds) {
  TScreen* screen = ScreenInstance();
  // Without a screen the count is 0 and the function answers false.
  const int32_t count = screen ? screen->DisplayCount() : 0;
  TDisplay* best = nullptr;
  int64_t bestArea = 0;
  // The first non-nil display is taken even with no overlap, and later ones replace it only with a
  // strictly larger area, so ties keep the earlier one; a rect sharing 0 pixels with display 0 and
  // 500 with display 1 picks display 1.
  for (int32_t i = 0; i < count; ++i) {
    TDisplay* display = screen->DisplayAt(i);
    if (!display) continue;
    const int64_t area = PopupOverlapArea(rect, display->PixelBounds());
    if (!best || area > bestArea) {
      best = display;
      bestArea = area;
    }
  }
  if (!best) return false;
  bounds = best->PixelBounds();
  return true;
}

// ---- TPopupForm ----

TPopupForm::TPopupForm(TFrameControl* owner, bool followOwner) : TFormComponent(owner, followOwner) {}

TRef<TFormServices> TPopupForm::CreatePopupWindow(TPopupDarkMode mode) {
  // The pop-up resolves its styles in its own colour set, whatever the
  // theme of the window it drops from; the guard restores the style switch
  // and CreateFormServicesThemed the theme, also when creation raises.
  TNextWindowStyleOff styleOff;
  // pdm_Light is always light; pdm_Default follows the global DefaultPopupDark.
  const bool dark = mode == pdm_Dark || (mode == pdm_Default && DefaultPopupDark);
  // The floating pop-up kind never takes the focus: on X11 a focused pop-up
  // would deactivate its owner, which closes its owned windows at once. Its
  // keys reach it through the owner, which passes them to its last owned
  // window.
  TRef<TFormServices> window = CreateFormServicesThemed(dark ? 1 : 0, kPopupWindowKind, true);
  // Closing only hides the window; its creator releases it.
  if (window) window->SetFreeOnClose(false);
  return window;
}

void TPopupForm::Cleanup() {
  // Unsubscribes from the owner root and drops the owner link before the window goes, and clearing
  // OnCloseQuery keeps a later close of the window from calling CloseHook on this cleaned-up
  // component.
  LeaveOwner();
  if (fWindow) fWindow->OnCloseQuery = TCloseQueryProc();
  fWindow.Reset();
  TFormComponent::Cleanup();
}

// Counts as shown while an owner link is held, even when the window reports itself hidden.
bool TPopupForm::IsShown() { return fOwnerWindow || (fWindow && fWindow->IsVisible()); }

void TPopupForm::HandleEvent(TRefObject* sender, int32_t eventId, TRefObject* data) {
  // Only events from the followed owner root: its clean-up drops the link, and a move or resize
  // closes the pop-up, whose position was computed from the owner.
  if (fOwnerRoot && sender == static_cast<TRefObject*>(fOwnerRoot)) {
    if (eventId == kCtlCleanup) {
      fOwnerRoot = nullptr;
    } else if (eventId == kCtlMoved || eventId == kCtlResized) {
      Close();
    }
  }
  TFormComponent::HandleEvent(sender, eventId, data);
}

void TPopupForm::Resized() {
  TFormComponent::Resized();
  if (fWindow && (fWindow->RootControl()->Width() != Width() || fWindow->RootControl()->Height() != Height()))
    fWindow->SetClientSize(Width(), Height());
}

void TPopupForm::KeyBubble(TKeyboardData* key) {
  // Only an unhandled key-down of Escape; marking it handled stops it from bubbling further.
  if (key && !key->Handled && key->Kind == kKeyboardDown && key->Key == kKeyEscape) {
    key->Handled = 1;
    Close();
    return;
  }
  TFormComponent::KeyBubble(key);
}

void TPopupForm::GetPaintRect(TRect& rect) { ExtendRect(rect, MakeRect(0, 0, Width(), Height())); }

void TPopupForm::Paint(TDrawSurface* surface) {
  TControlStyles* styles = GetStyles();
  if (!surface || !styles) return;
  const int32_t w = Width(), h = Height();
  // Alpha is forced to 255 so the background is opaque; the four one-pixel lines then draw top,
  // bottom, and the two sides between rows 1 and h-1.
  surface->FillRect({0, 0}, {w, h}, SetColorAlpha(styles->TextBackground, 255));
  const TColor line = SetColorAlpha(styles->Shadow3D, 255);
  surface->FillRect({0, 0}, {w, 1}, line);
  surface->FillRect({0, h - 1}, {w, h}, line);
  surface->FillRect({0, 1}, {1, h - 1}, line);
  surface->FillRect({w - 1, 1}, {w, h - 1}, line);
}

void TPopupForm::Closed(int32_t reason) {
  if (OnClosed) OnClosed(this, reason);
}

bool TPopupForm::PopupAtControl(TFrameControl* control, bool above, bool alignRight) {
  if (!control || !fWindow || IsShown()) return false;
  TFormServices* owner = FormServicesOfControl(control);
  if (!owner) return false;
  // The anchor is the control's bottom-left corner by default, its top edge when above and its
  // right edge when alignRight.
  TPoint at = TFrameControl::LocalToForm(control, alignRight ? control->Width() : 0, above ? 0 : control->Height());
  const TRect bounds = fWindow->GetBounds();
  const int32_t w = RectWidth(bounds);
  const int32_t h = RectHeight(bounds);
  // Shifts the window so its right or bottom edge meets the anchor; a 120-wide pop-up aligned
  // right starts 120 pixels left of the control's right edge.
  if (alignRight) at.X -= w;
  if (above) at.Y -= h;
  // Only the side the pop-up grows towards is clamped, so it never covers
  // the control it belongs to.
  TRect display;
  if (DisplayBoundsFromRect(RectFromBounds(at.X, at.Y, w, h), display)) {
    // With above, a Y of -30 on a display whose top is 0 becomes 0; below, Y 1000 with h 200 on a
    // display ending at 1080 becomes 880.
    at.Y = above ? std::max(at.Y, display.Top) : std::min(at.Y, display.Bottom - h);
    at.X = alignRight ? std::min(at.X, display.Right - w) : std::max(at.X, display.Left);
  }
  return ShowAt(owner, at);
}

bool TPopupForm::ShowAt(TFormServices* owner, TPoint point) {
  if (!owner || !fWindow || IsShown()) return false;
  // Runs before the window shows so subclasses can reset their state, also when the showing then
  // fails.
  Showing();
  fWindow->SetPosition(point.X, point.Y);
  // The hook goes in before ShowOwned, and the reason defaults to by-window so that any close not
  // made by Close reports as the window's.
  fWindow->OnCloseQuery = TCloseQueryProc::Bind<&TPopupForm::CloseHook>(this);
  fCloseReason = kPopupClosedByWindow;
  fOwnerWindow = owner;
  fWindow->ShowOwned(owner);
  // Failure undoes the hook and the owner link, leaving the pop-up not shown.
  if (!fWindow->IsVisible()) {
    fWindow->OnCloseQuery = TCloseQueryProc();
    fOwnerWindow = nullptr;
    return false;
  }
  fOwnerRoot = owner->RootControl();
  if (fOwnerRoot) {
    TEventsWithTags* events = TFrameControl::GetEvents(fOwnerRoot);
    for (int32_t code : {kCtlMoved, kCtlResized, kCtlCleanup}) events->Subscribe(code, this);
  }
  // The window belongs to no dispatch that would paint it: its surface takes
  // the size and is drawn whole.
  if (TServiceForm* form = ServicesForm(fWindow.Get())) form->ResizeSurface(true);
  return true;
}

void TPopupForm::Close() {
  // Does nothing unless the pop-up is shown.
  if (!fWindow || !fOwnerWindow) return;
  // Set before EndModal so the hook reports this close as a call.
  fCloseReason = kPopupClosedByCall;
  fWindow->EndModal(1);
}

void TPopupForm::FreeWindow() {
  // Keeps this object alive while Close runs the hook and its callback, which could drop the last
  // outside reference.
  TRef<TPopupForm> hold = TRef<TPopupForm>::Share(this);
  Close();
  LeaveOwner();
  // Moving the window out empties fWindow before it is hidden, and with OnCloseQuery cleared the
  // hiding no longer reaches CloseHook; the reference goes at the end of the block.
  if (TRef<TFormServices> window = std::move(fWindow)) {
    window->OnCloseQuery = TCloseQueryProc();
    window->SetState(kServicesVisible, false);
  }
}

void TPopupForm::LeaveOwner() {
  // The link is cleared first, so a second call finds nothing to unsubscribe.
  if (TFrameControl* root = std::exchange(fOwnerRoot, nullptr))
    TFrameControl::GetEvents(root)->UnsubscribeAll(this);
  fOwnerWindow = nullptr;
}

bool TPopupForm::CloseHook(TFormServices* services) {
  // Unhooks itself so the hook runs once per showing.
  if (services) services->OnCloseQuery = TCloseQueryProc();
  TRef<TPopupForm> hold = TRef<TPopupForm>::Share(this);
  // Reads the reason and resets it, so the next showing again defaults to by-window.
  const int32_t reason = std::exchange(fCloseReason, kPopupClosedByWindow);
  LeaveOwner();
  Closed(reason);
  // True lets the window close.
  return true;
}

// ---- TPopupMenu ----

TPopupMenu::TPopupMenu(TFrameControl* owner, bool followOwner, void* data)
    : TPopupForm(owner, followOwner), fData(data) {}

TFrameList* TPopupMenu::List() const noexcept { return fListBox ? fListBox->List() : nullptr; }

void TPopupMenu::Init() {
  fListBox = NewFrameListBox(NewChildFrame(), TByteString::FromText(u"MenuListBox"));
  // The list box is kept as a plain pointer to a child of this component.
  TRefObject::DropReference(fListBox);
  fListBox->Options |= kListBoxWheelByLineStep;
  // The one-pixel rim of the pop-up shows around the box as its frame.
  fListBox->SetPosition(1, 1);
  fListBox->SetScrollBars(kScrollBarVertical);
  fListBox->SetAutoScrollBars(true);
  fListBox->Viewport()->SetColor(0);
  fListBox->Fill = true;
  TFrameList* list = fListBox->List();
  list->SetNameText(TByteString::FromText(u"MenuList"));
  list->TakeFocus();
  list->HoverTracking = true;
  list->Wrap = false;
  list->SetBackgroundColor(0);
  list->TakeFocus();
  // MaxHeight defaults to the screen height less the two rim pixels; without a screen it stays 0,
  // which AdjustSize treats as no limit.
  if (TScreen* screen = ScreenInstance()) MaxHeight = RectHeight(screen->PixelRect()) - 2;
}

TFrameListItem* TPopupMenu::AddItem(const UString& text) {
  TFrameList* list = List();
  if (!list) return nullptr;
  TFrameListItem* item = list->InsertItem(list->Count(), text);
  // Each row's click reaches HandleEvent, which makes the choice.
  if (item) TFrameControl::GetEvents(item)->Subscribe(kCtlClick, this);
  return item;
}

void TPopupMenu::AddDivider() {
  if (TFrameList* list = List()) list->InsertDivider(list->Count(), -1);
}

int32_t TPopupMenu::GetChosenIndex() {
  TFrameList* list = List();
  TFrameListItem* focused = list ? list->FocusedItem() : nullptr;
  if (!focused || dynamic_cast<TDivItem*>(focused)) return -1;
  return focused->Index();
}

void TPopupMenu::SetChosen(TFrameListItem* item) {
  // The clean-up subscription moves from the old chosen row to the new one, so fChosenItem is
  // cleared if that row is destroyed.
  if (fChosenItem) TFrameControl::GetEvents(fChosenItem)->Unsubscribe(kCtlCleanup, this);
  fChosenItem = item;
  if (fChosenItem) TFrameControl::GetEvents(fChosenItem)->Subscribe(kCtlCleanup, this);
}

void TPopupMenu::Showing() { SetChosen(nullptr); }

void TPopupMenu::HandleEvent(TRefObject* sender, int32_t eventId, TRefObject* data) {
  TPopupForm::HandleEvent(sender, eventId, data);
  if (eventId == kCtlClick && dynamic_cast<TFrameListItem*>(sender)) {
    TFrameList* list = List();
    // The chosen row is the focused one at the time of the click, and closing through Close
    // reports the reason as a call.
    SetChosen(list ? list->FocusedItem() : nullptr);
    Close();
  } else if (eventId == kCtlCleanup && fChosenItem && sender == static_cast<TRefObject*>(fChosenItem)) {
    fChosenItem = nullptr;
  }
}

void TPopupMenu::Closed(int32_t reason) {
  TFrameList* list = List();
  // Puts the focus back on the chosen row so GetChosenIndex answers with it; Cancelled is true
  // exactly when no row was chosen in this showing.
  if (fChosenItem && list) list->SetFocusedChild(fChosenItem);
  Cancelled = fChosenItem == nullptr;
  TPopupForm::Closed(reason);
}

void TPopupMenu::AdjustSize(int32_t minimumWidth) {
  TFrameList* list = List();
  if (!list || !Window()) return;
  // Takes off the window's extra width beyond the component and the two rim pixels: a minimum of
  // 200 in a window 4 wider than its component leaves 194 for the box.
  const int32_t needed = minimumWidth - (RectWidth(Window()->GetBounds()) - Width()) - 2;
  int32_t width = std::max(fListBox->GetWidth(), needed);
  int32_t height = list->GetHeightForWidth(width);
  if (MaxHeight > 0 && height > MaxHeight) {
    height = MaxHeight;
    fListBox->SetSize(width, height);
    // The bar takes room from the rows: widen the box by it.
    width = width * 2 - fListBox->Viewport()->Width();
  }
  fListBox->SetSize(width, height);
  // The pop-up is two pixels larger each way for its one-pixel rim.
  SetSize(width + 2, height + 2);
}

}  // namespace tamrel
