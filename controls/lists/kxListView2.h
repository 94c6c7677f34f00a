// The animation family of the virtual list view: helpers that glide a
// control to a new place or the view's scroll bars to target positions on
// the window's frame ticks, linearly in time (ClockMs). Unlike the list
// view's own family they tell nobody: a running helper is a member of the
// view's animation list and leaves it when it stops. One scroll helper per
// view is made at construction and restarted for every scroll; it asks the
// view for its current bars at every step.
//
// TVirtualListView: the list view whose items keep their own sizes. Every
// control created on the view becomes an item: it sits in a selection
// frame inside a cell of the container, and the items flow into rows like
// words (multi-row) or stand in one strip (single row). The view keeps a
// computed rectangle per item; new cells show in place at once, placed ones
// glide. Input follows the thumbnail list view's rules, except that the
// item under a point is the one with a control under it, so a press on the
// gap between contents starts a rubber band.
//
// TMouseListViewHelper: a small press-click-drag-move gesture machine for
// views derived from it.
//
// Main thread only. Invalid indexes answer nil, -1, false or the empty
// rectangle.
#pragma once

#include <cstdint>
#include <limits>
#include <vector>

#include "controls/lists/kxListView3.h"
#include "core/calc/kxFloatTypes.h"
#include "core/containers/kxLists.h"

namespace tamrel {
namespace kxListView2 {

using kxListView3::TFrameTransparentControl;

// What the scroll helper asks of its view: the bars as they are now (nil
// where the view has none).
class TScrolledView {
public:
  virtual TFrameScrollBar* CurrentHorzScrollBar() = 0;
  virtual TFrameScrollBar* CurrentVertScrollBar() = 0;

protected:
  ~TScrolledView() = default;
};

// An invisible helper named with a new GUID text, a member of the owner's
// animation list (plain pointers; the view owns the list) while it runs.
class TAnimationHelper : public TFrameControl {
public:
  TAnimationHelper(TDrawFrame* frame, TList* animations);
  bool ContainsPoint(int32_t, int32_t) override { return false; }
  TList* Animations() const noexcept { return fAnimations; }

protected:
  void Join();
  // Every occurrence of the helper leaves the list.
  void Leave();

private:
  TList* fAnimations;
};

// Glides its target (the parent) to an end position; kept in the target's
// tag list and reused for every move of that target.
class TMoveHelper : public TAnimationHelper {
public:
  TMoveHelper(TFrameControl* target, TList* animations);
  void Cleanup() override;
  void HandleEvent(TRefObject* sender, int32_t eventId, TRefObject* data) override;
  // A target that is not enabled stops the ticking: the move waits until
  // it is started again.
  void FrameTick() override;

  // A move of 0 ms or to where the target stands finishes at once.
  void MoveTo(TPoint position, int32_t ms);
  void Stop();
  // Puts the target at the end position, shown and enabled; stops with stop.
  void Finish(bool stop);
  bool Running() const noexcept { return fDuration != 0; }
  TFrameControl* Target() const noexcept { return fTarget; }

private:
  TPoint fStart = kZeroPoint;
  TPoint fEnd = kZeroPoint;
  uint32_t fStartTime = 0;
  int32_t fDuration = 0;
  TFrameControl* fTarget = nullptr;
};

TMoveHelper* GetOrCreateMoveHelper(TFrameControl* control, TList* animations);
TMoveHelper* GetMoveHelper(TFrameControl* control);

class TScrollHelper : public TAnimationHelper {
public:
  TScrollHelper(TDrawFrame* frame, TList* animations, TScrolledView* view);
  void Cleanup() override;
  void FrameTick() override;

  // Nothing while running to the same targets over the same time;
  // ms = 0 puts the bars at the targets at once.
  void Start(int32_t ms, float hPos, float vPos);
  void Stop();
  bool Running() const noexcept { return fStartTime != 0; }

private:
  int32_t fDuration = 0;
  float fStartH = 0;
  float fStartV = 0;
  // No start has been made yet: the first one always runs.
  float fTargetH = std::numeric_limits<float>::quiet_NaN();
  float fTargetV = std::numeric_limits<float>::quiet_NaN();
  uint32_t fStartTime = 0;
  TScrolledView* fView;
};

}  // namespace kxListView2

class TDragDropData;
class TVirtualListView;

// A plain link put into a control's tag list: a cell's points to its
// selection frame, a selection frame's to its content.
class TDataItem : public TRefObject {
public:
  explicit TDataItem(TFrameControl* data) : Data(data) {}
  TFrameControl* Data;
};

// The control a control's link points to; nil without one.
TFrameControl* LinkedControl(TFrameControl* control);

// The cell of one item: hidden until first placed, never hit, as large as
// its selection frame.
class TFrameViewListItem : public TFrameControl {
public:
  using TFrameControl::TFrameControl;
  bool ContainsPoint(int32_t, int32_t) override { return false; }
  void HandleEvent(TRefObject* sender, int32_t eventId, TRefObject* data) override;
  // Put at a layout position at least once.
  bool Placed = false;
};

class TVirtualListView : public TFrameControl, public kxListView2::TScrolledView {
public:
  explicit TVirtualListView(TDrawFrame* frame);
  void Cleanup() override;
  void HandleEvent(TRefObject* sender, int32_t eventId, TRefObject* data) override;
  void Paint(TDrawSurface* surface) override;
  void MouseEvent(kxDrawFrameUtils::TMouseData* mouse) override;
  void MouseLeave() override;
  void Resized() override;
  void FocusStateChanged() override;
  void KeyBubble(TKeyboardData* key) override;
  // Every child created on the view becomes an item: the answer is a frame
  // inside a new cell's selection frame for the content control, which the
  // caller then hands to InsertItemControl.
  TDrawFrame* NewChildFrame() override;
  virtual int32_t GetWidthForHeight(int32_t height);
  virtual int32_t GetHeightForWidth(int32_t width);

  TFrameScrollBar* CurrentHorzScrollBar() override { return fHorzScrollBar; }
  TFrameScrollBar* CurrentVertScrollBar() override { return fVertScrollBar; }

  // --- Items. ---
  // The content's selection frame, inserted at index (0..Count) when it is
  // not an item yet; nil outside the range or for a foreign control.
  virtual TVirtualSelection* InsertItemControl(int32_t index, TFrameControl* content);
  virtual void DeleteItem(int32_t index, bool freeCell = true);
  virtual void Clear();
  int32_t GetCount() const noexcept { return static_cast<int32_t>(fItems.size()); }
  TVirtualSelection* GetItem(int32_t index) const noexcept;
  TFrameControl* GetItemContent(int32_t index) const noexcept;
  bool IsItemSelected(int32_t index) const noexcept;
  void SelectItem(int32_t index, bool value);
  int32_t IndexOfControl(const TFrameControl* control) const noexcept;
  static TVirtualSelection* ItemOfControl(TFrameControl* control);
  static TFrameViewListItem* CellOfControl(TFrameControl* control);
  int32_t GetFocusedIndex() const noexcept;
  // Scrolls the item into view (animated) unless a mouse gesture runs,
  // focuses its cell and makes it the anchor.
  void SetFocusedIndex(int32_t index);
  // Container coordinates; the empty rectangle for an invalid index.
  TRect GetItemRect(int32_t index) const noexcept;
  // (0, 0, client width, client height).
  TRect GetClientRect();
  TPoint ClientSize();
  bool IsAnimating() const noexcept { return fAnimations->Count() > 0; }
  // Whether ancestor lies above control, and control's origin in it.
  static bool OffsetInAncestor(const TFrameControl* ancestor, const TFrameControl* control, TPoint& offset);
  // Form coordinates.
  TRect GetVisibleRect();

  // --- Layout. ---
  virtual void HoldLayout();
  virtual void ReleaseLayout(int32_t moveTime = 0);
  bool IsLayoutHeld() const noexcept { return fLayoutHold > 0; }
  virtual void Layout();
  // Stored at least 64 x 64; every content takes the size.
  virtual void SetItemSize(int32_t width, int32_t height);
  TPoint ItemSize() const noexcept { return fItemSize; }
  kxListView2::TFrameTransparentControl* Container() const noexcept { return fContainer; }
  kxListView2::TFrameTransparentControl* Scroller() const noexcept { return fScroller; }
  void SetMultiRow(bool value);
  bool MultiRow() const noexcept { return fMultiRow; }
  void SetMultiSelect(bool value);
  bool MultiSelect() const noexcept { return fMultiSelect; }
  void SetMargins(int32_t left, int32_t top, int32_t right, int32_t bottom);
  TRect Margins() const noexcept { return fMargins; }
  void SetColor(TColor color);
  TColor Color() const noexcept { return fColor; }
  void SetCollapseHiddenBars(bool value);
  bool CollapseHiddenBars() const noexcept { return fCollapseHiddenBars; }
  void SelectAll();
  void DeselectAll();
  int32_t MoveTime() const noexcept { return fMoveTime; }

  // --- Scrolling. ---
  void UpdateScrollBars(TFloatPoint offset);
  virtual void ScrollToFraction(bool vertical, double fraction);
  virtual void MouseWheel(kxDrawFrameUtils::TMouseData* mouse);
  void ScrollItemIntoView(int32_t index);
  // Container coordinates.
  void ScrollRectIntoView(TPoint a, TPoint b);
  void ScrollRangeIntoView(int32_t first, int32_t last);
  TFrameScrollBar* HorzScrollBar() const noexcept { return fHorzScrollBar; }
  TFrameScrollBar* VertScrollBar() const noexcept { return fVertScrollBar; }
  kxListView2::TScrollHelper* ScrollHelper() const noexcept { return fScrollHelper; }
  TFloatPoint ScrollOffset() const noexcept { return fScrollOffset; }

  // --- Hit tests, form coordinates. ---
  // The first item whose rectangle with the gap after it holds p; -1.
  int32_t IndexAtPoint(TPoint p);
  // The index before which an item dropped at p goes; -1 without items.
  virtual int32_t InsertIndexAtPoint(TPoint p);
  virtual int32_t DropIndexAtPoint(TPoint p, TItemBind& bind);
  // The content of the last item with a control under p; nil.
  TFrameControl* ItemContentAtPoint(TPoint p);
  virtual bool ItemIntersects(int32_t index, TPoint a, TPoint b);

  // --- Input. ---
  // sender: the control the event came from (nil for the view itself).
  virtual void HandleMouse(TFrameControl* sender, kxDrawFrameUtils::TMouseData* mouse);
  void SelectAt(int32_t index, uint8_t bits);
  void SelectInRect(TPoint a, TPoint b);
  void SnapshotSelection();
  void UpdateRubberBand(kxDrawFrameUtils::TMouseData* mouse);
  void EndRubberBand(kxDrawFrameUtils::TMouseData* mouse, bool keep);
  // Edge scrolling for a mouse point (form coordinates).
  void UpdateAutoScroll(TPoint mouse);
  // Nothing for a held-left move at the last auto-scroll point.
  void StopScrollAnimation(kxDrawFrameUtils::TMouseData* mouse);
  // The edge scroll while an in-window drag helper drags over the view.
  void DragAutoScroll(kxDrawFrameUtils::TMouseData* mouse);

  // --- Dragging. ---
  virtual void StartDrag(TFrameControl* source, kxDrawFrameUtils::TMouseData* mouse);
  virtual bool FillDragData(TDragDropData* data);
  virtual void FillDragImage(TDragDropData* data, kxDrawFrameUtils::TMouseData* mouse);
  virtual void DragMoved(TFrameControl* target, TDragDropData* data, kxDrawFrameUtils::TMouseData* mouse,
                         int32_t accept);
  virtual void DragFinished(TFrameControl* target, TDragDropData* data, kxDrawFrameUtils::TMouseData* mouse,
                            bool cancelled);

  static constexpr int32_t kItemSpacing = 4;
  static constexpr int32_t kMinItemSize = 64;
  static constexpr int32_t kScrollBarThickness = 10;
  static constexpr double kScrollDistanceUnit = 1000;
  static constexpr double kScrollTimeCap = 1.5;
  static constexpr int32_t kDragThreshold = 5;
  // Unscaled pixels.
  static constexpr int32_t kEdgeZone = 30;

  int32_t Anchor = -1;
  TListViewAction Action = TListViewAction::lvaNone;
  TRef<TMouseDataListView> DownMouse;
  TRef<TMouseDataListView> LastMouse;
  uint8_t Shift = 0;
  std::vector<bool> SelectionSnapshot;
  TRef<TVirtualSelection> RubberBand;
  int32_t AutoScrollTime = 300;
  int32_t ScrollTime = 200;
  bool RevealOnRelease = false;
  uint8_t AutoScrollActions = (1u << static_cast<int>(TListViewAction::lvaSelection)) |
                              (1u << static_cast<int>(TListViewAction::lvaDragDrop));
  TPoint LastAutoScrollPoint = {INT32_MIN, INT32_MIN};
  TSelectionFactoryProc OnCreateRubberBand;
  TSelectionFactoryProc OnCreateSelectionFrame;

private:
  int32_t Spacing();
  int32_t BarThickness();
  TDrawFrame* PlainChildFrame() { return TFrameControl::NewChildFrame(); }
  bool IsFocusedItem(TVirtualSelection* frame);
  int32_t IndexOfItem(const TVirtualSelection* item) const noexcept;
  // Unlinks the item's content and frame from the view (not freed).
  void Unlink(TVirtualSelection* item);
  void PlaceItems();
  void PlaceCell(TFrameViewListItem* cell, TPoint position);
  // Makes and drops bars as the layout needs; true when the set changed.
  bool UpdateBarSet();
  TFrameScrollBar* MakeScrollBar(bool vertical);
  void DropScrollBar(TFrameScrollBar*& bar);
  void PlaceScrollBars();
  void ClipScroller();
  void BarChanged(TFrameScrollBar* bar);
  void SetBarSilently(TFrameScrollBar* bar, double position);
  void RepaintFocusedFrame();
  void FreeRubberBand();
  void FreeOrphans();
  void MousePress(TFrameControl* sender, kxDrawFrameUtils::TMouseData* mouse);
  void MouseMove(kxDrawFrameUtils::TMouseData* mouse);
  void MouseRelease(kxDrawFrameUtils::TMouseData* mouse);
  void EdgeScroll(kxDrawFrameUtils::TMouseData* mouse);
  void CancelGesture();

  std::vector<TVirtualSelection*> fItems;
  TFrameScrollBar* fHorzScrollBar = nullptr;
  TFrameScrollBar* fVertScrollBar = nullptr;
  bool fCollapseHiddenBars = false;
  bool fMultiRow = false;
  TPoint fItemSize = kZeroPoint;
  bool fMultiSelect = false;
  int32_t fLayoutHold = 0;
  kxListView2::TFrameTransparentControl* fContainer = nullptr;
  kxListView2::TFrameTransparentControl* fScroller = nullptr;
  kxListView2::TScrollHelper* fScrollHelper = nullptr;
  std::vector<TRect> fItemRects;
  TFloatPoint fScrollOffset = {0, 0};
  TRef<TList> fAnimations;
  int32_t fMoveTime = 0;
  TColor fColor = 0;
  TRect fMargins = {0, 0, 0, 0};
  TPoint fBandAnchor = kZeroPoint;
  // The control a press came from, kept for the drag it may start.
  TRef<TFrameControl> fDownSender;
  // Cells whose content went while an event was being dispatched; freed
  // at the next safe point.
  std::vector<TFrameViewListItem*> fOrphans;
};

// Press, click, drag and move gestures over a list control.
enum class TMouseState : uint8_t { msNone = 0, msStart = 1, msDrag = 2, msMove = 3 };

class TMouseListViewHelper : public TEventHandler {
public:
  explicit TMouseListViewHelper(TVirtualListView* control);
  void Cleanup() override;
  // Escape (event 14) ends the gesture; the view's going forgets it.
  void HandleEvent(TRefObject* sender, int32_t eventId, TRefObject* data) override;
  // Given the mouse events by the code that uses the helper.
  void MouseEvent(TFrameControl* sender, kxDrawFrameUtils::TMouseData* mouse);
  void Reset();

  TVirtualListView* Control() const noexcept { return fControl; }
  TMouseState State = TMouseState::msNone;
  TRef<kxDrawFrameUtils::TMouseData> DownMouse;
  TPoint DownOrigin = kZeroPoint;
  // Compared, never dereferenced.
  TFrameControl* DownControl = nullptr;
  std::vector<bool> SelectionSnapshot;

protected:
  virtual void Clicked(TFrameControl* sender, kxDrawFrameUtils::TMouseData* mouse) = 0;
  virtual void Dragging(kxDrawFrameUtils::TMouseData* mouse) = 0;
  virtual void DragEnded(bool completed) = 0;
  virtual void Moving(kxDrawFrameUtils::TMouseData* mouse) = 0;
  virtual void MoveEnded(bool completed) = 0;

private:
  void Follow(bool on);
  TVirtualListView* fControl;
};

}  // namespace tamrel
