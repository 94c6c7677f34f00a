/*
 * Runs a list box's mouse state machine: idle, pressed, selecting with a rubber band, and
 * dragging. A left press records the press and the pressed control; the following moves snapshot
 * the item states and either start a drag (pressed on a list item, moved more than 3 px) or open a
 * band (3 px or more elsewhere). Each move or resize of the band reapplies the selection against
 * the snapshot through BandSelectRule, and ending a band without keeping it restores the snapshot.
 * Any down, up or double click outside the idle state ends the current action, and Escape, mouse
 * leave and focus loss cancel it.
 */
#include "controls/lists/kxListViewMouseHelper.h"

#include <algorithm>
#include <cstdlib>

#include "controls/lists/kxDragDropFrameList.h"
#include "controls/lists/kxSelectionCtrl.h"
#include "controls/options/kxFrameListBox.h"
#include "imaging/images/kxImage.h"
#include "ui/controls/kxFrameList.h"
#include "ui/layout/kxFrameControlHelpers.h"

namespace tamrel {

using kxDrawFrameUtils::TMouseData;

namespace {

constexpr uint16_t kEscapeKey = 27;
// A band opens after this many pixels on empty space; an item drag needs one more.
constexpr int32_t kBandThreshold = 3;

}  // namespace

// Only the modifier bits pick the case; for example Ctrl with an item that was selected and is hit
// gives false, toggling it off.
bool BandSelectRule(uint8_t pressModifiers, bool inSnapshot, bool hit) noexcept {
  switch (pressModifiers & kModifierMask) {
    case kModifierShift:
      return hit || inSnapshot;
    case kModifierCtrl:
      return hit != inSnapshot;
    case kModifierCtrl | kModifierShift:
      return hit && inSnapshot;
    default:
      return hit;
  }
}

TMouseListBoxHelper::TMouseListBoxHelper(TFrameListBox* listBox) : fListBox(listBox) {
  TFramePanel* viewport = listBox->Viewport();
  // Presses on the free area below the rows must reach the helper.
  viewport->HitMode = kPanelHitRect;
  // Escape reaches the helper as the list's key-to-focused event, handled in KeyEvent.
  TFrameControl::GetEvents(listBox->List())->Subscribe(kCtlKeyToFocused, this);
  TFrameControl::GetEvents(listBox)->Subscribe(kCtlFocusState, this);
  TFrameControl::GetEvents(listBox->Content())->Subscribe(kCtlMoved, this);
  TEventsWithTags* events = TFrameControl::GetEvents(viewport);
  events->Subscribe(kCtlMouseEvent, this);
  events->Subscribe(kCtlMouseLeave, this);
}

void TMouseListBoxHelper::Cleanup() {
  // The band and the pressed control are let go first, while their subscriptions can still be
  // dropped.
  ReleaseBand();
  SetPressedControl(nullptr);
  // Clearing fListBox makes HandleEvent and MouseEvent ignore any event that still arrives.
  if (TFrameListBox* box = std::exchange(fListBox, nullptr)) {
    // The slot only: a helper being cleaned up holds no reference of the list's.
    if (TList* tags = TFrameControl::GetEvents(box)->Tags()) tags->RemovePointer(this);
  }
  fPressData.Reset();
  TEventHandler::Cleanup();
}

void TMouseListBoxHelper::HandleEvent(TRefObject* sender, int32_t eventId, TRefObject* data) {
  if (!fListBox) return;
  // Holds a reference for the rest of the handler, so the helper outlives any release its own
  // handling sets off.
  TRef<TMouseListBoxHelper> keep = TRef<TMouseListBoxHelper>::Share(this);
  switch (eventId) {
    case kCtlCleanup:
      // Only the pressed control is followed for clean-up; the pointer is simply forgotten, since
      // the control is going.
      if (sender == fPressedControl) fPressedControl = nullptr;
      break;
    case kCtlFocusState:
      // Only the list box itself losing focus matters; gaining focus is ignored.
      if (sender != fListBox || fListBox->Focused()) break;
      // A drag must not stay open in the manager.
      if (fState == kDragging)
        EndDrag(false);
      else
        EndBand(false);
      break;
    case kCtlMoved:
      if (fState != kSelecting) break;
      if (sender == fListBox->Content()) {
        // The list scrolled: the band follows the last mouse position.
        TEventsWithTags* events = TFrameControl::GetEvents(fListBox->Content());
        // Unsubscribing around the refresh keeps a content move that the refresh may cause from
        // re-entering this case.
        events->Unsubscribe(kCtlMoved, this);
        fListBox->Viewport()->RefreshMouseHover();
        events->Subscribe(kCtlMoved, this);
      } else if (sender == fBand) {
        ApplyBand();
      }
      break;
    case kCtlResized:
      if (fState == kSelecting && sender == fBand) ApplyBand();
      break;
    case kCtlMouseEvent:
      // Other data casts to nil, which MouseEvent ignores.
      MouseEvent(sender, dynamic_cast<TMouseData*>(data));
      break;
    case kCtlMouseLeave:
      MouseLeave();
      break;
    case kCtlKeyToFocused:
      KeyEvent(dynamic_cast<TKeyboardData*>(data));
      break;
    default:
      break;
  }
}

void TMouseListBoxHelper::MouseEvent(TRefObject* sender, TMouseData* mouse) {
  if (!mouse || !fListBox) return;
  using namespace kxDrawFrameUtils;
  switch (mouse->Kind) {
    case kMouseMove:
      if (fState == kPressed)
        PressedMove(mouse);
      else if (fState == kSelecting)
        UpdateBand(mouse);
      else if (fState == kDragging)
        DragStep(false, mouse);
      return;
    case kMouseDown:
    case kMouseUp:
    case kMouseDoubleClick: {
      // Only an up keeps a band or drops a drag; a second down or a double click cancels, and in
      // idle only a down starts a press.
      const bool released = mouse->Kind == kMouseUp;
      if (fState == kIdle) {
        if (mouse->Kind == kMouseDown) Press(sender, mouse);
      } else if (fState == kPressed) {
        BackToIdle();
      } else if (fState == kSelecting) {
        EndBand(released);
      } else if (fState == kDragging) {
        EndDrag(released);
      }
      return;
    }
    default:
      return;
  }
}

void TMouseListBoxHelper::Press(TRefObject* sender, TMouseData* mouse) {
  // Only a left press with no other button held starts anything.
  if (mouse->Button != kMouseButtonLeft || MouseButtonsOf(*mouse) != kMouseLeftBit) return;
  // The press record is made once and overwritten on each press.
  if (!fPressData) fPressData = MakeRef<TMouseDataEx>();
  CopyMouseData(fPressData.Get(), mouse);
  SetPressedControl(dynamic_cast<TFrameControl*>(sender));
  fState = kPressed;
}

void TMouseListBoxHelper::PressedMove(TMouseData* mouse) {
  // The pressed control was cleaned up meanwhile, so there is nothing to start from.
  if (!fPressedControl) {
    BackToIdle();
    return;
  }
  TakeSnapshot();
  if (dynamic_cast<TFrameListItem*>(fPressedControl)) {
    // Strictly more than 3 screen pixels on either axis: a move of (4, 0) starts the drag, (3, 3)
    // does not.
    if (std::abs(mouse->ScreenPos.X - fPressData->ScreenPos.X) > kBandThreshold ||
        std::abs(mouse->ScreenPos.Y - fPressData->ScreenPos.Y) > kBandThreshold) {
      fState = kDragging;
      DragStep(true, mouse);
    }
    return;
  }
  // A press on anything other than an item goes to UpdateBand, which opens the band once the move
  // reaches 3 px.
  UpdateBand(mouse);
}

void TMouseListBoxHelper::TakeSnapshot() {
  TFrameList* list = fListBox->List();
  const auto count = static_cast<size_t>(list->Count());
  // Capacity doubles from at least 4, e.g. 4, 8, 16 for 10 items, so repeated snapshots of a
  // growing list seldom reallocate.
  if (fSnapshot.capacity() < count) {
    size_t capacity = std::max<size_t>(4, fSnapshot.capacity());
    while (capacity < count) capacity *= 2;
    fSnapshot.reserve(capacity);
  }
  fSnapshot.resize(count);
  for (size_t i = 0; i < count; ++i) fSnapshot[i] = list->ItemAt(static_cast<int32_t>(i))->Selected() ? 1 : 0;
}

void TMouseListBoxHelper::UpdateBand(TMouseData* mouse) {
  TFramePanel* content = fListBox->Content();
  if (fState == kPressed) {
    // No auto-scroll before the band opens: a release in Pressed stops
    // nothing, so a jittery click near an edge would scroll the list away.
    if (std::abs(mouse->ScreenPos.X - fPressData->ScreenPos.X) < kBandThreshold &&
        std::abs(mouse->ScreenPos.Y - fPressData->ScreenPos.Y) < kBandThreshold)
      return;
    // The band's fixed corner is the press point in content coordinates, so it stays with the
    // items when the content scrolls.
    fBandStart = content->FormToLocalPoint(fPressData->ScreenPos);
    // The band starts empty; its position and size are set below on this same call.
    TRef<TVirtualSelection> band = NewMouseSelection(content->NewChildFrame(), TPoint{0, 0}, TPoint{0, 0});
    // The content panel's child list holds it.
    fBand = band.Get();
    TEventsWithTags* events = TFrameControl::GetEvents(fBand);
    events->Subscribe(kCtlMoved, this);
    events->Subscribe(kCtlResized, this);
    fBand->SetSelected(true);
    fBand->SetViewFocused(fListBox->Focused());
    // The pressed control is no longer needed; dropping it also ends the clean-up subscription.
    SetPressedControl(nullptr);
    fState = kSelecting;
  }
  if (fState != kSelecting) return;
  TFramePanel* viewport = fListBox->Viewport();
  TPoint p = viewport->FormToLocalPoint(mouse->ScreenPos);
  // The mouse is clamped to the viewport before it moves into content coordinates: a point 20 px
  // below a 200 px high viewport counts as y = 200.
  p.X = std::clamp(p.X, 0, viewport->Width());
  p.Y = std::clamp(p.Y, 0, viewport->Height());
  p = content->FormToLocalPoint(TFrameControl::LocalToForm(viewport, p.X, p.Y));
  const int32_t dx = p.X - fBandStart.X;
  const int32_t dy = p.Y - fBandStart.Y;
  // The smaller corner becomes the position and the distance the size: from (100, 100) to (60, 80)
  // gives position (60, 80), size (40, 20).
  fBand->SetPosition(fBandStart.X + std::min(dx, 0), fBandStart.Y + std::min(dy, 0));
  if (fBand) fBand->SetSize(std::abs(dx), std::abs(dy));
  // Edge scrolling runs only while the band is open.
  if (fState == kSelecting) kxDragDropFrameList::ListAutoScroll(mouse->ScreenPos, fListBox);
}

void TMouseListBoxHelper::ApplyBand() {
  if (!fBand || !fPressData) return;
  // Root coordinates: the same shift as form ones for every rectangle.
  TRect band = RectInRoot(fBand);
  // A straight horizontal or vertical drag gives a band at least 1 px wide and high, so it can
  // still hit the items it crosses.
  band.Right = std::max(band.Right, band.Left + 1);
  band.Bottom = std::max(band.Bottom, band.Top + 1);
  // The modifiers held at the press decide, not those of the current move.
  const uint8_t modifiers = MouseShiftBits(*fPressData);
  TFrameList* list = fListBox->List();
  TFrameList::TUpdateHold hold(list);
  for (int32_t i = 0; i < list->Count(); ++i) {
    TFrameListItem* item = list->ItemAt(i);
    // Items added after the snapshot count as not selected in it.
    const bool inSnapshot = static_cast<size_t>(i) < fSnapshot.size() && fSnapshot[static_cast<size_t>(i)] != 0;
    item->SetSelected(BandSelectRule(modifiers, inSnapshot, RectsIntersect(band, RectInRoot(item))));
  }
}

void TMouseListBoxHelper::RestoreSelection() {
  TFrameList* list = fListBox->List();
  TFrameList::TUpdateHold hold(list);
  // Only items present both now and in the snapshot are restored; later ones keep their state.
  const auto count = std::min(fSnapshot.size(), static_cast<size_t>(list->Count()));
  for (size_t i = 0; i < count; ++i) list->ItemAt(static_cast<int32_t>(i))->SetSelected(fSnapshot[i] != 0);
}

void TMouseListBoxHelper::EndBand(bool keep) {
  // Edge scrolling stops whatever the state, even in Pressed.
  kxDragDropFrameList::StopListAutoScroll(fListBox);
  if (fState == kSelecting) {
    if (!keep) RestoreSelection();
    ReleaseBand();
  }
  BackToIdle();
}

void TMouseListBoxHelper::ReleaseBand() {
  TVirtualSelection* band = std::exchange(fBand, nullptr);
  if (!band) return;
  // Unsubscribing first keeps the band's removal from reaching ApplyBand; resetting the removed
  // child releases the child list's reference.
  TFrameControl::GetEvents(band)->UnsubscribeAll(this);
  if (TFrameControl* parent = band->Parent()) parent->RemoveChildAt(band->IndexInParent()).Reset();
}

void TMouseListBoxHelper::DragStep(bool first, TMouseData* mouse) {
  TDragDropManager* manager = DragDropManager();
  if (first) {
    // The first step opens the drag with the list box as source; without OnStartDrag the drag gets
    // no image.
    TDragDropData* data = manager->StartDrag(fListBox, nullptr, mouse, {}, {});
    if (data && OnStartDrag)
      OnStartDrag(data, mouse);
    else if (data)
      data->SetDragImage(nullptr, TPoint{0, 0});
  } else {
    manager->DragOver(mouse);
  }
  bool flag = false;
  if (OnDragging) OnDragging(fListBox, flag);
}

void TMouseListBoxHelper::EndDrag(bool dropped) {
  // The same cancelled value, !dropped, goes to the manager and then to OnDragEnd.
  DragDropManager()->FinishDrag(nullptr, !dropped);
  if (OnDragEnd) OnDragEnd(fListBox, !dropped);
  BackToIdle();
}

void TMouseListBoxHelper::MouseLeave() {
  if (fState == kSelecting)
    EndBand(false);
  else if (fState == kDragging)
    EndDrag(false);
  // Covers the pressed state; after EndBand or EndDrag it is already idle.
  BackToIdle();
}

void TMouseListBoxHelper::KeyEvent(TKeyboardData* key) {
  // Only an Escape key-down acts; any other key passes through unhandled.
  if (!key || key->Key != kEscapeKey || key->Kind != kKeyboardDown) return;
  if (fState == kPressed)
    BackToIdle();
  else if (fState == kSelecting)
    EndBand(false);
  else if (fState == kDragging)
    EndDrag(false);
  // Escape is marked handled whatever the state, idle included.
  key->Handled = true;
}

void TMouseListBoxHelper::BackToIdle() {
  fState = kIdle;
  SetPressedControl(nullptr);
}

void TMouseListBoxHelper::SetPressedControl(TFrameControl* control) {
  // An early return for the same control keeps the clean-up subscription from doubling.
  if (control == fPressedControl) return;
  if (fPressedControl) TFrameControl::GetEvents(fPressedControl)->Unsubscribe(kCtlCleanup, this);
  fPressedControl = control;
  if (control) TFrameControl::GetEvents(control)->Subscribe(kCtlCleanup, this);
}

}  // namespace tamrel
