/*
 * Lets the user reorder a frame list by dragging. A helper in the list's tag list follows the
 * mouse events of every item: a left press over an item moves it from idle to pressed, and a move
 * of more than 3 pixels starts dragging. While dragging, a copy of the pressed item follows the
 * mouse vertically, the selected items are hidden, and the other items are laid out with a gap at
 * the nearest allowed drop index. Near the list box's edges, the content scrolls through a move
 * helper. A release applies the new order, anything else restores the layout, and OnDropped
 * reports which happened.
 */
#include "controls/lists/kxDragDropFrameList.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "controls/lists/kxAnimationHelper.h"
#include "controls/lists/kxSlideAnimation.h"
#include "controls/options/kxFrameListBox.h"
#include "imaging/images/kxImage.h"
#include "ui/controls/kxFrameCaption.h"
#include "ui/controls/kxFrameList.h"

namespace tamrel::kxDragDropFrameList {

using kxDrawFrameUtils::TMouseData;

namespace {

// The control's top-left corner in form coordinates.
TPoint FormTopLeft(const TFrameControl* control) { return TFrameControl::LocalToForm(control, 0, 0); }

int32_t FormCentreY(const TFrameControl* control) { return FormTopLeft(control).Y + control->Height() / 2; }

// An item move helper left from an earlier animation goes; the item stays.
void ReleaseItemMover(TFrameControl* item) {
  kxSlideAnimation::TItemMoveHelper* mover = kxSlideAnimation::FindMoveHelper(item);
  if (!mover) return;
  mover->SetStartPosition(item->GetPosition());
  mover->MoveTo(0, true, item->GetPosition());
  // The same target again is ignored: end that run at once.
  if (kxSlideAnimation::FindMoveHelper(item) == mover) mover->StartAnimation(0, true);
}

// A move of no duration: the item lands at once and keeps no helper.
void PlaceItem(TFrameControl* item, TPoint at) {
  ReleaseItemMover(item);
  item->SetPositionPoint(at);
}

}  // namespace

// --- Auto-scroll ---

void StopListAutoScroll(TFrameListBox* listBox) {
  // Only an existing helper is stopped; none is made.
  if (kxAnimationHelper::TMoveHelper* mover = kxAnimationHelper::FindMoveHelper(listBox)) mover->Stop();
}

void ListAutoScroll(TPoint formPoint, TFrameListBox* listBox) {
  if (!listBox || !listBox->Viewport() || !listBox->Content()) return;
  // Made on first use, ticking on the list box's root.
  kxAnimationHelper::TMoveHelper* mover = kxAnimationHelper::MoveHelperOf(listBox);
  const TRect r = listBox->Viewport()->GetBounds();
  const int32_t viewHeight = r.Bottom - r.Top;
  // A list that fits in the viewport never scrolls.
  if (viewHeight >= listBox->List()->Height()) {
    mover->Stop();
    return;
  }
  const TPoint q = listBox->FormToLocalPoint(formPoint);
  // The viewport less an AutoScrollZone band at the top and at the bottom; inside it nothing
  // scrolls.
  const TRect inner{r.Left, r.Top + AutoScrollZone, r.Right, r.Bottom - AutoScrollZone};
  if (q.X >= inner.Left && q.X < inner.Right && q.Y >= inner.Top && q.Y < inner.Bottom) {
    mover->Stop();
    return;
  }
  TFramePanel* content = listBox->Content();
  int32_t targetY = 0;
  // Speed depends on depth into the band: the inner half gives a third of AutoScrollSpeed, the
  // outer half full speed, and outside the viewport three times it.
  int32_t speed = AutoScrollSpeed / 3;
  // Within the top band the content scrolls toward y 0; within the bottom band, toward the point
  // where its bottom meets the viewport's.
  if (q.Y <= inner.Top) {
    if (q.Y < r.Top)
      speed = 3 * AutoScrollSpeed;
    else if (q.Y < inner.Top - AutoScrollZone / 2)
      speed = AutoScrollSpeed;
  } else {
    // Example: content 1000 high in a 300-high viewport gives target -700.
    targetY = -(content->Height() - viewHeight);
    if (q.Y > r.Bottom)
      speed = 3 * AutoScrollSpeed;
    else if (q.Y > inner.Bottom + AutoScrollZone / 2)
      speed = AutoScrollSpeed;
  }
  const double distance = std::abs(static_cast<double>(targetY) - content->GetPosition().Y);
  // Speed is pixels per 100 ms, so the duration keeps it constant. Example: 700 pixels at speed 10
  // gives 7000 ms.
  const auto duration = static_cast<uint32_t>(std::nearbyint(distance / speed * 100));
  mover->SetTarget(content, false);
  // MoveTo ignores calls while running, so the current move stops first; the new move starts from
  // where the content is now.
  mover->Stop();
  mover->MoveTo(0, targetY, duration);
}

// --- Hit test ---

TFrameListItem* ItemAtPoint(TFrameList* list, TPoint formPoint, bool skipSelected) {
  if (!list) return nullptr;
  // Items stack from local top 0 by their heights, in list order, not by their positions.
  const TPoint q = list->FormToLocalPoint(formPoint);
  int32_t top = 0;
  for (int32_t i = 0; i < list->Count(); ++i) {
    TFrameListItem* item = list->ItemAt(i);
    // Skipped items take no space, as in UpdateDropPosition, where selected items add no height.
    if (skipSelected && item->Selected()) continue;
    const int32_t bottom = top + item->Height();
    // Disabled items are never hit, but they still take their height.
    if (item->IsEnabled() && q.Y >= top && q.Y < bottom && q.X >= 0 && q.X < item->Width()) return item;
    top = bottom;
  }
  return nullptr;
}

// --- TDragDropFrameListHelper ---

TDragDropFrameListHelper::TDragDropFrameListHelper(TFrameList* list, TFrameListBox* listBox)
    : fList(list), fListBox(listBox), fCurrentData(MakeRef<TMouseDataEx>()) {
  // Scrolling moves the content, and the drop gap must follow it.
  if (fListBox && fListBox->Content()) TFrameControl::GetEvents(fListBox->Content())->Subscribe(kCtlMoved, this);
  TEventsWithTags* events = TFrameControl::GetEvents(fList);
  events->Subscribe(kCtlChanged, this);
  events->Subscribe(kCtlKeyToFocused, this);
  // Items present now get mouse subscriptions; kCtlChanged repeats this for later items.
  FollowItems();
}

void TDragDropFrameListHelper::Cleanup() {
  ReleaseDragControl();
  fPressData.Reset();
  fCurrentData.Reset();
  TEventHandler::Cleanup();
}

void TDragDropFrameListHelper::FollowItems() {
  for (int32_t i = 0; i < fList->Count(); ++i) {
    TEventsWithTags* events = TFrameControl::GetEvents(fList->ItemAt(i));
    // Unsubscribing first keeps one subscription per item when this runs again.
    events->Unsubscribe(kCtlMouseEvent, this);
    events->Subscribe(kCtlMouseEvent, this);
  }
}

void TDragDropFrameListHelper::SetDraggedItem(TFrameListItem* item) {
  if (item == fDraggedItem) return;
  // Only the pressed item is followed for cleanup, so its destruction ends the drag.
  if (fDraggedItem) TFrameControl::GetEvents(fDraggedItem)->Unsubscribe(kCtlCleanup, this);
  fDraggedItem = item;
  if (item) TFrameControl::GetEvents(item)->Subscribe(kCtlCleanup, this);
}

void TDragDropFrameListHelper::HandleEvent(TRefObject* sender, int32_t eventId, TRefObject* data) {
  // EndDrag calls callbacks that may drop the helper's last outside reference.
  TRef<TDragDropFrameListHelper> keep = TRef<TDragDropFrameListHelper>::Share(this);
  switch (eventId) {
    case kCtlCleanup:
      if (sender == fDragControl && fDragControl) {
        fDragControl = nullptr;
        // Only a drag in progress is cancelled when the copy goes.
        if (fState == kDragging) EndDrag(false);
      } else if (sender == fDraggedItem && fDraggedItem) {
        fDraggedItem = nullptr;
        // Losing the pressed item cancels in any state.
        EndDrag(false);
      }
      break;
    case kCtlChanged:
      if (sender == fList) FollowItems();
      break;
    case kCtlMoved:
      if (fState == kDragging && (sender == fDragControl || (fListBox && sender == fListBox->Content())))
        UpdateDropPosition();
      break;
    case kCtlMouseEvent:
      // Events of the list and of the drag copy are not item clicks.
      if (sender != fList && sender != fDragControl) MouseEvent(dynamic_cast<TMouseData*>(data));
      break;
    case kCtlKeyToFocused:
      if (auto* key = dynamic_cast<TKeyboardData*>(data);
          key && fState != kIdle && key->Key == 27 && key->Kind == kKeyboardDown) {
        EndDrag(false);
        key->Handled = true;
      }
      break;
    default:
      break;
  }
}

void TDragDropFrameListHelper::MouseEvent(TMouseData* mouse) {
  if (!mouse) return;
  using namespace kxDrawFrameUtils;
  switch (fState) {
    case kIdle:
      // Only a left press with no other button held starts a press: the buttons must be exactly
      // the left bit.
      if (mouse->Kind != kMouseDown || mouse->Button != kMouseButtonLeft || MouseButtonsOf(*mouse) != kMouseLeftBit)
        return;
      if (TFrameListItem* item = ItemAtPoint(fList, mouse->ScreenPos, false)) {
        SetDraggedItem(item);
        fState = kPressed;
        fPressData = MakeRef<TMouseDataEx>(mouse);
      }
      return;
    case kPressed:
      // Any event other than a move, such as the release, ends the press without a drag.
      if (mouse->Kind != kMouseMove) {
        EndDrag(false);
      } else if (std::abs(mouse->ScreenPos.X - fPressData->ScreenPos.X) > 3 ||
                 std::abs(mouse->ScreenPos.Y - fPressData->ScreenPos.Y) > 3) {
        StartDrag();
        // StartDrag may have ended the drag through its callbacks.
        if (fState == kDragging) FollowMouse(mouse);
      }
      return;
    case kDragging:
      if (mouse->Kind == kMouseMove) {
        if (fListBox) ListAutoScroll(mouse->ScreenPos, fListBox);
        // The auto-scroll or the list may have ended the drag.
        if (fState == kDragging) FollowMouse(mouse);
      } else if (mouse->Kind == kMouseUp) {
        EndDrag(true);
      } else if (mouse->Kind == kMouseDown || mouse->Kind == kMouseDoubleClick) {
        EndDrag(false);
      }
      return;
    default:
      return;
  }
}

void TDragDropFrameListHelper::StartDrag() {
  if (fState != kPressed) return;
  TFrameListItem* item = fDraggedItem;
  // OnCanDrag may destroy the item, which clears fDraggedItem through its cleanup; the second test
  // catches that.
  const bool allowed = item && (!OnCanDrag || OnCanDrag(item, item->Index()));
  if (!allowed || fDraggedItem != item) {
    EndDrag(false);
    return;
  }
  item->SetVisible(false);

  TFrameControl* parent = UseViewport && fListBox ? static_cast<TFrameControl*>(fListBox->Viewport())
                                                  : RootControlOf(fList);
  auto* dragControl = new TFrameControl(parent->NewChildFrame());
  // The parent's child list holds it.
  TRefObject::DropReference(dragControl);
  fDragControl = dragControl;
  // The item's top-left in the parent's coordinates, where the copy starts.
  fDragOrigin = parent->FormToLocalPoint(FormTopLeft(item));
  dragControl->SetPositionPoint(fDragOrigin);
  dragControl->SetSize(item->Width(), item->Height());
  // Hidden until FollowMouse first places it.
  dragControl->SetVisible(false);
  TEventsWithTags* events = TFrameControl::GetEvents(dragControl);
  events->Subscribe(kCtlCleanup, this);
  // kCtlMoved on the copy drives UpdateDropPosition.
  events->Subscribe(kCtlMoved, this);

  if (OnMakeDragImage) {
    OnMakeDragImage(item, dragControl);
  } else {
    auto* caption = new TFrameCaption(dragControl->NewChildFrame());
    TRefObject::DropReference(caption);
    caption->SetText(item->GetCaption()->Text());
    caption->SetSize(item->Width(), item->Height());
  }
  // The image callback may have ended the drag or lost the item; then no items are hidden.
  if (fState != kPressed || fDraggedItem != item) return;

  {
    TFrameList::TUpdateHold hold(fList);
    // Indexed by list position and null for unselected items, so ApplyDrop can match each index to
    // its item.
    fDraggedItems.assign(static_cast<size_t>(fList->Count()), nullptr);
    for (int32_t i = 0; i < fList->Count(); ++i) {
      TFrameListItem* each = fList->ItemAt(i);
      if (!each->Selected()) continue;
      fDraggedItems[static_cast<size_t>(i)] = each;
      each->SetVisible(false);
    }
  }
  fState = kDragging;
}

void TDragDropFrameListHelper::FollowMouse(TMouseData* mouse) {
  if (fState != kDragging) return;
  CopyMouseData(fCurrentData.Get(), mouse);
  if (!fDragControl) {
    UpdateDropPosition();
    return;
  }
  const TPoint before = fDragControl->GetPosition();
  // Only Y follows the mouse, by its offset from the press; X stays at the origin.
  const TPoint at{fDragOrigin.X, fDragOrigin.Y + mouse->ScreenPos.Y - fPressData->ScreenPos.Y};
  fDragControl->SetPositionPoint(at);
  if (fDragControl && !fDragControl->IsVisible()) fDragControl->SetVisible(true);
  // A move that leaves the copy where it was fires nothing; the gap must
  // still follow the mouse.
  if (before.X == at.X && before.Y == at.Y) UpdateDropPosition();
}

// Without OnCanDropAt, every index is allowed.
bool TDragDropFrameListHelper::CanDropAt(int32_t index) { return !OnCanDropAt || OnCanDropAt(fDraggedItem, index); }

int32_t TDragDropFrameListHelper::NearestDropIndex(TPoint formPoint, bool includeSelected) {
  if (!fDragControl) return -1;
  const int32_t count = fList->Count();
  int32_t best = -1;
  int32_t bestDistance = std::numeric_limits<int32_t>::max();
  // Tells whether the last item examined became the best one.
  bool lastSetBest = false;
  for (int32_t i = 0; i < count; ++i) {
    lastSetBest = false;
    TFrameListItem* item = fList->ItemAt(i);
    // Selected items are skipped by default, since they are hidden during the drag.
    if (!item || (!includeSelected && item->Selected()) || !CanDropAt(i)) continue;
    const int32_t distance = std::abs(formPoint.Y - FormCentreY(item));
    if (distance < bestDistance) {
      best = i;
      bestDistance = distance;
      lastSetBest = true;
    }
  }
  // After the last item is offered when the last index was closest and allowed and the pointer is
  // nearer its bottom than its centre. Example: centre 90, bottom 100 and pointer 97 give 3 < 7,
  // so the result is count.
  if (lastSetBest && best == count - 1 && CanDropAt(count)) {
    TFrameListItem* last = fList->ItemAt(best);
    const int32_t bottom = FormTopLeft(last).Y + last->Height();
    if (std::abs(formPoint.Y - bottom) < bestDistance) return count;
  }
  return best;
}

void TDragDropFrameListHelper::UpdateDropPosition() {
  // The copy's centre in form coordinates, or the last mouse position when there is no copy.
  const TPoint p = fDragControl ? TFrameControl::LocalToForm(fDragControl, fDragControl->Width() / 2,
                                                             fDragControl->Height() / 2)
                                : fCurrentData->ScreenPos;
  int32_t index = NearestDropIndex(p, false);
  // When the mouse is below the nearest item's centre, the drop goes after that item.
  if (TFrameListItem* item = fList->ItemAt(index); item && FormCentreY(item) < fCurrentData->ScreenPos.Y) ++index;
  // With no allowed index, the gap stays at the pressed item.
  if (index < 0 && fDraggedItem) index = fDraggedItem->Index();
  fDropIndex = index;

  // The gap is one pressed item high, even when several items are selected.
  const int32_t gap = fDraggedItem ? fDraggedItem->Height() : 0;
  int32_t y = 0;
  for (int32_t i = 0; i < fList->Count(); ++i) {
    // Example: items 20 high, drop index 1 and nothing selected place items at 0, 40 and 60, with
    // the gap at 20.
    if (i == fDropIndex) y += gap;
    TFrameListItem* item = fList->ItemAt(i);
    PlaceItem(item, TPoint{0, y});
    // Selected items are hidden, so they take no space.
    if (!item->Selected()) y += item->Height();
  }
}

void TDragDropFrameListHelper::EndDrag(bool dropped) {
  const bool wasDragging = fState == kDragging;
  TFrameListItem* dragged = fDraggedItem;
  // Idle is set before anything that may call back, so re-entrant events find no drag.
  fState = kIdle;
  // A null list box finds no helper and stops nothing.
  StopListAutoScroll(fListBox);
  // A press that never became a drag changed nothing to put back.
  if (wasDragging) {
    // A drop needs an index of 0 or more; otherwise even a release restores the layout.
    if (dropped && fDropIndex >= 0)
      ApplyDrop();
    else
      RestoreLayout();
  }
  SetDraggedItem(nullptr);
  ReleaseDragControl();
  fDraggedItems.clear();
  // The second argument is true when the drag was cancelled.
  if (wasDragging && OnDropped) OnDropped(dragged, !dropped);
}

void TDragDropFrameListHelper::ApplyDrop() {
  TFramePanel* content = fListBox ? fListBox->Content() : nullptr;
  // The scroll position is saved before reindexing and set back after the hold ends.
  const TPoint scrolled = content ? content->GetPosition() : TPoint{0, 0};
  {
    TFrameList::TUpdateHold hold(fList);
    const int32_t count = fList->Count();
    int32_t draggedBelow = 0;
    std::vector<TFrameListItem*> order;
    std::vector<TFrameListItem*> moving;
    for (int32_t i = 0; i < count; ++i) {
      TFrameListItem* item = fList->ItemAt(i);
      // An item counts as dragged only if it still sits at the index it had when the drag started.
      const bool dragged = static_cast<size_t>(i) < fDraggedItems.size() && fDraggedItems[static_cast<size_t>(i)] == item;
      if (!dragged) {
        order.push_back(item);
        continue;
      }
      moving.push_back(item);
      // Dragged items above the drop index leave the order, so the insert point moves up by their
      // count. Example: items 0 to 4 with item 1 selected and drop index 4 give draggedBelow 1,
      // and insertion at 3 gives 0, 2, 3, 1, 4.
      if (i < fDropIndex) ++draggedBelow;
    }
    // Clamped to the bounds of the remaining order.
    const auto target = static_cast<size_t>(std::clamp(fDropIndex - draggedBelow, 0, static_cast<int32_t>(order.size())));
    order.insert(order.begin() + static_cast<std::ptrdiff_t>(target), moving.begin(), moving.end());
    for (TFrameListItem* item : moving) item->SetVisible(true);
    // The pressed item is hidden even when it was not selected.
    if (fDraggedItem) fDraggedItem->SetVisible(true);
    for (size_t i = 0; i < order.size(); ++i) {
      order[i]->SetIndex(static_cast<int32_t>(i));
      order[i]->RequestRedraw();
      ReleaseItemMover(order[i]);
    }
    // Focus goes to the pressed item; the moved items are selected afterward.
    if (fDraggedItem) fList->SetFocusedChild(fDraggedItem);
    for (TFrameListItem* item : moving) item->SetSelected(true);
  }
  if (content) content->SetPositionPoint(scrolled);
}

void TDragDropFrameListHelper::RestoreLayout() {
  {
    TFrameList::TUpdateHold hold(fList);
    // Every item is shown again, the dragged ones included.
    for (int32_t i = 0; i < fList->Count(); ++i) fList->ItemAt(i)->SetVisible(true);
  }
  // Unlike UpdateDropPosition, every item takes its height here, with no gap.
  int32_t y = 0;
  for (int32_t i = 0; i < fList->Count(); ++i) {
    TFrameListItem* item = fList->ItemAt(i);
    PlaceItem(item, TPoint{0, y});
    y += item->Height();
  }
}

void TDragDropFrameListHelper::ReleaseDragControl() {
  TFrameControl* control = fDragControl;
  if (!control) return;
  fDragControl = nullptr;
  TFrameControl::GetEvents(control)->UnsubscribeAll(this);
  // The parent's child list holds the copy's reference; resetting the reference returned by the
  // removal lets it go.
  if (TFrameControl* parent = control->Parent()) parent->RemoveChildAt(control->IndexInParent()).Reset();
}

TDragDropFrameListHelper* AttachDragDropFrameList(TFrameList* list, TFrameListBox* listBox) {
  if (!list) return nullptr;
  // One helper per list: an existing one is returned.
  if (auto* helper = list->FindTagOfClass<TDragDropFrameListHelper>()) return helper;
  auto* helper = new TDragDropFrameListHelper(list, listBox);
  // The tag list takes the birth reference.
  list->GetTagList()->Append(helper);
  return helper;
}

}  // namespace tamrel::kxDragDropFrameList
