/*
 * Provides two animation helpers and a virtual list view built on them. A move helper slides one
 * control to a target position over a set time, and a scroll helper runs the view's scroll bars
 * toward target fractions; both sit in the view's shared animation list while they run and advance
 * on frame ticks. The view keeps a vector of selection frames, each in a cell inside a container
 * that is moved inside a clipped scroller, and each linked to one content control by a tag. Layout
 * places the cells in one row or in wrapped rows and then fits the scroll bars; HoldLayout and
 * ReleaseLayout calls must pair up, and only the last release lays out. Mouse and key input pass
 * through an Action state to give click selection, rubber bands, drag starts and edge scrolling. A
 * separate mouse helper watches the view's events and runs a small press, drag and move state
 * machine of its own.
 */
#include "controls/lists/kxListView2.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <utility>

#include "controls/drag/kxDragDrop.h"
#include "controls/standard/kxStdFrameControls.h"
#include "ui/controls/kxFrameControlStyles.h"
#include "ui/drawing/kxDrawSurface.h"

namespace tamrel {
namespace kxListView2 {

using namespace kxListViewAnimation;

// The animation list is not owned here; Join and Leave only add this helper to it and take it out
// again.
TAnimationHelper::TAnimationHelper(TDrawFrame* frame, TList* animations)
    : TFrameControl(frame), fAnimations(animations) {
  PrepareHelper(this);
}

void TAnimationHelper::Join() {
  // Appends without checking for an entry that is already there, which is why Leave removes in a
  // loop.
  if (fAnimations) fAnimations->Append(this);
}

void TAnimationHelper::Leave() {
  // Removes every entry of this helper, so one Leave undoes any number of Joins.
  if (fAnimations)
    while (fAnimations->RemovePointer(this) >= 0) {
    }
}

// The helper lives in a child frame of the target, so it is a child control of the control it
// moves.
TMoveHelper::TMoveHelper(TFrameControl* target, TList* animations)
    : TAnimationHelper(target->NewChildFrame(), animations), fTarget(target) {
  // The tag list takes the birth reference; the target's child list holds its own.
  TagOnTarget(this, target);
}

void TMoveHelper::Cleanup() {
  // Stop takes the helper out of the animation list first; the exchange then clears fTarget, so a
  // later MoveTo or tick finds no target and does nothing.
  Stop();
  UntagFromTarget(this, std::exchange(fTarget, nullptr));
  TAnimationHelper::Cleanup();
}

void TMoveHelper::HandleEvent(TRefObject* sender, int32_t eventId, TRefObject* data) {
  // Leave the going target's tags, so that its child list holds the last
  // reference and the helper goes while its frame is still in the tree.
  if (eventId == kCtlCleanup && sender == fTarget) {
    // Same steps as Cleanup, but the base class does not see this event, so the helper stays alive
    // until the target's child list lets it go.
    Stop();
    UntagFromTarget(this, std::exchange(fTarget, nullptr));
    return;
  }
  TAnimationHelper::HandleEvent(sender, eventId, data);
}

void TMoveHelper::MoveTo(TPoint position, int32_t ms) {
  if (!fTarget) return;
  const TPoint now = fTarget->GetPosition();
  fEnd = position;
  // A zero duration would mean "not running" and never move: finish now.
  if ((now.X == position.X && now.Y == position.Y) || ms <= 0) {
    fDuration = 0;
    Finish(true);
    return;
  }
  // Stop removes any earlier entry, so the Join below leaves exactly one entry in the animation
  // list.
  Stop();
  fStart = now;
  fStartTime = NowMs();
  fDuration = ms;
  Join();
  RequestFrameTick();
}

void TMoveHelper::FrameTick() {
  TAnimationHelper::FrameTick();
  // A target that is disabled, or a helper that is not running, returns without asking for another
  // tick.
  if (fDuration == 0 || !fTarget || !fTarget->IsEnabled()) return;
  // The difference is cast to 32 bits unsigned, so a millisecond clock that wraps between start
  // and now still gives a small positive elapsed time.
  const int64_t elapsed = static_cast<uint32_t>(NowMs() - fStartTime);
  // Past the duration the target is put at the end; only when it was already there before this
  // tick does the helper stop, so every run ends with one extra tick.
  if (elapsed > fDuration) {
    const TPoint at = fTarget->GetPosition();
    const bool arrived = at.X == fEnd.X && at.Y == fEnd.Y;
    PlaceAtEnd(fTarget, fEnd);
    // One more tick after the last step, then the helper stops.
    if (arrived) {
      Stop();
      return;
    }
  } else {
    // The fraction is elapsed over duration: 50 ms into a 200 ms run passes 0.25 to Interpolate
    // between fStart and fEnd.
    fTarget->SetPositionPoint(Interpolate(fStart, fEnd, static_cast<double>(elapsed) / fDuration));
  }
  RequestFrameTick();
}

void TMoveHelper::Stop() {
  Leave();
  fDuration = 0;
}

// Puts the target at its end point at once; stop decides whether the run also ends, leaving the
// helper in the animation list when it is false.
void TMoveHelper::Finish(bool stop) {
  if (fTarget) PlaceAtEnd(fTarget, fEnd);
  if (stop) Stop();
}

TMoveHelper* GetMoveHelper(TFrameControl* control) {
  // One move helper per control, found again through the control's tag list.
  return control ? control->FindTagOfClass<TMoveHelper>() : nullptr;
}

TMoveHelper* GetOrCreateMoveHelper(TFrameControl* control, TList* animations) {
  if (!control) return nullptr;
  if (TMoveHelper* helper = GetMoveHelper(control)) return helper;
  // The new helper tags itself on the control, and that tag holds it, so the caller gets a pointer
  // and no reference of its own.
  return new TMoveHelper(control, animations);
}

TScrollHelper::TScrollHelper(TDrawFrame* frame, TList* animations, TScrolledView* view)
    : TAnimationHelper(frame, animations), fView(view) {}

void TScrollHelper::Cleanup() {
  Stop();
  TAnimationHelper::Cleanup();
}

void TScrollHelper::Start(int32_t ms, float hPos, float vPos) {
  // A run to the same targets goes on; a stopped one starts again (an edge
  // scroll stopped in a side zone resumes at the same speed).
  if (Running() && hPos == fTargetH && vPos == fTargetV && ms == fDuration) return;
  Stop();
  fDuration = ms;
  TFrameScrollBar* hBar = fView ? fView->CurrentHorzScrollBar() : nullptr;
  TFrameScrollBar* vBar = fView ? fView->CurrentVertScrollBar() : nullptr;
  // With no duration the bars jump straight to the targets; Stop has already set fStartTime to
  // zero, so the helper is not running and is not joined.
  if (ms == 0) {
    if (hBar) hBar->SetParams(true, hPos, hBar->PageSize());
    if (vBar) vBar->SetParams(true, vPos, vBar->PageSize());
    return;
  }
  // The run starts from the bars' current fractions; a missing bar starts from 0.
  fStartH = hBar ? static_cast<float>(hBar->Position()) : 0.0f;
  fStartV = vBar ? static_cast<float>(vBar->Position()) : 0.0f;
  fTargetH = hPos;
  fTargetV = vPos;
  // 0 means "not running".
  fStartTime = NowMs();
  // A clock that reads exactly zero would look like a stopped run, so it is moved to 1.
  if (fStartTime == 0) fStartTime = 1;
  RequestFrameTick();
  Join();
}

void TScrollHelper::FrameTick() {
  TAnimationHelper::FrameTick();
  if (!Running()) return;
  const int64_t elapsed = static_cast<uint32_t>(NowMs() - fStartTime);
  bool partial = false;
  const auto step = [&](TFrameScrollBar* bar, float from, float to) {
    // An axis is left alone when it has no bar, when the page covers all the content (page size 1
    // or more) or when the bar is already at its target.
    if (!bar || bar->PageSize() >= 1 || bar->Position() == to) return;
    if (elapsed < fDuration) {
      // Linear between the start and target fractions: from 0.2 to 0.8 over 300 ms, 150 ms in
      // gives 0.5.
      bar->SetParams(true, from + (to - from) * static_cast<double>(elapsed) / fDuration, bar->PageSize());
      partial = true;
    } else {
      bar->SetParams(true, to, bar->PageSize());
    }
  };
  if (fView) {
    step(fView->CurrentHorzScrollBar(), fStartH, fTargetH);
    step(fView->CurrentVertScrollBar(), fStartV, fTargetV);
  }
  // Another tick is asked for only while an axis is still part way; once both reach their targets,
  // or are skipped, Stop takes the helper out of the list.
  if (partial)
    RequestFrameTick();
  else
    Stop();
}

void TScrollHelper::Stop() {
  Leave();
  // A zero start time is the stopped state that Start and FrameTick test through Running.
  fStartTime = 0;
}

}  // namespace kxListView2
}  // namespace tamrel

// --- The virtual list view. ---

namespace tamrel {

using kxDrawFrameUtils::TMouseData;
using kxListView2::TFrameTransparentControl;
using kxListRules::CopyInto;

namespace {

TRect FormRectOf(const TFrameControl* control) {
  // The control's bounds in form coordinates, taken from its origin and its size.
  const TPoint origin = TFrameControl::LocalToForm(control, 0, 0);
  return RectFromBounds(origin.X, origin.Y, control->Width(), control->Height());
}

template <class T>
T* NearestAncestor(TFrameControl* control) {
  // The search begins at the control itself, so a control of type T answers itself.
  for (; control; control = control->Parent())
    if (auto* found = dynamic_cast<T*>(control)) return found;
  return nullptr;
}

void ReleaseFromParent(TFrameControl* control) {
  if (TFrameControl* parent = control ? control->Parent() : nullptr)
    parent->RemoveChildAt(control->IndexInParent()).Reset();
}

void DropLink(TFrameControl* control) {
  // Takes out the first TDataItem tag and drops the reference its tag list held; nothing is
  // dropped when the item is not found in the list.
  TList* tags = TFrameControl::GetEvents(control)->Tags();
  if (auto* link = control->FindTagOfClass<TDataItem>(); link && tags->RemovePointer(link) >= 0)
    TRefObject::DropReference(link);
}

bool IsLeftHeld(const TMouseData* mouse) { return mouse && (mouse->Shift & kMouseLeftBit); }

}  // namespace

TFrameControl* LinkedControl(TFrameControl* control) {
  // The TDataItem tag is the link used at two levels: a cell points to its selection frame and a
  // selection frame points to its content.
  TDataItem* link = control ? control->FindTagOfClass<TDataItem>() : nullptr;
  return link ? link->Data : nullptr;
}

void TFrameViewListItem::HandleEvent(TRefObject* sender, int32_t eventId, TRefObject* data) {
  // A cell follows the size of the selection frame it is linked to; other events go to the base
  // class.
  if (eventId == kCtlResized && sender && sender == LinkedControl(this)) {
    const auto* frame = static_cast<TFrameControl*>(sender);
    SetSize(frame->Width(), frame->Height());
    return;
  }
  TFrameControl::HandleEvent(sender, eventId, data);
}

TVirtualListView::TVirtualListView(TDrawFrame* frame) : TFrameControl(frame) {
  // Two mouse records: the press that started a gesture and the latest event, which is replayed
  // when scrolling moves the band.
  DownMouse = MakeRef<TMouseDataListView>();
  LastMouse = MakeRef<TMouseDataListView>();
  fAnimations = MakeRef<TList>();
  // The child list holds the scroller and the scroll helper, so their birth references are dropped
  // right away.
  fScroller = new TFrameTransparentControl(PlainChildFrame());
  TRefObject::DropReference(fScroller);
  // The item container sits in the scroller; scrolling moves the container, and the scroller clips
  // it.
  fContainer = kxListView3::NewItemContainer(fScroller, this);
  fScrollHelper = new kxListView2::TScrollHelper(PlainChildFrame(), fAnimations.Get(), this);
  TRefObject::DropReference(fScrollHelper);
  OnCreateRubberBand = TSelectionFactoryProc::Of<&NewMouseSelection>();
  // A set SelectionFactory is used for item frames in place of the default draw selection.
  OnCreateSelectionFrame = SelectionFactory ? SelectionFactory : TSelectionFactoryProc::Of<&NewDrawSelection>();
}

void TVirtualListView::Cleanup() {
  // The hold keeps Clear's own HoldLayout and ReleaseLayout pair from laying out, because the
  // count only falls back to one.
  HoldLayout();
  Clear();
  FreeRubberBand();
  // The hold stays: nothing lays out while the parts go.
  if (fScrollHelper) fScrollHelper->Stop();
  // Removes every helper still running from the shared list, so none can tick into a view that is
  // going.
  fAnimations->RemoveAll();
  fItemRects.clear();
  fDownSender.Reset();
  DownMouse.Reset();
  LastMouse.Reset();
  TFrameControl::Cleanup();
}

int32_t TVirtualListView::Spacing() {
  TControlStyles* styles = GetStyles();
  // Scaled by the styles' horizontal scale and cut to an integer: a scale of 1.5 gives one and a
  // half times kItemSpacing, rounded toward zero.
  return static_cast<int32_t>(kItemSpacing * (styles ? styles->ScaleX : 1.0));
}

int32_t TVirtualListView::BarThickness() {
  TControlStyles* styles = GetStyles();
  return static_cast<int32_t>(kScrollBarThickness * (styles ? styles->ScaleX : 1.0));
}

// --- Items. ---

TDrawFrame* TVirtualListView::NewChildFrame() {
  // Builds the frame chain for one item: a cell in the container, a selection frame in the cell,
  // and the frame that is returned for the content.
  auto* cell = new TFrameViewListItem(fContainer->NewChildFrame());
  // The container's list holds the cell.
  TRefObject::DropReference(cell);
  // The cell stays hidden until PlaceCell gives it a position.
  cell->SetVisible(false);
  const TSelectionFactoryProc factory = OnCreateSelectionFrame;
  TRef<TVirtualSelection> frame = factory ? factory(cell->NewChildFrame(), kZeroPoint, kZeroPoint)
                                          : NewDrawSelection(cell->NewChildFrame(), kZeroPoint, kZeroPoint);
  // Without a selection frame the content is made straight in the cell; ItemOfControl then finds
  // no TVirtualSelection, so InsertItemControl returns nil for that content.
  if (!frame) return cell->NewChildFrame();
  // The cell's link to its selection frame; the tag list holds the reference made by new.
  cell->GetTagList()->Append(new TDataItem(frame.Get()));
  frame->OnIsFocusedItem = TSelectionQuery::Bind<&TVirtualListView::IsFocusedItem>(this);
  // The cell follows the frame's size through its HandleEvent.
  GetEvents(frame.Get())->Subscribe(kCtlResized, cell);
  return frame->NewChildFrame();
}

bool TVirtualListView::IsFocusedItem(TVirtualSelection* frame) {
  // A selection frame's parent is its cell, and the container's focused child is a cell, so this
  // compares cells.
  return frame && frame->Parent() && fContainer->FocusedChild() == frame->Parent();
}

TVirtualSelection* TVirtualListView::InsertItemControl(int32_t index, TFrameControl* content) {
  TVirtualSelection* item = ItemOfControl(content);
  // Only content made through NewChildFrame is taken: its selection frame's cell must be a direct
  // child of the container.
  if (!item || CellOfControl(item) == nullptr || CellOfControl(item)->Parent() != fContainer) return nullptr;
  // Content already listed keeps its place, and index is not checked.
  if (IndexOfItem(item) >= 0) return item;
  // Valid indexes run from 0 to the count, where the count appends.
  if (index < 0 || index > GetCount()) return nullptr;
  // Cells left by content cleanup are released before the list changes.
  FreeOrphans();
  fItems.insert(fItems.begin() + index, item);
  TEventsWithTags* contentEvents = GetEvents(content);
  // The selection frame follows the content's size; the view receives the content's mouse and
  // clean-up events.
  contentEvents->Subscribe(kCtlResized, item);
  contentEvents->Subscribe(kCtlMouseEvent, this);
  contentEvents->Subscribe(kCtlCleanup, this);
  GetEvents(item)->Subscribe(kCtlResized, this);
  GetEvents(item)->Subscribe(kCtlMouseEvent, this);
  // Any earlier link is dropped before the new one is added, so a selection frame links one
  // content at a time.
  DropLink(item);
  item->GetTagList()->Append(new TDataItem(content));
  item->SetViewFocused(Focused());
  item->SetSelected(false);
  // The frame takes the content's size at once, so the layout below sees it.
  item->SetSize(content->Width(), content->Height());
  Layout();
  return item;
}

void TVirtualListView::Unlink(TVirtualSelection* item) {
  // Undoes the subscriptions made in InsertItemControl and drops the link; after this
  // LinkedControl answers nil for the item.
  if (TFrameControl* content = LinkedControl(item)) {
    TEventsWithTags* events = GetEvents(content);
    events->UnsubscribeAll(this);
    events->Unsubscribe(kCtlResized, item);
  }
  GetEvents(item)->UnsubscribeAll(this);
  DropLink(item);
}

// An index out of range does nothing; freeCell false leaves the cell in the container for the
// caller.
void TVirtualListView::DeleteItem(int32_t index, bool freeCell) {
  TVirtualSelection* item = GetItem(index);
  if (!item) return;
  Unlink(item);
  fItems.erase(fItems.begin() + index);
  // Releasing the cell can release the selection frame and content in it when those were their
  // last references.
  if (freeCell) ReleaseFromParent(CellOfControl(item));
  FreeOrphans();
  Layout();
}

void TVirtualListView::Clear() {
  HoldLayout();
  // The focus is cleared before any cell goes, so the container does not keep focus on a released
  // cell.
  fContainer->SetFocusedChild(nullptr);
  // fItems is moved out first, so while the cells are released the view lists no items.
  std::vector<TVirtualSelection*> items = std::move(fItems);
  fItems.clear();
  for (TVirtualSelection* item : items) Unlink(item);
  // Cells are released from the last item back to the first.
  for (auto it = items.rbegin(); it != items.rend(); ++it) ReleaseFromParent(CellOfControl(*it));
  FreeOrphans();
  // One layout at the end, with no move animation.
  ReleaseLayout(0);
}

void TVirtualListView::FreeOrphans() {
  // The vector is swapped out before the releases, so the loop never walks a vector that changes
  // under it.
  std::vector<TFrameViewListItem*> cells = std::move(fOrphans);
  fOrphans.clear();
  for (TFrameViewListItem* cell : cells) ReleaseFromParent(cell);
}

TVirtualSelection* TVirtualListView::GetItem(int32_t index) const noexcept {
  // Nil for any index outside 0 to count minus one.
  return index >= 0 && index < GetCount() ? fItems[static_cast<size_t>(index)] : nullptr;
}

TFrameControl* TVirtualListView::GetItemContent(int32_t index) const noexcept { return LinkedControl(GetItem(index)); }

bool TVirtualListView::IsItemSelected(int32_t index) const noexcept {
  const TVirtualSelection* item = GetItem(index);
  return item && item->Selected();
}

void TVirtualListView::SelectItem(int32_t index, bool value) {
  if (TVirtualSelection* item = GetItem(index)) item->SetSelected(value);
}

int32_t TVirtualListView::IndexOfItem(const TVirtualSelection* item) const noexcept {
  const auto it = std::find(fItems.begin(), fItems.end(), item);
  // Nil, or an item that is not listed, gives -1.
  return item && it != fItems.end() ? static_cast<int32_t>(it - fItems.begin()) : -1;
}

int32_t TVirtualListView::IndexOfControl(const TFrameControl* control) const noexcept {
  return IndexOfItem(ItemOfControl(const_cast<TFrameControl*>(control)));
}

TVirtualSelection* TVirtualListView::ItemOfControl(TFrameControl* control) {
  return NearestAncestor<TVirtualSelection>(control);
}

TFrameViewListItem* TVirtualListView::CellOfControl(TFrameControl* control) {
  return NearestAncestor<TFrameViewListItem>(control);
}

int32_t TVirtualListView::GetFocusedIndex() const noexcept {
  // Focused cell, then its linked selection frame, then that frame's index; -1 when no cell has
  // focus.
  auto* cell = dynamic_cast<TFrameViewListItem*>(fContainer->FocusedChild());
  return cell ? IndexOfItem(dynamic_cast<TVirtualSelection*>(LinkedControl(cell))) : -1;
}

void TVirtualListView::SetFocusedIndex(int32_t index) {
  // Scrolls only when no band or drag runs, so a gesture in progress is not moved under the
  // pointer.
  if (Action == TListViewAction::lvaNone || Action == TListViewAction::lvaCaptured) ScrollItemIntoView(index);
  // An index with no item clears the container's focus, yet Anchor still takes the index.
  fContainer->SetFocusedChild(CellOfControl(GetItem(index)));
  Anchor = index;
}

TRect TVirtualListView::GetItemRect(int32_t index) const noexcept {
  // fItemRects is rebuilt only by PlaceItems, so it may be shorter than the list while layout is
  // held; such indexes answer an empty rect.
  return index >= 0 && static_cast<size_t>(index) < fItemRects.size() && index < GetCount()
             ? fItemRects[static_cast<size_t>(index)]
             : TRect{0, 0, 0, 0};
}

TPoint TVirtualListView::ClientSize() {
  // The view's size without the margins and without any bar that is visible.
  int32_t width = Width() - fMargins.Left - fMargins.Right;
  int32_t height = Height() - fMargins.Top - fMargins.Bottom;
  if (fHorzScrollBar && fHorzScrollBar->IsVisible()) height -= fHorzScrollBar->Height();
  if (fVertScrollBar && fVertScrollBar->IsVisible()) width -= fVertScrollBar->Width();
  return {width, height};
}

TRect TVirtualListView::GetClientRect() {
  const TPoint size = ClientSize();
  return MakeRect(0, 0, size.X, size.Y);
}

// Adds the positions from control up to the ancestor, leaving out the ancestor's own: a control at
// (5,3) in a parent at (10,20) gives (15,23) against the parent's parent.
bool TVirtualListView::OffsetInAncestor(const TFrameControl* ancestor, const TFrameControl* control, TPoint& offset) {
  TPoint sum = kZeroPoint;
  for (const TFrameControl* c = control; c; c = c->Parent()) {
    if (c == ancestor) {
      offset = sum;
      return true;
    }
    const TPoint at = c->GetPosition();
    sum = {sum.X + at.X, sum.Y + at.Y};
  }
  // An ancestor not on the parent chain gives false and a zero offset.
  offset = kZeroPoint;
  return false;
}

TRect TVirtualListView::GetVisibleRect() {
  // Adding the margins back gives the view's size less any visible bars, placed at the view's
  // origin in form coordinates.
  TRect clip = GetClientRect();
  clip.Right += fMargins.Left + fMargins.Right;
  clip.Bottom += fMargins.Top + fMargins.Bottom;
  const TPoint origin = LocalToForm(this, 0, 0);
  return RectFromBounds(origin.X, origin.Y, RectWidth(clip), RectHeight(clip));
}

// --- Layout. ---

void TVirtualListView::HoldLayout() {
  // Holds nest by counting; any scroll run in progress stops, because its bars may change while
  // held.
  ++fLayoutHold;
  if (fScrollHelper) fScrollHelper->Stop();
}

void TVirtualListView::ReleaseLayout(int32_t moveTime) {
  // A release without a matching hold cannot push the count below zero.
  fLayoutHold = std::max(0, fLayoutHold - 1);
  if (fLayoutHold == 0) {
    // Only the last release lays out, and only that layout moves cells over moveTime; two nested
    // holds released twice give one layout.
    fMoveTime = moveTime;
    Layout();
  }
  // The time is cleared afterwards, so later layouts place cells at once.
  fMoveTime = 0;
}

void TVirtualListView::Layout() {
  if (IsLayoutHeld()) return;
  // Brings every item's view focus in line with the view before placing.
  FocusStateChanged();
  PlaceItems();
  // A bar that comes or goes changes the client area: place once more.
  if (UpdateBarSet()) PlaceItems();
  // The kept offset puts the bars and the content back at the same scroll place after a relayout.
  UpdateScrollBars(fScrollOffset);
  ClipScroller();
  fScroller->SetSize(Width(), Height());
  NotifyEvent(kCtlChanged, nullptr);
}

void TVirtualListView::PlaceItems() {
  // Rebuilds every item rect; an empty list shrinks the container to nothing.
  const int32_t count = GetCount();
  fItemRects.assign(static_cast<size_t>(count), TRect{0, 0, 0, 0});
  if (count == 0) {
    fContainer->SetSize(0, 0);
    return;
  }
  const TPoint client = ClientSize();
  const int32_t s = Spacing();
  int32_t y = 0, contentWidth = 0;
  double spread = 0;
  for (int32_t start = 0; start < count;) {
    // One row (fMultiRow false) puts all items in a single row at least as tall as the client
    // area; wrapped rows start at the item height.
    int32_t rowHeight = fMultiRow ? fItemSize.Y : client.Y;
    int32_t rowWidth = 0, n = 0;
    for (int32_t j = start; j < count; ++j) {
      const TVirtualSelection* item = fItems[static_cast<size_t>(j)];
      // A row closes once the next item with its spacing would pass the client width; the spacing
      // is counted even before a row's first item.
      if (fMultiRow && rowWidth + s + item->Width() > client.X) break;
      rowWidth += item->Width() + (n > 0 ? s : 0);
      rowHeight = std::max(rowHeight, item->Height());
      ++n;
    }
    // An item too wide for an empty row gets a row of its own at its own height.
    if (n == 0) {
      const TVirtualSelection* item = fItems[static_cast<size_t>(start)];
      n = 1;
      rowWidth = item->Width();
      rowHeight = item->Height();
    }
    const bool lastRow = start + n >= count;
    // The last row keeps the spread of the row above; a row overfilled by
    // one wide item has no room to share.
    if (fMultiRow && !lastRow) spread = std::max(0.0, static_cast<double>(client.X - rowWidth) / n);
    double x = 0;
    int32_t left = 0;
    for (int32_t j = start; j < start + n; ++j) {
      TVirtualSelection* item = fItems[static_cast<size_t>(j)];
      x += item->Width();
      // The spacing and spread follow every item but the last of its row, so rects tile the row
      // with the gaps inside them: the example ends at 101, 202 and 282.
      if (j < start + n - 1) x += s + (fMultiRow ? spread : 0);
      const int32_t right = static_cast<int32_t>(x);
      fItemRects[static_cast<size_t>(j)] = MakeRect(left, y, right, y + rowHeight);
      if (auto* cell = CellOfControl(item)) PlaceCell(cell, {left, y});
      left = right;
    }
    contentWidth = std::max(contentWidth, static_cast<int32_t>(x));
    // Rows are stacked with the spacing between them only in the wrapped mode.
    y += rowHeight + (fMultiRow ? s : 0);
    start += n;
  }
  // The container takes the widest row and the summed height, which sets the scroll ranges.
  fContainer->SetSize(contentWidth, y);
}

void TVirtualListView::PlaceCell(TFrameViewListItem* cell, TPoint position) {
  // A cell placed for the first time appears at its spot without sliding, as does any cell when
  // there is no move time.
  if (fMoveTime == 0 || !cell->Placed) {
    // A running move would carry the cell off again after this placement, so it is stopped and
    // released; the helper is a child of the cell.
    if (kxListView2::TMoveHelper* helper = kxListView2::GetMoveHelper(cell)) {
      helper->Stop();
      kxListViewAnimation::UntagFromTarget(helper, cell);
      ReleaseFromParent(helper);
    }
    cell->SetPositionPoint(position);
    // New cells start hidden in NewChildFrame; this is where they show.
    cell->SetVisible(true);
    cell->SetEnabled(true);
    cell->Placed = true;
    return;
  }
  // Slides the cell over fMoveTime, reusing the cell's move helper when one exists.
  kxListView2::GetOrCreateMoveHelper(cell, fAnimations.Get())->MoveTo(position, fMoveTime);
}

void TVirtualListView::SetItemSize(int32_t width, int32_t height) {
  HoldLayout();
  // Both sides are kept at kMinItemSize at least.
  fItemSize = {std::max(width, kMinItemSize), std::max(height, kMinItemSize)};
  // The resize events from each content find the layout held, so all of them give a single layout
  // at the release.
  for (TVirtualSelection* item : fItems)
    if (TFrameControl* content = LinkedControl(item)) content->SetSizePoint(fItemSize);
  ReleaseLayout(fMoveTime);
}

void TVirtualListView::SetMultiRow(bool value) {
  if (value == fMultiRow) return;
  fMultiRow = value;
  // The set of bars depends on the mode, so it is made again before the layout.
  UpdateBarSet();
  Layout();
}

void TVirtualListView::SetMultiSelect(bool value) {
  fMultiSelect = value;
  if (value) return;
  // Turning multi-select off clears every item but the focused one, which keeps its state as it
  // was.
  const int32_t focused = GetFocusedIndex();
  for (int32_t i = 0; i < GetCount(); ++i)
    if (i != focused) SelectItem(i, false);
}

void TVirtualListView::SetMargins(int32_t left, int32_t top, int32_t right, int32_t bottom) {
  fMargins = MakeRect(left, top, right, bottom);
  // The scroller starts at the left and top margins, so content is drawn inside them.
  fScroller->SetPosition(left, top);
  Layout();
}

void TVirtualListView::SetColor(TColor color) {
  fColor = color;
  RequestRedraw();
}

void TVirtualListView::SetCollapseHiddenBars(bool value) {
  fCollapseHiddenBars = value;
  for (TFrameScrollBar* bar : {fHorzScrollBar, fVertScrollBar})
    if (bar) bar->SetVisible(!value || bar->IsEnabled());
  if (!IsLayoutHeld()) ClipScroller();
}

void TVirtualListView::SelectAll() {
  // The hold gives one layout at the end in place of one for each item's change.
  HoldLayout();
  for (TVirtualSelection* item : fItems) item->SetSelected(true);
  ReleaseLayout(0);
}

void TVirtualListView::DeselectAll() {
  HoldLayout();
  for (TVirtualSelection* item : fItems) item->SetSelected(false);
  ReleaseLayout(0);
}

// --- Scroll bars. ---

bool TVirtualListView::UpdateBarSet() {
  // Single-row mode always has a horizontal bar and wrapped mode a vertical one; the other bar is
  // made only when the content overflows that axis.
  const TFrameScrollBar* h = fHorzScrollBar;
  const TFrameScrollBar* v = fVertScrollBar;
  const TPoint client = ClientSize();
  const bool wantH = !fMultiRow || client.X < fContainer->Width();
  const bool wantV = fMultiRow || client.Y < fContainer->Height();
  if (!wantH && fHorzScrollBar) {
    // That axis goes back to zero before its bar goes, so content is not left scrolled with no bar
    // to bring it back.
    ScrollToFraction(false, 0);
    DropScrollBar(fHorzScrollBar);
  }
  if (!wantV && fVertScrollBar) {
    ScrollToFraction(true, 0);
    DropScrollBar(fVertScrollBar);
  }
  if (wantH && !fHorzScrollBar) fHorzScrollBar = MakeScrollBar(false);
  if (wantV && !fVertScrollBar) fVertScrollBar = MakeScrollBar(true);
  PlaceScrollBars();
  // True when a bar came or went, which tells Layout to place the items again.
  return h != fHorzScrollBar || v != fVertScrollBar;
}

TFrameScrollBar* TVirtualListView::MakeScrollBar(bool vertical) {
  const int32_t thickness = BarThickness();
  // One pixel long along its axis; PlaceScrollBars gives it its length.
  const TPoint size = vertical ? TPoint{thickness, 1} : TPoint{1, thickness};
  return kxListRules::NewViewScrollBar(PlainChildFrame(), vertical, size, !fCollapseHiddenBars, this);
}

void TVirtualListView::DropScrollBar(TFrameScrollBar*& bar) {
  // The member is cleared before the release, so the clean-up event the bar may send matches
  // nothing in HandleEvent.
  TFrameScrollBar* going = std::exchange(bar, nullptr);
  if (!going) return;
  GetEvents(going)->UnsubscribeAll(this);
  ReleaseFromParent(going);
}

void TVirtualListView::PlaceScrollBars() {
  if (fHorzScrollBar) {
    // The horizontal bar runs along the bottom and the vertical bar along the right, each stopping
    // short of the other to leave the corner free.
    fHorzScrollBar->SetPosition(0, Height() - fHorzScrollBar->Height());
    fHorzScrollBar->SetSize(Width() - (fVertScrollBar ? fVertScrollBar->Width() : 0), fHorzScrollBar->Height());
  }
  if (fVertScrollBar) {
    fVertScrollBar->SetPosition(Width() - fVertScrollBar->Width(), 0);
    fVertScrollBar->SetSize(fVertScrollBar->Width(), Height() - (fHorzScrollBar ? fHorzScrollBar->Height() : 0));
  }
}

void TVirtualListView::UpdateScrollBars(TFloatPoint offset) {
  const TPoint client = ClientSize();
  const int32_t s = Spacing();
  const auto update = [&](TFrameScrollBar* bar, int32_t clientExtent, int32_t containerExtent, int32_t itemExtent,
                          float axisOffset) {
    if (!bar) return;
    // A bar is enabled only when the content is longer than the client area on its axis.
    const bool enabled = clientExtent < containerExtent;
    bar->SetEnabled(enabled);
    if (fCollapseHiddenBars) bar->SetVisible(enabled);
    if (!enabled) {
      // A disabled bar goes back to 0 and the content follows it.
      bar->SetParams(true, 0, bar->PageSize());
      BarChanged(bar);
      return;
    }
    double page = 1, position = 0;
    // Step changes must not scroll.
    GetEvents(bar)->Unsubscribe(kCtlChanged, this);
    if (clientExtent >= 1 && containerExtent >= 1) {
      // Client 400 against container 1000 gives a page of 0.4 and a range of 600; an item of 96
      // with spacing 4 then makes the small step 100/600, and an offset of -300 gives position
      // 0.5.
      page = std::min(static_cast<double>(clientExtent) / containerExtent, 1.0);
      const int32_t range = containerExtent - clientExtent;
      bar->SetSmallStep(static_cast<double>(s + itemExtent) / range);
      position = std::abs(axisOffset) / range;
    }
    bar->SetLargeStep(page);
    GetEvents(bar)->Subscribe(kCtlChanged, this);
    bar->SetParams(true, std::clamp(position, 0.0, 1.0), page);
    // Unchanged parameters fire nothing, yet the range may have changed:
    // the content follows the bar either way.
    BarChanged(bar);
  };
  update(fHorzScrollBar, client.X, fContainer->Width(), fItemSize.X, offset.X);
  update(fVertScrollBar, client.Y, fContainer->Height(), fItemSize.Y, offset.Y);
}

void TVirtualListView::ClipScroller() {
  // From the view's origin, so that scrolled content shows in the margins.
  int32_t width = Width(), height = Height();
  if (fHorzScrollBar && fHorzScrollBar->IsVisible()) height -= fHorzScrollBar->Height();
  if (fVertScrollBar && fVertScrollBar->IsVisible()) width -= fVertScrollBar->Width();
  // Clipping stays on only while some area is left.
  TDrawFrame::SetClip(fScroller->Frame(), RectFromBounds(-fMargins.Left, -fMargins.Top, width, height),
                      width > 0 && height > 0);
}

void TVirtualListView::Resized() {
  // The bars follow the new size before the layout measures the client area.
  TFrameControl::Resized();
  PlaceScrollBars();
  Layout();
}

void TVirtualListView::BarChanged(TFrameScrollBar* bar) {
  // A disabled bar, or one whose page covers all the content, scrolls to 0 whatever its position
  // reads.
  const double fraction = bar->IsEnabled() && bar->PageSize() < 1 ? bar->Position() : 0.0;
  ScrollToFraction(bar == fVertScrollBar, fraction);
}

void TVirtualListView::SetBarSilently(TFrameScrollBar* bar, double position) {
  GetEvents(bar)->Unsubscribe(kCtlChanged, this);
  bar->SetParams(true, position, bar->PageSize());
  GetEvents(bar)->Subscribe(kCtlChanged, this);
}

void TVirtualListView::ScrollToFraction(bool vertical, double fraction) {
  const TPoint client = ClientSize();
  const TPoint at = fContainer->GetPosition();
  TFrameScrollBar* bar = vertical ? fVertScrollBar : fHorzScrollBar;
  // A disabled bar does not send changes, so it is set silently to match.
  if (bar && !bar->IsEnabled()) SetBarSilently(bar, fraction);
  // The range is the content length minus the client length: 0.25 of a range of 600 puts the
  // container at -150.
  const double d = vertical ? (fContainer->Height() - client.Y) * fraction : (fContainer->Width() - client.X) * fraction;
  const auto coordinate = -static_cast<int32_t>(std::nearbyint(d));
  if (vertical) {
    fContainer->SetPosition(at.X, coordinate);
    // The offset keeps the unrounded value, so a relayout finds the same scroll fraction.
    fScrollOffset.Y = static_cast<float>(-d);
  } else {
    fContainer->SetPosition(coordinate, at.Y);
    fScrollOffset.X = static_cast<float>(-d);
  }
}

void TVirtualListView::MouseWheel(TMouseData* mouse) {
  // Only a wheel with no modifier held scrolls, and only along the main axis: vertical in wrapped
  // mode, horizontal in a single row.
  if (!mouse || MouseShiftBits(*mouse) != 0) return;
  TFrameScrollBar* bar = fMultiRow ? fVertScrollBar : fHorzScrollBar;
  if (!bar) return;
  double step = 0;
  if (mouse->Wheel.Precise) {
    const TPoint client = ClientSize();
    const double range = fMultiRow ? fContainer->Height() - client.Y : fContainer->Width() - client.X;
    const float delta = fMultiRow ? MouseWheelPixelDeltaY(mouse->Wheel, this) : MouseWheelPixelDeltaX(mouse->Wheel, this);
    TControlStyles* styles = GetStyles();
    // Pixel deltas become a fraction of the range: -30 pixels at scale 1 over a range of 600 gives
    // a step of +0.05.
    if (range > 0) step = -delta * (styles ? styles->ScaleX : 1.0) / range;
  } else {
    const int32_t steps = MouseWheelSteps(mouse->Wheel);
    // A notched wheel moves one small step per event, whatever number of notches MouseWheelSteps
    // reports.
    step = steps > 0 ? -bar->SmallStep() : steps < 0 ? bar->SmallStep() : 0.0;
  }
  if (step != 0) bar->SetParams(true, bar->Position() + step, bar->PageSize());
}

// --- Scroll into view. ---

void TVirtualListView::ScrollItemIntoView(int32_t index) {
  // An item already wholly inside the client area, measured from the scroller's origin, does not
  // scroll.
  if (!GetItem(index)) return;
  const TRect rect = GetItemRect(index);
  const TPoint a = LocalToForm(fContainer, rect.Left, rect.Top);
  const TRect form = RectFromBounds(a.X, a.Y, RectWidth(rect), RectHeight(rect));
  const TPoint origin = LocalToForm(fScroller, 0, 0);
  const TPoint client = ClientSize();
  if (RectContainsRect(RectFromBounds(origin.X, origin.Y, client.X, client.Y), form)) return;
  ScrollRectIntoView({rect.Left, rect.Top}, {rect.Right, rect.Bottom});
}

void TVirtualListView::ScrollRectIntoView(TPoint a, TPoint b) {
  const TPoint client = ClientSize();
  const TPoint at = fContainer->GetPosition();
  // The part of the container the client area shows, in container coordinates.
  const TRect v = RectFromBounds(-at.X, -at.Y, client.X, client.Y);
  if (a.X >= v.Left && a.Y >= v.Top && b.X <= v.Right && b.Y <= v.Bottom) return;
  // The far edge shows, then the near edge wins.
  int32_t dx = 0, dy = 0;
  if (b.X > v.Right) dx = b.X - v.Right;
  if (a.X < v.Left + dx) dx = a.X - v.Left;
  if (b.Y > v.Bottom) dy = b.Y - v.Bottom;
  if (a.Y < v.Top + dy) dy = a.Y - v.Top;
  if (dx == 0 && dy == 0) return;
  double tx = fHorzScrollBar ? fHorzScrollBar->Position() : 0.0;
  double ty = fVertScrollBar ? fVertScrollBar->Position() : 0.0;
  const int32_t hRange = fContainer->Width() - client.X;
  const int32_t vRange = fContainer->Height() - client.Y;
  // Only the main axis moves; the other bar keeps its fraction.
  if (!fMultiRow && fHorzScrollBar && hRange > 0)
    tx = a.X == 0 ? 0.0 : b.X == fContainer->Width() ? 1.0 : tx + static_cast<double>(dx) / hRange;
  // In wrapped mode a rect as tall as the content is not scrolled to.
  if (fMultiRow && fVertScrollBar && vRange > 0 && b.Y - a.Y < fContainer->Height())
    ty = a.Y == 0 ? 0.0 : b.Y == fContainer->Height() ? 1.0 : ty + static_cast<double>(dy) / vRange;
  tx = std::clamp(tx, 0.0, 1.0);
  ty = std::clamp(ty, 0.0, 1.0);
  const double distance = std::max(std::abs(dx), std::abs(dy));
  const auto duration =
      static_cast<int32_t>(std::nearbyint(ScrollTime * std::min(distance / kScrollDistanceUnit, kScrollTimeCap)));
  // A hidden view jumps at once.
  fScrollHelper->Start(IsVisible() ? duration : 0, static_cast<float>(tx), static_cast<float>(ty));
}

void TVirtualListView::ScrollRangeIntoView(int32_t first, int32_t last) {
  const TRect r1 = GetItemRect(first);
  const TRect r2 = GetItemRect(last);
  TRect both;
  // Empty rects stand for indexes with no item; the range shown is the union of the two rects, or
  // one alone when the other is empty.
  if (IsRectEmpty(r1) && IsRectEmpty(r2)) return;
  if (IsRectEmpty(r1))
    both = r2;
  else if (IsRectEmpty(r2))
    both = r1;
  else
    UnionRect(both, r1, r2);
  const TPoint client = ClientSize();
  if (RectContainsRect(MakeRect(0, 0, client.X, client.Y), both)) return;
  ScrollRectIntoView({both.Left, both.Top}, {both.Right, both.Bottom});
}

// --- Hit tests. ---

int32_t TVirtualListView::IndexAtPoint(TPoint p) {
  // Each rect is stretched right and down by the spacing plus one, so a point in the gap after an
  // item still hits it; the first match in list order wins.
  const TPoint q = fContainer->FormToLocalPoint(p);
  const int32_t grow = Spacing() + 1;
  for (int32_t i = 0; i < GetCount(); ++i) {
    TRect r = fItemRects[static_cast<size_t>(i)];
    r.Right += grow;
    r.Bottom += grow;
    if (PointInRect(r, q)) return i;
  }
  return -1;
}

int32_t TVirtualListView::InsertIndexAtPoint(TPoint p) {
  int32_t best = -1;
  bool bestRight = false;
  double bestDistance = 0;
  // In wrapped mode only cells at the least vertical distance count, which picks the nearest row
  // before the nearest cell in it.
  int32_t bestDy = INT32_MAX;
  for (int32_t i = 0; i < GetCount(); ++i) {
    TFrameViewListItem* cell = CellOfControl(fItems[static_cast<size_t>(i)]);
    if (!cell) continue;
    const TPoint q = cell->FormToLocalPoint(p);
    const double cx = cell->Width() / 2.0, cy = cell->Height() / 2.0;
    const auto dy = static_cast<int32_t>(std::abs(q.Y - cy));
    if (fMultiRow) {
      if (dy > bestDy) continue;
      if (dy < bestDy) best = -1;
      bestDy = dy;
    }
    const double distance = std::hypot(q.X - cx, q.Y - cy);
    // Distance from cell centres; the answer is that cell's index, plus one when the point is
    // right of its centre: right of item 3's centre gives 4.
    if (best < 0 || distance < bestDistance) {
      best = i;
      bestDistance = distance;
      bestRight = q.X > cx;
    }
  }
  // An empty list answers -1.
  return best < 0 ? -1 : best + (bestRight ? 1 : 0);
}

int32_t TVirtualListView::DropIndexAtPoint(TPoint p, TItemBind& bind) {
  bind = TItemBind::ibNone;
  for (int32_t i = 0; i < GetCount(); ++i) {
    TFrameViewListItem* cell = CellOfControl(fItems[static_cast<size_t>(i)]);
    if (!cell) continue;
    const TRect r = cell->GetBounds();
    const TPoint q = fContainer->FormToLocalPoint(p);
    // A point inside a cell answers that cell, with bind set from where across the cell's width it
    // lies.
    if (!PointInRect(r, q)) continue;
    bind = kxListRules::BindInCell(q.X - r.Left, RectWidth(r));
    return i;
  }
  const int32_t index = InsertIndexAtPoint(p);
  // Away from any cell, an insert index that falls on the last item, unless that is the first,
  // becomes the list's end.
  return index == GetCount() - 1 && index != 0 ? GetCount() : index;
}

TFrameControl* TVirtualListView::ItemContentAtPoint(TPoint p) {
  // Only cells that are shown count; the hit must fall on a control below the selection frame
  // itself, so a hit on the frame alone does not count.
  for (int32_t i = GetCount() - 1; i >= 0; --i) {
    TVirtualSelection* item = fItems[static_cast<size_t>(i)];
    TFrameViewListItem* cell = CellOfControl(item);
    if (!cell || !cell->IsVisible()) continue;
    TFrameControl* hit = kxListRules::DeepestControlAt(item, item->FormToLocalPoint(p));
    if (hit && hit != item) return LinkedControl(item);
  }
  return nullptr;
}

bool TVirtualListView::ItemIntersects(int32_t index, TPoint a, TPoint b) {
  TFrameControl* content = GetItemContent(index);
  if (!content) return false;
  const TRect r = FormRectOf(content);
  // Strict overlap: rects that only touch edges do not intersect.
  return std::max(a.X, r.Left) < std::min(b.X, r.Right) && std::max(a.Y, r.Top) < std::min(b.Y, r.Bottom);
}

// --- Selection. ---

void TVirtualListView::SnapshotSelection() {
  // The selection as the gesture began; band and click rules work from it, and a cancelled band
  // puts it back.
  SelectionSnapshot.assign(fItems.size(), false);
  for (size_t i = 0; i < fItems.size(); ++i) SelectionSnapshot[i] = fItems[i]->Selected();
}

void TVirtualListView::SelectAt(int32_t index, uint8_t bits) {
  std::vector<bool> current(fItems.size());
  for (size_t i = 0; i < fItems.size(); ++i) current[i] = fItems[i]->Selected();
  const std::vector<bool> states = kxListRules::ClickSelection(current, SelectionSnapshot, index, Anchor,
                                                               IsItemSelected(GetFocusedIndex()), bits, fMultiSelect);
  for (size_t i = 0; i < fItems.size() && i < states.size(); ++i) fItems[i]->SetSelected(states[i]);
}

void TVirtualListView::SelectInRect(TPoint a, TPoint b) {
  // Widened to at least one pixel each way, since intersection is strict and a zero-size band
  // would meet nothing.
  b.X = std::max(b.X, a.X + 1);
  b.Y = std::max(b.Y, a.Y + 1);
  // The modifier bits of the press decide how the band combines with the snapshot.
  const uint8_t bits = DownMouse ? MouseShiftBits(*DownMouse) : 0;
  for (int32_t i = 0; i < GetCount(); ++i)
    SelectItem(i, kxListRules::BandSelection(bits, kxListRules::SnapshotAt(SelectionSnapshot, i),
                                             ItemIntersects(i, a, b)));
}

// --- Rubber band and edge scrolling. ---

void TVirtualListView::UpdateRubberBand(TMouseData* mouse) {
  // The band is made on first use and anchored at the press point in container coordinates, so it
  // stays fixed to the content while it scrolls.
  if (!mouse) return;
  if (!RubberBand) {
    RubberBand = kxListRules::NewRubberBand(OnCreateRubberBand, fContainer, this);
    if (!RubberBand) return;
    fBandAnchor = fContainer->FormToLocalPoint(DownMouse ? DownMouse->ScreenPos : mouse->ScreenPos);
  }
  const TPoint p = fContainer->FormToLocalPoint(mouse->ScreenPos);
  // The client area and the content with its margins, in container coordinates.
  const TRect visible = GetVisibleRect();
  const TPoint vTopLeft = fContainer->FormToLocalPoint({visible.Left, visible.Top});
  const TRect v = RectFromBounds(vTopLeft.X, vTopLeft.Y, RectWidth(visible), RectHeight(visible));
  const TRect content = MakeRect(0, 0, fContainer->Width() + fMargins.Right, fContainer->Height() + fMargins.Bottom);
  TRect clip;
  UnionRect(clip, v, content);
  // Plus one so the pixel under the pointer is inside the band.
  TRect band = MakeRect(std::min(fBandAnchor.X, p.X), std::min(fBandAnchor.Y, p.Y), std::max(fBandAnchor.X, p.X) + 1,
                        std::max(fBandAnchor.Y, p.Y) + 1);
  if (!IntersectRect(band, band, clip)) band = TRect{0, 0, 0, 0};
  const TRect before = RubberBand->GetBounds();
  RubberBand->SetBoundsRect(band);
  // Selection runs here only when BandMovedOnly says so; a band's resize events reach HandleEvent,
  // which selects there.
  if (RubberBand && kxListRules::BandMovedOnly(before, band)) {
    const TRect r = FormRectOf(RubberBand.Get());
    SelectInRect({r.Left, r.Top}, {r.Right, r.Bottom});
  }
}

void TVirtualListView::FreeRubberBand() {
  // RubberBand is cleared before the release, so events sent while the band goes do not find it.
  TRef<TVirtualSelection> band = std::move(RubberBand);
  if (!band) return;
  GetEvents(band.Get())->Unsubscribe(kCtlResized, this);
  ReleaseFromParent(band.Get());
}

void TVirtualListView::EndRubberBand(TMouseData* mouse, bool keep) {
  StopScrollAnimation(mouse);
  // Without keep the selection goes back to the snapshot, which cancels the band.
  if (!keep)
    for (int32_t i = 0; i < GetCount(); ++i) SelectItem(i, kxListRules::SnapshotAt(SelectionSnapshot, i));
  FreeRubberBand();
  Action = TListViewAction::lvaNone;
}

void TVirtualListView::UpdateAutoScroll(TPoint mouse) {
  // A repeat at the same point changes nothing, which lets a running run continue.
  if (mouse.X == LastAutoScrollPoint.X && mouse.Y == LastAutoScrollPoint.Y) return;
  LastAutoScrollPoint = mouse;
  const TPoint q = FormToLocalPoint(mouse);
  const TPoint client = ClientSize();
  constexpr int32_t zone = kEdgeZone / 3;
  constexpr int32_t reach = 3 * kEdgeZone;
  int32_t duration = 0;
  const auto axis = [&](TFrameScrollBar* bar, int32_t c, int32_t extent, bool vertical) {
    if (!bar || !bar->IsVisible()) return 0.0f;
    const double position = bar->Position();
    const int32_t factor = kxListRules::EdgeFactor(c, extent, zone, vertical);
    // An axis outside its edge zone keeps its current position as target.
    if (factor == 0 || bar->PageSize() <= 0) return static_cast<float>(position);
    // Near the start the target is 0 and near the end 1; between these it stays put.
    const double target = c <= reach ? 0.0 : c >= extent - reach ? 1.0 : position;
    // Time per unit of fraction over the page size keeps the pixel speed even: going from 0.5 to 1
    // with a factor of 1 and a page of 0.25 takes twice AutoScrollTime.
    const auto ms = static_cast<int32_t>(
        std::nearbyint((target - position) * factor * AutoScrollTime / bar->PageSize()));
    // The longer of the two axes sets the run's time.
    duration = std::max(duration, std::abs(ms));
    return static_cast<float>(target);
  };
  const float tx = axis(fHorzScrollBar, q.X, client.X, false);
  const float ty = axis(fVertScrollBar, q.Y, client.Y, true);
  // Start continues a run with the same targets and time; a disabled view jumps at once.
  fScrollHelper->Start(IsEnabled() ? duration : 0, tx, ty);
}

void TVirtualListView::StopScrollAnimation(TMouseData* mouse) {
  // A pointer resting at the last auto-scroll point with the left button held keeps the run going,
  // so holding still in the edge zone keeps scrolling.
  if (IsLeftHeld(mouse) && mouse->ScreenPos.X == LastAutoScrollPoint.X &&
      mouse->ScreenPos.Y == LastAutoScrollPoint.Y)
    return;
  fScrollHelper->Stop();
}

void TVirtualListView::EdgeScroll(TMouseData* mouse) {
  const TPoint q = FormToLocalPoint(mouse->ScreenPos);
  TRect inner = GetClientRect();
  InflateRect(inner, -kEdgeZone, -kEdgeZone);
  // Inside the client area less the edge zone nothing auto-scrolls.
  if (PointInRect(inner, q)) {
    StopScrollAnimation(mouse);
    return;
  }
  TRect outer = GetClientRect();
  InflateRect(outer, kEdgeZone, kEdgeZone);
  // A drag more than a zone outside the view leaves any run as it is.
  if (Action == TListViewAction::lvaDragDrop && !PointInRect(outer, q)) return;
  // AutoScrollActions holds one bit per Action value.
  if (AutoScrollActions & (1u << static_cast<int>(Action)))
    UpdateAutoScroll(mouse->ScreenPos);
  else
    StopScrollAnimation(mouse);
}

void TVirtualListView::DragAutoScroll(TMouseData* mouse) {
  if (!mouse) return;
  const TPoint q = FormToLocalPoint(mouse->ScreenPos);
  const TRect client = GetClientRect();
  TRect inner = client;
  InflateRect(inner, -kEdgeZone, -kEdgeZone);
  // The run is stopped and then updated again from the current point.
  if (PointInRect(inner, q)) {
    fScrollHelper->Stop();
    UpdateAutoScroll(mouse->ScreenPos);
    return;
  }
  // Outside the inner area a drag scrolls only across the main axis edges, not from the side
  // zones: in wrapped mode the pointer must lie within the inner left-to-right span.
  const bool between = fMultiRow ? q.X >= inner.Left && q.X < inner.Right : q.Y >= inner.Top && q.Y < inner.Bottom;
  if (between)
    UpdateAutoScroll(mouse->ScreenPos);
  else
    fScrollHelper->Stop();
}

// --- Mouse. ---

void TVirtualListView::MouseEvent(TMouseData* mouse) {
  // The view's own events come with a nil sender; events from items and content come through
  // HandleEvent with theirs.
  TFrameControl::MouseEvent(mouse);
  HandleMouse(nullptr, mouse);
}

void TVirtualListView::HandleMouse(TFrameControl* sender, TMouseData* mouse) {
  // Input is dropped while layout is held, since item rects may be out of date.
  if (!mouse || !DownMouse || !LastMouse || IsLayoutHeld()) return;
  // The latest event is kept so a scroll can bring the band up to date.
  CopyInto(LastMouse.Get(), mouse);
  Shift = MouseShiftBits(*mouse);
  switch (mouse->Kind) {
    case kxDrawFrameUtils::kMouseDown:
      MousePress(sender, mouse);
      break;
    case kxDrawFrameUtils::kMouseMove:
      MouseMove(mouse);
      break;
    case kxDrawFrameUtils::kMouseUp:
      MouseRelease(mouse);
      break;
    case kxDrawFrameUtils::kMouseDoubleClick:
      if (Action == TListViewAction::lvaCaptured) Action = TListViewAction::lvaNone;
      // A Shift of zero in the press record means no press is tracked.
      DownMouse->Shift = 0;
      break;
    case kxDrawFrameUtils::kMouseWheel:
      MouseWheel(mouse);
      break;
    default:
      break;
  }
}

void TVirtualListView::MousePress(TFrameControl* sender, TMouseData* mouse) {
  // The release of a right press never came (a context menu took it).
  if ((DownMouse->Shift & kMouseRightBit) && !(mouse->Shift & kMouseRightBit)) {
    DownMouse->Shift = 0;
    Action = TListViewAction::lvaNone;
    return;
  }
  // The press is recorded, and its sender later becomes the drag source.
  CopyInto(DownMouse.Get(), mouse);
  fDownSender = TRef<TFrameControl>::Share(sender);
  const uint8_t bits = MouseShiftBits(*mouse);
  const TPoint p = mouse->ScreenPos;
  if (!mouse->Captured && mouse->Button == kMouseButtonLeft) {
    SnapshotSelection();
    const int32_t index = IndexOfControl(ItemContentAtPoint(p));
    // Deferred on a Ctrl click or on an item already selected, so pressing a selected group to
    // drag it does not narrow the selection; the release then applies it.
    DownMouse->DeferSelection = index >= 0 && (bits == kModifierCtrl || IsItemSelected(index));
    RevealOnRelease = false;
    if (!DownMouse->DeferSelection) {
      const int32_t anchor = Anchor;
      SelectAt(index, bits);
      if (index >= 0) SetFocusedIndex(index);
      // SetFocusedIndex sets Anchor to the index; a Shift click puts the old anchor back so the
      // range keeps extending from it.
      Anchor = bits == kModifierShift ? anchor : index;
      RevealOnRelease = true;
    }
    Action = TListViewAction::lvaCaptured;
  } else if (!mouse->Captured && mouse->Button == kMouseButtonRight) {
    TItemBind bind;
    // The drop index may be a gap or the list's end; with no item there the focus does not move.
    const int32_t index = DropIndexAtPoint(p, bind);
    // A right click on an unselected item, with no gesture and no modifiers, selects just that
    // item first.
    if (Action == TListViewAction::lvaNone && !IsItemSelected(index) && bits == 0) {
      SelectAt(index, 0);
      if (GetItem(index)) SetFocusedIndex(index);
    }
    DownMouse->DeferSelection = false;
    // A right press during a band cancels it back to the snapshot.
    if (Action == TListViewAction::lvaSelection) EndRubberBand(mouse, false);
    Action = TListViewAction::lvaNone;
  }
  TakeFocus();
}

void TVirtualListView::MouseMove(TMouseData* mouse) {
  // A button or modifier change since the press ends the gesture here.
  if (mouse->Shift != DownMouse->Shift) {
    // A button went up or down elsewhere, or a modifier changed: a band
    // keeps what it selected so far, a drag goes on in the manager.
    if (Action == TListViewAction::lvaSelection) EndRubberBand(mouse, true);
    if (Action == TListViewAction::lvaDragDrop) StopScrollAnimation(nullptr);
    Action = TListViewAction::lvaNone;
    DownMouse->Shift = 0;
  }
  const TPoint p = mouse->ScreenPos;
  if (Action == TListViewAction::lvaCaptured) {
    const TPoint down = DownMouse->ScreenPos;
    // The press becomes a gesture only once the pointer passes kDragThreshold.
    if (!kxListRules::BeyondDragThreshold(down, p, kDragThreshold)) return;
    // What lay under the press point decides: an item starts a drag and empty space starts a band.
    const int32_t index = IndexOfControl(ItemContentAtPoint(down));
    if (index >= 0) {
      Action = TListViewAction::lvaDragDrop;
      if (DownMouse->DeferSelection) {
        // A deferred item joins the selection so it is part of what is dragged.
        SelectItem(index, true);
        DownMouse->DeferSelection = false;
      }
      // A local reference keeps the sender alive while the drag begins.
      TRef<TFrameControl> source = fDownSender;
      StartDrag(source.Get(), DownMouse.Get());
    } else {
      Action = TListViewAction::lvaSelection;
      UpdateRubberBand(mouse);
    }
  }
  if (Action != TListViewAction::lvaSelection && Action != TListViewAction::lvaDragDrop) return;
  EdgeScroll(mouse);
  if (Action == TListViewAction::lvaSelection) UpdateRubberBand(mouse);
}

void TVirtualListView::MouseRelease(TMouseData* mouse) {
  switch (Action) {
    case TListViewAction::lvaCaptured:
      // No drag came, so the deferred click selection is applied at the press point, with the
      // press's modifiers.
      if (DownMouse->DeferSelection) {
        const uint8_t bits = MouseShiftBits(*DownMouse);
        const int32_t index = IndexOfControl(ItemContentAtPoint(DownMouse->ScreenPos));
        if (index >= 0) {
          const int32_t anchor = Anchor;
          SelectAt(index, bits);
          SetFocusedIndex(index);
          Anchor = bits == kModifierShift ? anchor : index;
        }
      } else if (RevealOnRelease) {
        // The focus set at the press is brought into view.
        ScrollItemIntoView(GetFocusedIndex());
      }
      break;
    case TListViewAction::lvaSelection:
      EndRubberBand(mouse, true);
      break;
    case TListViewAction::lvaDragDrop:
      // The manager finishes the drag itself.
      StopScrollAnimation(nullptr);
      break;
    default:
      break;
  }
  Action = TListViewAction::lvaNone;
  fDownSender.Reset();
  // The release's data replaces the press record, so its button bits read as released.
  CopyInto(DownMouse.Get(), mouse);
}

void TVirtualListView::CancelGesture() {
  switch (Action) {
    case TListViewAction::lvaSelection:
      // A cancelled band puts the snapshot selection back.
      EndRubberBand(nullptr, false);
      break;
    case TListViewAction::lvaDragDrop:
      DragDropManager()->FinishDrag(this, true);
      break;
    default:
      break;
  }
  if (Action != TListViewAction::lvaNone) {
    // The scroll run stops only when a gesture was under way.
    Action = TListViewAction::lvaNone;
    fScrollHelper->Stop();
  }
}

void TVirtualListView::MouseLeave() {
  TFrameControl::MouseLeave();
  CancelGesture();
}

// --- Keys. ---

void TVirtualListView::KeyBubble(TKeyboardData* key) {
  // Keys count only while the view is shown and not held; an empty list answers Escape alone.
  TFrameControl::KeyBubble(key);
  if (!key || !IsVisible() || IsLayoutHeld()) return;
  Shift = ShiftBitsOf(key->Shift);
  const int32_t count = GetCount();
  if (key->Kind != kKeyboardDown || (count == 0 && key->Key != kKeyEscape)) return;
  // NavigationKey maps the key through the row mode before the switch.
  const uint16_t code = kxListRules::NavigationKey(key->Key, fMultiRow);
  const int32_t focused = GetFocusedIndex();
  const TPoint client = ClientSize();
  const auto indexAt = [&](int32_t x, int32_t y) { return IndexAtPoint(LocalToForm(fContainer, x, y)); };
  int32_t next = focused;
  switch (code) {
    case kKeyShift:
      // Shift pressed alone fixes the anchor at the focused item when there is none.
      if (Anchor == -1) Anchor = focused;
      return;
    case kKeyEscape:
      CancelGesture();
      return;
    case kKeySpace:
      // Space works only with Ctrl alone.
      if (Shift != kModifierCtrl) return;
      break;
    case kKeyPageUp:
    case kKeyPageDown: {
      const bool up = code == kKeyPageUp;
      const TRect r = GetItemRect(std::max(focused, 0));
      if (fMultiRow) {
        // A page is the client extent, or the item's size when larger, along the main axis,
        // measured from the focused rect and looked up at its centre line.
        const int32_t jump = std::max(RectHeight(r), client.Y);
        next = indexAt((r.Left + r.Right) / 2, up ? r.Bottom - jump : r.Top + jump);
      } else {
        const int32_t jump = std::max(RectWidth(r), client.X);
        next = indexAt(up ? r.Right - jump : r.Left + jump, (r.Top + r.Bottom) / 2);
      }
      // A miss, or index 0, goes to the first item for up and the last for down.
      if (next <= 0) next = up ? 0 : count - 1;
      break;
    }
    case kKeyEnd:
      next = count - 1;
      break;
    case kKeyHome:
      next = 0;
      break;
    case kKeyLeft:
      // Left and Right step in list order; the clamp below keeps the last item from stepping past
      // the end: Right on the last item stays on it.
      next = focused - 1;
      break;
    case kKeyRight:
      next = focused + 1;
      break;
    case kKeyUp:
    case kKeyDown: {
      const bool up = code == kKeyUp;
      const TRect r = GetItemRect(std::max(focused, 0));
      const int32_t gap = Spacing() + 1;
      // Looks one gap above or below the focused rect at its centre; a miss goes to the first or
      // last item.
      next = indexAt((r.Left + r.Right) / 2, up ? r.Top - gap : r.Bottom + gap);
      if (next < 0) next = up ? 0 : count - 1;
      break;
    }
    default:
      return;
  }
  if (Action == TListViewAction::lvaNone) {
    // Without Shift the anchor goes, so the selection starts again from the new item.
    if (!(Shift & kModifierShift)) Anchor = -1;
    SnapshotSelection();
    const int32_t pos = std::clamp(next, 0, count - 1);
    const int32_t anchor = Anchor;
    // Ctrl moves the focus alone; Ctrl+Space toggles the focused item.
    if (Shift != kModifierCtrl || code == kKeySpace) SelectAt(pos, Shift);
    SetFocusedIndex(pos);
    // SetFocusedIndex moved the anchor; with Shift the old one is put back so ranges grow from it.
    if (Shift & kModifierShift) Anchor = anchor;
  }
  // Marked handled even when a gesture stops the selection from changing.
  key->Handled = 1;
}

// --- Dragging. ---

void TVirtualListView::StartDrag(TFrameControl* source, TMouseData* mouse) {
  // The drag source is the control that got the press, or the view when there was none.
  TDragDropData* data = BeginDragFrom(source ? static_cast<TRefObject*>(source) : this, this, mouse,
                                      TDragMoveProc::Bind<&TVirtualListView::DragMoved>(this),
                                      TDragFinishProc::Bind<&TVirtualListView::DragFinished>(this));
  if (!data) return;
  FillDragData(data);
  FillDragImage(data, mouse);
}

// Hooks for subclasses: by default no drag data, no image, and no reaction to moves or the finish.
bool TVirtualListView::FillDragData(TDragDropData*) { return false; }
void TVirtualListView::FillDragImage(TDragDropData*, TMouseData*) {}
void TVirtualListView::DragMoved(TFrameControl*, TDragDropData*, TMouseData*, int32_t) {}
void TVirtualListView::DragFinished(TFrameControl*, TDragDropData*, TMouseData*, bool) {}

// --- Auto-size answers. ---

int32_t TVirtualListView::GetWidthForHeight(int32_t) {
  // Wrapped mode needs one item's width plus a bar; a single row needs every item side by side,
  // spacing left out, plus the margins.
  if (fMultiRow) return fItemSize.X + BarThickness() + fMargins.Left + fMargins.Right;
  return GetCount() * fItemSize.X + fMargins.Left + fMargins.Right;
}

int32_t TVirtualListView::GetHeightForWidth(int32_t width) {
  int32_t height = fItemSize.Y;
  if (fMultiRow) {
    // Whole item columns that fit the width, at least one: width 350 with items of 100 gives 3, so
    // 7 items make 3 rows.
    int32_t columns = fItemSize.X > 0 ? width / fItemSize.X : 1;
    if (columns < 2) columns = 1;
    const int32_t count = GetCount();
    const int32_t rows = columns == 1 ? count : (count + columns - 1) / columns;
    // Rows plus the spacing between them; 3 rows take 2 spacings and 3 item heights.
    height = std::max(0, (rows - 1) * Spacing() + rows * fItemSize.Y);
  }
  // A bar's thickness is always added, and a single row takes one item's height.
  return height + fMargins.Top + fMargins.Bottom + BarThickness();
}

// --- Events, focus and painting. ---

void TVirtualListView::RepaintFocusedFrame() {
  // The selection frame draws the focus mark, so only the focused item is redrawn.
  if (TVirtualSelection* item = GetItem(GetFocusedIndex())) item->RequestRedraw();
}

void TVirtualListView::HandleEvent(TRefObject* sender, int32_t eventId, TRefObject* data) {
  // Clean-up is handled even while layout is held.
  if (eventId == kCtlCleanup) {
    // A bar that goes is forgotten so it is not used again.
    if (sender && sender == fHorzScrollBar) fHorzScrollBar = nullptr;
    if (sender && sender == fVertScrollBar) fVertScrollBar = nullptr;
    // A content going: its item leaves, and its cell goes at a safe point.
    for (size_t i = 0; i < fItems.size(); ++i) {
      TVirtualSelection* item = fItems[i];
      // Only the item whose content is going is removed, and the loop stops at it.
      if (LinkedControl(item) != sender) continue;
      Unlink(item);
      fItems.erase(fItems.begin() + static_cast<std::ptrdiff_t>(i));
      // The cell is only hidden and parked in fOrphans, since the content is still going inside
      // it; FreeOrphans releases it at the next insert, delete or clear.
      if (TFrameViewListItem* cell = CellOfControl(item)) {
        cell->SetVisible(false);
        fOrphans.push_back(cell);
      }
      Layout();
      break;
    }
    return;
  }
  // While held, change, resize and mouse events are dropped; the final release lays out once.
  if (IsLayoutHeld()) return;
  switch (eventId) {
    case kCtlChanged:
      if (sender && (sender == fHorzScrollBar || sender == fVertScrollBar)) {
        BarChanged(static_cast<TFrameScrollBar*>(sender));
        // Scrolling moves content under a still pointer, so the band is redone from the last mouse
        // event.
        if (Action == TListViewAction::lvaSelection) UpdateRubberBand(LastMouse.Get());
      }
      break;
    case kCtlResized:
      if (sender && sender == RubberBand.Get()) {
        const TRect band = FormRectOf(RubberBand.Get());
        // A band that changes size selects again against the snapshot.
        SelectInRect({band.Left, band.Top}, {band.Right, band.Bottom});
      } else {
        // Any other size change, from items or content, lays out again.
        Layout();
      }
      break;
    case kCtlMouseEvent:
      if (IsEnabled()) {
        auto* mouse = dynamic_cast<TMouseData*>(data);
        const bool fromBar = sender && (sender == fHorzScrollBar || sender == fVertScrollBar);
        if (!mouse) break;
        if (fromBar) {
          // From a bar only the wheel is taken; its other mouse events belong to the bar.
          if (mouse->Kind == kxDrawFrameUtils::kMouseWheel) MouseWheel(mouse);
        } else {
          HandleMouse(dynamic_cast<TFrameControl*>(sender), mouse);
        }
      }
      break;
    case kCtlFocusChangeEnd:
    case kCtlFocusChangeBegin:
      // A focus change in the container redraws the focused item's frame.
      if (sender == fContainer) RepaintFocusedFrame();
      break;
    default:
      break;
  }
}

void TVirtualListView::FocusStateChanged() {
  TFrameControl::FocusStateChanged();
  // Every item is told whether the view has focus.
  for (TVirtualSelection* item : fItems) item->SetViewFocused(Focused());
}

void TVirtualListView::Paint(TDrawSurface* surface) {
  // A fully transparent colour draws nothing.
  if (ColorAlpha(fColor) != 0) surface->FillRect({0, 0}, {Width(), Height()}, fColor);
}

// --- The gesture helper. ---

TMouseListViewHelper::TMouseListViewHelper(TVirtualListView* control) : fControl(control) { Follow(true); }

// Subscribes or unsubscribes this helper to the view's mouse, leave, key and clean-up events;
// nothing happens once the view is gone.
void TMouseListViewHelper::Follow(bool on) {
  if (!fControl) return;
  TEventsWithTags* events = TFrameControl::GetEvents(fControl);
  for (int32_t id : {kCtlMouseEvent, kCtlMouseLeave, kCtlKeyToFocused, kCtlCleanup}) {
    if (on)
      events->Subscribe(id, this);
    else
      events->Unsubscribe(id, this);
  }
}

void TMouseListViewHelper::Cleanup() {
  // Stops following before the view pointer is cleared, since Follow needs it.
  Follow(false);
  fControl = nullptr;
  DownMouse.Reset();
  TEventHandler::Cleanup();
}

void TMouseListViewHelper::Reset() {
  State = TMouseState::msNone;
  // Back to idle; the press record is kept and overwritten at the next press.
  DownControl = nullptr;
}

void TMouseListViewHelper::HandleEvent(TRefObject* sender, int32_t eventId, TRefObject* data) {
  // The view going ends any gesture and stops the helper from following it.
  if (eventId == kCtlCleanup && sender == fControl) {
    Follow(false);
    fControl = nullptr;
    Reset();
    return;
  }
  if (eventId != kCtlKeyToFocused) return;
  auto* key = dynamic_cast<TKeyboardData*>(data);
  // Only Escape pressed down is taken: a pending press resets, and a drag or move ends with false.
  if (!key || key->Kind != kKeyboardDown || key->Key != kKeyEscape) return;
  switch (State) {
    case TMouseState::msStart:
      Reset();
      break;
    case TMouseState::msDrag:
      DragEnded(false);
      break;
    case TMouseState::msMove:
      MoveEnded(false);
      break;
    default:
      break;
  }
}

void TMouseListViewHelper::MouseEvent(TFrameControl* sender, TMouseData* mouse) {
  if (!mouse) return;
  const bool press = mouse->Kind == kxDrawFrameUtils::kMouseDown;
  const bool doubleClick = mouse->Kind == kxDrawFrameUtils::kMouseDoubleClick;
  const bool move = mouse->Kind == kxDrawFrameUtils::kMouseMove;
  const bool release = mouse->Kind == kxDrawFrameUtils::kMouseUp;
  switch (State) {
    case TMouseState::msNone:
      // A gesture starts only on a left press while the left button is the only one held.
      if (press && mouse->Button == kMouseButtonLeft && (mouse->Shift & kMouseButtonMask) == kMouseLeftBit) {
        if (!DownMouse) DownMouse = MakeRef<TMouseData>();
        CopyMouseData(DownMouse.Get(), mouse);
        DownControl = sender;
        DownOrigin = sender ? TFrameControl::LocalToForm(sender, 0, 0) : kZeroPoint;
        SelectionSnapshot.clear();
        State = TMouseState::msStart;
      }
      break;
    case TMouseState::msStart:
      if (move) {
        if (!DownControl || !fControl) {
          Reset();
          break;
        }
        // The selection is recorded at the first move, not at the press.
        if (SelectionSnapshot.empty()) {
          SelectionSnapshot.resize(static_cast<size_t>(fControl->GetCount()));
          for (int32_t i = 0; i < fControl->GetCount(); ++i)
            SelectionSnapshot[static_cast<size_t>(i)] = fControl->IsItemSelected(i);
        }
        const int32_t index = fControl->InsertIndexAtPoint(DownMouse->ScreenPos);
        // A press over an item not selected in the snapshot starts a move at once; a selected one
        // becomes a drag only after the pointer passes kDragThreshold on either axis.
        if (!kxListRules::SnapshotAt(SelectionSnapshot, index)) {
          State = TMouseState::msMove;
          Moving(mouse);
        } else if (std::abs(mouse->ScreenPos.X - DownMouse->ScreenPos.X) > TVirtualListView::kDragThreshold ||
                   std::abs(mouse->ScreenPos.Y - DownMouse->ScreenPos.Y) > TVirtualListView::kDragThreshold) {
          State = TMouseState::msDrag;
          Dragging(mouse);
        }
      } else if (release) {
        // A release before any gesture counts as a click.
        Clicked(sender, mouse);
        Reset();
      } else if (press || doubleClick) {
        Reset();
      }
      break;
    // During a drag or move, moves carry it on, a release ends it with true, and another press or
    // double click ends it with false.
    case TMouseState::msDrag:
      if (move)
        Dragging(mouse);
      else if (release)
        DragEnded(true);
      else if (press || doubleClick)
        DragEnded(false);
      break;
    case TMouseState::msMove:
      if (move)
        Moving(mouse);
      else if (release)
        MoveEnded(true);
      else if (press || doubleClick)
        MoveEnded(false);
      break;
  }
}

}  // namespace tamrel
