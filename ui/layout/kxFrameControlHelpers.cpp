/*
 * Converts a control's place into the coordinates of its window root by summing frame positions,
 * and builds small event helpers on that. TFrameAnchor hears both its reference and its anchored
 * control: changes to the anchored control re-record the distances, and changes to the reference
 * apply them again. A flag keeps its own placement from being re-recorded. TControlHelper ties a
 * handler to one control's tag list and cleanup, and TDragHelper adds mouse dragging on top of it.
 */
#include "ui/layout/kxFrameControlHelpers.h"

#include "ui/controls/kxFrameControls.h"

namespace tamrel {

// --- Root coordinates ---

namespace {

// The root frame's own position is included. Example: a frame at (5,5) in one at (10,20) in a root
// at (0,0) gives (15,25).
TPoint FramePositionInRoot(const TDrawFrame* frame) noexcept {
  TPoint sum = kZeroPoint;
  for (; frame; frame = frame->Parent()) {
    sum.X += frame->Position().X;
    sum.Y += frame->Position().Y;
  }
  return sum;
}

}  // namespace

TPoint PositionInRoot(const TFrameControl* control) noexcept {
  return control ? FramePositionInRoot(control->Frame()) : kZeroPoint;
}

TRect RectInRoot(const TFrameControl* control) noexcept {
  if (!control) return kZeroRect;
  const TPoint p = PositionInRoot(control);
  return MakeRect(p.X, p.Y, p.X + control->Width(), p.Y + control->Height());
}

void SetRectInRoot(TFrameControl* control, const TPoint& topLeft, const TPoint& bottomRight) {
  if (!control || !control->Frame()) return;
  // Subtracting the parent frame's root position turns the wanted root rectangle into the
  // parent-local bounds SetBoundsRect expects.
  const TPoint origin = FramePositionInRoot(control->Frame()->Parent());
  control->SetBoundsRect(
      MakeRect(topLeft.X - origin.X, topLeft.Y - origin.Y, bottomRight.X - origin.X, bottomRight.Y - origin.Y));
}

// --- Frame anchor ---

TFrameAnchor::TFrameAnchor(TFrameControl* reference, TFrameControl* anchored, uint8_t sides)
    : fReference(reference), fAnchored(anchored), fSides(sides) {
  // A null control is skipped; the anchor then stays idle because Apply and RecordDistances need
  // both.
  for (TFrameControl* control : {reference, anchored}) {
    if (!control) continue;
    TEventsWithTags* events = TFrameControl::GetEvents(control);
    for (int32_t code : {kCtlMoved, kCtlResized, kCtlCleanup}) events->Subscribe(code, this);
  }
  RecordDistances();
}

TRef<TFrameAnchor> NewFrameAnchor(TFrameControl* reference, TFrameControl* anchored, uint8_t sides) {
  // The anchor joins no tag list, so the returned reference is the only one keeping it.
  return TRef<TFrameAnchor>::Adopt(new TFrameAnchor(reference, anchored, sides));
}

void TFrameAnchor::SetSides(uint8_t sides) {
  // New sides take their distances from the current rectangles, not from earlier margins.
  fSides = sides;
  RecordDistances();
}

void TFrameAnchor::SetMargins(int32_t left, int32_t top, int32_t right, int32_t bottom) {
  // The four values are distances as Distances() describes them, not a rectangle.
  fDistances = MakeRect(left, top, right, bottom);
  Apply();
}

void TFrameAnchor::RecordDistances() {
  if (!fReference || !fAnchored) return;
  const TRect a = RectInRoot(fAnchored);
  const TRect r = RectInRoot(fReference);
  // Example: reference spanning 0–200 and anchored spanning 10–150 give left 10 and right 50.
  fDistances = MakeRect(a.Left - r.Left, a.Top - r.Top, r.Right - a.Right, r.Bottom - a.Bottom);
}

// Each set side places its edge from the reference. With only one side of an axis the size is
// kept, and with both the control stretches. Example: right only, distance 50, width 140,
// reference right moves to 260: the right edge goes to 210 and the left to 70.
void TFrameAnchor::Apply() {
  if (fSides == 0 || !fReference || !fAnchored) return;
  TRect a = RectInRoot(fAnchored);
  const TRect r = RectInRoot(fReference);
  if (fSides & kSideLeft) {
    const int32_t w = a.Right - a.Left;
    a.Left = r.Left + fDistances.Left;
    if (!(fSides & kSideRight)) a.Right = a.Left + w;
  }
  if (fSides & kSideTop) {
    const int32_t h = a.Bottom - a.Top;
    a.Top = r.Top + fDistances.Top;
    if (!(fSides & kSideBottom)) a.Bottom = a.Top + h;
  }
  if (fSides & kSideRight) {
    const int32_t w = a.Right - a.Left;
    a.Right = r.Right - fDistances.Right;
    if (!(fSides & kSideLeft)) a.Left = a.Right - w;
  }
  if (fSides & kSideBottom) {
    const int32_t h = a.Bottom - a.Top;
    a.Bottom = r.Bottom - fDistances.Bottom;
    if (!(fSides & kSideTop)) a.Top = a.Bottom - h;
  }
  // Our own moves are no new rule.
  fApplying = true;
  try {
    SetRectInRoot(fAnchored, {a.Left, a.Top}, {a.Right, a.Bottom});
  } catch (...) {
    // Cleared on failure too, or later user moves would never be recorded again.
    fApplying = false;
    throw;
  }
  fApplying = false;
}

void TFrameAnchor::HandleEvent(TRefObject* sender, int32_t eventId, TRefObject* data) {
  TEventHandler::HandleEvent(sender, eventId, data);
  const bool fromAnchored = fAnchored && sender == static_cast<TRefObject*>(fAnchored);
  const bool fromReference = fReference && sender == static_cast<TRefObject*>(fReference);
  // Either control going leaves the anchor idle, since both are needed to act.
  if (eventId == kCtlCleanup) {
    if (fromAnchored) fAnchored = nullptr;
    if (fromReference) fReference = nullptr;
  } else if (eventId == kCtlMoved || eventId == kCtlResized) {
    // A move the anchor made itself is skipped, so the stored distances stay the rule.
    if (fromAnchored && !fApplying)
      RecordDistances();
    else if (fromReference)
      Apply();
  }
}

// --- Control helpers ---

TControlHelper::TControlHelper(TFrameControl* control) : fControl(control) {
  // With no control the helper is attached to nothing.
  if (!control) return;
  TFrameControl::GetEvents(control)->Subscribe(kCtlCleanup, this);
  control->GetTagList()->Append(static_cast<TRefObject*>(this));
}

void TControlHelper::Cleanup() {
  // Taking the pointer out first makes a second Cleanup skip the control part.
  if (TFrameControl* control = std::exchange(fControl, nullptr)) {
    if (TEventsWithTags* events = TFrameControl::GetEvents(control)) {
      events->UnsubscribeAll(this);
      if (TList* tags = events->Tags()) tags->RemovePointer(static_cast<TRefObject*>(this));
    }
  }
  TEventHandler::Cleanup();
}

void TControlHelper::HandleEvent(TRefObject* sender, int32_t eventId, TRefObject* data) {
  TEventHandler::HandleEvent(sender, eventId, data);
  if (eventId == kCtlCleanup && fControl && sender == static_cast<TRefObject*>(fControl)) fControl = nullptr;
}

TDragHelper::TDragHelper(TFrameControl* control) : TControlHelper(control) {
  // Mouse records come through the control's own events, after the cleanup subscription the base
  // made.
  if (control) TFrameControl::GetEvents(control)->Subscribe(kCtlMouseEvent, this);
}

void TDragHelper::HandleEvent(TRefObject* sender, int32_t eventId, TRefObject* data) {
  TControlHelper::HandleEvent(sender, eventId, data);
  auto* mouse = dynamic_cast<kxDrawFrameUtils::TMouseData*>(data);
  if (eventId != kCtlMouseEvent || !fControl || !mouse) return;
  // Set for every mouse record of the control, not only while dragging.
  mouse->Result = 1;
  // The record's point is in the control's own coordinates, which move with
  // the control: the drag works in the parent's.
  const TPoint at = fControl->GetPosition();
  // Example: control at (40,30), press at local (5,5): the point in the parent is (45,35) and the
  // grab offset (-5,-5). A move to local (10,5) gives (50,35) and so the new position (45,30).
  const TPoint inParent{mouse->Pos.X + at.X, mouse->Pos.Y + at.Y};
  if (mouse->Kind == kxDrawFrameUtils::kMouseDown) {
    // Presses already captured elsewhere start no drag.
    if (mouse->Button == kMouseButtonLeft && !mouse->Captured) {
      fDragging = true;
      fGrab = {at.X - inParent.X, at.Y - inParent.Y};
    }
  } else if (mouse->Kind == kxDrawFrameUtils::kMouseUp) {
    if (mouse->Button == kMouseButtonLeft) fDragging = false;
  } else if (mouse->Kind == kxDrawFrameUtils::kMouseMove && fDragging) {
    int32_t x = inParent.X + fGrab.X;
    int32_t y = inParent.Y + fGrab.Y;
    // The hook may change x and y by reference before the move.
    if (OnPosition) OnPosition(this, x, y);
    fControl->SetPosition(x, y);
  }
}

}  // namespace tamrel
