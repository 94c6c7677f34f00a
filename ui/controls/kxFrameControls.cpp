/*
 * Keeps a tree of controls that mirrors the window's draw frames. A new control finds the nearest
 * ancestor frame that has a control and inserts itself so that child order follows frame order.
 * Each parent holds one reference per child and keeps every child's fIndexInParent equal to its
 * position through Renumber. Most virtual defaults only dispatch a notification through an event
 * set that is created on first need. Focus is a chain of fFocusedChild links from the root, and
 * the focused state flows down that chain. Keys go down the chain and bubble back up, and at the
 * root Tab and the arrow keys become depth-first navigation. Shared colour styles are also kept
 * per theme kind, created lazily and released by FinalizeFrameControls.
 */
#include "ui/controls/kxFrameControls.h"

#include <cmath>
#include <exception>

#include "ui/controls/kxFrameControlStyles.h"
#include "ui/styles/kxControlStyles.h"

namespace tamrel {

// Read only when a control is created: a value above 0 makes new controls accept wheel events.
int32_t DefaultAcceptsWheel = 1;

namespace {

constexpr int32_t kEventBuckets = 16;

TFrameControl* ControlOfFrame(const TDrawFrame* frame) noexcept {
  // A frame's handler counts as a control only if it derives from TFrameControl.
  return frame ? dynamic_cast<TFrameControl*>(frame->Handler()) : nullptr;
}

// Under the default rounding mode nearbyint rounds halves to even: 2.5 gives 2 and 3.5 gives 4.
int32_t RoundHalfEven(double value) { return static_cast<int32_t>(std::nearbyint(value)); }

}  // namespace

// --- TEventsWithTags ---

TList* TEventsWithTags::GetTags() {
  // The list is created on the first request.
  if (!fTags) fTags = MakeRef<TList>();
  return fTags.Get();
}

void TEventsWithTags::ReleaseTags() {
  // Tags that look at the list while they go find it empty.
  if (TRef<TList> tags = std::move(fTags)) tags->ReleaseAllDetached();
}

void TEventsWithTags::Cleanup() {
  // Tags are released before the base clean-up runs.
  ReleaseTags();
  TEvents::Cleanup();
}

// --- Creation and clean-up ---

TFrameControl::TFrameControl(TDrawFrame* frame) {
  fAcceptsWheel = DefaultAcceptsWheel > 0 ? 1 : 0;
  TDrawFrame* parentFrame = frame ? frame->Parent() : nullptr;
  TFrameControl* parent = nullptr;
  // Frames without a control are skipped, so the parent may be several frames up.
  for (TDrawFrame* f = parentFrame; f && !parent; f = f->Parent()) parent = ControlOfFrame(f);
  if (parent) {
    // By default the control is appended at the end.
    int32_t index = parent->ChildCount();
    // Sibling frames are compared only when the new frame sits directly in the parent's frame. For
    // frames A, new, B with B at child index 1, the new control goes to index 1 and B becomes 2.
    if (parentFrame == parent->Frame()) {
      for (TDrawFrame* f = TDrawFrame::NextSiblingFrame(frame); f; f = TDrawFrame::NextSiblingFrame(f)) {
        TFrameControl* sibling = ControlOfFrame(f);
        if (sibling && sibling->fParent == parent) {
          index = sibling->fIndexInParent;
          break;
        }
      }
    }
    parent->InsertChild(index, this);
  }
  if (frame) SetFrame(frame);
  // ChildAdded runs after SetFrame, so handlers see the child with its frame.
  if (parent) parent->ChildAdded(this);
}

void TFrameControl::InsertChild(int32_t index, TFrameControl* child) {
  if (fChildren.capacity() == 0) fChildren.reserve(4);
  fChildren.insert(fChildren.begin() + index, child);
  // This reference is dropped in ReleaseChildren, or handed to the caller by RemoveChildAt.
  TRefObject::AddReference(child);
  child->fParent = this;
  Renumber(index);
}

void TFrameControl::Renumber(int32_t from) {
  // Only entries from this index on are renumbered; earlier positions cannot have changed.
  for (int32_t i = from; i < ChildCount(); ++i) fChildren[static_cast<size_t>(i)]->fIndexInParent = i;
}

void TFrameControl::ReleaseChildren() {
  // Focus is cleared first, so the leave notifications run while the child is still in the list.
  SetFocusedChild(nullptr);
  // The list is moved out and then cleared, so the parent is already empty while ChildRemoved runs
  // and children are dropped.
  std::vector<TFrameControl*> children = std::move(fChildren);
  fChildren.clear();
  for (TFrameControl* child : children) {
    child->fIndexInParent = -1;
    // A handler's exception is swallowed so the remaining children are still released.
    try {
      ChildRemoved(child);
    } catch (...) {
    }
    // This flag is set before the reference is dropped, so the child's own Cleanup, which the drop
    // may trigger, skips LeaveParent.
    child->fReleasedByParent = 1;
    child->fParent = nullptr;
    TRefObject::DropReference(child);
  }
}

void TFrameControl::LeaveParent() {
  TFrameControl* parent = fParent;
  if (!parent) return;
  if (parent->fFocusedChild == this) parent->SetFocusedChild(nullptr);
  // The parent's reference is the one being released: the slot just goes.
  const int32_t index = fIndexInParent;
  // When the index no longer points at this control, the list is left untouched.
  if (index >= 0 && index < parent->ChildCount() && parent->fChildren[static_cast<size_t>(index)] == this) {
    parent->fChildren.erase(parent->fChildren.begin() + index);
    parent->Renumber(index);
  }
  fParent = nullptr;
  fIndexInParent = -1;
  // ChildRemoved runs after the links are cleared, so handlers see the control detached.
  parent->ChildRemoved(this);
}

void TFrameControl::Cleanup() {
  try {
    // This is sent first, so handlers still see the control with its children and frame.
    NotifyEvent(kCtlCleanup, nullptr);
    ReleaseChildren();
    if (!fReleasedByParent) LeaveParent();
    // SetFrame returns the old frame, and Reset releases it at once.
    SetFrame(nullptr).Reset();
    // The event set is moved out, so later NotifyEvent calls find none and do nothing.
    if (TRef<TEventsWithTags> events = std::move(fEvents)) {
      events->ReleaseTags();
      events.Reset();
    }
  } catch (...) {
    // A control going away must not stop its window's clean-up.
  }
  // The base clean-up runs even when the steps above failed.
  TFrameHandler::Cleanup();
}

// --- Virtual defaults ---

void TFrameControl::BeforeMove(int32_t, int32_t) { NotifyEvent(kCtlBeforeMove, nullptr); }
void TFrameControl::Moved() { NotifyEvent(kCtlMoved, nullptr); }
// Grows the given rect by the control's own local area instead of replacing it.
void TFrameControl::GetPaintRect(TRect& rect) { ExtendRect(rect, MakeRect(0, 0, fWidth, fHeight)); }

int32_t TFrameControl::MouseHitTest(kxDrawFrameUtils::TMouseData* mouse) {
  if (!mouse) return 0;
  // Wheel events miss a control that does not accept them.
  if (mouse->Kind == kxDrawFrameUtils::kMouseWheel && !fAcceptsWheel) return 0;
  return ContainsPoint(mouse->Pos.X, mouse->Pos.Y) ? 1 : 0;
}

void TFrameControl::MouseEvent(kxDrawFrameUtils::TMouseData* mouse) { NotifyEvent(kCtlMouseEvent, mouse); }
void TFrameControl::MouseLeave() { NotifyEvent(kCtlMouseLeave, nullptr); }
void TFrameControl::OnFrameTick() { FrameTick(); }

void TFrameControl::EnabledChanged() {
  NotifyEvent(kCtlEnabledChanged, nullptr);
  for (int32_t i = 0; i < ChildCount(); ++i) {
    TFrameControl* child = fChildren[static_cast<size_t>(i)];
    // Only children that inherit are told; each one passes the change on to its own children in
    // the same way.
    if (child->fEnabledState == kEnabledInherit) child->EnabledChanged();
  }
}

void TFrameControl::VisibilityChanged() { NotifyEvent(kCtlVisibilityChanged, nullptr); }

void TFrameControl::ConstrainSize(int32_t& width, int32_t& height) {
  if (width < 0) width = 0;
  if (height < 0) height = 0;
}

void TFrameControl::BeforeResize() { NotifyEvent(kCtlBeforeResize, nullptr); }

void TFrameControl::Resized() {
  RequestRedraw();
  NotifyEvent(kCtlResized, nullptr);
}

void TFrameControl::FocusStateChanged() { NotifyEvent(kCtlFocusState, nullptr); }
void TFrameControl::FocusEnterLeave(bool entering) {
  NotifyEvent(entering ? kCtlFocusEnter : kCtlFocusLeave, nullptr);
}
void TFrameControl::FocusChangeBegin(TFrameControl*) { NotifyEvent(kCtlFocusChangeBegin, nullptr); }
void TFrameControl::FocusChangeEnd() { NotifyEvent(kCtlFocusChangeEnd, nullptr); }
void TFrameControl::ChildAdded(TFrameControl* child) { NotifyEvent(kCtlChildAdded, child); }
void TFrameControl::ChildRemoved(TFrameControl* child) { NotifyEvent(kCtlChildRemoved, child); }
void TFrameControl::FrameTick() { NotifyEvent(kCtlFrameTick, nullptr); }
void TFrameControl::Changed(TRefObject* data) { NotifyEvent(kCtlChanged, data); }
void TFrameControl::Click() { NotifyEvent(kCtlClick, nullptr); }
bool TFrameControl::GetTabStop() { return fTabStop != 0; }
void TFrameControl::SetTabStop(bool value) { fTabStop = value ? 1 : 0; }
int32_t TFrameControl::NavigationKinds() { return kNavigateTab | kNavigateArrows; }
void TFrameControl::KeyToFocused(TKeyboardData* key) { NotifyEvent(kCtlKeyToFocused, key); }

void TFrameControl::KeyBubble(TKeyboardData* key) {
  NotifyEvent(kCtlKeyBubble, key);
  // Only the root runs navigation, and only for keys no control handled on the way up.
  if (key && !key->Handled && !fParent) RootKeyNavigation(this, key);
}

void TFrameControl::GetFontParams(TFontParams& font) {
  // The font comes from the root; a root without styles leaves font unchanged.
  if (fParent) {
    fParent->GetFontParams(font);
    return;
  }
  if (TControlStyles* styles = GetStyles()) font = styles->DefaultFont;
}

// Asks up the tree; a root of this class answers nil.
TControlStyles* TFrameControl::GetStyles() { return fParent ? fParent->GetStyles() : nullptr; }

TDrawFrame* TFrameControl::NewChildFrame() {
  return Frame() ? TDrawFrame::InsertChildFrameAfter(Frame(), nullptr) : nullptr;
}

// The range is half-open: x equal to fWidth is outside.
bool TFrameControl::ContainsPoint(int32_t x, int32_t y) { return x >= 0 && x < fWidth && y >= 0 && y < fHeight; }
int32_t TFrameControl::GetWidth() { return fWidth; }
int32_t TFrameControl::GetHeight() { return fHeight; }

// --- Tree ---

TFrameControl* TFrameControl::ChildAt(int32_t index) const noexcept {
  return index >= 0 && index < ChildCount() ? fChildren[static_cast<size_t>(index)] : nullptr;
}

TFrameControl* TFrameControl::NextSibling() const noexcept {
  // ChildAt returns nil past the end, so the last child has no next sibling.
  return fParent ? fParent->ChildAt(fIndexInParent + 1) : nullptr;
}

TFrameControl* TFrameControl::PrevSibling() const noexcept {
  return fParent && fIndexInParent > 0 ? fParent->ChildAt(fIndexInParent - 1) : nullptr;
}

void TFrameControl::SetChildIndex(int32_t index) {
  TFrameControl* parent = fParent;
  // An out-of-range index or the current index does nothing.
  if (!parent || index < 0 || index >= parent->ChildCount() || index == fIndexInParent) return;
  auto& list = parent->fChildren;
  list.erase(list.begin() + fIndexInParent);
  list.insert(list.begin() + index, this);
  // Every index between the old and new positions shifts, so all children are renumbered.
  parent->Renumber(0);
}

TRef<TFrameControl> TFrameControl::RemoveChildAt(int32_t index) {
  TFrameControl* child = ChildAt(index);
  if (!child) return nullptr;
  // Focus is cleared first, because SetFocusedChild runs notifications on the child.
  if (child == fFocusedChild) SetFocusedChild(nullptr);
  // The focus change may have moved the child.
  index = child->fIndexInParent;
  fChildren.erase(fChildren.begin() + index);
  Renumber(index);
  child->fParent = nullptr;
  child->fIndexInParent = -1;
  // The parent's reference goes to the caller without another AddReference; the child's frame is
  // left as it was.
  return TRef<TFrameControl>::Adopt(child);
}

TRef<TDrawFrame> TFrameControl::MoveToFrame(TDrawFrame* frame) {
  const TPoint position = GetPosition();
  TRef<TDrawFrame> old = SetFrame(frame);
  // The control keeps its position in the new frame.
  TDrawFrame::SetPosition(frame, position.X, position.Y);
  for (TFrameControl* child : fChildren) {
    // Each child gets a new child frame of the new frame, recursively, and its old frame is
    // released at once.
    TDrawFrame* childFrame = NewChildFrame();
    if (!childFrame) continue;
    TRef<TDrawFrame> childOld = child->MoveToFrame(childFrame);
    childOld.Reset();
  }
  return old;
}

TFrameControl* TFrameControl::GetRoot() noexcept {
  TFrameControl* control = this;
  while (control->fParent) control = control->fParent;
  return control;
}

TFrameControl* RootControlOf(TFrameControl* control) noexcept { return control ? control->GetRoot() : nullptr; }

TByteString TFrameControl::GetNameText(const TFrameControl* control) {
  return control ? control->fName : TByteString();
}

// The search is depth first, a control before its children, and the first match wins.
TFrameControl* FindControlByName(TFrameControl* control, const TByteString& name) {
  if (!control) return nullptr;
  if (control->Name() == name) return control;
  for (int32_t i = 0; i < control->ChildCount(); ++i)
    if (TFrameControl* found = FindControlByName(control->ChildAt(i), name)) return found;
  return nullptr;
}

// --- Geometry ---

TPoint TFrameControl::GetPosition() const noexcept { return Frame() ? Frame()->Position() : kZeroPoint; }

void TFrameControl::SetPosition(int32_t x, int32_t y) { TDrawFrame::SetPosition(Frame(), x, y); }

void TFrameControl::SetSize(int32_t width, int32_t height) {
  ConstrainSize(width, height);
  // An unchanged size after clamping sends neither BeforeResize nor Resized.
  if (width == fWidth && height == fHeight) return;
  BeforeResize();
  fWidth = width;
  fHeight = height;
  Resized();
}

TRect TFrameControl::GetBounds() const noexcept {
  const TPoint p = GetPosition();
  return MakeRect(p.X, p.Y, p.X + fWidth, p.Y + fHeight);
}

void TFrameControl::SetBoundsRect(const TRect& rect) {
  SetPosition(rect.Left, rect.Top);
  SetSize(rect.Right - rect.Left, rect.Bottom - rect.Top);
}

void TFrameControl::SetScreenPosition(int32_t x, int32_t y) {
  // Coordinates are converted through the parent; a root takes them as given.
  const TPoint p = fParent ? fParent->FormToLocal(x, y) : TPoint{x, y};
  SetPosition(p.X, p.Y);
}

TPoint TFrameControl::LocalToForm(const TFrameControl* control, int32_t x, int32_t y) {
  // A nil or frameless control gives the zero point.
  if (!control || !control->Frame()) return kZeroPoint;
  return TDrawFrame::FrameToScreen(control->Frame(), {x, y});
}

TPoint TFrameControl::FormToLocal(int32_t x, int32_t y) const {
  const TPoint origin = LocalToForm(this, 0, 0);
  return {x - origin.X, y - origin.Y};
}

// A control outside a window has no styles; it counts as unscaled.
int32_t TFrameControl::ScaleX(double value) {
  TControlStyles* styles = GetStyles();
  // For example, 10 at scale 1.25 gives 12.5, which rounds to 12.
  return RoundHalfEven(value * (styles ? styles->ScaleX : 1.0));
}
int32_t TFrameControl::ScaleY(double value) {
  TControlStyles* styles = GetStyles();
  return RoundHalfEven(value * (styles ? styles->ScaleY : 1.0));
}

// --- State ---

bool TFrameControl::IsVisible() const noexcept { return Frame() && TDrawFrame::IsVisible(Frame()); }

void TFrameControl::SetVisible(bool visible) {
  // A control without a frame, or one already in that state, does nothing.
  if (!Frame() || TDrawFrame::IsVisible(Frame()) == visible) return;
  TDrawFrame::SetVisible(Frame(), visible);
  VisibilityChanged();
  // A hidden control gives up focus after the notification.
  if (!visible) GiveUpFocus();
}

bool TFrameControl::IsEnabled() const noexcept {
  // The first explicit state going up decides: On means enabled and any other non-inherit state
  // means disabled; inherit all the way up means enabled.
  for (const TFrameControl* control = this; control; control = control->fParent) {
    if (control->fEnabledState == kEnabledOn) return true;
    if (control->fEnabledState != kEnabledInherit) return false;
  }
  return true;
}

void TFrameControl::SetEnabledState(uint8_t state) {
  if (state == fEnabledState) return;
  const bool was = IsEnabled();
  fEnabledState = state;
  // Nothing is notified unless the effective state flips, as when a control switches from inherit
  // to off under an enabled parent.
  if (IsEnabled() == was) return;
  EnabledChanged();
  // A control that has just become disabled gives up focus.
  if (was) GiveUpFocus();
}

bool TFrameControl::TakesKeys() const noexcept {
  if (!IsEnabled()) return false;
  // Every frame up to the top must be visible.
  for (const TDrawFrame* frame = Frame(); frame; frame = frame->Parent())
    if (!TDrawFrame::IsVisible(frame)) return false;
  return Frame() != nullptr;
}

void TFrameControl::RefreshMouseHover() { TDrawFrame::RefreshMouse(Frame()); }

// --- Events and tags ---

TEventsWithTags* TFrameControl::GetEvents(TFrameControl* control) {
  if (!control) return nullptr;
  // The event set is created on first need, with the control as its owner.
  if (!control->fEvents) control->fEvents = MakeRef<TEventsWithTags>(control, kEventBuckets);
  return control->fEvents.Get();
}

void TFrameControl::NotifyEvent(int32_t code, TRefObject* data) {
  // Without an event set, a notification does nothing.
  if (fEvents) fEvents->Dispatch(code, data);
}

bool TFrameControl::HasHandlers(int32_t code) { return fEvents && fEvents->HasHandlers(code); }

// Asking for tags creates the event set.
TList* TFrameControl::GetTagList() { return GetEvents(this)->GetTags(); }

void TFrameControl::BroadcastStyleChange() {
  for (int32_t i = 0; i < ChildCount(); ++i) {
    TFrameControl* child = fChildren[static_cast<size_t>(i)];
    bool cont = true;
    // A child may clear cont to keep the change out of its own subtree; its siblings still get it.
    child->ParentStyleChanged(cont);
    if (cont) child->BroadcastStyleChange();
  }
}

// --- Focus ---

void TFrameControl::SetFocusedChild(TFrameControl* child) {
  // A child of another parent is ignored.
  if (child == fFocusedChild || (child && child->fParent != this)) return;
  FocusChangeBegin(child);
  // A failure is held so that FocusChangeEnd always pairs with FocusChangeBegin, then rethrown.
  std::exception_ptr failure;
  try {
    if (TFrameControl* old = fFocusedChild) {
      // The link is cleared before the leave notification, so handlers see no focused child.
      fFocusedChild = nullptr;
      old->FocusEnterLeave(false);
      if (old->fFocused) old->SetFocusedState(false);
    }
    if (child) {
      fFocusedChild = child;
      child->FocusEnterLeave(true);
      // The child gets the focused state only when this control has it.
      if (fFocused && !child->fFocused) child->SetFocusedState(true);
    }
  } catch (...) {
    failure = std::current_exception();
  }
  FocusChangeEnd();
  if (failure) std::rethrow_exception(failure);
}

void TFrameControl::SetFocusedState(bool state) {
  if ((fFocused != 0) == state) return;
  fFocused = state ? 1 : 0;
  FocusStateChanged();
  // The state is passed down the chain of focused children.
  if (fFocusedChild && (fFocusedChild->fFocused != 0) != state) fFocusedChild->SetFocusedState(state);
}

void TFrameControl::GiveUpFocus() {
  // A remembered child off the chain is left alone: keys never travel into
  // it while it cannot take them, and it may be shown again before a return.
  if (!fParent || fParent->fFocusedChild != this || !IsOnFocusChain(this)) return;
  // The next control's own focused child is cleared, so the focus lands on that control itself.
  if (TFrameControl* next = NextFocusTaker(this)) {
    next->SetFocusedChild(nullptr);
    next->TakeFocus();
  } else {
    // With no other taker, the parent only forgets the child.
    fParent->SetFocusedChild(nullptr);
  }
}

bool IsOnFocusChain(const TFrameControl* control) noexcept {
  if (!control) return false;
  // Every link from the control up to the root must point at it.
  for (; control->Parent(); control = control->Parent())
    if (control->Parent()->FocusedChild() != control) return false;
  return true;
}

void TFrameControl::TakeFocus() {
  if (fFocused) return;
  if (fParent) {
    // Links are set upward level by level. The root then sets the focused state, which flows back
    // down through these links.
    if (fParent->fFocusedChild != this) fParent->SetFocusedChild(this);
    fParent->TakeFocus();
  } else {
    SetFocusedState(true);
  }
}

// --- Keys and navigation ---

void DeliverKey(TFrameControl* control, TKeyboardData* key) {
  if (!control || !key) return;
  // Keep the chain alive while controls react to the key.
  TRef<TFrameControl> hold = TRef<TFrameControl>::Share(control);
  if (TFrameControl* child = control->FocusedChild()) {
    // A focused child that cannot take keys is passed over: the key bubbles
    // from here as if it had gone down and come back unhandled.
    if (child->TakesKeys()) DeliverKey(child, key);
    // Once the child's side is done, the key bubbles at this level. For a chain root, A, B: B gets
    // KeyToFocused, then B, A and the root get KeyBubble in that order.
    if (!key->Handled) control->KeyBubble(key);
    return;
  }
  // The end of the chain receives the key first.
  control->KeyToFocused(key);
  if (!key->Handled) control->KeyBubble(key);
}

namespace {

constexpr uint8_t kShiftBit = 2;
// Only the low four bits of Shift are counted as modifiers.
constexpr uint8_t kModifierBits = 0x0F;

bool IsEligible(TFrameControl* control, bool arrows) {
  // A control is eligible only with a tab stop, when visible and enabled, and when its navigation
  // kinds include the one asked for.
  return control->TabStop() && control->IsVisible() && control->IsEnabled() &&
         (control->NavigationKinds() & (arrows ? kNavigateArrows : kNavigateTab)) != 0;
}

// Depth first, a control before its children, skipping invisible or
// disabled subtrees; stops when visit answers true.
template <class Visit>
bool WalkControls(TFrameControl* control, Visit& visit) {
  // A hidden or disabled control is skipped along with its whole subtree.
  if (!control->IsVisible() || !control->IsEnabled()) return false;
  if (visit(control)) return true;
  for (int32_t i = 0; i < control->ChildCount(); ++i)
    if (WalkControls(control->ChildAt(i), visit)) return true;
  return false;
}

}  // namespace

// The control Tab would go to from one that can no longer take the focus:
// the first eligible control after its subtree, else the first of the
// window; never one inside it.
TFrameControl* NextFocusTaker(TFrameControl* from) {
  if (!from) return nullptr;
  TFrameControl* found = nullptr;
  auto first = [&](TFrameControl* c) {
    // The control must also take keys, so every frame above it must be visible.
    if (!IsEligible(c, false) || !c->TakesKeys()) return false;
    found = c;
    return true;
  };
  // At each level up, the subtrees of later siblings are searched; from's own subtree is not
  // walked by this loop.
  for (TFrameControl* level = from; level->Parent() && !found; level = level->Parent())
    for (TFrameControl* sibling = level->NextSibling(); sibling && !found; sibling = sibling->NextSibling())
      WalkControls(sibling, first);
  if (!found) WalkControls(from->GetRoot(), first);
  return found;
}

void RootKeyNavigation(TFrameControl* root, TKeyboardData* key) {
  if (!root || !key) return;
  const uint8_t modifiers = key->Shift & kModifierBits;
  bool arrows;
  bool backwards;
  // Tab as a character with no modifier but Shift; Shift makes it go backwards.
  if (key->Kind == kKeyboardChar && key->Key == kKeyTab && (modifiers & ~kShiftBit) == 0) {
    arrows = false;
    backwards = (modifiers & kShiftBit) != 0;
  } else if (key->Kind == kKeyboardDown && key->Key >= kKeyLeft && key->Key <= kKeyDown) {
    arrows = true;
    backwards = key->Key == kKeyLeft || key->Key == kKeyUp;
  } else {
    return;
  }
  FocusNavigate(root, arrows, backwards);
  // The key counts as handled even when no target was found.
  key->Handled = 1;
}

void FocusNavigate(TFrameControl* root, bool arrows, bool backwards) {
  if (!root) return;
  TFrameControl* current = root;
  while (current->FocusedChild()) current = current->FocusedChild();
  TFrameControl* found = nullptr;
  if (!backwards) {
    bool passed = false;
    // Forward: the first eligible control after current in walk order; if there is none, the walk
    // wraps to the first eligible control in the tree.
    auto afterCurrent = [&](TFrameControl* c) {
      if (c == current) {
        passed = true;
        return false;
      }
      if (passed && IsEligible(c, arrows)) {
        found = c;
        return true;
      }
      return false;
    };
    WalkControls(root, afterCurrent);
    if (!found) {
      auto first = [&](TFrameControl* c) {
        if (!IsEligible(c, arrows)) return false;
        found = c;
        return true;
      };
      WalkControls(root, first);
    }
  } else {
    // Backward: the last eligible control seen before current. If there is none, the walk goes on
    // and so wraps to the last eligible control in the tree.
    auto beforeCurrent = [&](TFrameControl* c) {
      if (c == current) return found != nullptr;
      if (IsEligible(c, arrows)) found = c;
      return false;
    };
    WalkControls(root, beforeCurrent);
  }
  if (!found) return;
  // The found control's focused child is cleared, so the focus lands on the control itself.
  found->SetFocusedChild(nullptr);
  found->TakeFocus();
}

// --- Shared colours ---

namespace {
// Slot 0 serves theme kind 0, and slot 1 serves every other kind.
TRef<TColorStyles> gThemeColorStyles[2];
}

TColorStyles* GetThemeColorStyles() {
  const int32_t kind = ThemeKind == 0 ? 0 : 1;
  if (!gThemeColorStyles[kind]) {
    TStylesStore* store = GetStylesStore(kind);
    // Without a store nothing is cached, so the next call tries again.
    if (!store) return nullptr;
    // Scale 0 gives unscaled states.
    gThemeColorStyles[kind] = MakeRef<TColorStyles>(store, 0.0f);
  }
  return gThemeColorStyles[kind].Get();
}

TColor RampMappedColor(const TStylesStore* store, TColor color) {
  if (!store) return color;
  auto channel = [&](uint8_t c, int shift) {
    // Each channel is mapped through the ramp at c/255, and the same channel of the result is
    // taken; alpha is kept. For example, red 255 reads the ramp at 1.0.
    return (store->RampColor(static_cast<float>(c) / 255.0f) >> shift) & 0xFFu;
  };
  return (color & 0xFF000000u) | (channel(ColorRed(color), 16) << 16) | (channel(ColorGreen(color), 8) << 8) |
         channel(ColorBlue(color), 0);
}

void FinalizeFrameControls() {
  // Both cached styles are released.
  gThemeColorStyles[0].Reset();
  gThemeColorStyles[1].Reset();
}

}  // namespace tamrel
