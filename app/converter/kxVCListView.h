// The converter's file strip: a single-row list view of thumbnail items, one
// per entry of the window's file list, on a host panel.
//
// TVCListViewHelper mirrors the file list (SetFiles), keeping the items of
// paths that stay listed so that reordering or adding files never reloads
// the other files' pictures; loads thumbnails through a task pool; shows a
// centred hint while the list is empty; reorders files by dragging them
// inside the strip (the items beside the gap slide aside, a caret marks
// it); and reports right-button releases. It never changes the file list:
// drops and context clicks go to the owner's callbacks.
//
// Main thread only; thumbnails come back through the pool's main-thread
// callback.
#pragma once

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "controls/drag/kxDragDrop.h"
#include "controls/lists/kxDragDropSlideView2.h"
#include "controls/lists/kxListView3.h"
#include "core/base/Hooks.h"
#include "core/events/kxEvents.h"
#include "imaging/thumbs/kxThreadImageLoader3.h"
#include "ui/controls/kxFrameControls.h"

namespace tamrel {

class TFrameCaption;
class TFrameSlideItem;
class TStringList;

// The mouse data of the list view's events.
using TVCMouseData = kxDrawFrameUtils::TMouseData;

// The strip's list view: its drag steps go to callbacks (set by the helper).
// Its own namespace keeps it apart from the controls' file list view of the
// same name.
namespace kxVCListView {

class TFrameFileListView : public TFrameListView {
public:
  using TFrameListView::TFrameListView;

  void FillDragImage(TDragDropData* data, TVCMouseData* mouse) override;
  // Asks OnStartDrag first; false there keeps the drag from starting.
  void StartDrag(TVCMouseData* mouse) override;
  void DragMoved(TFrameControl* target, TDragDropData* data, TVCMouseData* mouse, int32_t accept) override;
  // dropped = not cancelled.
  void DragFinished(TFrameControl* target, TDragDropData* data, TVCMouseData* mouse, bool cancelled) override;

  TMethod<bool(TVCMouseData* mouse)> OnStartDrag;
  TMethod<void(TDragDropData* data, TVCMouseData* mouse)> OnDragOver;
  TMethod<void(TDragDropData* data, TVCMouseData* mouse, bool dropped)> OnDragEnd;
  TMethod<void(TDragDropData* data, TVCMouseData* mouse)> OnDragImage;
};

}  // namespace kxVCListView

// A drop target for file lists of in-window drags: it accepts data holding
// a text item (kinds 1 and 4) of the "DragDrop_FileList" format and hands
// the drag steps to its callbacks. The converter makes none; other file
// views may.
class TDragDropHelper_FileList : public TDragDropHelper {
public:
  using TDragDropHelper::TDragDropHelper;
  bool CanAccept(TDragDropData* data, TVCMouseData* mouse) override;
  // The callback's answer; 1 (a drop would be taken) without one.
  int32_t DragOver(TDragDropData* data, TVCMouseData* mouse, int32_t state) override;
  void Drop(TDragDropData* data, TVCMouseData* mouse, bool cancelled) override;

  TMethod<int32_t(TDragDropData* data, TVCMouseData* mouse, int32_t state)> OnDragOver;
  TMethod<void(TDragDropData* data, TVCMouseData* mouse, bool cancelled)> OnDrop;
};

// (list view, mouse data) for a right-button release.
using TVCContextMenuProc = TMethod<void(TFrameControl* sender, TVCMouseData* mouse)>;
// Fills the list with the paths (and their objects) that may be dragged;
// a result above 0 allows the drag.
using TVCDragFilesProc = TMethod<int32_t(TStringList* files)>;
// (gap index 0 .. count, drag data, mouse data) -> handled.
using TVCDropProc = TMethod<bool(int32_t index, TDragDropData* data, TVCMouseData* mouse)>;
// Makes the content control of a new item in its cell's frame, with the
// birth reference for the caller.
using TVCItemFactory = TMethod<TRef<TFrameSlideItem>(TDrawFrame* frame)>;

class TVCListViewHelper : public TEventHandler {
public:
  // The hint's translation.
  static constexpr const char16_t* kHintSection = u"MainForm";
  static constexpr const char16_t* kHintKey = u"Label_DropHere";
  static constexpr const char16_t* kHintDefault = u"Add Video File?";
  // Time the items take to slide to new places, ms.
  static constexpr int32_t kMoveTime = 300;
  // How far the items beside the gap step aside, pixels.
  static constexpr int32_t kGapShift = 4;
  // Most thumbnails in the drag picture's stack.
  static constexpr int32_t kDragStackMax = 5;

  explicit TVCListViewHelper(TFrameControl* host);
  void Cleanup() override;
  void HandleEvent(TRefObject* sender, int32_t eventId, TRefObject* data) override;

  // Makes the strip show one item per entry, in order; answers the count.
  int32_t SetFiles(TStringList* names);
  void UpdateTexts();
  // Fits the list view to the host and centres the hint.
  void Relayout();

  // The gap index for a pointer at form x: the item at or before x, or the
  // one after it when x is nearer that item's left edge (ties go left).
  int32_t DropIndexAt(int32_t x);
  // The picture of a drag of the dragged names grabbed at the item under
  // the form point; nil when that item has no thumbnail.
  TRef<TImage> MakeDragPicture(TPoint formPoint, TPoint* anchor = nullptr);

  kxVCListView::TFrameFileListView* ListView() const noexcept { return fListView; }
  TFrameCaption* DropHint() const noexcept { return fDropHint; }
  TFrameDragDropCaret* Caret() const noexcept { return fCaret; }
  TImageTaskPoolEx* Pool() const noexcept { return fPool.Get(); }
  TStringList* DraggedNames() const noexcept { return fDraggedNames.Get(); }
  // The items showing a path, in list order.
  std::vector<TListViewItem*> ItemsOf(const UString& path) const;
  // The slide item shown by the list view's item at index; nil when none.
  TFrameSlideItem* SlideItemAt(int32_t index) const;

  TVCItemFactory ItemFactory;
  TVCContextMenuProc OnContextMenu;
  TVCDragFilesProc OnDragFiles;
  TVCDropProc OnDrop;

private:
  using TItemCache = std::unordered_map<UString, std::vector<TListViewItem*>>;

  TRef<TFrameSlideItem> DefaultItemFactory(TDrawFrame* frame);
  TListViewItem* CreateItem(const UString& path, int32_t index);
  void FitItems();
  TPoint ItemSize(TPoint base, double zoom);
  TPoint SlotPosition(int32_t index);

  void RequestThumbnail(TFrameSlideItem* item, const UString& key, TPoint size);
  void CancelThumbnail(TFrameSlideItem* item, const UString& key, TPoint size);
  void ThumbnailsReady(int32_t code, TThumbnailResults& results);

  bool StartDragStep(TVCMouseData* mouse);
  void DragOverStep(TDragDropData* data, TVCMouseData* mouse);
  void DragEndStep(TDragDropData* data, TVCMouseData* mouse, bool dropped);
  void DragImageStep(TDragDropData* data, TVCMouseData* mouse);
  bool PointerInView(TVCMouseData* mouse) const;
  // Every item with a move helper goes home: at once (and the helper goes)
  // when snapping or out of view, else in the time it has moved so far.
  void MoveItemsBack(bool snap);
  void DrawBadge(TDirectBitmap* bitmap, int32_t count);

  kxVCListView::TFrameFileListView* fListView = nullptr;  // a child of the host
  TFrameDragDropCaret* fCaret = nullptr;    // a child of the container
  TFrameControl* fHost = nullptr;
  TItemCache fItemCache;  // no references of its own
  TRef<TImageTaskPoolEx> fPool;
  TRef<TStringList> fDraggedNames;
  TFrameCaption* fDropHint = nullptr;  // a child of the host
};

}  // namespace tamrel
