/*
 * Keeps the list's item array in step with its child controls and renumbers each item's slot
 * whenever one is placed, moved or removed. Layout and change events are batched through an update
 * counter: while it is above zero Changed and Resized only set pending flags, and the release that
 * brings it back to zero runs the pending work once. A focus change is bracketed by
 * FocusChangeBegin, which takes a hold, and FocusChangeEnd, which applies the current selection
 * mode and releases it. Key downs first pick a selection mode from the modifiers and then move the
 * focus, so the resulting focus change applies that mode.
 */
#include "ui/controls/kxFrameList.h"

#include <algorithm>

#include "ui/controls/kxFrameCaption.h"
#include "ui/controls/kxFrameControlStyles.h"
#include "ui/drawing/kxDrawSurface.h"

namespace tamrel {

// --- Holding updates ---

TFrameList::TUpdateHold::~TUpdateHold() noexcept(false) {
  // No new exception since construction, so a failing release may propagate out of the
  // noexcept(false) destructor.
  if (std::uncaught_exceptions() <= fExceptions) {
    fList->ReleaseUpdates();
    return;
  }
  // Unwinding: the exception that passes is the one to report.
  try {
    fList->ReleaseUpdates();
  } catch (...) {
  }
}

void TFrameList::ReleaseUpdates() {
  // A release at zero is ignored; only the release that reaches zero flushes, e.g. two holds give
  // 2, the first release leaves 1 and returns, the second flushes.
  if (fUpdateLock <= 0 || --fUpdateLock > 0) return;
  // A pending change covers a pending layout, since Changed lays the items out itself.
  if (fChangePending) {
    fChangePending = 0;
    fLayoutPending = 0;
    Changed(nullptr);
  } else if (fLayoutPending) {
    fLayoutPending = 0;
    // After a layout alone, a change is reported only when the total height moved.
    const int32_t before = fTotalHeight;
    LayoutItems();
    if (fTotalHeight != before) Changed(nullptr);
  }
}

// --- Creation ---

TFrameList::TFrameList(TDrawFrame* frame) : TFrameControl(frame) {
  TControlStyles* styles = GetStyles();
  // The list takes a reference of its own to the theme.
  fTheme = TRef<TListTheme>::Share(ListThemeOf(styles));
  if (styles) fBackgroundColor = styles->TextBackground;
}

void TFrameList::Cleanup() {
  // The items go with the children; none of them reports back.
  ++fUpdateLock;
  for (TFrameListItem* item : fItems) {
    item->fList = nullptr;
    item->fIndex = -1;
  }
  fItems.clear();
  fAnchor = nullptr;
  TFrameControl::Cleanup();
  // The theme is released only after the base cleanup has run.
  fTheme.Reset();
}

// --- Layout and change ---

void TFrameList::Changed(TRefObject*) {
  if (fUpdateLock > 0) {
    // Held: the layout and the event wait for the last release.
    fChangePending = 1;
    return;
  }
  LayoutItems();
  NotifyEvent(kCtlChanged, nullptr);
}

void TFrameList::Resized() {
  if (fUpdateLock > 0) {
    fLayoutPending = 1;
  } else {
    LayoutItems();
  }
  TFrameControl::Resized();
}

void TFrameList::LayoutItems() {
  const int32_t width = Width();
  int32_t y = 0;
  for (TFrameListItem* item : fItems) {
    // Hidden items keep their old bounds and add no height.
    if (!item->IsVisible()) continue;
    item->SetPosition(0, y);
    // Example: width 200 and an item asking 18 puts the next item at y + 18.
    item->SetSize(width, item->GetHeightForWidth(width));
    y += item->Height();
  }
  fTotalHeight = y;
}

int32_t TFrameList::GetWidth() {
  int32_t widest = 0;
  for (TFrameListItem* item : fItems) widest = std::max(widest, item->GetWidth());
  return widest;
}

int32_t TFrameList::GetHeightForWidth(int32_t width) {
  int32_t height = 0;
  for (TFrameListItem* item : fItems)
    if (item->IsVisible()) height += item->GetHeightForWidth(width);
  return height;
}

void TFrameList::AlignColumns(const int32_t* widths, int32_t count) {
  // Any Changed the items cause while aligning runs once, when the hold ends.
  TUpdateHold hold(this);
  for (TFrameListItem* item : fItems) item->AlignColumns(widths, count);
}

// --- The item array ---

TFrameListItem* TFrameList::ItemAt(int32_t index) const noexcept {
  return index >= 0 && index < Count() ? fItems[static_cast<size_t>(index)] : nullptr;
}

void TFrameList::Renumber(int32_t from, int32_t to) noexcept {
  // The range is clamped to 0..Count() - 1.
  for (int32_t i = std::max(0, from); i <= to && i < Count(); ++i) fItems[static_cast<size_t>(i)]->fIndex = i;
}

bool TFrameList::Place(TFrameListItem* item, int32_t index) {
  // A move within the list must target an existing slot; e.g. from 1 to 3 in five items erases at
  // 1, inserts at 3 and renumbers 1..3.
  if (item->fList == this) {
    const int32_t from = item->fIndex;
    if (index == from) return true;
    if (index < 0 || index >= Count()) return false;
    fItems.erase(fItems.begin() + from);
    fItems.insert(fItems.begin() + index, item);
    Renumber(std::min(from, index), std::max(from, index));
  } else {
    // A new item may go at Count(), appending; every slot from index on is renumbered.
    if (index < 0 || index > Count()) return false;
    fItems.insert(fItems.begin() + index, item);
    item->fList = this;
    Renumber(index, Count() - 1);
  }
  Changed(nullptr);
  return true;
}

void TFrameList::Remove(TFrameListItem* item) {
  if (item->fList != this) return;
  // The focus moves on while the slot still tells where the item was.
  TFrameListItem* next = nullptr;
  // The next focus is picked while the item is still in the array, since NextSelectable and
  // PrevSelectable read its list and slot.
  if (FocusedChild() == item) {
    next = NextSelectable(item);
    if (!next) next = PrevSelectable(item);
  }
  item->fList = nullptr;
  // The anchor is not referenced, so it must not outlive the item.
  if (fAnchor == item) fAnchor = nullptr;
  const int32_t index = item->fIndex;
  if (next) SetFocusedChild(next);
  // The slot is erased only when it still holds this item.
  if (index >= 0 && index < Count() && fItems[static_cast<size_t>(index)] == item) {
    fItems.erase(fItems.begin() + index);
    Renumber(index, Count() - 1);
  }
  item->fIndex = -1;
  Changed(nullptr);
}

TFrameListItem* TFrameList::InsertItem(int32_t index, const UString& text) {
  if (index < 0 || index > Count()) return nullptr;
  TUpdateHold hold(this);
  auto* item = new TFrameListItem(this, index);
  TRefObject::DropReference(item);  // the list's child list holds it
  if (TFrameCaption* caption = item->GetCaption()) caption->SetText(text);
  return item;
}

TDivItem* TFrameList::InsertDivider(int32_t index, int32_t height) {
  if (index < 0 || index > Count()) return nullptr;
  TUpdateHold hold(this);
  auto* item = new TDivItem(this, index, height);
  TRefObject::DropReference(item);
  return item;
}

void TFrameList::DeleteItem(TFrameListItem* item) {
  if (!item) return;
  // The local reference keeps the item alive through Remove and RemoveChildAt.
  TRef<TFrameListItem> hold = TRef<TFrameListItem>::Share(item);
  Remove(item);
  if (item->Parent() == this) RemoveChildAt(item->IndexInParent()).Reset();
}

void TFrameList::Clear() {
  // Deleting from the back leaves no later slots to renumber.
  TUpdateHold hold(this);
  while (!fItems.empty()) DeleteItem(fItems.back());
}

int32_t TFrameList::DeleteSelected() {
  TUpdateHold hold(this);
  const bool followed = SelectFollowsFocus;
  // With Keep and following off, focus moves caused by the removals leave the other items'
  // selection alone.
  SelectionMode = kListSelectKeep;
  SelectFollowsFocus = false;
  int32_t count = 0;
  try {
    // Backwards, so removals never shift the slots still to visit.
    for (int32_t i = Count() - 1; i >= 0; --i) {
      TFrameListItem* item = ItemAt(i);
      if (!item || !item->Selected()) continue;
      ++count;
      DeleteItem(item);
    }
  } catch (...) {
    SelectFollowsFocus = followed;
    SelectionMode = kListSelectPlain;
    throw;
  }
  SelectFollowsFocus = followed;
  // The item that ends up focused is selected when selection follows the focus.
  if (SelectFollowsFocus)
    if (TFrameListItem* focused = FocusedItem()) focused->SetSelected(true);
  // The mode ends at plain whatever it was before.
  SelectionMode = kListSelectPlain;
  return count;
}

void TFrameList::SelectAll() {
  TUpdateHold hold(this);
  for (TFrameListItem* item : fItems) item->SetSelected(true);
}

void TFrameList::DeselectAll() {
  TUpdateHold hold(this);
  for (TFrameListItem* item : fItems) item->SetSelected(false);
}

TFrameListItem* TFrameList::FocusedItem() const noexcept {
  auto* item = dynamic_cast<TFrameListItem*>(FocusedChild());
  return item && item->fList == this ? item : nullptr;
}

TFrameListItem* TFrameList::NextSelectable(TFrameListItem* from) const noexcept {
  // A nil item or one of another list starts the search at the first item.
  const int32_t start = from && from->fList == this ? from->fIndex + 1 : 0;
  for (int32_t i = start; i < Count(); ++i) {
    TFrameListItem* item = fItems[static_cast<size_t>(i)];
    if (item->IsEnabled() && item->IsSelectable()) return item;
  }
  return nullptr;
}

TFrameListItem* TFrameList::PrevSelectable(TFrameListItem* from) const noexcept {
  const int32_t start = from && from->fList == this ? from->fIndex - 1 : Count() - 1;
  for (int32_t i = start; i >= 0; --i) {
    TFrameListItem* item = fItems[static_cast<size_t>(i)];
    if (item->IsEnabled() && item->IsSelectable()) return item;
  }
  return nullptr;
}

void TFrameList::FocusItem(TFrameListItem* item) { SetFocusedChild(item); }

void TFrameList::SetBackgroundColor(TColor color) {
  // Two fully transparent colours look the same.
  const bool same = color == fBackgroundColor || (ColorAlpha(color) == 0 && ColorAlpha(fBackgroundColor) == 0);
  fBackgroundColor = color;
  if (!same) RequestRedraw();
}

// --- Focus and tab stop ---

void TFrameList::UpdateOwnTabStop() { TFrameControl::SetTabStop(fTabStopWish && !FocusedItem()); }

void TFrameList::SetTabStop(bool value) {
  // The wish is kept; the focused item carries the tab stop and the list itself is one only while
  // no item is focused.
  fTabStopWish = value ? 1 : 0;
  if (TFrameListItem* focused = FocusedItem()) focused->SetTabStop(value);
  UpdateOwnTabStop();
}

void TFrameList::FocusChangeBegin(TFrameControl* newChild) {
  TFrameControl::FocusChangeBegin(newChild);
  // This hold is released by FocusChangeEnd, so the two must run in pairs or the lock stays
  // raised.
  HoldUpdates();
  if (TFrameControl* old = FocusedChild()) old->SetTabStop(false);
}

void TFrameList::FocusChangeEnd() {
  try {
    UpdateOwnTabStop();
    TFrameListItem* focused = FocusedItem();
    if (focused) focused->SetTabStop(fTabStopWish != 0);
    // Without MultiSelect every focus change is plain.
    const int32_t mode = MultiSelect ? SelectionMode : kListSelectPlain;
    if (mode == kListSelectPlain) {
      if (SelectFollowsFocus)
        for (TFrameListItem* item : fItems) item->SetSelected(item == focused);
      fAnchor = focused;
    } else if (mode == kListSelectRange) {
      if (SelectFollowsFocus) {
        // Low 0 and high -1 form an empty range: with no anchor or no focus, every item is
        // deselected.
        int32_t low = 0, high = -1;
        if (fAnchor && focused) {
          low = std::min(fAnchor->fIndex, focused->fIndex);
          high = std::max(fAnchor->fIndex, focused->fIndex);
        }
        for (TFrameListItem* item : fItems) item->SetSelected(item->fIndex >= low && item->fIndex <= high);
      }
    } else if (mode == kListSelectRangeAsAnchor) {
      if (SelectFollowsFocus && fAnchor && focused) {
        // Example: anchor 2 selected, focus moved to 5: items 2 to 5 become selected and the rest
        // keep their state.
        const bool state = fAnchor->Selected();
        const int32_t low = std::min(fAnchor->fIndex, focused->fIndex);
        const int32_t high = std::max(fAnchor->fIndex, focused->fIndex);
        for (int32_t i = low; i <= high; ++i) fItems[static_cast<size_t>(i)]->SetSelected(state);
      }
    }
  } catch (...) {
    // The focus change's hold is released on failure too.
    ReleaseUpdates();
    throw;
  }
  ReleaseUpdates();
  // The base's end notification runs only after the updates are released.
  TFrameControl::FocusChangeEnd();
}

void TFrameList::FocusStateChanged() {
  RequestRedraw();
  TFrameControl::FocusStateChanged();
}

// --- Keys ---

void TFrameList::KeyToFocused(TKeyboardData* key) {
  if (!key) return;
  TUpdateHold hold(this);
  // The base runs first, so its handlers see the key before the list's own handling.
  TFrameControl::KeyToFocused(key);
  if (key->Kind == kKeyboardDown) {
    HandleKeyDown(key);
  } else if (key->Kind == kKeyboardChar && key->Key == kKeyEnter) {
    if (TFrameListItem* focused = FocusedItem()) focused->Click();
    key->Handled = 1;
  }
}

void TFrameList::HandleKeyDown(TKeyboardData* key) {
  // The mode chosen here governs the focus changes this key causes; the guard below puts it back
  // to plain on every exit, exceptions included.
  SelectionMode = kListSelectPlain;
  const uint8_t modifiers = ShiftBitsOf(key->Shift);
  if (MultiSelect) {
    const bool shift = (modifiers & kModifierShift) != 0;
    const bool toggle = (modifiers & kListToggleModifier) != 0;
    // Shift with Ctrl takes the anchor's state over the range; Shift alone selects the range; Ctrl
    // alone keeps the selection.
    if (shift && toggle) {
      SelectionMode = kListSelectRangeAsAnchor;
    } else if (shift) {
      SelectionMode = kListSelectRange;
    } else if (toggle) {
      SelectionMode = kListSelectKeep;
    }
  }
  struct TModeReset {
    TFrameList* List;
    ~TModeReset() { List->SelectionMode = kListSelectPlain; }
  } reset{this};
  TFrameListItem* focused = FocusedItem();
  switch (key->Key) {
    case kKeySpace:
      // Only Space with exactly Ctrl toggles the focused item and moves the anchor; the key is not
      // marked handled.
      if (modifiers == kListToggleModifier) {
        if (focused && focused->IsSelectable()) focused->SetSelected(!focused->Selected());
        fAnchor = focused;
      }
      break;
    case kKeyEnd:
      if (TFrameListItem* last = PrevSelectable(nullptr)) FocusItem(last);
      key->Handled = 1;
      break;
    case kKeyHome:
      if (TFrameListItem* first = NextSelectable(nullptr)) FocusItem(first);
      key->Handled = 1;
      break;
    case kKeyUp: {
      TFrameListItem* target = PrevSelectable(focused);
      // With Wrap, Up from the first selectable item goes to the last.
      if (!target && Wrap) target = PrevSelectable(nullptr);
      if (target) FocusItem(target);
      key->Handled = 1;
      break;
    }
    case kKeyDown: {
      TFrameListItem* target = NextSelectable(focused);
      if (!target && Wrap) target = NextSelectable(nullptr);
      if (target) FocusItem(target);
      key->Handled = 1;
      break;
    }
    // Left and Right are consumed so they never reach the root's arrow navigation.
    case kKeyLeft:
    case kKeyRight:
      key->Handled = 1;
      break;
    default:
      break;
  }
}

// --- Painting ---

void TFrameList::Paint(TDrawSurface* surface) {
  // A fully transparent background paints nothing.
  if (!surface || ColorAlpha(fBackgroundColor) == 0) return;
  surface->FillRect({0, 0}, {Width(), Height()}, fBackgroundColor);
}

}  // namespace tamrel
