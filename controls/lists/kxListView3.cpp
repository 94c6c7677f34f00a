/*
 * Arranges item controls either in one horizontally scrolling row or, in multi-row mode, in a grid
 * that scrolls vertically, and handles keyboard and mouse selection, rubber-band selection, edge
 * auto-scrolling and the start of drags. Items are TListViewItem children of a transparent
 * container inside a clipped scroller. A scroll bar's position, a fraction from 0 to 1, becomes a
 * negative container offset in BarChanged. Layout runs after most property changes unless held by
 * HoldLayout/ReleaseLayout; a nonzero move time makes it glide items through per-item TMoveHelper
 * tags, while TScrollHelper glides bar positions. The pure rules in kxListRules compute selection
 * states and edge factors, and the mouse handlers drive Action from press through capture to drag
 * or band.
 */
#include "controls/lists/kxListView3.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <utility>

#include "controls/drag/kxDragDrop.h"
#include "controls/standard/kxStdFrameControls.h"
#include "core/base/kpTypes.h"
#include "core/time/kxClock.h"
#include "ui/controls/kxFrameControlStyles.h"
#include "ui/drawing/kxDrawSurface.h"

namespace tamrel {

namespace kxListViewAnimation {

// Names the helper with a fresh GUID and hides it; it lives as a child frame of its target but has
// nothing to show there.
void PrepareHelper(TFrameControl* helper) {
  helper->SetNameText(TByteString::FromText(GUIDToText(NewGUID())));
  helper->SetVisible(false);
}

// The tag list entry is what GetMoveHelper finds through FindTagOfClass, and the cleanup
// subscription lets the helper detach before its target goes.
void TagOnTarget(TFrameControl* helper, TFrameControl* target) {
  target->GetTagList()->Append(helper);
  TFrameControl::GetEvents(target)->Subscribe(kCtlCleanup, helper);
}

// Undoes TagOnTarget; a null target, as after ForgetTarget, does nothing. The reference is dropped
// only when the pointer was really in the tag list, so a second call cannot drop it twice.
void UntagFromTarget(TFrameControl* helper, TFrameControl* target) {
  if (!target) return;
  TEventsWithTags* events = TFrameControl::GetEvents(target);
  events->Unsubscribe(kCtlCleanup, helper);
  if (TList* tags = events->Tags(); tags && tags->RemovePointer(helper) >= 0) TRefObject::DropReference(helper);
}

// FrameTick does nothing while the target is disabled, so the end state makes the target visible
// and enabled again.
void PlaceAtEnd(TFrameControl* target, TPoint end) {
  target->SetPositionPoint(end);
  target->SetVisible(true);
  target->SetEnabled(true);
}

// Rounds each axis separately; from (0,0) to (10,20) at t = 0.33 gives 3.3 and 6.6, hence (3,7).
TPoint Interpolate(TPoint start, TPoint end, double t) {
  return {start.X + static_cast<int32_t>(std::nearbyint((end.X - start.X) * t)),
          start.Y + static_cast<int32_t>(std::nearbyint((end.Y - start.Y) * t))};
}

// Truncated to 32 bits; elapsed times come from unsigned subtraction, so a wrap of the clock still
// yields a small positive interval.
uint32_t NowMs() { return static_cast<uint32_t>(ClockMs()); }

}  // namespace kxListViewAnimation

namespace kxListRules {

// Bounds-checked read: -1, a negative index or an item added after the snapshot was taken reads as
// not selected.
bool SnapshotAt(const std::vector<bool>& snapshot, int32_t index) noexcept {
  return index >= 0 && static_cast<size_t>(index) < snapshot.size() && snapshot[static_cast<size_t>(index)];
}

// Returns the new state of every item after a click or key at pos. Single-select allows only pos:
// Ctrl toggles its current state, anything else selects it, and an invalid pos clears all.
// Multi-select: Ctrl+Shift keeps the current states and sets the anchor range to the focused
// item's state; Shift selects exactly the range; Ctrl toggles pos against the snapshot; no
// modifier selects pos alone.
std::vector<bool> ClickSelection(const std::vector<bool>& current, const std::vector<bool>& snapshot, int32_t pos,
                                 int32_t anchor, bool focusedSelected, uint8_t bits, bool multiSelect) {
  const auto count = static_cast<int32_t>(current.size());
  const bool valid = pos >= 0 && pos < count;
  std::vector<bool> sel(current.size(), false);
  if (!multiSelect) {
    if (valid) sel[static_cast<size_t>(pos)] = bits == kModifierCtrl ? !current[static_cast<size_t>(pos)] : true;
    return sel;
  }
  if (valid) sel[static_cast<size_t>(pos)] = true;
  // The range between the anchor (index 0 without one) and pos.
  const int32_t first = std::max(0, std::min(pos, anchor));
  // With pos 5 and anchor 2 the range is 2..5; an anchor past the end is cut to the last index,
  // and pos and anchor both -1 give the empty range 0..-1.
  const int32_t last = std::min(count - 1, std::max(pos, anchor));
  if (bits == (kModifierCtrl | kModifierShift)) {
    sel = current;
    for (int32_t i = first; i <= last; ++i) sel[static_cast<size_t>(i)] = focusedSelected;
  } else if (bits == kModifierShift) {
    // Shift with no item under the pointer keeps the current selection instead of selecting the
    // range from 0.
    if (pos == -1)
      sel = current;
    else
      for (int32_t i = first; i <= last; ++i) sel[static_cast<size_t>(i)] = true;
  } else if (bits == kModifierCtrl) {
    // sel holds only pos at this point, so XOR with the snapshot keeps the old selection and flips
    // pos: snapshot {1,0,1}, pos 2 gives {1,0,0}.
    for (int32_t i = 0; i < count; ++i) sel[static_cast<size_t>(i)] = sel[static_cast<size_t>(i)] != SnapshotAt(snapshot, i);
  }
  return sel;
}

// Shift adds the band's items to the press-time selection, Ctrl flips them against it, and any
// other modifier set, combinations included, selects exactly what the band covers.
bool BandSelection(uint8_t bits, bool inSnapshot, bool hit) noexcept {
  if (bits == kModifierShift) return inSnapshot || hit;
  if (bits == kModifierCtrl) return hit != inSnapshot;
  return hit;
}

// Returns 1, 3 or 9 for a coordinate in the first, second or third zone from either edge, and 0
// beyond. UpdateAutoScroll multiplies it by AutoScrollTime, so the nearest zone scrolls fastest.
// With zone 10 and extent 200: c 15 gives 3, c 195 gives 1, c 100 gives 0. The axes differ only at
// the borders: vertical counts c == zone in the first band, horizontal counts c == 3 * zone in the
// third.
int32_t EdgeFactor(int32_t c, int32_t extent, int32_t zone, bool vertical) noexcept {
  if (vertical) {
    if (c <= zone) return 1;
    if (c < 2 * zone) return 3;
    if (c < 3 * zone) return 9;
  } else {
    if (c < zone) return 1;
    if (c < 2 * zone) return 3;
    if (c <= 3 * zone) return 9;
  }
  if (c > extent - zone) return 1;
  if (c > extent - 2 * zone) return 3;
  if (c >= extent - 3 * zone) return 9;
  return 0;
}

// x is measured from the cell's left edge. For width 100: 0..3 is none, 4..49 before, 50..95 after
// and 96..99 none again.
TItemBind BindInCell(int32_t x, int32_t width) noexcept {
  // The edges are device pixels at every scale.
  constexpr int32_t kEdge = 4;
  if (x < kEdge) return TItemBind::ibNone;
  if (x < width / 2) return TItemBind::ibBefore;
  if (x < width - kEdge) return TItemBind::ibAfter;
  return TItemBind::ibNone;
}

// Tries children from the highest index down, skipping hidden ones together with their subtrees,
// and translates the point into each child's coordinates by subtracting its position; the control
// itself answers only if nothing below it does.
TFrameControl* DeepestControlAt(TFrameControl* control, TPoint p) {
  for (int32_t i = control->ChildCount() - 1; i >= 0; --i) {
    TFrameControl* child = control->ChildAt(i);
    if (!child->IsVisible()) continue;
    const TPoint at = child->GetPosition();
    if (TFrameControl* hit = DeepestControlAt(child, {p.X - at.X, p.Y - at.Y})) return hit;
  }
  return control->ContainsPoint(p.X, p.Y) ? control : nullptr;
}

// Either axis reaching the threshold counts, equality included.
bool BeyondDragThreshold(TPoint down, TPoint p, int32_t threshold) noexcept {
  return std::abs(p.X - down.X) >= threshold || std::abs(p.Y - down.Y) >= threshold;
}

// The band is a zero-size child of the container made by the factory or by NewMouseSelection. The
// listener hears its resizes, which HandleEvent turns into a new SelectInRect; a null band is
// returned as it is.
TRef<TVirtualSelection> NewRubberBand(const TSelectionFactoryProc& factory, TFrameControl* container,
                                      TFrameControl* listener) {
  TRef<TVirtualSelection> band = factory ? factory(container->NewChildFrame(), kZeroPoint, kZeroPoint)
                                         : NewMouseSelection(container->NewChildFrame(), kZeroPoint, kZeroPoint);
  if (!band) return band;
  band->SetViewFocused(true);
  band->SetSelected(true);
  band->SetNameText(TByteString::FromText(u"MouseSelection"));
  TFrameControl::GetEvents(band.Get())->Subscribe(kCtlResized, listener);
  return band;
}

// True only for a pure move. Size changes already fire kCtlResized and reselect through
// HandleEvent, so UpdateRubberBand reselects directly only for moves.
bool BandMovedOnly(const TRect& before, const TRect& after) noexcept {
  return RectWidth(before) == RectWidth(after) && RectHeight(before) == RectHeight(after) && !SameRect(before, after);
}

// Clears DeferSelection, so a deferral set at one press cannot outlive the gesture it belongs to.
void CopyInto(TMouseDataListView* target, const kxDrawFrameUtils::TMouseData* mouse) {
  CopyMouseData(target, mouse);
  target->Pos = mouse->Pos;
  target->DeferSelection = false;
}

// A single-row view has no row above or below, so Up and Down page along X instead.
uint16_t NavigationKey(uint16_t key, bool multiRow) noexcept {
  if (!multiRow && key == kKeyUp) return kKeyPageUp;
  if (!multiRow && key == kKeyDown) return kKeyPageDown;
  return key;
}

TFrameScrollBar* NewViewScrollBar(TDrawFrame* frame, bool vertical, TPoint size, bool visible,
                                  TFrameControl* listener) {
  TFrameScrollBar* bar = vertical ? NewVerticalScrollBar(frame, TByteString::FromText(u"vscroll"))
                                  : NewHorizontalScrollBar(frame, TByteString::FromText(u"hscroll"));
  if (!bar) return nullptr;
  // The view's list holds the bar.
  TRefObject::DropReference(bar);
  // Starts disabled; UpdateScrollBars enables it once the page is smaller than the content. The
  // cleanup subscription lets the view null its pointer when the bar goes.
  bar->SetSize(size.X, size.Y);
  bar->SetEnabled(false);
  if (!visible) bar->SetVisible(false);
  TEventsWithTags* events = TFrameControl::GetEvents(bar);
  events->Subscribe(kCtlChanged, listener);
  events->Subscribe(kCtlMouseEvent, listener);
  events->Subscribe(kCtlCleanup, listener);
  return bar;
}

}  // namespace kxListRules

namespace kxListView3 {

// The container is the scroller's child and scrolls by being moved to negative offsets; its focus
// events let the view repaint the focused item's selection frame.
TFrameTransparentControl* NewItemContainer(TFrameControl* scroller, TFrameControl* listener) {
  auto* container = new TFrameTransparentControl(scroller->NewChildFrame());
  TRefObject::DropReference(container);
  container->SetNameText(TByteString::FromText(u"container"));
  TFrameControl::GetEvents(container)->Subscribe(kCtlFocusChangeBegin, listener);
  TFrameControl::GetEvents(container)->Subscribe(kCtlFocusChangeEnd, listener);
  return container;
}

using namespace kxListViewAnimation;

// --- Animation helpers. ---

TAnimationHelper::TAnimationHelper(TDrawFrame* frame) : TFrameControl(frame) { PrepareHelper(this); }

uint32_t TAnimationHelper::Now() { return NowMs(); }

// Keeps asking for ticks while the run count is positive, so ticks stop on their own once Stop
// brings the count to zero.
void TAnimationHelper::OnFrameTick() {
  TFrameControl::OnFrameTick();
  if (fRunCount >= 1) RequestFrameTick();
}

// The count nests; only the first Start requests a tick, because later ones join a loop that is
// already running.
void TAnimationHelper::Start() {
  if (fRunCount++ == 0) RequestFrameTick();
}

void TAnimationHelper::Stop() {
  if (fRunCount > 0) --fRunCount;
}

// Changed notifies listeners, such as the view that follows a scroll helper.
void TAnimationHelper::StartAndNotify() {
  Start();
  Changed(nullptr);
}

void TAnimationHelper::StopAndNotify() {
  Stop();
  Changed(nullptr);
}

// Does nothing unless running; otherwise it runs one last tick and then stops.
void TAnimationHelper::Finish() {
  if (!Running()) return;
  FrameTick();
  StopAndNotify();
}

TMoveHelper::TMoveHelper(TFrameControl* target) : TAnimationHelper(target->NewChildFrame()), fTarget(target) {
  // The tag list takes the birth reference; the target's child list holds its own.
  TagOnTarget(this, target);
}

// fTarget is nulled before untagging, so any handler reached meanwhile already sees no target.
void TMoveHelper::ForgetTarget() { UntagFromTarget(this, std::exchange(fTarget, nullptr)); }

// Detaches from the target first, so stopping cannot move a control that is going away.
void TMoveHelper::Cleanup() {
  ForgetTarget();
  StopAndNotify();
  TAnimationHelper::Cleanup();
}

void TMoveHelper::HandleEvent(TRefObject* sender, int32_t eventId, TRefObject* data) {
  // The target is going: leave its tag list now, so that the target's child
  // list, released next, holds the last reference and the helper goes while
  // its frame is still in the tree.
  if (eventId == kCtlCleanup && sender == fTarget) {
    ForgetTarget();
    return;
  }
  TAnimationHelper::HandleEvent(sender, eventId, data);
}

// A non-positive duration or a time past it snaps the target to the end through Finish. Start
// (0,0), end (100,0), duration 200, elapsed 50: t is 0.25 and the target goes to (25,0). At
// elapsed equal to the duration t is 1, and the next tick finishes.
void TMoveHelper::FrameTick() {
  TAnimationHelper::FrameTick();
  if (!fTarget || !fTarget->IsEnabled()) return;
  const int64_t elapsed = static_cast<uint32_t>(Now() - fStartTime);
  if (fDuration <= 0 || elapsed > fDuration) {
    Finish();
    return;
  }
  fTarget->SetPositionPoint(Interpolate(fStart, fEnd, static_cast<double>(elapsed) / fDuration));
}

// Unlike the base Finish it runs even when not running; it snaps the target to the end and
// StopAndNotify never takes the count below zero.
void TMoveHelper::Finish() {
  if (fTarget) PlaceAtEnd(fTarget, fEnd);
  StopAndNotify();
}

// Stop cancels the current run first, so a retarget keeps the run count at one. A target already
// at the position is finished at once without ticking; otherwise it glides from where it is now
// over ms milliseconds.
void TMoveHelper::MoveTo(TPoint position, int32_t ms) {
  Stop();
  if (!fTarget) return;
  const TPoint now = fTarget->GetPosition();
  fEnd = position;
  if (now.X == position.X && now.Y == position.Y) {
    Finish();
    return;
  }
  fStart = now;
  fStartTime = Now();
  fDuration = ms;
  StartAndNotify();
}

// Null control gives null; otherwise the helper is found in the tag list.
TMoveHelper* GetMoveHelper(TFrameControl* control) {
  return control ? control->FindTagOfClass<TMoveHelper>() : nullptr;
}

// Reuses an existing helper; a new one tags itself on the control in its constructor, so the raw
// pointer is held by the tag and child lists.
TMoveHelper* GetOrCreateMoveHelper(TFrameControl* control) {
  if (!control) return nullptr;
  if (TMoveHelper* helper = GetMoveHelper(control)) return helper;
  return new TMoveHelper(control);
}

void FreeMoveHelper(TFrameControl* control) {
  TMoveHelper* helper = GetMoveHelper(control);
  if (!helper) return;
  // keep holds the helper alive through ForgetTarget, which drops the tag list's reference, and
  // RemoveChildAt, which drops the child list's; it goes when keep does, unless something else
  // holds it.
  TRef<TMoveHelper> keep = TRef<TMoveHelper>::Share(helper);
  helper->ForgetTarget();
  control->RemoveChildAt(helper->IndexInParent()).Reset();
}

// Moves the cleanup subscriptions from the old bars to the new ones, so HandleEvent can null a bar
// that goes during a glide.
void TScrollHelper::SetBars(TFrameScrollBar* hBar, TFrameScrollBar* vBar) {
  for (TFrameScrollBar* old : {fHBar, fVBar})
    if (old) TFrameControl::GetEvents(old)->Unsubscribe(kCtlCleanup, this);
  fHBar = hBar;
  fVBar = vBar;
  for (TFrameScrollBar* bar : {fHBar, fVBar})
    if (bar) TFrameControl::GetEvents(bar)->Subscribe(kCtlCleanup, this);
}

// Start positions come from the bars (0 without a bar) and targets are bar fractions. With ms 0
// one FrameTick applies the targets at once, since a zero duration gives t = 1.
void TScrollHelper::Start(TFrameScrollBar* hBar, TFrameScrollBar* vBar, int32_t ms, float hPos, float vPos) {
  SetBars(hBar, vBar);
  fDuration = ms;
  fStartTime = Now();
  fStartH = hBar ? static_cast<float>(hBar->Position()) : 0.0f;
  fStartV = vBar ? static_cast<float>(vBar->Position()) : 0.0f;
  fTargetH = hPos;
  fTargetV = vPos;
  if (ms != 0)
    StartAndNotify();
  else
    FrameTick();
}

// t is capped at 1; from 0 to 0.8 over 400 ms, 100 ms in gives 0.2. Only bars with a page below 1,
// that is with something to scroll, are moved. The run stops when time is up or both axes had no
// distance to cover.
void TScrollHelper::FrameTick() {
  TAnimationHelper::FrameTick();
  const int64_t elapsed = static_cast<uint32_t>(Now() - fStartTime);
  const double t = fDuration == 0 ? 1.0 : std::min(static_cast<double>(elapsed) / fDuration, 1.0);
  const auto step = [t](TFrameScrollBar* bar, float from, float to) {
    if (bar && bar->PageSize() < 1) bar->SetParams(true, from + (to - from) * t, bar->PageSize());
  };
  step(fHBar, fStartH, fTargetH);
  step(fVBar, fStartV, fTargetV);
  if (elapsed >= fDuration || (fStartH == fTargetH && fStartV == fTargetV)) StopAndNotify();
}

void TScrollHelper::HandleEvent(TRefObject* sender, int32_t eventId, TRefObject* data) {
  // Nulls the bar that goes, so later ticks skip it.
  if (eventId == kCtlCleanup && sender && (sender == fHBar || sender == fVBar)) {
    if (sender == fHBar) fHBar = nullptr;
    if (sender == fVBar) fVBar = nullptr;
    return;
  }
  TAnimationHelper::HandleEvent(sender, eventId, data);
}

void TScrollHelper::Cleanup() {
  // A helper freed early leaves the bars where the current time puts them.
  Finish();
  // Drops the cleanup subscriptions on both bars.
  SetBars(nullptr, nullptr);
  TAnimationHelper::Cleanup();
}

// The flag is ignored. Adopt takes the birth reference, and the returned reference owns the
// helper; the signature matches the view's OnScroll.
TRef<TFrameControl> NewScrollHelper(TDrawFrame* frame, bool, TFrameScrollBar* hScroll, TFrameScrollBar* vScroll,
                                    float hPos, float vPos, int32_t scrollTime) {
  auto helper = TRef<TScrollHelper>::Adopt(new TScrollHelper(frame));
  helper->Start(hScroll, vScroll, scrollTime, hPos, vPos);
  return helper;
}

}  // namespace kxListView3

using kxListView3::TFrameTransparentControl;

namespace {

using kxListRules::CopyInto;
using kxListRules::DeepestControlAt;

// The control's bounds in form coordinates.
TRect ListView3FormRectOf(const TFrameControl* control) {
  const TPoint origin = TFrameControl::LocalToForm(control, 0, 0);
  return RectFromBounds(origin.X, origin.Y, control->Width(), control->Height());
}

// Releases a child through its parent's list.
template <class T>
void ReleaseChild(TFrameControl* parent, T*& child) {
  // The pointer is nulled first; removal happens only while the child still belongs to this
  // parent, and Reset drops the reference the list hands back.
  T* going = std::exchange(child, nullptr);
  if (going && going->Parent() == parent) parent->RemoveChildAt(going->IndexInParent()).Reset();
}

}  // namespace

// --- Items. ---

TListViewItem::TListViewItem(TDrawFrame* frame, TFrameListView* view) : TFrameControl(frame), fView(view) {
  // The selection frame covers the item and is made by the view's factory; the bound queries let
  // it ask the item whether it is focused or in view, and its changes become
  // kListItemSelectionChanged through SelectionChanged.
  const TSelectionFactoryProc factory = view->OnCreateSelectionFrame;
  TRef<TVirtualSelection> selection = factory ? factory(NewChildFrame(), kZeroPoint, {Width(), Height()})
                                              : NewDrawSelection(NewChildFrame(), kZeroPoint, {Width(), Height()});
  fSelectionFrame = selection.Get();
  if (!fSelectionFrame) return;
  fSelectionFrame->OnIsFocusedItem = TSelectionQuery::Bind<&TListViewItem::IsFocusedItem>(this);
  fSelectionFrame->OnIsInView = TSelectionQuery::Bind<&TListViewItem::IsInView>(this);
  GetEvents(fSelectionFrame)->Subscribe(kCtlChanged, this);
}

void TListViewItem::HandleEvent(TRefObject* sender, int32_t eventId, TRefObject* data) {
  // Content cleanup nulls the pointer; a content resize centres it again.
  if (sender && sender == fContent) {
    if (eventId == kCtlCleanup) fContent = nullptr;
    if (eventId == kCtlResized) CentreContent();
    return;
  }
  if (sender && sender == fSelectionFrame && eventId == kCtlChanged) {
    SelectionChanged();
    return;
  }
  TFrameControl::HandleEvent(sender, eventId, data);
}

void TListViewItem::Resized() {
  TFrameControl::Resized();
  // Keeps the selection frame the size of the item before centring the content.
  if (fSelectionFrame) fSelectionFrame->SetSize(Width(), Height());
  CentreContent();
}

// With content the item is hit only where its content is, tested in the content's own coordinates.
bool TListViewItem::ContainsPoint(int32_t x, int32_t y) {
  if (!fContent) return TFrameControl::ContainsPoint(x, y);
  const TPoint at = fContent->GetPosition();
  return fContent->ContainsPoint(x - at.X, y - at.Y);
}

void TListViewItem::SelectionChanged() { NotifyEvent(kListItemSelectionChanged, nullptr); }

// Subscribes or unsubscribes the same three events, so switching content leaves no stale
// listeners; the content's mouse events go straight to the view.
void TListViewItem::FollowContent(bool follow) {
  if (!fContent) return;
  TEventsWithTags* events = GetEvents(fContent);
  if (follow) {
    events->Subscribe(kCtlResized, this);
    events->Subscribe(kCtlCleanup, this);
    if (fView) events->Subscribe(kCtlMouseEvent, fView);
  } else {
    events->Unsubscribe(kCtlResized, this);
    events->Unsubscribe(kCtlCleanup, this);
    if (fView) events->Unsubscribe(kCtlMouseEvent, fView);
  }
}

void TListViewItem::SetContent(TFrameControl* content) {
  // The old content is unfollowed before the switch, so its events no longer reach this item or
  // the view.
  if (content == fContent) return;
  FollowContent(false);
  fContent = content;
  FollowContent(true);
  CentreContent();
}

void TListViewItem::CentreContent() {
  if (!fContent) return;
  // Content larger than the item is pinned at 0: item 120x80 with content 100x100 puts it at
  // (10,0).
  fContent->SetPosition(std::max(0, Width() - fContent->Width()) / 2, std::max(0, Height() - fContent->Height()) / 2);
}

void TListViewItem::SetIndex(int32_t index) {
  // The view reorders and relayouts; an item without a view ignores the call.
  if (fView) fView->MoveItem(this, index);
}

void TListViewItem::SetSelected(bool value) {
  // An unselectable item is set to not selected, whatever is asked.
  if (fSelectionFrame) fSelectionFrame->SetSelected(value && fSelectionFrame->Selectable());
}

bool TListViewItem::IsSelected() const noexcept { return fSelectionFrame && fSelectionFrame->Selected(); }

bool TListViewItem::GetSelectable() const noexcept { return fSelectionFrame && fSelectionFrame->Selectable(); }

void TListViewItem::SetSelectable(bool value) {
  if (fSelectionFrame) fSelectionFrame->SetSelectable(value);
}

bool TListViewItem::IsFocusedItem(TVirtualSelection*) {
  // Focused means being the container's focused child.
  return fView && fView->Container() && fView->Container()->FocusedChild() == this;
}

bool TListViewItem::IsInView(TVirtualSelection*) { return fView && fView->ShowsControl(this); }

// --- The view. ---

TFrameListView::TFrameListView(TDrawFrame* frame) : TFrameControl(frame) {
  // The scroller's birth reference is dropped because the view's child list holds it. OnScroll
  // defaults to NewScrollHelper and the rubber band to NewMouseSelection; SetItemSize comes last
  // because it runs Layout.
  DownMouse = MakeRef<TMouseDataListView>();
  LastMouse = MakeRef<TMouseDataListView>();
  fScroller = new TFrameTransparentControl(NewChildFrame());
  TRefObject::DropReference(fScroller);
  fContainer = kxListView3::NewItemContainer(fScroller, this);
  OnScroll = TScrollProc::Of<&kxListView3::NewScrollHelper>();
  OnCreateRubberBand = TSelectionFactoryProc::Of<&NewMouseSelection>();
  OnCreateSelectionFrame = SelectionFactory ? SelectionFactory : TSelectionFactoryProc::Of<&NewDrawSelection>();
  SetItemSize(120, 80);
}

// The layout hold keeps each release from relaying out. Items leave fItems and are unsubscribed
// before release, so their cleanup events cannot edit the list being walked; they are released
// last to first.
void TFrameListView::Cleanup() {
  HoldLayout();
  StopScrollAnimation();
  std::vector<TListViewItem*> items = std::move(fItems);
  fItems.clear();
  for (TListViewItem* item : items) GetEvents(item)->UnsubscribeAll(this);
  for (auto it = items.rbegin(); it != items.rend(); ++it) ReleaseChild(fContainer, *it);
  FreeRubberBand();
  Action = TListViewAction::lvaNone;
  DownMouse.Reset();
  LastMouse.Reset();
  TFrameControl::Cleanup();
}

double TFrameListView::Scale() {
  TControlStyles* styles = GetStyles();
  // Without styles the view works at scale 1.
  return styles ? styles->ScaleX : 1.0;
}

int32_t TFrameListView::Spacing() { return static_cast<int32_t>(kItemSpacing * Scale()); }

int32_t TFrameListView::BarThickness() { return static_cast<int32_t>(kScrollBarThickness * Scale()); }

int32_t TFrameListView::ColumnsFor(int32_t width, int32_t itemWidth) const noexcept {
  // Needs one spare pixel per item: width 500 and item width 120 give 500 / 121 = 4; the result is
  // never below 1.
  return std::max(1, width / std::max(1, itemWidth + 1));
}

TDrawFrame* TFrameListView::InsertItem(int32_t index) {
  // Sized and told the view's focus state at once; its mouse events reach the view, and its
  // cleanup takes it out of fItems through HandleEvent.
  auto* item = new TListViewItem(fContainer->NewChildFrame(), this);
  // The container's list holds the item.
  TRefObject::DropReference(item);
  item->SetSizePoint(GetItemSize());
  if (item->SelectionFrame()) item->SelectionFrame()->SetViewFocused(Focused());
  GetEvents(item)->Subscribe(kCtlMouseEvent, this);
  GetEvents(item)->Subscribe(kCtlCleanup, this);
  // An index of -5 inserts at 0, one past the end appends.
  index = std::clamp(index, 0, GetCount());
  fItems.insert(fItems.begin() + index, item);
  // The caller gets a new child frame of the item to build its content in; the layout has already
  // run.
  TDrawFrame* contentFrame = item->NewChildFrame();
  Layout();
  return contentFrame;
}

bool TFrameListView::DeleteItem(int32_t index) {
  TListViewItem* item = GetItem(index);
  // Out-of-range index: nothing deleted, false returned.
  if (!item) return false;
  // The item's event 0 takes it out of the list.
  ReleaseChild(fContainer, item);
  Layout();
  return true;
}

void TFrameListView::Clear() {
  HoldLayout();
  // Walking backwards keeps the lower indices valid while each item's cleanup erases it from
  // fItems.
  for (int32_t i = GetCount() - 1; i >= 0; --i) {
    TListViewItem* item = fItems[static_cast<size_t>(i)];
    ReleaseChild(fContainer, item);
  }
  fItems.clear();
  // Relayouts once, without moves.
  ReleaseLayout(0);
}

TListViewItem* TFrameListView::GetItem(int32_t index) const noexcept {
  // Null for any index outside 0..count-1.
  return index >= 0 && index < GetCount() ? fItems[static_cast<size_t>(index)] : nullptr;
}

int32_t TFrameListView::IndexOfItem(const TListViewItem* item) const noexcept {
  if (!item) return -1;
  const auto it = std::find(fItems.begin(), fItems.end(), item);
  return it == fItems.end() ? -1 : static_cast<int32_t>(it - fItems.begin());
}

int32_t TFrameListView::IndexOfItemChild(const TFrameControl* control) const noexcept {
  // Walks up to the container's direct child and returns its index; -1 when the control is not
  // inside an item.
  for (; control; control = control->Parent())
    if (control->Parent() == fContainer) return IndexOfItem(dynamic_cast<const TListViewItem*>(control));
  return -1;
}

int32_t TFrameListView::GetFocusedIndex() const noexcept {
  // -1 when no child is focused or the focused child is not an item.
  return IndexOfItem(dynamic_cast<const TListViewItem*>(fContainer->FocusedChild()));
}

void TFrameListView::SetFocusedIndex(int32_t index) {
  // An out-of-range index passes null; the scroll uses the current ScrollTime.
  fContainer->SetFocusedChild(GetItem(index));
  ScrollItemIntoView(index);
}

TRect TFrameListView::GetItemRect(int32_t index) const {
  const TListViewItem* item = GetItem(index);
  // Form coordinates; an empty rect when there is no such item.
  return item ? ListView3FormRectOf(item) : TRect{0, 0, 0, 0};
}

void TFrameListView::MoveItem(TListViewItem* item, int32_t index) {
  const int32_t from = IndexOfItem(item);
  if (from < 0) return;
  HoldLayout();
  // The target index is clamped against the shortened list: five items, from 1 to 10 clamps to 4
  // and the item goes last.
  fItems.erase(fItems.begin() + from);
  index = std::clamp(index, 0, GetCount());
  fItems.insert(fItems.begin() + index, item);
  ReleaseLayout(0);
}

// The hold never goes below zero. fMoveTime lives only for this Layout, where PlaceItem reads it
// to glide; it is reset even when Layout throws, so later layouts place items at once.
void TFrameListView::ReleaseLayout(int32_t moveTime) {
  if (fLayoutHold > 0) --fLayoutHold;
  fMoveTime = moveTime;
  try {
    if (fLayoutHold == 0) Layout();
  } catch (...) {
    fMoveTime = 0;
    throw;
  }
  fMoveTime = 0;
}

TPoint TFrameListView::GetItemSize() {
  // The override gets the base size and the raw zoom.
  if (OnGetItemSize) return OnGetItemSize(fItemSize, fZoom);
  // NaN falls to the floor too.
  const double zoom = fZoom > kZoomFloor ? fZoom : kZoomFloor;
  const double scale = Scale();
  // Truncated: 120x80 at zoom 1.5 and scale 2 gives 360x240.
  return {static_cast<int32_t>(fItemSize.X * zoom * scale), static_cast<int32_t>(fItemSize.Y * zoom * scale)};
}

TPoint TFrameListView::GetContentSize() {
  const TPoint s = GetItemSize();
  const int32_t spacing = Spacing();
  const int32_t count = GetCount();
  // Multi-row: 10 items in 4 columns are 3 rows, so height 80 with spacing 8 gives 256. No items
  // give -spacing, raised to 0.
  if (fMultiRow) {
    const int32_t width = fScroller->Width();
    const int32_t columns = ColumnsFor(width, s.X);
    const int32_t rows = columns == 1 ? count : (count + columns - 1) / columns;
    return {width, std::max(0, rows * s.Y + (rows - 1) * spacing)};
  }
  // Single row: count widths plus the gaps between them, as tall as the scroller.
  return {std::max(0, count * s.X + (count - 1) * spacing), fScroller->Height()};
}

TRect TFrameListView::ScrollerFormRect() const { return ListView3FormRectOf(fScroller); }

bool TFrameListView::ShowsControl(const TFrameControl* control) const {
  if (!fScroller || !control) return false;
  // The scroller rect grown by the margins; any overlap counts as shown.
  TRect view = ListView3FormRectOf(fScroller);
  view = MakeRect(view.Left - fMargins.Left, view.Top - fMargins.Top, view.Right + fMargins.Right,
                  view.Bottom + fMargins.Bottom);
  TRect overlap;
  return IntersectRect(overlap, ListView3FormRectOf(control), view);
}

bool TFrameListView::FocusedItemVisible() {
  const int32_t focused = GetFocusedIndex();
  if (focused < 0) return false;
  TRect overlap;
  return IntersectRect(overlap, GetItemRect(focused), ScrollerFormRect());
}

// Skipped while held. The focus test runs before the container is resized, so an item that was
// visible is scrolled back into view afterwards. UpdateScrollBars re-applies the bar position to
// the new container size.
void TFrameListView::Layout() {
  if (IsLayoutHeld()) return;
  ++fLayoutPasses;
  const TPoint s = GetItemSize();
  const bool keepFocusVisible = FocusedItemVisible();
  const TPoint content = GetContentSize();
  fContainer->SetSize(content.X, content.Y);
  UpdateScrollBars();

  const int32_t count = GetCount();
  int32_t columns = count;
  double extra = 0;
  int32_t y = 0;
  // Leftover width is spread evenly: width 500, item 120 gives 4 columns, extra (500 - 480) / 4 =
  // 5 and half 2, so x is 2, 127, 252 and 377. With one column the whole leftover is used,
  // centring it.
  if (fMultiRow) {
    const int32_t width = fContainer->Width();
    columns = width / std::max(1, s.X + 1);
    if (columns > 1) {
      extra = static_cast<double>(width - s.X * columns) / columns;
    } else {
      columns = 1;
      extra = std::max(0, width - s.X);
    }
  } else {
    // A single row has as many columns as items, so the outer loop runs once at this centred y; x
    // is column times item width.
    y = std::max(0, (content.Y - s.Y) / 2);
  }
  const auto half = static_cast<int32_t>(extra * 0.5);
  const int32_t rowStep = s.Y + Spacing();
  for (int32_t i = 0; i < count; y += rowStep) {
    for (int32_t column = 0; column < columns && i < count; ++column, ++i) {
      const int32_t x = static_cast<int32_t>(column * s.X + column * extra + half);
      TListViewItem* item = fItems[static_cast<size_t>(i)];
      item->SetSizePoint(s);
      PlaceItem(item, {x, y});
    }
  }

  if (keepFocusVisible) {
    // Zero ScrollTime makes the scroll immediate; the old value returns even on a throw.
    const int32_t scrollTime = std::exchange(ScrollTime, 0);
    try {
      ScrollItemIntoView(GetFocusedIndex());
    } catch (...) {
      ScrollTime = scrollTime;
      throw;
    }
    ScrollTime = scrollTime;
  }
}

void TFrameListView::PlaceItem(TListViewItem* item, TPoint position) {
  // The view unsubscribes before subscribing, so it hears the helper once however often the item
  // is placed.
  if (fMoveTime != 0) {
    kxListView3::TMoveHelper* helper = kxListView3::GetOrCreateMoveHelper(item);
    TEventsWithTags* events = GetEvents(helper);
    events->Unsubscribe(kCtlChanged, this);
    events->Subscribe(kCtlChanged, this);
    helper->MoveTo(position, fMoveTime);
    return;
  }
  // Any helper is freed first, so an unfinished glide cannot pull the item away later.
  kxListView3::FreeMoveHelper(item);
  item->SetPositionPoint(position);
  item->SetEnabled(true);
}

void TFrameListView::SetItemSize(int32_t width, int32_t height) {
  fItemSize = {width, height};
  Layout();
}

// A NaN or tiny zoom is floored in GetItemSize.
void TFrameListView::SetZoom(double value) {
  fZoom = value;
  Layout();
}

void TFrameListView::SetMargins(int32_t left, int32_t top, int32_t right, int32_t bottom) {
  fMargins = MakeRect(left, top, right, bottom);
  // The scroller carries the margins; the content starts again at its origin.
  fContainer->SetPosition(0, 0);
  Layout();
}

void TFrameListView::SetColor(TColor color) {
  // Same colour: no redraw.
  if (color == fColor) return;
  fColor = color;
  RequestRedraw();
}

void TFrameListView::SetMultiRow(bool value) {
  if (value == fMultiRow) return;
  fMultiRow = value;
  // Multi-row needs the vertical bar and a single row the horizontal one; the other is released.
  FreeScrollBar(value ? fHorzScrollBar : fVertScrollBar);
  if (value)
    GetVertScrollBar();
  else
    GetHorzScrollBar();
  // The new bar starts at 0, and so does the content along both axes.
  fContainer->SetPosition(0, 0);
  ResizeScrollBars();
  AlignScroller();
  Layout();
}

// --- Scroll bars. ---

TFrameScrollBar* TFrameListView::MakeScrollBar(bool vertical) {
  // Born with the thickness across, so that the room kept for it is right
  // before the next resize.
  const int32_t thickness = BarThickness();
  // The cross dimension is filled in by ResizeScrollBars.
  const TPoint size = vertical ? TPoint{thickness, 0} : TPoint{1, thickness};
  return kxListRules::NewViewScrollBar(NewChildFrame(), vertical, size, true, this);
}

TFrameScrollBar* TFrameListView::GetHorzScrollBar() {
  // Only a single-row view has a horizontal bar; it is made on first use and placed.
  if (fMultiRow) return nullptr;
  if (!fHorzScrollBar) {
    fHorzScrollBar = MakeScrollBar(false);
    PlaceScrollBars();
  }
  return fHorzScrollBar;
}

TFrameScrollBar* TFrameListView::GetVertScrollBar() {
  // Only a multi-row view has a vertical bar; it is made on first use and placed.
  if (!fMultiRow) return nullptr;
  if (!fVertScrollBar) {
    fVertScrollBar = MakeScrollBar(true);
    PlaceScrollBars();
  }
  return fVertScrollBar;
}

void TFrameListView::FreeScrollBar(TFrameScrollBar*& bar) {
  if (!bar) return;
  // Unsubscribed first, so its cleanup does not reach HandleEvent; ReleaseChild also nulls the
  // pointer.
  GetEvents(bar)->UnsubscribeAll(this);
  ReleaseChild(this, bar);
}

void TFrameListView::ResizeScrollBars() {
  // Each bar takes the full length and the scaled thickness, docked at the bottom or right edge.
  const int32_t thickness = BarThickness();
  if (fHorzScrollBar) {
    fHorzScrollBar->SetSize(Width(), thickness);
    fHorzScrollBar->SetPosition(0, Height() - fHorzScrollBar->Height());
  }
  if (fVertScrollBar) {
    fVertScrollBar->SetSize(thickness, Height());
    fVertScrollBar->SetPosition(Width() - fVertScrollBar->Width(), 0);
  }
}

void TFrameListView::PlaceScrollBars() {
  // When both bars exist, each is shortened by the other's thickness to leave the corner free.
  if (fHorzScrollBar) {
    fHorzScrollBar->SetPosition(0, Height() - fHorzScrollBar->Height());
    fHorzScrollBar->SetSize(Width() - (fVertScrollBar ? fVertScrollBar->Width() : 0), fHorzScrollBar->Height());
  }
  if (fVertScrollBar) {
    fVertScrollBar->SetPosition(Width() - fVertScrollBar->Width(), 0);
    fVertScrollBar->SetSize(fVertScrollBar->Width(), Height() - (fHorzScrollBar ? fHorzScrollBar->Height() : 0));
  }
}

void TFrameListView::UpdateScrollBars() {
  const int32_t viewWidth = fScroller->Width();
  const int32_t viewHeight = fScroller->Height();
  // A scroller of zero width or no height has nothing to measure.
  if (viewHeight <= 0 || viewWidth == 0) return;
  const TPoint content = GetContentSize();
  const TPoint s = GetItemSize();
  const int32_t spacing = Spacing();
  TFrameScrollBar* bar;
  double smallStep, page;
  if (fMultiRow) {
    FreeScrollBar(fHorzScrollBar);
    bar = GetVertScrollBar();
    const int32_t overflow = content.Y - viewHeight;
    // One step is an item plus spacing as a share of the overflow, the page the visible share of
    // the content: content 1000 wide, view 400, item 120 and spacing 8 give 128 / 600 ≈ 0.21 and
    // 0.4.
    smallStep = overflow > 0 ? static_cast<double>(spacing + s.Y) / overflow : 1.0;
    page = content.Y > 0 ? static_cast<double>(viewHeight) / content.Y : 1.0;
  } else {
    FreeScrollBar(fVertScrollBar);
    bar = GetHorzScrollBar();
    const int32_t overflow = content.X - viewWidth;
    smallStep = overflow > 0 ? static_cast<double>(spacing + s.X) / overflow : 1.0;
    page = content.X > 0 ? static_cast<double>(viewWidth) / content.X : 1.0;
  }
  if (!bar) return;
  // The page is kept within (0,1].
  if (page > 1 || page <= 0) page = 1;
  // A disabled bar stays in place and keeps its room.
  bar->SetEnabled(page < 1);
  bar->SetSmallStep(smallStep);
  bar->SetLargeStep(page);
  // The position is kept and the page size updated.
  bar->SetParams(true, bar->Position(), page);
  // Unchanged parameters fire nothing, yet the content's extent may have
  // changed: the content follows the bar either way.
  BarChanged(bar);
}

// The scroller fills the view less the bar and the margins, and clips to its own bounds, with
// clipping off while it is empty.
void TFrameListView::AlignScroller() {
  int32_t width = Width();
  int32_t height = Height();
  if (fMultiRow) {
    if (TFrameScrollBar* bar = GetVertScrollBar()) width -= bar->Width();
  } else if (TFrameScrollBar* bar = GetHorzScrollBar()) {
    height -= bar->Height();
  }
  width -= fMargins.Left + fMargins.Right;
  height -= fMargins.Top + fMargins.Bottom;
  fScroller->SetPosition(fMargins.Left, fMargins.Top);
  fScroller->SetSize(std::max(0, width), std::max(0, height));
  TDrawFrame::SetClip(fScroller->Frame(), MakeRect(0, 0, fScroller->Width(), fScroller->Height()),
                      fScroller->Width() > 0 && fScroller->Height() > 0);
  // Sizing to zero first makes the final size differ from the one before whenever the content is
  // not empty.
  fContainer->SetSize(0, 0);
  fContainer->SetSizePoint(GetContentSize());
}

void TFrameListView::Resized() {
  // Bars first, then the scroller in the room they leave, then the items in the scroller.
  TFrameControl::Resized();
  ResizeScrollBars();
  AlignScroller();
  Layout();
  TDrawFrame::SetClip(Frame(), MakeRect(0, 0, Width(), Height()), Width() > 0 && Height() > 0);
}

// --- Scrolling. ---

void TFrameListView::BarChanged(TFrameScrollBar* bar) {
  // A disabled bar or a full page scrolls back to the origin.
  const double fraction = bar->IsEnabled() && bar->PageSize() < 1 ? bar->Position() : 0.0;
  ScrollToFraction(bar == fVertScrollBar, fraction);
}

// range is the content's overflow: container 1000, scroller 400 and fraction 0.25 put the
// container at -150.
void TFrameListView::ScrollToFraction(bool vertical, double fraction) {
  const TPoint at = fContainer->GetPosition();
  if (vertical) {
    const double range = fContainer->Height() - fScroller->Height();
    fContainer->SetPosition(at.X, -static_cast<int32_t>(std::nearbyint(range * fraction)));
  } else {
    const double range = fContainer->Width() - fScroller->Width();
    fContainer->SetPosition(-static_cast<int32_t>(std::nearbyint(range * fraction)), at.Y);
  }
}

void TFrameListView::StopScrollAnimation() {
  // The reference moves out first, so a re-entrant call finds nothing; the helper is unsubscribed
  // and removed from the child list.
  TRef<TFrameControl> animation = std::move(fScrollAnimation);
  if (!animation) return;
  GetEvents(animation.Get())->Unsubscribe(kCtlChanged, this);
  if (animation->Parent() == this) RemoveChildAt(animation->IndexInParent()).Reset();
}

void TFrameListView::ScrollItemIntoView(int32_t index) {
  // Any glide stops; an item already fully inside stays where it is.
  if (!GetItem(index)) return;
  StopScrollAnimation();
  const TRect rect = GetItemRect(index);
  if (RectContainsRect(ScrollerFormRect(), rect)) return;
  ScrollRectIntoView({rect.Left, rect.Top}, {rect.Right, rect.Bottom});
}

// a and b are form-coordinate corners. The a tests run after the b tests, so when the rect is
// larger than the view its leading edge wins. The new container offset becomes a bar fraction:
// range 600, container at -100 and an item 50 past the right edge give dx -50 and fx 150 / 600 =
// 0.25. Only the view's scrolling axis is used.
void TFrameListView::ScrollRectIntoView(TPoint a, TPoint b) {
  const TRect view = ScrollerFormRect();
  if (a.X >= view.Left && a.Y >= view.Top && b.X <= view.Right && b.Y <= view.Bottom) return;
  int32_t dx = 0, dy = 0;
  if (b.X >= view.Right) dx = view.Right - b.X;
  if (a.X <= view.Left) dx = view.Left - a.X;
  if (b.Y >= view.Bottom) dy = view.Bottom - b.Y;
  if (a.Y <= view.Top) dy = view.Top - a.Y;
  const TPoint at = fContainer->GetPosition();
  double fx = 0, fy = 0;
  if (fMultiRow) {
    const int32_t range = fContainer->Height() - fScroller->Height();
    if (range <= 0) return;
    fy = -static_cast<double>(at.Y + dy) / range;
  } else {
    const int32_t range = fContainer->Width() - fScroller->Width();
    if (range <= 0) return;
    fx = -static_cast<double>(at.X + dx) / range;
  }
  fx = std::clamp(fx, 0.0, 1.0);
  fy = std::clamp(fy, 0.0, 1.0);
  int32_t duration = 0;
  if (AnimatedScroll) {
    // The glide lasts longer the farther it goes, up to kScrollTimeCap units of ScrollTime.
    const double distance = std::max(std::abs(dx), std::abs(dy));
    duration = static_cast<int32_t>(std::nearbyint(ScrollTime * std::min(distance / kScrollDistanceUnit, kScrollTimeCap)));
  }
  GlideBars(static_cast<float>(fx), static_cast<float>(fy), duration);
}

void TFrameListView::GlideBars(float hPos, float vPos, int32_t ms) {
  // Glides only with a scroll proc, a visible view and a positive time; the new helper replaces
  // the old and is notified once at once so the view follows its first position.
  if (OnScroll && IsVisible() && ms > 0) {
    StopScrollAnimation();
    fScrollAnimation = OnScroll(NewChildFrame(), false, fHorzScrollBar, fVertScrollBar, hPos, vPos, ms);
    if (fScrollAnimation) {
      GetEvents(fScrollAnimation.Get())->Subscribe(kCtlChanged, this);
      fScrollAnimation->NotifyEvent(kCtlChanged, nullptr);
    }
    return;
  }
  // Otherwise the bars jump straight to the targets.
  if (fHorzScrollBar) fHorzScrollBar->SetParams(true, hPos, fHorzScrollBar->PageSize());
  if (fVertScrollBar) fVertScrollBar->SetParams(true, vPos, fVertScrollBar->PageSize());
}

void TFrameListView::RevealItem(int32_t index) {
  TListViewItem* item = GetItem(index);
  if (!item) return;
  StopScrollAnimation();
  TPoint corner = item->GetPosition();
  const TPoint end = {corner.X + item->Width(), corner.Y + item->Height()};
  // An item of the first column or row reveals the content's origin too.
  if (corner.X < item->Width()) corner.X = 0;
  if (corner.Y < item->Height()) corner.Y = 0;
  // Both corners go to form coordinates, and only the scrolling axis decides whether to scroll.
  const TPoint a = LocalToForm(fContainer, corner.X, corner.Y);
  const TPoint b = LocalToForm(fContainer, end.X, end.Y);
  const TRect view = ScrollerFormRect();
  const bool sticksOut = fMultiRow ? a.Y < view.Top || b.Y > view.Bottom : a.X < view.Left || b.X > view.Right;
  if (sticksOut) ScrollRectIntoView(a, b);
}

void TFrameListView::StepBar(TFrameScrollBar* bar, double step) {
  // A zero step changes nothing.
  if (step != 0) bar->SetParams(true, bar->Position() + step, bar->PageSize());
}

void TFrameListView::MouseWheel(kxDrawFrameUtils::TMouseData* mouse) {
  // The wheel is ignored with any modifier held.
  if (!mouse || !IsVisible() || MouseShiftBits(*mouse) != 0) return;
  StopScrollAnimation();
  TFrameScrollBar* bar = fMultiRow ? fVertScrollBar : fHorzScrollBar;
  if (!bar) return;
  double step = 0;
  if (mouse->Wheel.Precise) {
    const double range = fMultiRow ? fContainer->Height() - fScroller->Height()
                                   : fContainer->Width() - fScroller->Width();
    const float delta = fMultiRow ? MouseWheelPixelDeltaY(mouse->Wheel, this) : MouseWheelPixelDeltaX(mouse->Wheel, this);
    TControlStyles* styles = GetStyles();
    // Pixel deltas become bar fractions: delta -40 at scale 1 with range 800 gives a step of 0.05.
    if (range > 0) step = -delta * (styles ? styles->ScaleY : 1.0) / range;
  } else {
    const int32_t steps = MouseWheelSteps(mouse->Wheel);
    // Notched wheels move one small step per event, whatever the step count; positive steps scroll
    // back.
    step = steps > 0 ? -bar->SmallStep() : steps < 0 ? bar->SmallStep() : 0.0;
  }
  StepBar(bar, step);
}

// --- Hit tests. ---

int32_t TFrameListView::IndexAtPoint(TPoint p) {
  const TPoint q = fContainer->FormToLocalPoint(p);
  const TPoint s = GetItemSize();
  const int32_t count = GetCount();
  int32_t first = 0, last = count - 1;
  if (fMultiRow) {
    const int32_t columns = ColumnsFor(fContainer->Width(), s.X);
    if (q.Y > 0) {
      const int64_t row = q.Y / std::max(1, s.Y + Spacing());
      // Keeps first + columns - 1 from overflowing.
      first = static_cast<int32_t>(std::min<int64_t>(row * columns, INT32_MAX - columns));
      last = first + columns - 1;
    } else {
      first = last = -1;
    }
  }
  int32_t result = first;
  for (int32_t i = std::max(first, 0); i <= last && i < count; ++i) {
    if (fItems[static_cast<size_t>(i)]->GetPosition().X >= q.X) break;
    result = i;
  }
  return result < 0 ? -1 : std::min(result, count);
}

TListViewItem* TFrameListView::ItemAtPoint(TPoint p, bool contentOnly) {
  const int32_t index = IndexAtPoint(p);
  TListViewItem* item = GetItem(index);
  if (!item) return nullptr;
  const TPoint local = item->FormToLocalPoint(p);
  // The point must lie in the item's rect or on its content.
  if (!PointInRect(GetItemRect(index), p) && !item->ContainsPoint(local.X, local.Y)) return nullptr;
  // On an unselected item only a descendant control under the point counts, not the item's bare
  // area.
  if (contentOnly && !item->IsSelected()) {
    TFrameControl* hit = DeepestControlAt(item, local);
    if (!hit || hit == item) return nullptr;
  }
  return item;
}

// Cells are compared in container coordinates, and the first cell holding the point wins, with its
// bind.
int32_t TFrameListView::DropIndexAtPoint(TPoint p, TItemBind& bind) {
  bind = TItemBind::ibNone;
  const TPoint q = fContainer->FormToLocalPoint(p);
  for (int32_t i = 0; i < GetCount(); ++i) {
    const TRect cell = fItems[static_cast<size_t>(i)]->GetBounds();
    if (!PointInRect(cell, q)) continue;
    bind = kxListRules::BindInCell(q.X - cell.Left, RectWidth(cell));
    return i;
  }
  const int32_t index = IndexAtPoint(p);
  // Past the last item means insert at the end: with 3 items, index 2 becomes 3; a single item
  // keeps 0.
  return index == GetCount() - 1 && index != 0 ? GetCount() : index;
}

// --- Selection. ---

bool TFrameListView::IsItemSelected(int32_t index) const noexcept {
  const TListViewItem* item = GetItem(index);
  return item && item->IsSelected();
}

void TFrameListView::SelectItem(int32_t index, bool value) {
  if (TListViewItem* item = GetItem(index)) item->SetSelected(value);
}

void TFrameListView::SelectAll() {
  HoldLayout();
  for (TListViewItem* item : fItems) item->SetSelected(true);
  ReleaseLayout(0);
}

void TFrameListView::DeselectAll() {
  HoldLayout();
  for (TListViewItem* item : fItems) item->SetSelected(false);
  ReleaseLayout(0);
}

// Turning multi-select off keeps only the focused item's selection.
void TFrameListView::SetMultiSelect(bool value) {
  MultiSelect = value;
  if (value) return;
  const int32_t focused = GetFocusedIndex();
  for (int32_t i = 0; i < GetCount(); ++i)
    if (i != focused) SelectItem(i, false);
}

// Press-time states that Ctrl clicks, band selection and a cancelled band compare against.
void TFrameListView::SnapshotSelection() {
  SelectionSnapshot.assign(fItems.size(), false);
  for (size_t i = 0; i < fItems.size(); ++i) SelectionSnapshot[i] = fItems[i]->IsSelected();
}

// Current states go to ClickSelection with the focused item's state; the result is written to
// every item, and unselectable items stay unselected.
void TFrameListView::SelectAt(int32_t pos, uint8_t bits) {
  std::vector<bool> current(fItems.size());
  for (size_t i = 0; i < fItems.size(); ++i) current[i] = fItems[i]->IsSelected();
  const std::vector<bool> states = kxListRules::ClickSelection(current, SelectionSnapshot, pos, Anchor,
                                                               IsItemSelected(GetFocusedIndex()), bits, MultiSelect);
  if (!MultiSelect) HoldLayout();
  for (int32_t i = 0; i < GetCount(); ++i) SelectItem(i, states[static_cast<size_t>(i)]);
  if (!MultiSelect) ReleaseLayout(0);
}

// Overlap is strict, so a band only touching a cell's edge misses it. The modifiers come from the
// press, not the current event.
void TFrameListView::SelectInRect(TPoint topLeft, TPoint bottomRight) {
  const TPoint a = fContainer->FormToLocalPoint(topLeft);
  const TPoint b = fContainer->FormToLocalPoint(bottomRight);
  const uint8_t bits = DownMouse ? MouseShiftBits(*DownMouse) : 0;
  for (int32_t i = 0; i < GetCount(); ++i) {
    const TRect cell = fItems[static_cast<size_t>(i)]->GetBounds();
    const bool hit = std::max(a.X, cell.Left) < std::min(b.X, cell.Right) &&
                     std::max(a.Y, cell.Top) < std::min(b.Y, cell.Bottom);
    SelectItem(i, kxListRules::BandSelection(bits, kxListRules::SnapshotAt(SelectionSnapshot, i), hit));
  }
}

// --- Rubber band and edge scrolling. ---

void TFrameListView::UpdateRubberBand(TPoint mouse) {
  // The anchor is fixed in container coordinates on the first call, from the press point, so it
  // stays on the content while the content scrolls.
  if (!RubberBand) {
    RubberBand = kxListRules::NewRubberBand(OnCreateRubberBand, fContainer, this);
    if (!RubberBand) return;
    fBandAnchor = fContainer->FormToLocalPoint(DownMouse ? DownMouse->ScreenPos : mouse);
  }
  const TPoint a = fBandAnchor;
  const TPoint p = fContainer->FormToLocalPoint(mouse);
  const TPoint scroller = fContainer->FormToLocalPoint({ScrollerFormRect().Left, ScrollerFormRect().Top});
  const TRect v = RectFromBounds(scroller.X, scroller.Y, fScroller->Width(), fScroller->Height());
  // The far end is included: anchor 50 and pointer 20 give [20, 51). Both ends are clamped to the
  // union of the content and the visible scroller.
  const auto span = [](int32_t from, int32_t to, int32_t low, int32_t high) {
    return std::pair{std::clamp(std::min(from, to), low, high), std::clamp(std::max(from, to) + 1, low, high)};
  };
  const auto [left, right] = span(a.X, p.X, std::min(v.Left, 0), std::max(fContainer->Width(), v.Right));
  const auto [top, bottom] = span(a.Y, p.Y, std::min(v.Top, 0), std::max(fContainer->Height(), v.Bottom));
  const TRect before = RubberBand->GetBounds();
  const TRect band = MakeRect(left, top, right, bottom);
  RubberBand->SetBoundsRect(band);
  // Pure moves reselect here; size changes reselect through kCtlResized.
  if (RubberBand && kxListRules::BandMovedOnly(before, band)) {
    const TRect r = ListView3FormRectOf(RubberBand.Get());
    SelectInRect({r.Left, r.Top}, {r.Right, r.Bottom});
  }
}

void TFrameListView::FreeRubberBand() {
  // Moved out first, so re-entrant calls find no band; then unsubscribed and removed from its
  // parent.
  TRef<TVirtualSelection> band = std::move(RubberBand);
  if (!band) return;
  GetEvents(band.Get())->Unsubscribe(kCtlResized, this);
  if (TFrameControl* parent = band->Parent()) parent->RemoveChildAt(band->IndexInParent()).Reset();
}

void TFrameListView::EndRubberBand(kxDrawFrameUtils::TMouseData*, bool keep) {
  StopScrollAnimation();
  // Items that arrived during the band were not selected at its press.
  if (!keep)
    for (int32_t i = 0; i < GetCount(); ++i) SelectItem(i, kxListRules::SnapshotAt(SelectionSnapshot, i));
  FreeRubberBand();
  // The gesture is over either way.
  Action = TListViewAction::lvaNone;
}

// Within reach of the start edge the target is 0, of the end edge 1, otherwise the bar stays. The
// time per page comes from EdgeFactor: position 0.2, target 1, page 0.25, factor 3 and
// AutoScrollTime 100 give 0.8 * 300 / 0.25 = 960 ms. The slower axis sets the duration.
void TFrameListView::UpdateAutoScroll(TPoint mouse) {
  StopScrollAnimation();
  const TPoint q = fScroller->FormToLocalPoint(mouse);
  constexpr int32_t zone = kEdgeZone / 3;
  constexpr int32_t reach = 3 * kEdgeZone;
  int32_t duration = 0;
  const auto axis = [&](TFrameScrollBar* bar, int32_t c, int32_t extent, bool vertical, float& target) {
    if (!bar || !bar->IsVisible()) return;
    const double position = bar->Position();
    target = static_cast<float>(position);
    const int32_t time = kxListRules::EdgeFactor(c, extent, zone, vertical) * AutoScrollTime;
    if (time <= 0 || bar->PageSize() <= 0) return;
    target = c <= reach ? 0.0f : c >= extent - reach ? 1.0f : static_cast<float>(position);
    const auto ms = static_cast<int32_t>(std::nearbyint((target - position) * time / bar->PageSize()));
    duration = std::max(duration, std::abs(ms));
  };
  float tx = 0, ty = 0;
  axis(fHorzScrollBar, q.X, fScroller->Width(), false, tx);
  axis(fVertScrollBar, q.Y, fScroller->Height(), true, ty);
  GlideBars(tx, ty, duration);
}

// Inside the scroller shrunk by the scaled zone no scrolling happens; a drag beyond the grown rect
// is left alone. AutoScrollActions is a bit mask indexed by Action.
void TFrameListView::EdgeScroll(TPoint mouse) {
  const TRect s = ScrollerFormRect();
  const int32_t z = static_cast<int32_t>(kEdgeZone * Scale());
  TRect inner = s;
  InflateRect(inner, -z, -z);
  if (PointInRect(inner, mouse)) {
    StopScrollAnimation();
    return;
  }
  TRect outer = s;
  InflateRect(outer, z, z);
  if (Action == TListViewAction::lvaDragDrop && !PointInRect(outer, mouse)) return;
  if (AutoScrollActions & (1u << static_cast<int>(Action)))
    UpdateAutoScroll(mouse);
  else
    StopScrollAnimation();
}

// --- Mouse. ---

void TFrameListView::FocusWithScrollTime(int32_t index, int32_t scrollTime) {
  const int32_t saved = std::exchange(ScrollTime, scrollTime);
  try {
    SetFocusedIndex(index);
  } catch (...) {
    ScrollTime = saved;
    throw;
  }
  ScrollTime = saved;
}


void TFrameListView::MouseEvent(kxDrawFrameUtils::TMouseData* mouse) {
  // Owners (and a running drag's manager) hear the event first, so the
  // move that starts a drag does not reach the manager as a drag move.
  TFrameControl::MouseEvent(mouse);
  if (!mouse || !DownMouse || !LastMouse) return;
  // LastMouse keeps the latest pointer for refreshing the band when the content scrolls.
  CopyInto(LastMouse.Get(), mouse);
  Shift = MouseShiftBits(*mouse);
  switch (mouse->Kind) {
    case kxDrawFrameUtils::kMouseDown:
      MousePress(mouse);
      break;
    case kxDrawFrameUtils::kMouseMove:
      MouseMove(mouse);
      break;
    case kxDrawFrameUtils::kMouseUp:
      MouseRelease(mouse);
      break;
    case kxDrawFrameUtils::kMouseDoubleClick:
      // A double click drops a captured press, and the cleared shift state keeps a later move from
      // continuing the old gesture.
      if (Action == TListViewAction::lvaCaptured) Action = TListViewAction::lvaNone;
      DownMouse->Shift = 0;
      break;
    case kxDrawFrameUtils::kMouseWheel:
      MouseWheel(mouse);
      break;
    default:
      break;
  }
}

void TFrameListView::MousePress(kxDrawFrameUtils::TMouseData* mouse) {
  // The release of a right press never came (a context menu took it).
  if ((DownMouse->Shift & kMouseRightBit) && !(mouse->Shift & kMouseRightBit)) {
    DownMouse->Shift = 0;
    Action = TListViewAction::lvaNone;
    return;
  }
  // The right-press recovery above is done; this press becomes the new reference.
  CopyInto(DownMouse.Get(), mouse);
  const uint8_t bits = MouseShiftBits(*mouse);
  const TPoint p = mouse->ScreenPos;
  if (!mouse->Captured && mouse->Button == kMouseButtonLeft) {
    SnapshotSelection();
    TListViewItem* item = ItemAtPoint(p, true);
    const int32_t index = IndexOfItem(item);
    // Ctrl on an item, or a press on a selected one, waits until release, so dragging a selected
    // group keeps the group; otherwise the press selects and focuses now with a 50 ms scroll, and
    // only Shift keeps the anchor.
    DownMouse->DeferSelection = item && (bits == kModifierCtrl || item->IsSelected());
    Action = TListViewAction::lvaCaptured;
    if (!DownMouse->DeferSelection) {
      SelectAt(index, bits);
      if (index >= 0) FocusWithScrollTime(index, 50);
      if (bits != kModifierShift) Anchor = GetFocusedIndex();
    }
  } else if (!mouse->Captured && mouse->Button == kMouseButtonRight) {
    TItemBind bind;
    const int32_t index = DropIndexAtPoint(p, bind);
    // A plain right press with no gesture under way selects the unselected item under it; a
    // running band is cancelled back to the snapshot.
    if (Action == TListViewAction::lvaNone && !IsItemSelected(index) && bits == 0) {
      SelectAt(index, 0);
      if (GetItem(index)) SetFocusedIndex(index);
    }
    DownMouse->DeferSelection = false;
    if (Action == TListViewAction::lvaSelection) EndRubberBand(mouse, false);
    Action = TListViewAction::lvaNone;
  }
  // Every press takes focus.
  TakeFocus();
}

void TFrameListView::MouseMove(kxDrawFrameUtils::TMouseData* mouse) {
  if (mouse->Shift != DownMouse->Shift) {
    // A button went up or down elsewhere, or a modifier changed: a band
    // keeps what it selected so far, a drag goes on in the manager.
    if (Action == TListViewAction::lvaSelection) EndRubberBand(mouse, true);
    if (Action == TListViewAction::lvaDragDrop) StopScrollAnimation();
    Action = TListViewAction::lvaNone;
    DownMouse->Shift = 0;
  }
  const TPoint p = mouse->ScreenPos;
  // A captured press past the threshold becomes a drag when it started on an item, with a deferred
  // item selected first, and a rubber band otherwise.
  if (Action == TListViewAction::lvaCaptured) {
    const TPoint down = DownMouse->ScreenPos;
    if (!kxListRules::BeyondDragThreshold(down, p, kDragThreshold)) return;
    if (TListViewItem* item = ItemAtPoint(down, true)) {
      Action = TListViewAction::lvaDragDrop;
      if (DownMouse->DeferSelection) {
        item->SetSelected(true);
        DownMouse->DeferSelection = false;
      }
      StartDrag(DownMouse.Get());
    } else {
      Action = TListViewAction::lvaSelection;
      UpdateRubberBand(p);
    }
  }
  // Only a band or a drag scrolls at the edges.
  if (Action != TListViewAction::lvaSelection && Action != TListViewAction::lvaDragDrop) return;
  EdgeScroll(p);
  if (Action == TListViewAction::lvaSelection) UpdateRubberBand(p);
}

void TFrameListView::MouseRelease(kxDrawFrameUtils::TMouseData* mouse) {
  switch (Action) {
    case TListViewAction::lvaCaptured:
      // The deferred click applies now, at the item under the press point.
      if (DownMouse->DeferSelection) {
        const uint8_t bits = MouseShiftBits(*DownMouse);
        const int32_t index = IndexOfItem(ItemAtPoint(DownMouse->ScreenPos, true));
        if (index >= 0) {
          SelectAt(index, bits);
          SetFocusedIndex(index);
          if (bits != kModifierShift) Anchor = GetFocusedIndex();
        }
      } else if (AnimatedScroll) {
        // Without deferral the focused item is revealed, animated.
        RevealItem(GetFocusedIndex());
      }
      break;
    case TListViewAction::lvaSelection:
      EndRubberBand(mouse, true);
      break;
    case TListViewAction::lvaDragDrop:
      // The manager finishes the drag itself.
      StopScrollAnimation();
      break;
    default:
      break;
  }
  Action = TListViewAction::lvaNone;
  // The release becomes the reference, so later moves compare against its shift state.
  CopyInto(DownMouse.Get(), mouse);
}

void TFrameListView::MouseLeave() {
  TFrameControl::MouseLeave();
  // A captured press is dropped, a band cancelled to the snapshot, and a drag finished through the
  // manager.
  switch (Action) {
    case TListViewAction::lvaCaptured:
      Action = TListViewAction::lvaNone;
      break;
    case TListViewAction::lvaSelection:
      EndRubberBand(LastMouse.Get(), false);
      break;
    case TListViewAction::lvaDragDrop:
      DragDropManager()->FinishDrag(this, true);
      break;
    default:
      break;
  }
  // Only an action the switch left running needs the glide stopped here.
  if (Action != TListViewAction::lvaNone) {
    Action = TListViewAction::lvaNone;
    StopScrollAnimation();
  }
}

// --- Keys. ---

void TFrameListView::KeyBubble(TKeyboardData* key) {
  TFrameControl::KeyBubble(key);
  if (!key || !IsVisible()) return;
  Shift = ShiftBitsOf(key->Shift);
  const int32_t count = GetCount();
  if (key->Kind != kKeyboardDown || (count == 0 && key->Key != kKeyEscape)) return;
  const uint16_t code = kxListRules::NavigationKey(key->Key, fMultiRow);
  const int32_t focused = GetFocusedIndex();
  const auto centre = [](const TRect& r) { return TPoint{(r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2}; };
  const auto indexAt = [&](TPoint c) { return std::clamp(IndexAtPoint(c), 0, count - 1); };
  int32_t next = focused;
  switch (code) {
    case kKeyShift:
      if (Anchor == -1) Anchor = focused;
      return;
    case kKeyEscape:
      if (Action == TListViewAction::lvaSelection) EndRubberBand(LastMouse.Get(), false);
      return;
    case kKeySpace:
      if (Shift != kModifierCtrl) return;
      break;
    case kKeyPageUp:
    case kKeyPageDown: {
      const int32_t sign = code == kKeyPageUp ? -1 : 1;
      // Pages from the focused item's centre, or item 0's, by the larger of one item and one
      // scroller extent.
      TPoint c = centre(GetItemRect(std::max(focused, 0)));
      const TPoint s = GetItemSize();
      if (fMultiRow)
        c.Y += sign * std::max(s.Y, fScroller->Height());
      else
        c.X += sign * std::max(s.X, fScroller->Width());
      next = indexAt(c);
      break;
    }
    case kKeyEnd:
      next = count - 1;
      break;
    case kKeyHome:
      next = 0;
      break;
    case kKeyLeft:
      next = focused - 1;
      break;
    case kKeyRight:
      next = focused + 1;
      break;
    case kKeyUp:
    case kKeyDown: {
      // Moves one row in multi-row mode: focused 5 with 4 columns lands on 1. A point outside the
      // container grown by one pixel keeps the focus where it is.
      TPoint c = centre(GetItemRect(std::max(focused, 0)));
      c.Y += (code == kKeyUp ? -1 : 1) * (static_cast<int32_t>(kItemSpacing * Scale()) + GetItemSize().Y);
      TRect area = ListView3FormRectOf(fContainer);
      InflateRect(area, 1, 1);
      if (PointInRect(area, c)) next = indexAt(c);
      break;
    }
    default:
      return;
  }
  // Keys select only when no mouse gesture runs; without Shift the anchor is cleared, and Left
  // from 0 or Right from the last item is clamped.
  if (Action == TListViewAction::lvaNone) {
    if (!(Shift & kModifierShift)) Anchor = -1;
    SnapshotSelection();
    const int32_t pos = std::clamp(next, 0, count - 1);
    // Ctrl moves the focus alone; Ctrl+Space toggles the focused item.
    if (Shift != kModifierCtrl || code == kKeySpace) SelectAt(pos, Shift);
    FocusWithScrollTime(pos, 0);
  }
  // Handled whenever a navigation key got this far, even during a mouse gesture.
  key->Handled = 1;
}

// --- Dragging. ---

void TFrameListView::StartDrag(kxDrawFrameUtils::TMouseData* mouse) {
  // No drag data means no drag; otherwise the hooks fill in the data and the image.
  TDragDropData* data = BeginDrag(this, mouse, TDragMoveProc::Bind<&TFrameListView::DragMoved>(this),
                                  TDragFinishProc::Bind<&TFrameListView::DragFinished>(this));
  if (!data) return;
  FillDragData(data);
  FillDragImage(data, mouse);
}

// Default hooks: no data, no image, and no reaction to drag moves or the finish.
bool TFrameListView::FillDragData(TDragDropData*) { return false; }
void TFrameListView::FillDragImage(TDragDropData*, kxDrawFrameUtils::TMouseData*) {}
void TFrameListView::DragMoved(TFrameControl*, TDragDropData*, kxDrawFrameUtils::TMouseData*, int32_t) {}
void TFrameListView::DragFinished(TFrameControl*, TDragDropData*, kxDrawFrameUtils::TMouseData*, bool) {}

// --- Auto-size answers. ---

int32_t TFrameListView::GetWidthForHeight(int32_t) {
  const TPoint s = GetItemSize();
  // Multi-row needs one column plus the bar; a single row needs every item side by side, without
  // spacing or bar.
  if (fMultiRow) return s.X + BarThickness() + fMargins.Left + fMargins.Right;
  return GetCount() * s.X + fMargins.Left + fMargins.Right;
}

int32_t TFrameListView::GetHeightForWidth(int32_t width) {
  const TPoint s = GetItemSize();
  int32_t height = s.Y;
  if (fMultiRow) {
    // Width 500, bar 16 and item 120 give 4 columns; 10 items make 3 rows, so with height 80 and
    // spacing 8 the height is 256 plus margins and the bar.
    int32_t columns = s.X > 0 ? (width - BarThickness()) / s.X : 1;
    if (columns < 2) columns = 1;
    const int32_t count = GetCount();
    const int32_t rows = columns == 1 ? count : (count + columns - 1) / columns;
    height = std::max(0, (rows - 1) * Spacing() + rows * s.Y);
  }
  return height + fMargins.Top + fMargins.Bottom + BarThickness();
}

// --- Events, focus and painting. ---

void TFrameListView::RepaintFocusedFrame() {
  if (TListViewItem* item = GetItem(GetFocusedIndex()))
    if (item->SelectionFrame()) item->SelectionFrame()->RequestRedraw();
}

void TFrameListView::HandleEvent(TRefObject* sender, int32_t eventId, TRefObject* data) {
  // Cleanup is handled even while layout is held, so fItems and the bar pointers never keep a
  // control that is going.
  if (eventId == kCtlCleanup) {
    if (auto* item = dynamic_cast<TListViewItem*>(sender); item && item->View() == this) {
      const auto it = std::find(fItems.begin(), fItems.end(), item);
      if (it != fItems.end()) fItems.erase(it);
    } else if (sender && sender == fHorzScrollBar) {
      fHorzScrollBar = nullptr;
    } else if (sender && sender == fVertScrollBar) {
      fVertScrollBar = nullptr;
    }
    return;
  }
  // Every other event waits out a layout hold.
  if (IsLayoutHeld()) return;
  switch (eventId) {
    case kCtlChanged:
      if (sender && (sender == fHorzScrollBar || sender == fVertScrollBar))
        BarChanged(static_cast<TFrameScrollBar*>(sender));
      // The band follows the content while it scrolls by itself.
      if (sender && Action == TListViewAction::lvaSelection && LastMouse &&
          (sender == fHorzScrollBar || sender == fVertScrollBar || sender == fScrollAnimation.Get()))
        UpdateRubberBand(LastMouse->ScreenPos);
      break;
    case kCtlResized:
      if (sender && sender == RubberBand.Get()) {
        const TRect band = ListView3FormRectOf(RubberBand.Get());
        SelectInRect({band.Left, band.Top}, {band.Right, band.Bottom});
      }
      break;
    case kCtlMouseEvent:
      if (IsEnabled()) {
        auto* mouse = dynamic_cast<kxDrawFrameUtils::TMouseData*>(data);
        const bool fromBar = sender && (sender == fHorzScrollBar || sender == fVertScrollBar);
        // From the bars only wheel events pass on, so dragging a bar stays with the bar.
        if (mouse && (!fromBar || mouse->Kind == kxDrawFrameUtils::kMouseWheel)) MouseEvent(mouse);
      }
      break;
    case kCtlFocusChangeEnd:
      // The view reports the container's focus change as its own.
      if (sender == fContainer) {
        RepaintFocusedFrame();
        NotifyEvent(kCtlFocusChangeEnd, this);
      }
      break;
    case kCtlFocusChangeBegin:
      if (sender == fContainer) RepaintFocusedFrame();
      break;
    default:
      break;
  }
}

void TFrameListView::FocusStateChanged() {
  // Every item's selection frame learns the view's focus state.
  TFrameControl::FocusStateChanged();
  for (TListViewItem* item : fItems)
    if (item->SelectionFrame()) item->SelectionFrame()->SetViewFocused(Focused());
}

void TFrameListView::Paint(TDrawSurface* surface) {
  // A fully transparent colour paints nothing.
  if (ColorAlpha(fColor) != 0) surface->FillRect({0, 0}, {Width(), Height()}, fColor);
}

}  // namespace tamrel
