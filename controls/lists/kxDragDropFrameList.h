// Reordering the items of a TFrameList with the mouse, and the list
// auto-scroll that every drag inside a list box uses.
//
// TDragDropFrameListHelper sits in the list's tag list: a press on an item
// and a move of more than 3 pixels hide the selected items, a floating copy
// of the pressed item follows the mouse vertically, and the other items
// close up around a gap where the items would land; the release moves them
// there, Escape, a second press, a double click or the loss of the dragged
// item put everything back.
//
// ListAutoScroll slides a list box's content toward the top or the bottom
// while the mouse is near or beyond the viewport's edges, the speed by
// zone: 30, 90 or 270 pixels per 100 ms.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "controls/drag/kxDragDrop.h"
#include "core/base/Hooks.h"
#include "core/events/kxEvents.h"

namespace tamrel {

class TFrameList;
class TFrameListBox;
class TFrameListItem;

namespace kxDragDropFrameList {

// The depth of the edge zones of the auto-scroll, in pixels.
inline constexpr int32_t AutoScrollZone = 21;
// Pixels per 100 ms in the outer part of a zone.
inline constexpr int32_t AutoScrollSpeed = 90;

// Scrolls listBox's content toward the end the form point is near or
// beyond; stops the scroll when the point rests inside or nothing needs
// scrolling. Every call restarts the slide at the speed of the new zone.
void ListAutoScroll(TPoint formPoint, TFrameListBox* listBox);
void StopListAutoScroll(TFrameListBox* listBox);

// (dragged item, index) -> whether the items may land there.
using TCanDropAtProc = TMethod<bool(TFrameListItem* item, int32_t index)>;
// (dragged item, drag control): fills the floating copy.
using TMakeDragImageProc = TMethod<void(TFrameListItem* item, TFrameControl* dragControl)>;
// (item, index) -> whether it may be dragged.
using TCanDragProc = TMethod<bool(TFrameListItem* item, int32_t index)>;
// (dragged item, cancelled) once a drag that had begun ends.
using TDroppedProc = TMethod<void(TFrameListItem* item, bool cancelled)>;

// The first enabled item whose row (stacked from the list's top, each as
// high and as wide as its item) holds the form point; selected items take
// no room with skipSelected. Nil when no row holds it.
TFrameListItem* ItemAtPoint(TFrameList* list, TPoint formPoint, bool skipSelected);

class TDragDropFrameListHelper : public TEventHandler {
public:
  enum : int32_t { kIdle = 0, kPressed = 1, kDragging = 2 };

  // listBox may be nil; then nothing scrolls.
  TDragDropFrameListHelper(TFrameList* list, TFrameListBox* listBox);
  void Cleanup() override;
  void HandleEvent(TRefObject* sender, int32_t eventId, TRefObject* data) override;

  void MouseEvent(kxDrawFrameUtils::TMouseData* mouse);
  // The index whose item centre (in form coordinates) lies nearest the
  // point vertically, among the allowed and (unless includeSelected)
  // unselected items; Count when the point is nearer the last item's
  // bottom than its centre and the end is allowed. -1 without a drag.
  int32_t NearestDropIndex(TPoint formPoint, bool includeSelected);

  TFrameList* List() const noexcept { return fList; }
  TFrameListBox* ListBox() const noexcept { return fListBox; }
  int32_t State() const noexcept { return fState; }
  int32_t DropIndex() const noexcept { return fDropIndex; }
  TFrameListItem* DraggedItem() const noexcept { return fDraggedItem; }
  TFrameControl* DragControl() const noexcept { return fDragControl; }
  TPoint DragOrigin() const noexcept { return fDragOrigin; }
  const std::vector<TFrameListItem*>& DraggedItems() const noexcept { return fDraggedItems; }

  TCanDropAtProc OnCanDropAt;
  TMakeDragImageProc OnMakeDragImage;
  TCanDragProc OnCanDrag;
  TDroppedProc OnDropped;
  // The floating copy lives in the list box's viewport instead of the
  // window's root (only with a list box).
  bool UseViewport = false;

private:
  void FollowItems();
  void SetDraggedItem(TFrameListItem* item);
  void StartDrag();
  void FollowMouse(kxDrawFrameUtils::TMouseData* mouse);
  void UpdateDropPosition();
  void EndDrag(bool dropped);
  void ApplyDrop();
  void RestoreLayout();
  void ReleaseDragControl();
  bool CanDropAt(int32_t index);

  TFrameList* fList;        // not owned
  TFrameListBox* fListBox;  // not owned
  int32_t fState = kIdle;
  TRef<TMouseDataEx> fPressData;
  TRef<TMouseDataEx> fCurrentData;
  int32_t fDropIndex = -1;
  TFrameListItem* fDraggedItem = nullptr;  // its destruction cancels the drag
  TFrameControl* fDragControl = nullptr;  // its parent's child list holds it
  TPoint fDragOrigin{0, 0};
  std::vector<TFrameListItem*> fDraggedItems;  // one slot per index; nil when not dragged
};

// The helper in list's tag list, made and appended on first use.
TDragDropFrameListHelper* AttachDragDropFrameList(TFrameList* list, TFrameListBox* listBox);

}  // namespace kxDragDropFrameList

}  // namespace tamrel
