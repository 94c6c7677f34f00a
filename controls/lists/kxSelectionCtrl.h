// Selection frames: controls laid over list items and list-view cells that
// show whether the item is selected and whether it is the view's focused
// item, and, as a rubber band, the rectangle being dragged out. They never
// take the mouse, so presses reach the item below.
//
// List views make their item frames through SelectionFactory, copied when
// a view is made: NewDrawSelection (translucent fills and 1-pixel
// outlines) until the themed frame's unit installs its own.
//
// Main thread only.
#pragma once

#include <cstdint>

#include "core/base/Hooks.h"
#include "ui/controls/kxFrameControls.h"

namespace tamrel {

class TVirtualSelection;

// (frame) -> answer.
using TSelectionQuery = TMethod<bool(TVirtualSelection* frame)>;

class TVirtualSelection : public TFrameControl {
public:
  // Clips the frame's children to (0, 0, 10, 10).
  explicit TVirtualSelection(TDrawFrame* frame);

  // Follows the control it covers: its event 8 (resized) gives the frame
  // that control's size, event 10 (moved) its position.
  void HandleEvent(TRefObject* sender, int32_t eventId, TRefObject* data) override;
  // Never hit.
  bool ContainsPoint(int32_t, int32_t) override { return false; }
  // OnIsFocusedItem's answer; false without it.
  virtual bool IsFocusedItem();
  virtual void SetViewFocused(bool focused);

  // A change fires event 1 (the item reacts); a redraw either way.
  void SetSelected(bool selected);
  void SetSelectable(bool selectable);
  bool Selected() const noexcept { return fSelected; }
  bool ViewFocused() const noexcept { return fViewFocused; }
  bool Selectable() const noexcept { return fSelectable; }
  // OnIsInView's answer; true without it.
  bool IsInView();

  TSelectionQuery OnIsFocusedItem;
  // Whether the item lies in the visible part of the view.
  TSelectionQuery OnIsInView;

private:
  bool fSelected = false;
  bool fViewFocused = false;
  bool fSelectable = true;
};

// The plain frame: the item filled with the selection colour at alpha 0x40,
// the focused item outlined in it; "3DShadow" while the view is unfocused.
class TDrawSelection : public TVirtualSelection {
public:
  using TVirtualSelection::TVirtualSelection;
  void Paint(TDrawSurface* surface) override;
  void SetViewFocused(bool focused) override;
};

// The rubber band: always outlined.
class TMouseDrawSelection : public TDrawSelection {
public:
  using TDrawSelection::TDrawSelection;
  bool IsFocusedItem() override { return true; }
};

// (draw frame, position, size) -> a frame with its birth reference.
using TSelectionFactoryProc = TMethod<TRef<TVirtualSelection>(TDrawFrame* frame, TPoint position, TPoint size)>;
extern TSelectionFactoryProc SelectionFactory;

TRef<TVirtualSelection> NewDrawSelection(TDrawFrame* frame, TPoint position, TPoint size);
// The rubber band of the list views.
TRef<TVirtualSelection> NewMouseSelection(TDrawFrame* frame, TPoint position, TPoint size);
// Through SelectionFactory; a plain frame while it is unset.
TRef<TVirtualSelection> NewSelection(TDrawFrame* frame, TPoint position, TPoint size);

void InitializeSelectionCtrl();
void FinalizeSelectionCtrl();

}  // namespace tamrel
