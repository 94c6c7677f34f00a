/*
 * Two splitter helpers and a proportional anchor helper, each kept as a tag of a control and
 * driven by its events. TSplitHelper_ lays out two panes around a splitter bar. Dragging moves the
 * bar within minimum sizes, each bar move resizes the panes, and a parent resize pushes the bar
 * back into range or back toward the user's last place. TSplitHelper keeps lists of controls
 * before and after the bar and widens or shifts them by each bar move, with modes for parent
 * resizes. TAnchorHelper re-places a control from the bounds recorded at its last user change,
 * scaling the parent's size change by a factor and sharing it out by side bits.
 */
#include "ui/layout/kxFrameSplitUtils.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/log/kpLog.h"
#include "ui/controls/kxFrameControls.h"
#include "ui/layout/kxFrameControlHelpers.h"

namespace tamrel {

namespace {

TPoint ParentSizeOf(const TFrameControl* control) noexcept {
  const TFrameControl* parent = control ? control->Parent() : nullptr;
  return parent ? TPoint{parent->Width(), parent->Height()} : kZeroPoint;
}

// The record's point, which is in the control's coordinates, in its parent's.
TPoint PointInParent(const TFrameControl* control, const TPoint& local) {
  // Goes through form coordinates so the result holds however deep the frames are nested; without
  // a parent it just adds the control's position.
  const TPoint screen = TFrameControl::LocalToForm(control, local.X, local.Y);
  return control->Parent() ? control->Parent()->FormToLocal(screen.X, screen.Y)
                           : TPoint{local.X + control->GetPosition().X, local.Y + control->GetPosition().Y};
}

// Raises a counter for the scope.
class TCountScope {
public:
  // A counter instead of a flag, so nested scopes only end the busy span when the outermost one
  // closes.
  explicit TCountScope(int32_t& counter) : fCounter(counter) { ++counter; }
  ~TCountScope() { --fCounter; }
  TCountScope(const TCountScope&) = delete;
  TCountScope& operator=(const TCountScope&) = delete;

private:
  int32_t& fCounter;
};

}  // namespace

// --- TSplitHelper_ ---

TSplitHelper_::TSplitHelper_(TFrameControl* splitter, uint8_t orientation, TFrameControl* firstPane,
                             TFrameControl* secondPane)
    : fSplitter(splitter), fOrientation(orientation == kSplitMovesY ? kSplitMovesY : kSplitMovesX),
      fFirst(firstPane), fSecond(secondPane) {
  // Any orientation other than kSplitMovesY becomes kSplitMovesX. The constructor joins no tag
  // list; SplitHelperOf does that.
  for (TFrameControl* pane : {firstPane, secondPane})
    if (pane) TFrameControl::GetEvents(pane)->Subscribe(kCtlCleanup, this);
  TEventsWithTags* events = TFrameControl::GetEvents(splitter);
  for (int32_t code : {kCtlMoved, kCtlMouseEvent, kCtlResized, kCtlCleanup}) events->Subscribe(code, this);
  // The parent is taken as it is now; a later parent is not heard.
  if (splitter->Parent()) TFrameControl::GetEvents(splitter->Parent())->Subscribe(kCtlResized, this);
  // Takes the bar's current place as the stored user position.
  SetSplitPosition(splitter->GetPosition());
}

namespace {

// Only the first TSplitHelper_ tag is compared. When its orientation differs, a new helper is made
// and appended; the panes passed in are used only for a new helper.
TSplitHelper_* SplitHelperOf(TFrameControl* control, uint8_t orientation, TFrameControl* first,
                             TFrameControl* second) {
  if (!control) return nullptr;
  TList* tags = control->GetTagList();
  int32_t index = 0;
  if (tags->FindFirstOfClass<TSplitHelper_>(index)) {
    auto* helper = static_cast<TSplitHelper_*>(static_cast<TRefObject*>(tags->ItemAt(index)));
    if (helper->Orientation() == orientation) return helper;
  }
  auto* helper = new TSplitHelper_(control, orientation, first, second);
  // The tag list holds it from now on.
  tags->Append(static_cast<TRefObject*>(helper));
  return helper;
}

}  // namespace

TSplitHelper_* SplitHelperX(TFrameControl* control, TFrameControl* firstPane, TFrameControl* secondPane) {
  return SplitHelperOf(control, kSplitMovesX, firstPane, secondPane);
}

TSplitHelper_* SplitHelperY(TFrameControl* control, TFrameControl* firstPane, TFrameControl* secondPane) {
  return SplitHelperOf(control, kSplitMovesY, firstPane, secondPane);
}

void TSplitHelper_::SetMinSizes(int32_t before, int32_t after) {
  // Negative minimums count as 0, and the panes are laid out again at once.
  fMinBefore = std::max(before, 0);
  fMinAfter = std::max(after, 0);
  Layout();
}

// fStored is the user's chosen place that ParentResized returns to.
void TSplitHelper_::SetSplitPosition(const TPoint& position) {
  fStored = position;
  if (fSplitter) fSplitter->SetPositionPoint(position);
}

// Example: parent 500, bar 6, minimums 50 and 100: the range is 50–394, so 450 becomes 394. With a
// parent of 120 the upper bound would be 14, so max keeps it at 50.
int32_t TSplitHelper_::Limit(int32_t along) const {
  const TPoint parent = ParentSizeOf(fSplitter);
  const int32_t extent = Along(parent);
  const int32_t own = fOrientation == kSplitMovesX ? fSplitter->Width() : fSplitter->Height();
  // Minimum sizes larger than the parent leave the splitter at minimum-before.
  return std::clamp(along, fMinBefore, std::max(fMinBefore, extent - fMinAfter - own));
}

TPoint TSplitHelper_::Limited(const TPoint& position) const {
  return fOrientation == kSplitMovesX ? TPoint{Limit(position.X), position.Y} : TPoint{position.X, Limit(position.Y)};
}

void TSplitHelper_::Layout() {
  if (!fSplitter) return;
  // Outside ParentResized a bar move is the user's, so it becomes the stored place; forced moves
  // from a smaller parent do not.
  if (fBusy == 0) fStored = fSplitter->GetPosition();
  const TPoint parent = ParentSizeOf(fSplitter);
  const TRect s = fSplitter->GetBounds();
  // Example: bar bounds 200–206 in a 500 by 300 parent: the first pane is 200 by 300 at the
  // origin, the second 294 by 300 at X 206.
  if (fFirst) {
    fFirst->SetPosition(0, 0);
    if (fOrientation == kSplitMovesX)
      fFirst->SetSize(s.Left, parent.Y);
    else
      fFirst->SetSize(parent.X, s.Top);
  }
  if (fSecond) {
    if (fOrientation == kSplitMovesX) {
      fSecond->SetPosition(s.Right, 0);
      fSecond->SetSize(parent.X - s.Right, parent.Y);
    } else {
      fSecond->SetPosition(0, s.Bottom);
      fSecond->SetSize(parent.X, parent.Y - s.Bottom);
    }
  }
}

void TSplitHelper_::MouseEvent(kxDrawFrameUtils::TMouseData* mouse) {
  // The resize cursor is asked for on every mouse record over the bar.
  mouse->Result = fOrientation == kSplitMovesX ? kCursorResizeX : kCursorResizeY;
  switch (mouse->Kind) {
    case kxDrawFrameUtils::kMouseDown:
    case kxDrawFrameUtils::kMouseDoubleClick:
      // Only a left press with no other button held starts a drag; a double click or any other
      // press ends one.
      if (mouse->Kind == kxDrawFrameUtils::kMouseDown && mouse->Button == kMouseButtonLeft &&
          MouseButtonsOf(*mouse) == kMouseLeftBit) {
        // The press point is in the bar's own coordinates, so it is the offset within the bar.
        fGrab = mouse->Pos;
        fStored = fSplitter->GetPosition();
        fDragging = true;
      } else {
        fDragging = false;
      }
      break;
    case kxDrawFrameUtils::kMouseUp:
      fDragging = false;
      fStored = fSplitter->GetPosition();
      break;
    case kxDrawFrameUtils::kMouseMove:
      if (fDragging) {
        // Subtracting the grab offset keeps the same point of the bar under the cursor.
        const TPoint p = PointInParent(fSplitter, mouse->Pos);
        TPoint next = fSplitter->GetPosition();
        if (fOrientation == kSplitMovesX)
          next.X = Limit(p.X - fGrab.X);
        else
          next.Y = Limit(p.Y - fGrab.Y);
        fSplitter->SetPositionPoint(next);
      }
      break;
    default:
      break;
  }
}

void TSplitHelper_::ParentResized() {
  // Raised for the whole call, so the moves below leave fStored as it was.
  TCountScope busy(fBusy);
  const TPoint current = fSplitter->GetPosition();
  const TPoint limited = Limited(current);
  // The bar no longer fits: clamping moves it, and the move event lays out the panes.
  if (Along(limited) != Along(current)) {
    fSplitter->SetPositionPoint(limited);
  } else if (current.X == fStored.X && current.Y == fStored.Y) {
    Layout();
  } else {
    // Pushed aside by a smaller parent earlier: back toward the user's place.
    const TPoint back = Limited(fStored);
    if (back.X != current.X || back.Y != current.Y) {
      fSplitter->SetPositionPoint(back);
      const int32_t both[] = {back.X, back.Y};
      GetLog()->WriteInts(UString(), both);
    }
  }
}

void TSplitHelper_::HandleEvent(TRefObject* sender, int32_t eventId, TRefObject* data) {
  TEventHandler::HandleEvent(sender, eventId, data);
  if (!fSplitter) return;
  const bool fromSplitter = sender == static_cast<TRefObject*>(fSplitter);
  switch (eventId) {
    case kCtlCleanup:
      if (fFirst && sender == static_cast<TRefObject*>(fFirst)) fFirst = nullptr;
      if (fSecond && sender == static_cast<TRefObject*>(fSecond)) fSecond = nullptr;
      // Cleared pane pointers make Layout skip that pane.
      if (fromSplitter) fSplitter = nullptr;
      break;
    case kCtlMoved:
      // Every bar move, from a drag or a clamp, lays the panes out again.
      if (fromSplitter) Layout();
      break;
    case kCtlMouseEvent:
      if (auto* mouse = dynamic_cast<kxDrawFrameUtils::TMouseData*>(data); mouse && fromSplitter) MouseEvent(mouse);
      break;
    case kCtlResized:
      // Only the splitter's current parent counts; other resize senders are ignored.
      if (!fromSplitter && fSplitter->Parent() && sender == static_cast<TRefObject*>(fSplitter->Parent()))
        ParentResized();
      break;
    default:
      break;
  }
}

// --- TSplitHelper ---

TSplitHelper::TSplitHelper(TFrameControl* splitter, uint8_t orientation)
    : fSplitter(splitter), fParent(splitter ? splitter->Parent() : nullptr),
      fOrientation(orientation == kSplitMovesY ? kSplitMovesY : kSplitMovesX) {
  // With no splitter the helper stays unattached and every event returns early.
  if (!splitter) return;
  splitter->GetTagList()->Append(static_cast<TRefObject*>(this));
  TEventsWithTags* events = TFrameControl::GetEvents(splitter);
  for (int32_t code : {kCtlMoved, kCtlMouseEvent, kCtlResized, kCtlCleanup}) events->Subscribe(code, this);
  // The parent is fixed here; its cleanup clears it so ParentExtent gives 0.
  if (fParent) {
    TFrameControl::GetEvents(fParent)->Subscribe(kCtlResized, this);
    TFrameControl::GetEvents(fParent)->Subscribe(kCtlCleanup, this);
  }
  // fLast is the base for move deltas and fParentSize the base for parent growth.
  fLast = splitter->GetPosition();
  fParentSize = ParentSizeOf(splitter);
}

void TSplitHelper::Cleanup() {
  if (TFrameControl* splitter = std::exchange(fSplitter, nullptr)) {
    if (TEventsWithTags* events = TFrameControl::GetEvents(splitter))
      if (TList* tags = events->Tags()) tags->RemovePointer(static_cast<TRefObject*>(this));
  }
  fBefore.clear();
  fAfter.clear();
  TEventHandler::Cleanup();
}

void TSplitHelper::Add(std::vector<TFrameControl*>& list, std::initializer_list<TFrameControl*> controls) {
  for (TFrameControl* control : controls) {
    // Null entries and the splitter itself are skipped. A control passed twice is listed twice and
    // gets each delta twice.
    if (!control || control == fSplitter) continue;
    list.push_back(control);
    TFrameControl::GetEvents(control)->Subscribe(kCtlCleanup, this);
  }
}

void TSplitHelper::AddBefore(std::initializer_list<TFrameControl*> controls) { Add(fBefore, controls); }
void TSplitHelper::AddAfter(std::initializer_list<TFrameControl*> controls) { Add(fAfter, controls); }

// Each list loses at most one copy per call, with one unsubscription per copy removed.
void TSplitHelper::RemoveControls(std::initializer_list<TFrameControl*> controls) {
  for (TFrameControl* control : controls) {
    if (!control) continue;
    for (auto* list : {&fBefore, &fAfter}) {
      auto it = std::find(list->begin(), list->end(), control);
      if (it == list->end()) continue;
      list->erase(it);
      TFrameControl::GetEvents(control)->Unsubscribe(kCtlCleanup, this);
    }
  }
}

void TSplitHelper::SetMinSizes(int32_t before, int32_t after) {
  fMinBefore = std::max(before, 0);
  fMinAfter = std::max(after, 0);
}

// Drops every copy from both lists, for a control that is going away.
void TSplitHelper::Forget(TFrameControl* control) {
  std::erase(fBefore, control);
  std::erase(fAfter, control);
}

int32_t TSplitHelper::ParentExtent() const {
  return fParent ? (fOrientation == kSplitMovesX ? fParent->Width() : fParent->Height()) : 0;
}

// Clamps the bar into the parent, then passes its move on to the listed controls.
void TSplitHelper::Moved() {
  if (!fSplitter) return;
  const int32_t extent = ParentExtent();
  const int32_t own = fOrientation == kSplitMovesX ? fSplitter->Width() : fSplitter->Height();
  int32_t start = Along(fSplitter->GetPosition());
  // Example: parent 500, bar 6, after-minimum 100, bar at 450: start becomes 394. The
  // before-minimum then wins if both cannot hold.
  if (extent < start + own + fMinAfter) start = extent - fMinAfter - own;
  start = std::max(start, fMinBefore);
  TPoint wanted = fSplitter->GetPosition();
  (fOrientation == kSplitMovesX ? wanted.X : wanted.Y) = start;
  // A clamped place is set and this call stops. The resulting move event runs Moved again at a
  // valid place, and that call does the shifting.
  if (wanted.X != fSplitter->GetPosition().X || wanted.Y != fSplitter->GetPosition().Y) {
    // The move comes back here as event 10.
    fSplitter->SetPositionPoint(wanted);
    return;
  }
  // Example: last X 200, now 250: delta 50 widens each before control by 50 and shifts each after
  // control right by 50.
  const int32_t delta = start - Along(fLast);
  fLast = wanted;
  if (delta == 0) return;
  const bool x = fOrientation == kSplitMovesX;
  for (TFrameControl* control : fBefore) {
    if (x)
      control->SetSize(control->Width() + delta, control->Height());
    else
      control->SetSize(control->Width(), control->Height() + delta);
  }
  const TPoint parent = ParentSizeOf(fSplitter);
  for (TFrameControl* control : fAfter) {
    TPoint p = control->GetPosition();
    (x ? p.X : p.Y) += delta;
    control->SetPositionPoint(p);
    // After controls stretch from their new position to the parent's far edges on both axes.
    control->SetSize(parent.X - p.X, parent.Y - p.Y);
  }
}

void TSplitHelper::HandleEvent(TRefObject* sender, int32_t eventId, TRefObject* data) {
  TEventHandler::HandleEvent(sender, eventId, data);
  if (!fSplitter) return;
  const bool fromSplitter = sender == static_cast<TRefObject*>(fSplitter);
  const bool fromParent = fParent && sender == static_cast<TRefObject*>(fParent);
  // Cleanup ends here for the splitter, the parent or any listed control.
  if (eventId == kCtlCleanup) {
    if (fromSplitter) {
      fSplitter = nullptr;
    } else if (fromParent) {
      fParent = nullptr;
    } else if (auto* control = dynamic_cast<TFrameControl*>(sender)) {
      Forget(control);
    }
    return;
  }
  if (fromSplitter && eventId == kCtlMoved) {
    Moved();
  } else if (fromSplitter && eventId == kCtlMouseEvent) {
    auto* mouse = dynamic_cast<kxDrawFrameUtils::TMouseData*>(data);
    if (!mouse) return;
    mouse->Result = fOrientation == kSplitMovesX ? kCursorResizeX : kCursorResizeY;
    if (mouse->Kind == kxDrawFrameUtils::kMouseDown) {
      fDragging = mouse->Button == kMouseButtonLeft && MouseButtonsOf(*mouse) == kMouseLeftBit;
      // Only the coordinate along the moving axis is kept as the grab offset.
      fGrab = Along(mouse->Pos);
    } else if (mouse->Kind == kxDrawFrameUtils::kMouseUp) {
      fDragging = false;
    } else if (mouse->Kind == kxDrawFrameUtils::kMouseMove && fDragging) {
      const int32_t extent = ParentExtent();
      const int32_t own = fOrientation == kSplitMovesX ? fSplitter->Width() : fSplitter->Height();
      const int32_t at = Along(PointInParent(fSplitter, mouse->Pos)) - fGrab;
      TPoint next = fSplitter->GetPosition();
      (fOrientation == kSplitMovesX ? next.X : next.Y) =
          std::clamp(at, fMinBefore, std::max(fMinBefore, extent - fMinAfter - own));
      fSplitter->SetPositionPoint(next);
    }
  } else if (fromParent && eventId == kCtlResized) {
    const TPoint size = ParentSizeOf(fSplitter);
    const int32_t grown = Along(size) - Along(fParentSize);
    fParentSize = size;
    // Keeping the far distance shifts the bar by the growth. Example: parent 500 to 600 moves the
    // bar from 300 to 400, and that move runs Moved. Other modes only update the base size.
    if (ResizeMode == kSplitKeepFarDistance && grown != 0) {
      TPoint next = fSplitter->GetPosition();
      (fOrientation == kSplitMovesX ? next.X : next.Y) += grown;
      fSplitter->SetPositionPoint(next);
    } else if (ResizeMode == kSplitRelayout) {
      Moved();
    }
  }
}

// --- TAnchorHelper ---

TAnchorHelper::TAnchorHelper(TFrameControl* control)
    : fControl(control), fParent(control ? control->Parent() : nullptr) {
  if (!control) return;
  control->GetTagList()->Append(static_cast<TRefObject*>(this));
  // Move and resize are subscribed apart from cleanup, so muting them for our own placement still
  // hears cleanup.
  Subscribe(true);
  TFrameControl::GetEvents(control)->Subscribe(kCtlCleanup, this);
  if (fParent) {
    TFrameControl::GetEvents(fParent)->Subscribe(kCtlResized, this);
    TFrameControl::GetEvents(fParent)->Subscribe(kCtlCleanup, this);
  }
  // The bounds and parent size now are the base every later parent resize works from.
  Record();
}

void TAnchorHelper::Subscribe(bool on) {
  TEventsWithTags* events = TFrameControl::GetEvents(fControl);
  if (!events) return;
  for (int32_t code : {kCtlMoved, kCtlResized}) {
    if (on)
      events->Subscribe(code, this);
    else
      events->Unsubscribe(code, this);
  }
}

void TAnchorHelper::Cleanup() {
  if (TFrameControl* control = std::exchange(fControl, nullptr)) {
    if (TEventsWithTags* events = TFrameControl::GetEvents(control))
      if (TList* tags = events->Tags()) tags->RemovePointer(static_cast<TRefObject*>(this));
  }
  TEventHandler::Cleanup();
}

// Called only for user changes, so FollowParent always works from the same base and resizes never
// pile up rounding.
void TAnchorHelper::Record() {
  if (!fControl) return;
  fBounds = fControl->GetBounds();
  fParentSize = ParentSizeOf(fControl);
}

void TAnchorHelper::FollowParent() {
  if (!fControl || !fParent) return;
  const TPoint parent{fParent->Width(), fParent->Height()};
  const int32_t roomX = std::max(0, parent.X - Margins.Left - Margins.Right);
  const int32_t roomY = std::max(0, parent.Y - Margins.Top - Margins.Bottom);
  // The parent's change times Factor, rounded to nearest and kept within the room inside the
  // margins.
  auto scaled = [this](int32_t delta, int32_t room) {
    const double value = std::nearbyint(delta * Factor);
    return static_cast<int32_t>(std::clamp<double>(value, -room, room));
  };
  // Example: parent 400 to 500 wide, Factor 0.5, no margins: dw is 50.
  const int32_t dw = scaled(parent.X - fParentSize.X, roomX);
  const int32_t dh = scaled(parent.Y - fParentSize.Y, roomY);
  int32_t x = fBounds.Left;
  int32_t y = fBounds.Top;
  int32_t w = fBounds.Right - fBounds.Left;
  int32_t h = fBounds.Bottom - fBounds.Top;
  // With dw 50: right only moves the control 50; no horizontal side centers it by moving 25; left
  // only keeps x.
  if (!(Sides & kSideLeft)) x += (Sides & kSideRight) ? dw : dw / 2;
  if (!(Sides & kSideTop)) y += (Sides & kSideBottom) ? dh : dh / 2;
  // Both sides of an axis stretch the control by the scaled change.
  if ((Sides & kSideLeft) && (Sides & kSideRight)) w += dw;
  if ((Sides & kSideTop) && (Sides & kSideBottom)) h += dh;
  // A MaxSize below MinSize pins the size at MinSize.
  w = std::clamp(w, MinSize.X, std::max(MinSize.X, MaxSize.X));
  h = std::clamp(h, MinSize.Y, std::max(MinSize.Y, MaxSize.Y));
  // The control is kept inside the margins; if it cannot fit, it sits at the left or top margin.
  x = std::clamp(x, Margins.Left, std::max(Margins.Left, parent.X - w - Margins.Right));
  y = std::clamp(y, Margins.Top, std::max(Margins.Top, parent.Y - h - Margins.Bottom));
  // Our own move is no new rule: the recorded bounds stay the base.
  Subscribe(false);
  try {
    fControl->SetBoundsRect(MakeRect(x, y, x + w, y + h));
  } catch (...) {
    // Re-subscribing on failure too, or the helper would stop recording user changes.
    Subscribe(true);
    throw;
  }
  Subscribe(true);
}

void TAnchorHelper::HandleEvent(TRefObject* sender, int32_t eventId, TRefObject* data) {
  TEventHandler::HandleEvent(sender, eventId, data);
  if (!fControl) return;
  const bool fromControl = sender == static_cast<TRefObject*>(fControl);
  const bool fromParent = fParent && sender == static_cast<TRefObject*>(fParent);
  if (eventId == kCtlCleanup) {
    if (fromControl) fControl = nullptr;
    if (fromParent) fParent = nullptr;
  } else if (fromControl && (eventId == kCtlMoved || eventId == kCtlResized)) {
    Record();
  } else if (fromParent && eventId == kCtlResized) {
    FollowParent();
  }
}

// An existing helper is reused, and each call overwrites its sides and factor.
TAnchorHelper* AnchorHelperOf(TFrameControl* control, uint8_t sides, double factor) {
  if (!control) return nullptr;
  auto* helper = control->FindTagOfClass<TAnchorHelper>();
  if (!helper) {
    // Its birth reference is the tag list's.
    helper = new TAnchorHelper(control);
  }
  helper->Sides = sides;
  helper->Factor = factor;
  return helper;
}

}  // namespace tamrel
