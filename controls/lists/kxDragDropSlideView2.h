// Drop-target behaviour of a virtual list view for in-window drags: while
// something is dragged over the view the items right of the insertion point
// slide a few pixels aside within their cells and a dotted caret marks the
// gap; when the drag leaves or ends everything slides back.
//
// TFrameDragDropCaret also works on its own: a list that opens its own gaps
// places it with SetNeighbours and the caret follows the neighbours' moves,
// staying in the middle of the gap while they slide.
//
// Main thread only.
#pragma once

#include <cstdint>

#include "controls/drag/kxDragDrop.h"
#include "core/base/Hooks.h"
#include "core/base/kpTypes.h"
#include "ui/controls/kxFrameControls.h"

namespace tamrel {

class TVirtualListView;

// A thin dotted vertical line in the styles' text colour, never hit.
class TFrameDragDropCaret : public TFrameControl {
public:
  using TFrameControl::TFrameControl;
  void Cleanup() override;
  // A neighbour going is forgotten; a neighbour moving moves the caret.
  void HandleEvent(TRefObject* sender, int32_t eventId, TRefObject* data) override;
  void Paint(TDrawSurface* surface) override;
  bool ContainsPoint(int32_t, int32_t) override { return false; }

  // The controls before and after the gap (nil for none; no references
  // held) and the caret's place, in its parent's coordinates, while the
  // neighbours stand at their origins. Nothing when all are unchanged.
  void SetNeighbours(TFrameControl* left, TFrameControl* right, TPoint offset);
  // Offset plus half the sum of the neighbours' positions: with both
  // shifted alike the caret stays in the middle of the gap.
  void UpdatePosition();

  TFrameControl* LeftNeighbour() const noexcept { return fLeft; }
  TFrameControl* RightNeighbour() const noexcept { return fRight; }
  TPoint Offset() const noexcept { return fOffset; }

private:
  void Follow(TFrameControl* neighbour, bool on);

  TFrameControl* fLeft = nullptr;
  TFrameControl* fRight = nullptr;
  TPoint fOffset{0, 0};
};

// (drag data, mouse) with the mouse in form coordinates.
using TSlideViewDropProc = TMethod<void(TDragDropData* data, kxDrawFrameUtils::TMouseData* mouse)>;
using TSlideViewAcceptProc = TMethod<bool(TDragDropData* data, kxDrawFrameUtils::TMouseData* mouse)>;

// The drop target of a virtual list view (its control).
class TDragDropHelper_SlideView : public TDragDropHelper {
public:
  TDragDropHelper_SlideView(TDragDropManager* manager, TVirtualListView* view);
  void Cleanup() override;
  // The view going takes the caret with it.
  void HandleEvent(TRefObject* sender, int32_t eventId, TRefObject* data) override;

  // OnCanAccept's answer; false without one.
  bool CanAccept(TDragDropData* data, kxDrawFrameUtils::TMouseData* mouse) override;
  // Opens the gap at the insertion index; 1 while the mouse is over the
  // view (a drop there would be taken).
  int32_t DragOver(TDragDropData* data, kxDrawFrameUtils::TMouseData* mouse, int32_t state) override;
  // Restores the items, then calls OnDrop unless cancelled.
  void Drop(TDragDropData* data, kxDrawFrameUtils::TMouseData* mouse, bool cancelled) override;

  // Shows the caret in the gap before item index (0..Count); none in an
  // empty view.
  void ShowCaret(int32_t index);
  // Every moved item returns home (at once when out of view); the caret
  // goes.
  void RestoreItems();

  // Nil once the view is gone.
  TVirtualListView* View() const noexcept;
  TFrameDragDropCaret* Caret() const noexcept { return fCaret; }

  TSlideViewDropProc OnDrop;
  TSlideViewAcceptProc OnCanAccept;
  // How far the items right of the gap slide aside, pixels.
  int32_t Shift = 4;

private:
  bool IsDragSource(const TDragDropData* data) const;
  // True when the selection is one run and index lies on or right after it.
  bool OntoOwnSelection(int32_t index) const;
  void OpenGap(int32_t index);
  void ReleaseCaret();

  // A child of the view's item container (which scrolls with the items).
  TFrameDragDropCaret* fCaret = nullptr;
};

// The drop target already tagged on the view, else a new slide-view one;
// a slide-view target gets the two methods.
TDragDropHelper* RegisterSlideViewDropTarget(TVirtualListView* view, TDragDropManager* manager,
                                             TSlideViewAcceptProc accept, TSlideViewDropProc drop);

}  // namespace tamrel
