// The list view of thumbnail items: an ordered list of cells, each showing
// one content control under a selection frame, laid out either as a
// single-row strip (horizontal scroll bar) or as a wrapping grid (vertical
// scroll bar), scaled by a zoom factor and the display scale. The view
// scrolls with an optional animation and tells where a point falls among
// its items.
//
// Control tree: the view paints its background; a scroller (a transparent
// control inside the margins) clips and shows part of the container, which
// is as large as all cells together and moves inside the scroller to
// scroll; the cells are the container's children. Only the current
// layout's bar exists.
//
// The unit's animation family: small invisible helper controls that move a
// control to a new place or glide the scroll bars to target positions on
// the window's frame ticks, linearly in time (ClockMs). A helper tells its
// owner through event 1 when it starts and when it stops.
//
// Layout runs at once after every change unless held: HoldLayout and
// ReleaseLayout (moveTime) bracket a batch, which ends in one layout pass
// whose cell moves glide over moveTime ms.
//
// Input: a left press selects (or defers the selection to the release when
// it lands on a selected item or comes with Ctrl), a move of 5 px starts a
// rubber band over empty room or an in-window drag of the selected items
// through the drag-and-drop manager; near the scroller's edges the content
// scrolls by itself. Keys move the focus and the selection. Ctrl is the
// toggle modifier (kModifierCtrl), Shift extends from the anchor.
//
// Main thread only. Invalid indexes are ignored or answer nil, -1, false
// or the empty rectangle.
#pragma once

#include <cstdint>
#include <vector>

#include "controls/lists/kxSelectionCtrl.h"
#include "core/base/Hooks.h"
#include "ui/controls/kxFrameControls.h"
#include "ui/controls/kxFrameScrollBar.h"

namespace tamrel {

class TDragDropData;
class TFrameListView;

// An item's selection frame reported a change (data: none).
inline constexpr int32_t kListItemSelectionChanged = 101;

// Where a drop falls relative to the cell DropIndexAtPoint answers.
enum class TItemBind : uint8_t { ibNone = 0, ibBefore = 1, ibAfter = 2 };

// What a press in the view has started (the mouse handling's state).
enum class TListViewAction : uint8_t { lvaNone = 0, lvaCaptured = 1, lvaSelection = 2, lvaDragDrop = 3 };

// The mouse record of a list view with the deferred-selection flag.
class TMouseDataListView : public kxDrawFrameUtils::TMouseData {
public:
  bool DeferSelection = false;
};

// (frame, register, horizontal bar, vertical bar, horizontal target,
// vertical target, ms) -> the running scroll animation, with its birth
// reference; the view frees it to stop the scroll.
using TScrollProc = TMethod<TRef<TFrameControl>(TDrawFrame* frame, bool registerHelper, TFrameScrollBar* hScroll,
                                                TFrameScrollBar* vScroll, float hPos, float vPos, int32_t scrollTime)>;

// (base item size, zoom) -> the item size in pixels.
using TItemSizeProc = TMethod<TPoint(TPoint baseSize, double zoom)>;

// Shared by the animation families of both list views.
namespace kxListViewAnimation {
// Names the helper with a new GUID text and hides it.
void PrepareHelper(TFrameControl* helper);
// Puts the helper in the target's tag list (which takes the helper's birth
// reference) and follows the target's clean-up.
void TagOnTarget(TFrameControl* helper, TFrameControl* target);
// Leaves the target's tag list, releasing the list's reference, and stops
// following the target.
void UntagFromTarget(TFrameControl* helper, TFrameControl* target);
// The target at the end of a move: placed, shown and enabled.
void PlaceAtEnd(TFrameControl* target, TPoint end);
// start + round((end - start) x t) on both axes.
TPoint Interpolate(TPoint start, TPoint end, double t);
// The low 32 bits of the interface clock.
uint32_t NowMs();
}  // namespace kxListViewAnimation

// The rules both list views share.
namespace kxListRules {
// Items that arrived after the snapshot count as not selected in it.
bool SnapshotAt(const std::vector<bool>& snapshot, int32_t index) noexcept;
// The item states after a click or key selection at pos (-1 allowed) with
// the modifier bits, from the current states and the press snapshot.
std::vector<bool> ClickSelection(const std::vector<bool>& current, const std::vector<bool>& snapshot, int32_t pos,
                                 int32_t anchor, bool focusedSelected, uint8_t bits, bool multiSelect);
// An item's state under a rubber band by the press modifiers.
bool BandSelection(uint8_t bits, bool inSnapshot, bool hit) noexcept;
// The time factor (1, 3, 9) of the edge zone a coordinate falls in along
// an axis of the given extent; 0 outside the zones. The near and far
// bounds of the zones differ by axis, as the look has it.
int32_t EdgeFactor(int32_t c, int32_t extent, int32_t zone, bool vertical) noexcept;
// Where a drop x pixels into a cell of the given width binds (4-pixel edges).
TItemBind BindInCell(int32_t x, int32_t width) noexcept;
// The deepest visible control under a point of control's coordinates,
// control itself when no child takes it, nil when control does not.
TFrameControl* DeepestControlAt(TFrameControl* control, TPoint p);
// Whether the pointer left the square of the given half-width round the press.
bool BeyondDragThreshold(TPoint down, TPoint p, int32_t threshold) noexcept;
// The rubber band of a view, made by factory (the standard selection when
// unset) in a new frame of container; listener hears its resizes.
TRef<TVirtualSelection> NewRubberBand(const TSelectionFactoryProc& factory, TFrameControl* container,
                                      TFrameControl* listener);
// Only a resize fires the band's kCtlResized: a band that merely moved
// (crossing its fixed corner) must select by itself.
bool BandMovedOnly(const TRect& before, const TRect& after) noexcept;
// Copies a mouse event into a view's press or last record; a new record
// defers no selection.
void CopyInto(TMouseDataListView* target, const kxDrawFrameUtils::TMouseData* mouse);
// The key a navigation key acts as: a single-row strip pages with Up and Down.
uint16_t NavigationKey(uint16_t key, bool multiRow) noexcept;
// A view's scroll bar, disabled, of the given size, hidden unless visible;
// listener hears its changes, mouse events and clean-up.
TFrameScrollBar* NewViewScrollBar(TDrawFrame* frame, bool vertical, TPoint size, bool visible,
                                  TFrameControl* listener);
}  // namespace kxListRules

namespace kxListView3 {

// A control that never takes the mouse itself: hits go to its children.
class TFrameTransparentControl : public TFrameControl {
public:
  using TFrameControl::TFrameControl;
  bool ContainsPoint(int32_t, int32_t) override { return false; }
};

// The container of a view's items, named "container", in a new frame of
// scroller; listener hears its focus changes. The scroller's list holds it.
TFrameTransparentControl* NewItemContainer(TFrameControl* scroller, TFrameControl* listener);

// An invisible helper named with a new GUID text; it runs while its run
// count is above 0 and then asks for a frame tick after every tick.
class TAnimationHelper : public TFrameControl {
public:
  explicit TAnimationHelper(TDrawFrame* frame);
  bool ContainsPoint(int32_t, int32_t) override { return false; }
  void OnFrameTick() override;

  // Raises the run count; the first start asks for a tick.
  void Start();
  // Lowers the run count, not below 0.
  void Stop();
  void StartAndNotify();
  void StopAndNotify();
  // One last step for the current time when running, then StopAndNotify.
  virtual void Finish();
  bool Running() const noexcept { return fRunCount > 0; }
  int32_t RunCount() const noexcept { return fRunCount; }

protected:
  static uint32_t Now();

private:
  int32_t fRunCount = 0;
};

// Glides its target control (the parent) to an end position; one helper
// per target, kept in the target's tag list and reused for every move.
class TMoveHelper : public TAnimationHelper {
public:
  // Made on a child frame of target; appends itself to target's tags.
  explicit TMoveHelper(TFrameControl* target);
  void Cleanup() override;
  void HandleEvent(TRefObject* sender, int32_t eventId, TRefObject* data) override;
  // Ticks leave a target that is not enabled where it is; the move
  // completes on the first tick after it is enabled again.
  void FrameTick() override;
  // Puts the target at the end position, shown and enabled, and stops.
  void Finish() override;

  // From where the target stands now to position over ms milliseconds; a
  // target already there finishes at once.
  void MoveTo(TPoint position, int32_t ms);
  TFrameControl* Target() const noexcept { return fTarget; }
  TPoint EndPosition() const noexcept { return fEnd; }
  // Leaves the target's tag list (releasing the list's reference) and
  // stops following the target.
  void ForgetTarget();

private:

  TPoint fStart = kZeroPoint;
  TPoint fEnd = kZeroPoint;
  uint32_t fStartTime = 0;
  int32_t fDuration = 0;
  TFrameControl* fTarget = nullptr;
};

// The target's move helper, made on first use.
TMoveHelper* GetOrCreateMoveHelper(TFrameControl* control);
// Nil when the control has none.
TMoveHelper* GetMoveHelper(TFrameControl* control);
// Frees the control's move helper, if any.
void FreeMoveHelper(TFrameControl* control);

// Glides the two bars (either may be nil) from their positions to targets;
// a bar that is destroyed is forgotten and the other keeps moving.
class TScrollHelper : public TAnimationHelper {
public:
  using TAnimationHelper::TAnimationHelper;
  void Cleanup() override;
  void HandleEvent(TRefObject* sender, int32_t eventId, TRefObject* data) override;
  void FrameTick() override;

  // ms = 0 puts the bars at their targets at once.
  void Start(TFrameScrollBar* hBar, TFrameScrollBar* vBar, int32_t ms, float hPos, float vPos);
  TFrameScrollBar* HorzBar() const noexcept { return fHBar; }
  TFrameScrollBar* VertBar() const noexcept { return fVBar; }

private:
  void SetBars(TFrameScrollBar* hBar, TFrameScrollBar* vBar);

  int32_t fDuration = 0;
  float fStartH = 0;
  float fStartV = 0;
  float fTargetH = 0;
  float fTargetV = 0;
  uint32_t fStartTime = 0;
  TFrameScrollBar* fHBar = nullptr;
  TFrameScrollBar* fVBar = nullptr;
};

// The default TScrollProc: a started TScrollHelper on frame.
TRef<TFrameControl> NewScrollHelper(TDrawFrame* frame, bool registerHelper, TFrameScrollBar* hScroll,
                                    TFrameScrollBar* vScroll, float hPos, float vPos, int32_t scrollTime);

}  // namespace kxListView3

// One cell of a list view: the content control (not owned) centred in the
// cell under the selection frame, the cell's first child.
class TListViewItem : public TFrameControl {
public:
  TListViewItem(TDrawFrame* frame, TFrameListView* view);
  void HandleEvent(TRefObject* sender, int32_t eventId, TRefObject* data) override;
  void Resized() override;
  // The content's own answer when there is content.
  bool ContainsPoint(int32_t x, int32_t y) override;
  // Fires event 101.
  virtual void SelectionChanged();

  // Follows the new content (its size and destruction) and centres it.
  void SetContent(TFrameControl* content);
  TFrameControl* Content() const noexcept { return fContent; }
  TFrameListView* View() const noexcept { return fView; }
  TVirtualSelection* SelectionFrame() const noexcept { return fSelectionFrame; }
  // Moves the item in the view's order; the layout follows without gliding.
  void SetIndex(int32_t index);
  // Selects only while the frame is selectable; false always deselects.
  void SetSelected(bool value);
  bool IsSelected() const noexcept;
  bool GetSelectable() const noexcept;
  void SetSelectable(bool value);
  void CentreContent();

private:
  bool IsFocusedItem(TVirtualSelection* frame);
  bool IsInView(TVirtualSelection* frame);
  void FollowContent(bool follow);

  TFrameControl* fContent = nullptr;
  TFrameListView* fView = nullptr;
  TVirtualSelection* fSelectionFrame = nullptr;
};

class TFrameListView : public TFrameControl {
public:
  explicit TFrameListView(TDrawFrame* frame);
  void Cleanup() override;
  void HandleEvent(TRefObject* sender, int32_t eventId, TRefObject* data) override;
  void Paint(TDrawSurface* surface) override;
  // Owners hear the event first (event 11), then presses, moves, releases
  // and double clicks drive selection, rubber band and drags; wheel events
  // scroll the layout's bar.
  void MouseEvent(kxDrawFrameUtils::TMouseData* mouse) override;
  // A pending press is dropped, a rubber band restores the selection of
  // its press, a drag is cancelled.
  void MouseLeave() override;
  // Focus and selection keys while visible (after the inherited handling).
  void KeyBubble(TKeyboardData* key) override;
  void Resized() override;
  void FocusStateChanged() override;
  virtual int32_t GetWidthForHeight(int32_t height);
  virtual int32_t GetHeightForWidth(int32_t width);

  // --- Items. ---
  // A new cell at index (clamped to 0..Count); answers a frame inside the
  // cell for the caller's content control, which it then passes to
  // TListViewItem::SetContent.
  TDrawFrame* InsertItem(int32_t index);
  bool DeleteItem(int32_t index);
  void Clear();
  int32_t GetCount() const noexcept { return static_cast<int32_t>(fItems.size()); }
  TListViewItem* GetItem(int32_t index) const noexcept;
  int32_t IndexOfItem(const TListViewItem* item) const noexcept;
  // The index of the item the control lies in; -1 when none.
  int32_t IndexOfItemChild(const TFrameControl* control) const noexcept;
  int32_t GetFocusedIndex() const noexcept;
  // Makes the item the container's focused child and scrolls it into view.
  void SetFocusedIndex(int32_t index);
  // Form coordinates; the empty rectangle for an invalid index.
  TRect GetItemRect(int32_t index) const;
  // The control's form rectangle overlaps the scroller grown by the margins.
  bool ShowsControl(const TFrameControl* control) const;
  // Moves the item to index in the display order (used by SetIndex).
  void MoveItem(TListViewItem* item, int32_t index);

  // --- Layout. ---
  void HoldLayout() noexcept { ++fLayoutHold; }
  void ReleaseLayout(int32_t moveTime = 0);
  bool IsLayoutHeld() const noexcept { return fLayoutHold > 0; }
  void Layout();
  // OnGetItemSize's answer when set, else the base size at the zoom (at
  // least 0.2) and the horizontal scale, truncated.
  TPoint GetItemSize();
  TPoint GetContentSize();
  void SetItemSize(int32_t width, int32_t height);
  void SetZoom(double value);
  void SetMargins(int32_t left, int32_t top, int32_t right, int32_t bottom);
  void SetColor(TColor color);
  void SetMultiRow(bool value);
  bool MultiRow() const noexcept { return fMultiRow; }
  double Zoom() const noexcept { return fZoom; }
  TPoint BaseItemSize() const noexcept { return fItemSize; }
  TColor Color() const noexcept { return fColor; }
  TRect Margins() const noexcept { return fMargins; }
  // The move duration of the pass running now; 0 outside ReleaseLayout.
  int32_t MoveTime() const noexcept { return fMoveTime; }
  // Layout passes run so far, held calls not counted.
  int32_t LayoutPasses() const noexcept { return fLayoutPasses; }

  // --- Hit tests, in form coordinates. ---
  // The last item of the row that starts left of the point (the row's first
  // when the point is left of all); -1 above the content, at most Count
  // below it.
  int32_t IndexAtPoint(TPoint p);
  TListViewItem* ItemAtPoint(TPoint p, bool contentOnly);
  int32_t DropIndexAtPoint(TPoint p, TItemBind& bind);

  // --- Scrolling. ---
  void ScrollItemIntoView(int32_t index);
  void ScrollRectIntoView(TPoint topLeft, TPoint bottomRight);
  void RevealItem(int32_t index);
  void StopScrollAnimation();
  void ScrollToFraction(bool vertical, double fraction);
  void MouseWheel(kxDrawFrameUtils::TMouseData* mouse);
  // Only the current layout's bar is made; the other answers nil.
  TFrameScrollBar* GetHorzScrollBar();
  TFrameScrollBar* GetVertScrollBar();
  TFrameScrollBar* HorzScrollBar() const noexcept { return fHorzScrollBar; }
  TFrameScrollBar* VertScrollBar() const noexcept { return fVertScrollBar; }
  TFrameControl* ScrollAnimation() const noexcept { return fScrollAnimation.Get(); }

  kxListView3::TFrameTransparentControl* Container() const noexcept { return fContainer; }
  kxListView3::TFrameTransparentControl* Scroller() const noexcept { return fScroller; }

  // --- Selection. ---
  // A click or key selection at pos (-1 allowed) with the modifier bits.
  void SelectAt(int32_t pos, uint8_t bits);
  // The rubber band's rectangle (form coordinates) against the cells,
  // combined with the press snapshot by the press modifiers.
  void SelectInRect(TPoint topLeft, TPoint bottomRight);
  void SnapshotSelection();
  void SelectAll();
  void DeselectAll();
  void SelectItem(int32_t index, bool value);
  bool IsItemSelected(int32_t index) const noexcept;
  // Off deselects every item but the focused one, which keeps its state.
  void SetMultiSelect(bool value);
  // Makes (on first use) and places the band between the press point and
  // the mouse (form coordinates).
  void UpdateRubberBand(TPoint mouse);
  // Frees the band; unless kept, the press snapshot comes back.
  void EndRubberBand(kxDrawFrameUtils::TMouseData* mouse, bool keep);
  // Edge scrolling for a mouse point in form coordinates: one page per
  // AutoScrollTime in the innermost 10 px, 3 and 9 times slower further in.
  void UpdateAutoScroll(TPoint mouse);

  // --- Dragging the selected items. ---
  // Starts the drag through the drag-and-drop manager with this view as
  // source and watched control; a derived view may decline.
  virtual void StartDrag(kxDrawFrameUtils::TMouseData* mouse);
  // What derived views put into the data; this class adds nothing.
  virtual bool FillDragData(TDragDropData* data);
  virtual void FillDragImage(TDragDropData* data, kxDrawFrameUtils::TMouseData* mouse);
  virtual void DragMoved(TFrameControl* target, TDragDropData* data, kxDrawFrameUtils::TMouseData* mouse,
                         int32_t accept);
  virtual void DragFinished(TFrameControl* target, TDragDropData* data, kxDrawFrameUtils::TMouseData* mouse,
                            bool cancelled);

  // 96-DPI constants, scaled by ScaleX and truncated.
  static constexpr int32_t kItemSpacing = 4;
  static constexpr int32_t kScrollBarThickness = 10;
  static constexpr double kZoomFloor = 0.2;
  static constexpr double kScrollDistanceUnit = 3000;
  static constexpr double kScrollTimeCap = 1.5;
  // Device pixels at every scale.
  static constexpr int32_t kDragThreshold = 5;
  // 96-DPI units; the mouse handler scales it, UpdateAutoScroll does not.
  static constexpr int32_t kEdgeZone = 30;

  bool MultiSelect = false;
  int32_t AutoScrollTime = 300;
  int32_t ScrollTime = 200;
  bool AnimatedScroll = true;
  TListViewAction Action = TListViewAction::lvaNone;
  TRef<TMouseDataListView> DownMouse;
  TRef<TMouseDataListView> LastMouse;
  uint8_t Shift = 0;
  std::vector<bool> SelectionSnapshot;
  TRef<TVirtualSelection> RubberBand;
  int32_t Anchor = 0;
  uint8_t AutoScrollActions = (1u << static_cast<int>(TListViewAction::lvaSelection)) |
                              (1u << static_cast<int>(TListViewAction::lvaDragDrop));
  TScrollProc OnScroll;
  TSelectionFactoryProc OnCreateRubberBand;
  TSelectionFactoryProc OnCreateSelectionFrame;
  TItemSizeProc OnGetItemSize;

private:
  double Scale();
  int32_t Spacing();
  int32_t BarThickness();
  // Columns of the grid for a width, at least 1.
  int32_t ColumnsFor(int32_t width, int32_t itemWidth) const noexcept;
  TRect ScrollerFormRect() const;
  bool FocusedItemVisible();
  void PlaceItem(TListViewItem* item, TPoint position);
  void UpdateScrollBars();
  TFrameScrollBar* MakeScrollBar(bool vertical);
  void FreeScrollBar(TFrameScrollBar*& bar);
  void ResizeScrollBars();
  void PlaceScrollBars();
  void AlignScroller();
  void BarChanged(TFrameScrollBar* bar);
  void RepaintFocusedFrame();
  // Sets the layout's bar to position + step, keeping its page.
  void StepBar(TFrameScrollBar* bar, double step);
  // The bars to (hPos, vPos): a scroll animation over ms when possible,
  // else at once.
  void GlideBars(float hPos, float vPos, int32_t ms);
  // SetFocusedIndex with ScrollTime at scrollTime for the call.
  void FocusWithScrollTime(int32_t index, int32_t scrollTime);
  void MousePress(kxDrawFrameUtils::TMouseData* mouse);
  void MouseMove(kxDrawFrameUtils::TMouseData* mouse);
  void MouseRelease(kxDrawFrameUtils::TMouseData* mouse);
  // Stops or runs the edge scroll for a band or a drag.
  void EdgeScroll(TPoint mouse);
  void FreeRubberBand();

  // The band's fixed corner in container coordinates.
  TPoint fBandAnchor = kZeroPoint;

  bool fMultiRow = false;
  kxListView3::TFrameTransparentControl* fContainer = nullptr;
  TColor fColor = 0;
  kxListView3::TFrameTransparentControl* fScroller = nullptr;
  std::vector<TListViewItem*> fItems;
  int32_t fLayoutHold = 0;
  TRect fMargins = {0, 0, 0, 0};
  int32_t fMoveTime = 0;
  TFrameScrollBar* fHorzScrollBar = nullptr;
  TFrameScrollBar* fVertScrollBar = nullptr;
  TRef<TFrameControl> fScrollAnimation;
  double fZoom = 1.0;
  TPoint fItemSize = {120, 80};
  int32_t fLayoutPasses = 0;
};

}  // namespace tamrel
