/*
 * Implements list rows and divider rows. A row measures itself from its padding and first caption,
 * and caches its width and up to two heights against the list's layout generation. It places its
 * caption when resized, can lay its children out in shared columns, and paints a themed background
 * that depends on its neighbours' state. Mouse presses, moves and releases become focus and
 * selection changes on the owning list. A divider is either a blank spacer of fixed height or a
 * two-line etched rule.
 */
#include "ui/controls/kxFrameListItem.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "ui/controls/kxFrameCaption.h"
#include "ui/controls/kxFrameControlStyles.h"
#include "ui/controls/kxFrameList.h"
#include "ui/drawing/kxDrawSurface.h"
#include "ui/styles/kxControlStyles.h"

namespace tamrel {

namespace {

// joinFlags bit of the list theme: the row below continues the highlight.
constexpr uint8_t kJoinedBelowFlag = 4;

// A new frame in the list's frame before the frame of the item at index,
// appended when there is none.
TDrawFrame* ItemFrame(TFrameList* list, int32_t index) {
  if (!list || !list->Frame()) return nullptr;
  // When ItemAt finds no item at index, the new frame is appended after the list frame's last
  // child instead.
  if (TFrameListItem* sibling = list->ItemAt(index))
    return TDrawFrame::InsertChildFrameBefore(list->Frame(), sibling->Frame());
  return TDrawFrame::InsertChildFrameAfter(list->Frame(), nullptr);
}

bool Contains(const TRect& r, const TPoint& p) noexcept {
  return p.X >= r.Left && p.X < r.Right && p.Y >= r.Top && p.Y < r.Bottom;
}

}  // namespace

// --- Creation ---

TFrameListItem::TFrameListItem(TDrawFrame* frame) : TFrameControl(frame) { SetSelectable(true); }

TFrameListItem::TFrameListItem(TFrameList* list, int32_t index) : TFrameControl(ItemFrame(list, index)) {
  // Placement runs only when the new frame really landed under the list, so a null frame from
  // ItemFrame leaves the item unplaced.
  if (list && index >= 0 && Parent() == list) list->Place(this, index);
  SetSelectable(true);
}

void TFrameListItem::Cleanup() {
  // Leaves the list's item array before the base clean-up runs, so the list keeps no pointer to a
  // cleaned-up row.
  if (fList) fList->Remove(this);
  TFrameControl::Cleanup();
}

// Outside a list the generation is 0, while fCacheMark starts at -1, so a fresh item never reads
// its empty cache as valid.
int32_t TFrameListItem::Generation() const noexcept { return fList ? fList->LayoutGeneration() : 0; }

// One below the current generation can never match it: at generation 7 the mark becomes 6, so the
// next GetWidth or GetHeightForWidth measures again.
void TFrameListItem::InvalidateSizeCache() noexcept { fCacheMark = Generation() - 1; }

// --- Placement ---

bool TFrameListItem::SetIndex(int32_t index) {
  // A negative index always reports success, even when the item was in no list.
  if (index < 0) {
    if (fList) fList->Remove(this);
    return true;
  }
  // Inside a list the item is already counted, so the last valid slot is Count() - 1: in a list of
  // 5, SetIndex(9) moves the item to 4. Outside a list, min(index, Count()) lets it append.
  if (fList) return fList->Place(this, std::min(index, fList->Count() - 1));
  auto* parent = dynamic_cast<TFrameList*>(Parent());
  return parent && parent->Place(this, std::min(index, parent->Count()));
}

bool TFrameListItem::IsFocusedItem() const noexcept { return fList && fList->FocusedChild() == this; }

// --- Caption and children ---

TFrameCaption* TFrameListItem::FindCaption() const {
  // Scans the children in order, so the first caption child wins when there are several.
  for (int32_t i = 0; i < ChildCount(); ++i)
    if (auto* caption = dynamic_cast<TFrameCaption*>(ChildAt(i))) return caption;
  return nullptr;
}

TFrameCaption* TFrameListItem::GetCaption() {
  if (TFrameCaption* caption = FindCaption()) return caption;
  // A caption needs a parent and a frame of its own to live on.
  if (!Parent() || !Frame()) return nullptr;
  auto* caption = new TFrameCaption(NewChildFrame());
  // Only the returned pointer is kept by the caller, and it is borrowed, not owned.
  TRefObject::DropReference(caption);  // our child list holds it
  InvalidateSizeCache();
  RequestRedraw();
  return caption;
}

TRect TFrameListItem::GetContentBounds() const {
  TRect bounds = kZeroRect;
  for (int32_t i = 0; i < ChildCount(); ++i) {
    TFrameControl* child = ChildAt(i);
    // Captions are skipped, so only the other children widen the bounds.
    if (dynamic_cast<TFrameCaption*>(child)) continue;
    ExtendRect(bounds, child->GetBounds());
  }
  return bounds;
}

void TFrameListItem::ChildAdded(TFrameControl* child) {
  TFrameControl::ChildAdded(child);
  // Listening to every child's change event lets HandleEvent drop the size caches when a child's
  // content changes.
  if (child) TFrameControl::GetEvents(child)->Subscribe(kCtlChanged, this);
  InvalidateSizeCache();
}

void TFrameListItem::ChildRemoved(TFrameControl* child) {
  TFrameControl::ChildRemoved(child);
  InvalidateSizeCache();
}

void TFrameListItem::HandleEvent(TRefObject* sender, int32_t eventId, TRefObject*) {
  // The item's own change events are ignored, so its own Changed does not wipe its caches.
  if (eventId == kCtlChanged && sender != this) InvalidateSizeCache();
}

void TFrameListItem::Changed(TRefObject* data) {
  TFrameControl::Changed(data);
  // The list hears every row change, with no data attached.
  if (fList) fList->Changed(nullptr);
}

// --- Sizes ---

TRect TFrameListItem::GetPadding() {
  TListTheme* theme = fList ? fList->Theme() : ListThemeOf(GetStyles());
  // Without a theme the margins are 6, 3, 6, 3 before scaling.
  const TRect margins = theme ? theme->Margins : TRect{6, 3, 6, 3};
  return {ScaleX(margins.Left), ScaleX(margins.Top), ScaleX(margins.Right), ScaleX(margins.Bottom)};
}

int32_t TFrameListItem::GetWidth() {
  // Outside a list the width is the current one and nothing is cached.
  if (!fList) return Width();
  const int32_t generation = Generation();
  if (fCacheMark == generation) return fCachedWidth;
  // Renewing the mark vouches for the heights too: stale ones must go.
  fHeightCount = 0;
  const TRect padding = GetPadding();
  // With margins 6, 3, 6, 3 at scale 1 and a visible caption 80 wide, the width comes to 6 + 6 +
  // 80 = 92.
  int32_t width = padding.Left + padding.Right;
  if (TFrameCaption* caption = FindCaption(); caption && caption->IsVisible()) width += caption->GetWidth();
  fCachedWidth = width;
  fCacheMark = generation;
  return width;
}

int32_t TFrameListItem::GetHeightForWidth(int32_t width) {
  if (!fList) return Height();
  // A stale mark empties the heights but is not renewed here, so the next GetWidth still measures
  // and clears them once more.
  if (fCacheMark != Generation()) fHeightCount = 0;
  for (int32_t i = 0; i < fHeightCount; ++i)
    if (fHeights[i].Width == width) return fHeights[i].Height;
  // Without a visible caption the answer is the current height.
  int32_t height = Height();
  if (TFrameCaption* caption = FindCaption(); caption && caption->IsVisible()) {
    const TRect padding = GetPadding();
    // A caption is one line: its height does not depend on the width.
    height = caption->GetHeight() + padding.Top + padding.Bottom;
  }
  // The two-entry cache drops the older width. With widths 100 and 120 cached, a request at 140
  // leaves 120 and 140.
  if (fHeightCount == 2) {
    fHeights[0] = fHeights[1];
    fHeightCount = 1;
  }
  fHeights[fHeightCount++] = {width, height};
  return height;
}

void TFrameListItem::Resized() {
  // Outside a list the caption is wherever its owner put it.
  if (TFrameCaption* caption = fList ? FindCaption() : nullptr) {
    const TRect padding = GetPadding();
    caption->SetPosition(padding.Left, padding.Top);
    caption->SetSize(Width() - padding.Left - padding.Right, Height() - padding.Top - padding.Bottom);
  }
  // The base runs after the caption is placed.
  TFrameControl::Resized();
}

void TFrameListItem::AlignColumns(const int32_t* widths, int32_t count) {
  // Does nothing outside a list, with no widths, or with a count of 0 or less.
  if (!fList || !widths || count <= 0) return;
  const TRect padding = GetPadding();
  // Columns: a new group starts at every caption child.
  std::vector<int32_t> columnOf(static_cast<size_t>(ChildCount()), -1);
  // The item's own resize below re-places its caption: the sizes found here
  // are applied again with the positions.
  std::vector<TPoint> sizes(static_cast<size_t>(ChildCount()));
  int32_t column = -1;
  for (int32_t i = 0; i < ChildCount(); ++i) {
    // The first child opens column 0 even when it is not a caption, and each later caption opens
    // the next column. Children [icon, caption, label] fall into columns 0, 1, 1. Children in
    // columns at or past count get -1 and are left untouched.
    if (dynamic_cast<TFrameCaption*>(ChildAt(i)) || column < 0) ++column;
    columnOf[static_cast<size_t>(i)] = column < count ? column : -1;
  }
  int32_t x = padding.Left, columnStart = padding.Left, current = -1;
  int32_t ascent = 0, descent = 0, summed = 0;
  bool anyBaseline = false;
  for (int32_t i = 0; i < ChildCount(); ++i) {
    const int32_t c = columnOf[static_cast<size_t>(i)];
    if (c < 0) continue;
    if (c != current) {
      columnStart = padding.Left;
      // A column starts at the left padding plus the widths of all earlier columns: with padding 6
      // and widths {100, 50}, column 1 starts at 106.
      for (int32_t k = 0; k < c; ++k) columnStart += widths[k];
      x = columnStart;
      current = c;
    }
    TFrameControl* child = ChildAt(i);
    const int32_t preferred = child->GetWidth();
    // A child may use only what is left of its column, less the right padding. In column 0 at x 6
    // with width 100 and right padding 6, at most 6 + 100 - 6 - 6 = 94. A negative preferred width
    // becomes 0.
    const int32_t width = preferred < 0 ? 0 : std::min(preferred, columnStart + widths[c] - x - padding.Right);
    child->SetSize(width, child->GetHeight());
    sizes[static_cast<size_t>(i)] = {child->Width(), child->Height()};
    x += child->Width();
    // Children with a baseline share one ascent and descent band. The others add up their heights.
    if (child->Baseline >= 0) {
      anyBaseline = true;
      ascent = std::max(ascent, child->Baseline);
      descent = std::max(descent, child->Height() - child->Baseline);
    } else {
      summed += child->Height();
    }
  }
  // The width ends where the last placed child ends. The height is the larger of the padded
  // baseline band and the summed heights.
  SetSize(x, std::max(ascent + descent + padding.Top + padding.Bottom, summed));
  // Centres the band vertically. At height 30 with ascent 12 and descent 4, the band's top sits at
  // 7 and the baseline at 19.
  Baseline = anyBaseline ? (Height() + ascent - descent) / 2 : -1;
  current = -1;
  for (int32_t i = 0; i < ChildCount(); ++i) {
    const int32_t c = columnOf[static_cast<size_t>(i)];
    if (c < 0) continue;
    if (c != current) {
      x = padding.Left;
      for (int32_t k = 0; k < c; ++k) x += widths[k];
      current = c;
    }
    TFrameControl* child = ChildAt(i);
    child->SetSizePoint(sizes[static_cast<size_t>(i)]);
    // Baseline children line up on the item's baseline; the others are centred vertically.
    const int32_t y = child->Baseline >= 0 ? Baseline - child->Baseline : (Height() - child->Height()) / 2;
    child->SetPosition(x, y);
    x += child->Width();
  }
}

// --- State ---

void TFrameListItem::SetSelected(bool value) {
  // Setting the current value again does nothing: no restyle and no event.
  if ((fSelected != 0) == value) return;
  fSelected = value ? 1 : 0;
  // The font and background depend on the selected bit through StateBits, so styles are
  // rebroadcast and the row repaints. Changed also reaches the list.
  BroadcastStyleChange();
  RequestRedraw();
  Changed(nullptr);
}

uint8_t TFrameListItem::StateBits() const noexcept {
  // A focused row reports kItemHot; a selected row reports kItemSelected.
  return static_cast<uint8_t>((IsFocusedItem() ? kItemHot : 0) | (fSelected ? kItemSelected : 0));
}

void TFrameListItem::EnabledChanged() {
  TFrameControl::EnabledChanged();
  BroadcastStyleChange();
  RequestRedraw();
}

void TFrameListItem::FocusStateChanged() {
  TFrameControl::FocusStateChanged();
  // Items outside a list, and rows of Plain lists, skip the restyle.
  if (!fList || fList->Plain) return;
  BroadcastStyleChange();
  RequestRedraw();
}

void TFrameListItem::VisibilityChanged() {
  TFrameControl::VisibilityChanged();
  if (fList) fList->Changed(nullptr);
}

void TFrameListItem::GetFontParams(TFontParams& font) {
  TControlStyles* styles = fList ? GetStyles() : nullptr;
  if (!styles) {
    TFrameControl::GetFontParams(font);
    return;
  }
  font = styles->DefaultFont;
  // The theme adjusts the default font for list focus (never in Plain lists), the enabled state
  // and the row's state bits.
  if (TListTheme* theme = fList->Theme())
    theme->GetItemFont(fList->Focused() && !fList->Plain, IsEnabled(), StateBits(), font);
}

void TFrameListItem::Paint(TDrawSurface* surface) {
  // Plain lists and items outside a list get no background.
  if (!surface || !fList || fList->Plain) return;
  TListTheme* theme = fList->Theme();
  if (!theme) return;
  TFrameListItem* above = fList->ItemAt(fIndex - 1);
  TFrameListItem* below = fList->ItemAt(fIndex + 1);
  // The top-edge mode tells what the row above drew at its bottom: 1 when it
  // carries the focus (its frame is whole), 2 when it is only selected (it
  // left the line to this row); a highlighted row below joins this one.
  uint8_t join = 0;
  if (above) join = static_cast<uint8_t>((above->IsFocusedItem() ? 1 : 0) | (above->Selected() ? 2 : 0));
  // Any state bit below counts. A focused, selected row above and a selected row below give join 1
  // | 2 | 4 = 7.
  if (below && below->StateBits() != 0) join |= kJoinedBelowFlag;
  // The row is drawn as active while the list has focus, or always when AlwaysActive is set.
  theme->DrawItemBackground(fList->Focused() || fList->AlwaysActive, IsEnabled(), StateBits(), join, surface,
                            MakeRect(0, 0, Width(), Height()));
}

// --- Keys and mouse ---

void TFrameListItem::KeyToFocused(TKeyboardData* key) {
  TFrameControl::KeyToFocused(key);
  // After the base has handled the key, it also goes to the list.
  if (fList && key) fList->KeyToFocused(key);
}

// Callers in this file call it only while fList is set; the list's selection mode is changed only
// for the length of this call.
void TFrameListItem::SelectFromMouse(kxDrawFrameUtils::TMouseData* mouse) {
  TFrameList* list = fList;
  const int32_t savedMode = list->SelectionMode;
  const uint8_t modifiers = MouseShiftBits(*mouse);
  const bool toggle = modifiers == kListToggleModifier;
  // No modifier selects plainly, Shift selects a range, and the toggle modifier keeps the
  // selection so the row can be toggled at the end. Any other combination leaves the mode as it
  // was.
  if (modifiers == 0) {
    list->SelectionMode = kListSelectPlain;
  } else if (modifiers == kModifierShift) {
    list->SelectionMode = kListSelectRange;
  } else if (toggle) {
    list->SelectionMode = kListSelectKeep;
  }
  // The hover flag marks the focus change as coming from a hovering pointer.
  if (mouse->Kind == kxDrawFrameUtils::kMouseMove && list->HoverTracking) list->fHoverFocus = 1;
  struct TRestore {
    TFrameList* List;
    int32_t Mode;
    // The restore runs on every exit, exceptions included, so the list never keeps the temporary
    // mode.
    ~TRestore() {
      List->fHoverFocus = 0;
      List->SelectionMode = Mode;
    }
  } restore{list, savedMode};

  TFrameListItem* target = nullptr;
  if (ContainsPoint(mouse->Pos.X, mouse->Pos.Y)) {
    target = this;
  } else {
    // Dragging across rows: the row under the screen position.
    for (int32_t i = 0; i < list->Count() && !target; ++i) {
      TFrameListItem* item = list->ItemAt(i);
      // Each row's origin is mapped by LocalToForm and its size is compared against the mouse's
      // ScreenPos. Only visible rows are hit.
      const TPoint at = LocalToForm(item, 0, 0);
      if (item->IsVisible() && Contains(RectFromBounds(at.X, at.Y, item->Width(), item->Height()), mouse->ScreenPos))
        target = item;
    }
  }
  // When no row is under the pointer, target is null and the list's focus is cleared.
  if (target != list->FocusedChild()) {
    list->SetFocusedChild(target);
  } else if (target) {
    int32_t selected = 0;
    // Counts the selected rows across the whole list.
    for (int32_t i = 0; i < list->Count(); ++i) selected += list->ItemAt(i)->Selected() ? 1 : 0;
    if (selected > 1) {
      // The selection collapses to the row.
      list->SetFocusedChild(nullptr);
      list->SetFocusedChild(target);
    }
  }
  list->fHoverFocus = 0;
  // Toggling applies only in multi-select lists, after focus has moved.
  if (toggle && list->MultiSelect && target) target->SetSelected(!target->Selected());
}

void TFrameListItem::MouseEvent(kxDrawFrameUtils::TMouseData* mouse) {
  if (!mouse) return;
  // The wheel goes to the list wherever it lands on a row.
  if (mouse->Kind == kxDrawFrameUtils::kMouseWheel && fList) {
    fList->MouseEvent(mouse);
    return;
  }
  // Rows that are disabled or not selectable ignore all other mouse input, including Click.
  if (!IsSelectable() || !IsEnabled()) return;
  if (fList) {
    // The row may go while the list reacts.
    TRef<TFrameListItem> hold = TRef<TFrameListItem>::Share(this);
    const bool press =
        mouse->Kind == kxDrawFrameUtils::kMouseDown && mouse->Button == kMouseButtonLeft && !mouse->Captured;
    if (press) fList->TakeFocus();
    if (mouse->Kind == kxDrawFrameUtils::kMouseDown) fDeferredSelect = 0;
    // Pressing a selected row that is not focused defers the selection to the left release, so the
    // press alone leaves the current selection intact.
    if (press && fSelected && !IsFocusedItem()) fDeferredSelect = 1;
    // Checked again because the row may have left the list while the list took focus.
    if (fList) {
      if (press && !fDeferredSelect) {
        SelectFromMouse(mouse);
      } else if (mouse->Kind == kxDrawFrameUtils::kMouseMove && fList->HoverTracking) {
        SelectFromMouse(mouse);
      } else if (mouse->Kind == kxDrawFrameUtils::kMouseUp && mouse->Button == kMouseButtonLeft &&
                 fDeferredSelect) {
        fDeferredSelect = 0;
        SelectFromMouse(mouse);
      }
    }
  }
  TFrameControl::MouseEvent(mouse);
  const bool leftCapture = mouse->Captured && mouse->CaptureButton == kMouseButtonLeft;
  // A left release that ends a left capture counts as a click on the row.
  if (mouse->Kind == kxDrawFrameUtils::kMouseUp && mouse->Button == kMouseButtonLeft && leftCapture) {
    Click();
  } else if (mouse->Kind == kxDrawFrameUtils::kMouseDoubleClick && mouse->Button == kMouseButtonLeft &&
             (!mouse->Captured || leftCapture) && fList) {
    // A double click is reported as the list's click, not the row's.
    fList->Click();
  }
}

void TFrameListItem::MouseLeave() {
  // Hover-tracking lists drop the focus when the pointer leaves the focused row.
  if (fList && fList->HoverTracking && IsFocusedItem()) fList->SetFocusedChild(nullptr);
  TFrameControl::MouseLeave();
}

// --- Dividers ---

TDivItem::TDivItem(TFrameList* list, int32_t index, int32_t height)
    : TFrameListItem(list, index), fFixedHeight(height) {
  // Written directly, because the overridden SetSelectable does nothing and the base constructor
  // left the row selectable.
  fSelectable = 0;
  // The placement laid the list out before the height was known.
  InvalidateSizeCache();
  // The list lays out again with the divider's real height.
  if (List()) List()->Changed(nullptr);
}

int32_t TDivItem::GetHeightForWidth(int32_t) {
  // A spacer reports its fixed height at any width. An etched line needs 2 pixels, plus the
  // padding when in a list.
  if (fFixedHeight >= 0) return fFixedHeight;
  if (!List()) return 2;
  const TRect padding = GetPadding();
  return padding.Top + padding.Bottom + 2;
}

void TDivItem::Paint(TDrawSurface* surface) {
  // Spacers, and dividers outside a list, draw nothing.
  if (!surface || fFixedHeight >= 0 || !List()) return;
  TControlStyles* styles = GetStyles();
  TStylesStore* store = styles ? styles->Store() : nullptr;
  if (!store) return;
  const bool dark = styles->IsDarkTheme();
  // Two opaque ramp colours are chosen by the theme's darkness. Each is drawn as a 1-pixel line at
  // padding.Top and the row below it, from the left padding to Width() - padding.Right.
  const TColor first = SetColorAlpha(store->RampColor(dark ? -0.2f : 0.4f), 255);
  const TColor second = SetColorAlpha(store->RampColor(dark ? 0.5f : -0.1f), 255);
  const TRect padding = GetPadding();
  const int32_t right = Width() - padding.Right;
  surface->FillRect({padding.Left, padding.Top}, {right, padding.Top + 1}, first);
  surface->FillRect({padding.Left, padding.Top + 1}, {right, padding.Top + 2}, second);
}

}  // namespace tamrel
