/*
 * Makes a virtual list view a drop target for in-window drags and supplies a dotted caret control
 * that marks the insertion gap. While a drag is over the view, DragOver finds the insertion index,
 * shows the caret there and shifts the cells right of the gap, within the gap's row, through their
 * slide-animation move helpers. Leaving the view, an index below zero, or Drop sends every moved
 * item home and removes the caret. A drag from the view itself that lands on or right after its
 * single selected run opens no gap. The caret follows its two neighbours' cleanup and move events
 * and recomputes its position from theirs, so it tracks them while they slide.
 */
#include "controls/lists/kxDragDropSlideView2.h"

#include <algorithm>
#include <array>
#include <utility>

#include "controls/lists/kxListView2.h"
#include "controls/lists/kxSlideAnimation.h"
#include "imaging/images/kxImage.h"
#include "ui/controls/kxFrameControlStyles.h"
#include "ui/drawing/kxDrawSurface.h"

namespace tamrel {

using kxDrawFrameUtils::TMouseData;
using kxSlideAnimation::FindMoveHelper;

namespace {

// The caret subscribes to these events on each neighbour: cleanup to forget it, and moves to
// follow it.
constexpr std::array<int32_t, 2> kNeighbourEvents = {kCtlCleanup, kCtlMoved};

// The control's own rectangle in form coordinates: its form origin plus its width and height.
TRect FormRect(const TFrameControl* control) {
  const TPoint at = TFrameControl::LocalToForm(control, 0, 0);
  return RectFromBounds(at.X, at.Y, control->Width(), control->Height());
}

}  // namespace

// --- The caret ---

void TFrameDragDropCaret::Cleanup() {
  // The exchanges clear both fields before unsubscribing, so no later event from a former
  // neighbour matches them.
  Follow(std::exchange(fLeft, nullptr), false);
  Follow(std::exchange(fRight, nullptr), false);
  TFrameControl::Cleanup();
}

// Subscribes to or unsubscribes from every event in kNeighbourEvents on the neighbour; a nil
// neighbour does nothing.
void TFrameDragDropCaret::Follow(TFrameControl* neighbour, bool on) {
  if (!neighbour) return;
  TEventsWithTags* events = TFrameControl::GetEvents(neighbour);
  if (on) {
    events->SubscribeTags(kNeighbourEvents, this);
  } else {
    for (int32_t id : kNeighbourEvents) events->Unsubscribe(id, this);
  }
}

void TFrameDragDropCaret::HandleEvent(TRefObject* sender, int32_t eventId, TRefObject* data) {
  const bool fromNeighbour = sender && (sender == fLeft || sender == fRight);
  // Only cleanup and move events from a current neighbour are handled here; everything else goes
  // to the base control.
  if (!fromNeighbour || (eventId != kCtlCleanup && eventId != kCtlMoved)) {
    TFrameControl::HandleEvent(sender, eventId, data);
    return;
  }
  if (eventId == kCtlCleanup) {
    // Its event table goes with it: nothing to unsubscribe from.
    if (sender == fLeft) fLeft = nullptr;
    if (sender == fRight) fRight = nullptr;
  }
  UpdatePosition();
}

// The old neighbour is unsubscribed before the new one is subscribed, so at most one pair of
// subscriptions is held per side.
void TFrameDragDropCaret::SetNeighbours(TFrameControl* left, TFrameControl* right, TPoint offset) {
  if (left == fLeft && right == fRight && PointsEqual(offset, fOffset)) return;
  if (left != fLeft) {
    Follow(fLeft, false);
    fLeft = left;
    Follow(fLeft, true);
  }
  if (right != fRight) {
    Follow(fRight, false);
    fRight = right;
    Follow(fRight, true);
  }
  fOffset = offset;
  UpdatePosition();
}

void TFrameDragDropCaret::UpdatePosition() {
  TPoint sum{0, 0};
  for (const TFrameControl* neighbour : {fLeft, fRight}) {
    if (!neighbour) continue;
    sum.X += neighbour->GetPosition().X;
    sum.Y += neighbour->GetPosition().Y;
  }
  // Integer halving of the summed positions. With left at (0,0), right at (4,0) and offset (10,5),
  // the caret goes to (12,5). With only one neighbour, half of its position counts.
  SetPositionPoint({sum.X / 2 + fOffset.X, sum.Y / 2 + fOffset.Y});
}

void TFrameDragDropCaret::Paint(TDrawSurface* surface) {
  TControlStyles* styles = GetStyles();
  if (!surface || !styles) return;
  const TFColor& text = styles->TextFont.Colors.Color1;
  const TColor color = MakeColor(text.R, text.G, text.B, 255);
  const int32_t height = Height();
  const int32_t x = Width() / 2;
  // Dashes of 3 with gaps of 2; the longer first dash and a last one that
  // runs to the bottom centre the pattern.
  int32_t extra = (height % 5) / 2 + 1;
  for (int32_t y = 0; y < height;) {
    int32_t end = y + extra + 3;
    // A remainder shorter than one dash-and-gap is folded into this dash, so the pattern ends
    // flush with the bottom.
    if (height - end < 5) end = height;
    surface->FillRect({x, y}, {x + 1, end}, color);
    y = end + 2;
    extra = 0;
  }
}

// --- The drop target ---

TDragDropHelper_SlideView::TDragDropHelper_SlideView(TDragDropManager* manager, TVirtualListView* view)
    : TDragDropHelper(manager, view) {}

void TDragDropHelper_SlideView::Cleanup() {
  // The caret is removed and both callbacks are cleared before the base cleanup, so no drop or
  // accept call reaches a dying owner.
  ReleaseCaret();
  OnDrop = {};
  OnCanAccept = {};
  TDragDropHelper::Cleanup();
}

void TDragDropHelper_SlideView::HandleEvent(TRefObject* sender, int32_t eventId, TRefObject* data) {
  // Once the view is gone its container goes too, so the pointer is only forgotten; ReleaseCaret
  // then has nothing to remove.
  if (eventId == kCtlCleanup && sender && sender == Control()) fCaret = nullptr;
  TDragDropHelper::HandleEvent(sender, eventId, data);
}

TVirtualListView* TDragDropHelper_SlideView::View() const noexcept {
  // Nil when there is no control or it is not a virtual list view.
  return dynamic_cast<TVirtualListView*>(Control());
}

bool TDragDropHelper_SlideView::CanAccept(TDragDropData* data, TMouseData* mouse) {
  return OnCanAccept ? OnCanAccept(data, mouse) : false;
}

bool TDragDropHelper_SlideView::IsDragSource(const TDragDropData* data) const {
  TVirtualListView* view = View();
  if (!data || !view || !data->Source) return false;
  // The view starts its drags with the control pressed, often an item's
  // content: anything inside the view counts as the view.
  const auto* source = dynamic_cast<const TFrameControl*>(data->Source);
  TPoint offset{};
  // Source must be non-nil here; the view itself also counts as the source.
  return data->Source == view || (source && TVirtualListView::OffsetInAncestor(view, source, offset));
}

bool TDragDropHelper_SlideView::OntoOwnSelection(int32_t index) const {
  // Called only from DragOver after the view was found. Example: with items 2 and 3 of 6 selected,
  // first is 2 and afterRun is 4, so indexes 2, 3 and 4 count. No selection or a split selection
  // gives false.
  TVirtualListView* view = View();
  const int32_t count = view->GetCount();
  int32_t first = 0;
  while (first < count && !view->IsItemSelected(first)) ++first;
  if (first == count) return false;
  int32_t afterRun = first;
  while (afterRun < count && view->IsItemSelected(afterRun)) ++afterRun;
  for (int32_t i = afterRun; i < count; ++i)
    if (view->IsItemSelected(i)) return false;  // not one run
  return first <= index && index <= afterRun;
}

int32_t TDragDropHelper_SlideView::DragOver(TDragDropData* data, TMouseData* mouse, int32_t state) {
  TVirtualListView* view = View();
  bool taken = false;
  // State 2 is treated like a mouse outside the view: the gap closes and 0 is returned.
  if (state != 2 && view && mouse) {
    const TPoint q = view->FormToLocalPoint(mouse->ScreenPos);
    taken = view->ContainsPoint(q.X, q.Y);
  }
  if (!taken) {
    RestoreItems();
    return 0;
  }
  const int32_t index = view->InsertIndexAtPoint(mouse->ScreenPos);
  // No insertion index under the mouse: the items close up, but the drop is still reported as
  // taken.
  if (index < 0) {
    RestoreItems();
    return 1;
  }
  const bool fromHere = IsDragSource(data);
  if (fromHere && OntoOwnSelection(index)) {
    // Dropping onto or right after the dragged run moves nothing.
    ReleaseCaret();
    for (int32_t i = 0; i < view->GetCount(); ++i) kxSlideAnimation::GetMoveHelper(view->GetItem(i))->ReturnHome(false, -1);
    return 1;
  }
  ShowCaret(index);
  OpenGap(index);
  // Only drags coming from elsewhere scroll the view.
  if (!fromHere) view->DragAutoScroll(mouse);
  return 1;
}

void TDragDropHelper_SlideView::OpenGap(int32_t index) {
  TVirtualListView* view = View();
  const int32_t count = view->GetCount();
  // The row of the gap: the run of cells on the same line as the cell at
  // index (the last one for a gap at the end); a single row is all items.
  int32_t rowFirst = 0, rowEnd = count;
  // Example: with four cells per row and index 6, the row spans 4..7, so only cells 6 and 7 shift.
  // With index equal to Count, the row is the last one and nothing shifts.
  if (view->MultiRow() && count > 0) {
    const int32_t k = std::min(index, count - 1);
    const int32_t top = view->GetItemRect(k).Top;
    rowFirst = k;
    while (rowFirst > 0 && view->GetItemRect(rowFirst - 1).Top == top) --rowFirst;
    rowEnd = k + 1;
    while (rowEnd < count && view->GetItemRect(rowEnd).Top == top) ++rowEnd;
  }
  for (int32_t i = 0; i < count; ++i) {
    TFrameControl* item = view->GetItem(i);
    if (i >= index && i >= rowFirst && i < rowEnd) {
      // The selection frame sits at its cell's origin: it slides inside the
      // cell.
      kxSlideAnimation::TItemMoveHelper* helper = kxSlideAnimation::GetMoveHelper(item);
      helper->MoveTo(view->AutoScrollTime, false, {helper->Home().X + Shift, helper->Home().Y});
    } else if (kxSlideAnimation::TItemMoveHelper* helper = FindMoveHelper(item)) {
      // Cells outside the gap's part of the row slide back, so a gap moved from an earlier
      // position closes.
      helper->ReturnHome(true, -1);
    }
  }
}

void TDragDropHelper_SlideView::ShowCaret(int32_t index) {
  TVirtualListView* view = View();
  if (!view) return;
  const int32_t count = view->GetCount();
  // The index is clamped to the last cell, so a gap at the end is placed from the last cell's
  // rectangle; an empty view gives k = -1 and no caret.
  const int32_t k = std::min(index, count - 1);
  if (k < 0) {
    ReleaseCaret();
    return;
  }
  const TRect cell = view->GetItemRect(k);
  if (!fCaret) {
    // Created once per drag, in the item container so it scrolls with the cells; it is one pixel
    // wide and one item tall.
    fCaret = new TFrameDragDropCaret(view->Container()->NewChildFrame());
    // The container's child list holds it.
    TRefObject::DropReference(fCaret);
    fCaret->SetSize(1, view->ItemSize().Y);
  }
  // The caret goes at the first cell's left edge, at the last cell's right edge for a gap at the
  // end, and otherwise one pixel left of cell index.
  const int32_t x = index == 0 ? cell.Left : index == count ? cell.Right : cell.Left - 1;
  fCaret->SetNeighbours(view->GetItem(index - 1), view->GetItem(index), {x, cell.Top});
}

void TDragDropHelper_SlideView::RestoreItems() {
  if (TVirtualListView* view = View()) {
    const TRect visible = FormRect(view);
    for (int32_t i = 0; i < view->GetCount(); ++i) {
      TFrameControl* item = view->GetItem(i);
      kxSlideAnimation::TItemMoveHelper* helper = item ? FindMoveHelper(item) : nullptr;
      if (!helper) continue;
      // Items outside the view's form rectangle jump home with duration 0, so no animation runs
      // unseen.
      if (!RectsIntersect(FormRect(item), visible))
        helper->ReturnHome(true, 0);
      else
        helper->ReturnHome(true, helper->Duration() != 0 ? -1 : view->AutoScrollTime);
    }
  }
  ReleaseCaret();
}

void TDragDropHelper_SlideView::ReleaseCaret() {
  TFrameDragDropCaret* caret = std::exchange(fCaret, nullptr);
  // The returned reference is reset, which drops the child list's hold; fCaret is already nil at
  // that point.
  if (caret && caret->Parent()) caret->Parent()->RemoveChildAt(caret->IndexInParent()).Reset();
}

void TDragDropHelper_SlideView::Drop(TDragDropData* data, TMouseData* mouse, bool cancelled) {
  // The items return home even on a cancelled drop; OnDrop sees the view already restored.
  RestoreItems();
  if (!cancelled && OnDrop) OnDrop(data, mouse);
}

TDragDropHelper* RegisterSlideViewDropTarget(TVirtualListView* view, TDragDropManager* manager,
                                             TSlideViewAcceptProc accept, TSlideViewDropProc drop) {
  if (!view) return nullptr;
  // Any drop helper already tagged on the view is reused. Only a slide-view one receives the
  // methods; another kind keeps its own handlers.
  TDragDropHelper* helper = view->FindTagOfClass<TDragDropHelper>();
  if (!helper) helper = new TDragDropHelper_SlideView(manager, view);  // the view's tags hold it
  if (auto* slide = dynamic_cast<TDragDropHelper_SlideView*>(helper)) {
    slide->OnCanAccept = accept;
    slide->OnDrop = drop;
  }
  return helper;
}

}  // namespace tamrel
