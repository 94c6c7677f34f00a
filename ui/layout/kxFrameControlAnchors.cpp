/*
 * Keeps a control placed against its parent in one of two ways, and can also size a control to
 * enclose its children. A TFrameControlAnchor is made on demand as a tag of the control and hears
 * the control's move, resize and cleanup events and its parent's resize. The control's own moves
 * and resizes re-base the remembered position and margins. A parent resize either re-applies the
 * anchor bits (align kind none) or reruns the dock layout over all siblings. Busy flags keep the
 * layouts' own moves from being taken as user changes. TChildAutoSizer hears added children and
 * their moves and resizes, and sizes its control to the farthest child edges.
 */
#include "ui/layout/kxFrameControlAnchors.h"

#include <algorithm>
#include <vector>

#include "ui/controls/kxFrameControls.h"

namespace tamrel {

namespace {

// Busy for the scope, restored after (also when a move fails).
class TBusyScope {
public:
  // Restores the value it found rather than writing false, so a scope opened while the flag is
  // already set leaves it set.
  explicit TBusyScope(bool& flag) : fFlag(flag), fOld(flag) { flag = true; }
  ~TBusyScope() { fFlag = fOld; }
  TBusyScope(const TBusyScope&) = delete;
  TBusyScope& operator=(const TBusyScope&) = delete;

private:
  bool& fFlag;
  bool fOld;
};

}  // namespace

// --- Anchor ---

TFrameControlAnchor::TFrameControlAnchor(TFrameControl* control) : fControl(control) {
  // The tag list takes the construction reference, so the anchor lives as long as the list keeps
  // it.
  control->GetTagList()->Append(static_cast<TRefObject*>(this));
  // Parent() is used unchecked, so the control must already have a parent; GetControlAnchor makes
  // sure of that.
  TFrameControl::GetEvents(control->Parent())->Subscribe(kCtlResized, this);
  TEventsWithTags* events = TFrameControl::GetEvents(control);
  events->Subscribe(kCtlMoved, this);
  events->Subscribe(kCtlResized, this);
  events->Subscribe(kCtlCleanup, this);
  // Takes the current place as the base that later parent resizes keep.
  RememberPosition();
}

TFrameControlAnchor* GetControlAnchor(TFrameControl* control, bool create) {
  if (!control) return nullptr;
  // The first anchor tag is reused, so repeated calls share one anchor per control.
  if (auto* anchor = control->FindTagOfClass<TFrameControlAnchor>()) return anchor;
  // Without a parent there is no edge to keep a distance to, and the constructor could not
  // subscribe.
  if (!create || !control->Parent()) return nullptr;
  // Its birth reference is the tag list's.
  return new TFrameControlAnchor(control);
}

// Each dock kind anchors the edges it touches, so it stretches along them; the default of left and
// top keeps the size and the top-left distance.
uint8_t AnchorsOfAlign(uint8_t alignKind) noexcept {
  switch (alignKind) {
    case kAlignClient:
      return kAnchorLeft | kAnchorTop | kAnchorRight | kAnchorBottom;
    case kAlignLeft:
      return kAnchorLeft | kAnchorTop | kAnchorBottom;
    case kAlignTop:
      return kAnchorLeft | kAnchorTop | kAnchorRight;
    case kAlignRight:
      return kAnchorTop | kAnchorRight | kAnchorBottom;
    case kAlignBottom:
      return kAnchorLeft | kAnchorRight | kAnchorBottom;
    default:
      return kAnchorLeft | kAnchorTop;
  }
}

// Only the anchor bits are compared. A call that changes just the align kind while the bits stay
// equal changes nothing, and passing 0 to a fresh anchor only creates it.
void SetControlAnchors(TFrameControl* control, uint8_t anchors, uint8_t alignKind) {
  TFrameControlAnchor* anchor = GetControlAnchor(control, true);
  if (!anchor || anchor->Anchors == anchors) return;
  anchor->Anchors = anchors;
  // Re-bases the margins at the moment the bits change, so later parent resizes keep the distances
  // the control has now.
  anchor->RememberPosition();
  anchor->AlignKind = alignKind;
}

void SetControlAlign(TFrameControl* control, uint8_t alignKind) {
  SetControlAnchors(control, AnchorsOfAlign(alignKind), alignKind);
}

void TFrameControlAnchor::RememberPosition() {
  const TPoint p = fControl->GetPosition();
  X = p.X;
  Y = p.Y;
  if (TFrameControl* parent = fControl->Parent()) {
    // Example: parent 300 wide, control at X 20 and 100 wide gives RightMargin 180.
    RightMargin = parent->Width() - fControl->Width() - X;
    BottomMargin = parent->Height() - fControl->Height() - Y;
  } else {
    RightMargin = BottomMargin = 0;
  }
}

void TFrameControlAnchor::HandleEvent(TRefObject* sender, int32_t eventId, TRefObject* data) {
  TEventHandler::HandleEvent(sender, eventId, data);
  if (!fControl) return;
  if (sender == static_cast<TRefObject*>(fControl)) {
    // From here on every event returns early at the null check above.
    if (eventId == kCtlCleanup) {
      fControl = nullptr;
    } else if (Busy) {
      return;
    } else if (eventId == kCtlMoved) {
      // A user move re-bases the position and both margins.
      RememberPosition();
    } else if (eventId == kCtlResized && fControl->Parent()) {
      // Only the distances to the far edges follow a new size.
      RightMargin = fControl->Parent()->Width() - fControl->Width() - X;
      BottomMargin = fControl->Parent()->Height() - fControl->Height() - Y;
    }
  } else if (eventId == kCtlResized && fControl->Parent() &&
             sender == static_cast<TRefObject*>(fControl->Parent())) {
    ParentResized();
  }
}

// Each anchor hears the parent resize itself, so every docked sibling reruns the dock layout, and
// every free sibling re-applies its bits.
void TFrameControlAnchor::ParentResized() {
  if (!fControl || !fControl->Parent()) return;
  if (AlignKind == kAlignNone)
    AnchorLayout();
  else
    DockLayout();
}

// Example: Anchors right only, RightMargin 180, width 100, parent grows 300 to 400: Right becomes
// 220 and Left 120. With left and right, Left stays X and the control stretches; with neither,
// Left is left as it is.
void TFrameControlAnchor::AnchorLayout() {
  // The control's own events from SetBoundsRect are then ignored, so X, Y and the margins stay the
  // base.
  TBusyScope busy(Busy);
  TFrameControl* parent = fControl->Parent();
  TRect r = fControl->GetBounds();
  const int32_t width = r.Right - r.Left;
  const int32_t height = r.Bottom - r.Top;
  if (Anchors & kAnchorLeft) r.Left = X;
  if (Anchors & kAnchorTop) r.Top = Y;
  if (Anchors & kAnchorRight) {
    r.Right = parent->Width() - RightMargin;
    if (!(Anchors & kAnchorLeft)) r.Left = r.Right - width;
  }
  if (Anchors & kAnchorBottom) {
    r.Bottom = parent->Height() - BottomMargin;
    if (!(Anchors & kAnchorTop)) r.Top = r.Bottom - height;
  }
  fControl->SetBoundsRect(r);
}

void TFrameControlAnchor::DockLayout() {
  TFrameControl* parent = fControl->Parent();
  std::vector<TRef<TFrameControlAnchor>> anchors;
  // Every child gets an anchor, made when missing. A new one has align kind none and no bits, so
  // the dock passes skip it and its own layout keeps it where it is.
  for (int32_t i = 0; i < parent->ChildCount(); ++i)
    if (TFrameControlAnchor* anchor = GetControlAnchor(parent->ChildAt(i), true))
      anchors.push_back(TRef<TFrameControlAnchor>::Share(anchor));
  // Dock order follows where the controls are now: top to bottom, then left to right, with ties
  // kept in child order.
  std::stable_sort(anchors.begin(), anchors.end(), [](const auto& a, const auto& b) {
    const TPoint pa = a->Control()->GetPosition();
    const TPoint pb = b->Control()->GetPosition();
    return pa.Y != pb.Y ? pa.Y < pb.Y : pa.X < pb.X;
  });
  // Every anchor keeps still while the layout moves its control.
  std::vector<bool> wasBusy;
  // Flags are saved one by one and restored after, including on an exception.
  for (auto& anchor : anchors) {
    wasBusy.push_back(anchor->Busy);
    anchor->Busy = true;
  }
  auto extent = [](TFrameControlAnchor* anchor) {
    // A collapsed control still gets a rectangle, of zero thickness.
    if (anchor->Collapsed) return 0;
    const bool vertical = anchor->AlignKind == kAlignTop || anchor->AlignKind == kAlignBottom;
    return vertical ? anchor->Control()->Height() : anchor->Control()->Width();
  };
  const int32_t width = parent->Width();
  const int32_t height = parent->Height();
  int32_t top = 0;
  int32_t bottom = 0;
  int32_t left = 0;
  int32_t right = 0;
  try {
    // Top docks stack down from 0. Example: heights 20 then 30 give 0–20 and 20–50, leaving top at
    // 50.
    for (auto& a : anchors) {
      if (a->AlignKind != kAlignTop || !a->Control()) continue;
      const int32_t e = extent(a.Get());
      a->Control()->SetBoundsRect(MakeRect(0, top, width, top + e));
      top += e;
    }
    // Walking backwards puts the lowest control in sort order against the bottom edge, so visual
    // order is kept.
    for (auto it = anchors.rbegin(); it != anchors.rend(); ++it) {
      TFrameControlAnchor* a = it->Get();
      if (a->AlignKind != kAlignBottom || !a->Control()) continue;
      const int32_t e = extent(a);
      a->Control()->SetBoundsRect(MakeRect(0, height - e - bottom, width, height - bottom));
      bottom += e;
    }
    // The band between the top and bottom docks that left, right and client docks share.
    const int32_t middle = height - top - bottom;
    for (auto& a : anchors) {
      if (a->AlignKind != kAlignLeft || !a->Control()) continue;
      const int32_t e = extent(a.Get());
      a->Control()->SetBoundsRect(MakeRect(left, top, left + e, top + middle));
      left += e;
    }
    // Reverse order puts the rightmost control against the right edge.
    for (auto it = anchors.rbegin(); it != anchors.rend(); ++it) {
      TFrameControlAnchor* a = it->Get();
      if (a->AlignKind != kAlignRight || !a->Control()) continue;
      const int32_t e = extent(a);
      a->Control()->SetBoundsRect(MakeRect(width - e - right, top, width - right, top + middle));
      right += e;
    }
    // Every client dock gets the same leftover rectangle, so several of them overlap.
    for (auto& a : anchors) {
      if (a->AlignKind != kAlignClient || !a->Control()) continue;
      a->Control()->SetBoundsRect(MakeRect(left, top, left + (width - right - left), top + middle));
    }
  } catch (...) {
    for (size_t i = 0; i < anchors.size(); ++i) anchors[i]->Busy = wasBusy[i];
    throw;
  }
  for (size_t i = 0; i < anchors.size(); ++i) anchors[i]->Busy = wasBusy[i];
}

// --- Auto-sizer ---

TChildAutoSizer::TChildAutoSizer(TFrameControl* control) : fControl(control) {
  // The tag list takes the construction reference.
  control->GetTagList()->Append(static_cast<TRefObject*>(this));
  TEventsWithTags* events = TFrameControl::GetEvents(control);
  // Only children added from now on are watched for moves and resizes; ones already there count
  // only when a size pass runs.
  events->Subscribe(kCtlChildAdded, this);
  events->Subscribe(kCtlCleanup, this);
  SizeToChildren();
}

// Measures from the control's origin: with no children the size becomes 0 by 0. Example: children
// with right edges 120 and 80 and bottoms 40 and 90 give 120 by 90.
void TChildAutoSizer::SizeToChildren() {
  if (!fControl) return;
  int32_t right = 0;
  int32_t bottom = 0;
  for (int32_t i = 0; i < fControl->ChildCount(); ++i) {
    const TRect r = fControl->ChildAt(i)->GetBounds();
    right = std::max(right, r.Right);
    bottom = std::max(bottom, r.Bottom);
  }
  fControl->SetSize(right, bottom);
}

void TChildAutoSizer::HandleEvent(TRefObject* sender, int32_t eventId, TRefObject* data) {
  TEventHandler::HandleEvent(sender, eventId, data);
  if (!fControl) return;
  if (eventId == kCtlCleanup && sender == static_cast<TRefObject*>(fControl)) {
    fControl = nullptr;
  } else if (eventId == kCtlChildAdded && sender == static_cast<TRefObject*>(fControl)) {
    if (auto* child = dynamic_cast<TFrameControl*>(data)) {
      TEventsWithTags* events = TFrameControl::GetEvents(child);
      events->Subscribe(kCtlResized, this);
      events->Subscribe(kCtlMoved, this);
    }
    SizeToChildren();
  } else if ((eventId == kCtlResized || eventId == kCtlMoved) && sender != static_cast<TRefObject*>(fControl)) {
    SizeToChildren();
  }
}

// Turning on creates one sizer at most; turning off with no sizer does nothing.
void SetChildAutoSize(TFrameControl* control, bool on) {
  if (!control) return;
  auto* sizer = control->FindTagOfClass<TChildAutoSizer>();
  if (on && !sizer) {
    // Its birth reference is the tag list's.
    new TChildAutoSizer(control);
  } else if (!on && sizer) {
    control->GetTagList()->RemovePointer(static_cast<TRefObject*>(sizer));
    TRefObject::DropReference(sizer);
  }
}

}  // namespace tamrel
