/*
 * Selection frames: controls that follow the control they cover through its resize and move events
 * and paint a translucent fill plus a 1-pixel outline for the focused item. They keep selected,
 * view-focused and selectable flags, and ask the item through the OnIsFocusedItem and OnIsInView
 * queries, which have defaults when unset. The factories adopt the new frame's birth reference and
 * set its position and size. NewSelection goes through SelectionFactory, which
 * InitializeSelectionCtrl points at NewDrawSelection and FinalizeSelectionCtrl clears.
 */
#include "controls/lists/kxSelectionCtrl.h"

#include "ui/controls/kxFrameControlStyles.h"
#include "ui/drawing/kxDrawSurface.h"

namespace tamrel {

// Empty until InitializeSelectionCtrl runs; NewSelection falls back to the plain frame while it
// is.
TSelectionFactoryProc SelectionFactory;

// --- TVirtualSelection ---

TVirtualSelection::TVirtualSelection(TDrawFrame* frame) : TFrameControl(frame) {
  TDrawFrame::SetClipRect(frame, MakeRect(0, 0, 10, 10));
}

void TVirtualSelection::HandleEvent(TRefObject* sender, int32_t eventId, TRefObject*) {
  // Events from anything that is not a frame control are ignored.
  auto* control = dynamic_cast<TFrameControl*>(sender);
  if (!control) return;
  if (eventId == kCtlResized)
    SetSize(control->Width(), control->Height());
  else if (eventId == kCtlMoved)
    SetPositionPoint(control->GetPosition());
}

bool TVirtualSelection::IsFocusedItem() { return OnIsFocusedItem ? OnIsFocusedItem(this) : false; }

bool TVirtualSelection::IsInView() { return OnIsInView ? OnIsInView(this) : true; }

void TVirtualSelection::SetViewFocused(bool focused) { fViewFocused = focused; }

void TVirtualSelection::SetSelected(bool selected) {
  // Only a real change notifies, through Changed with no data; the redraw below runs even when the
  // value is unchanged.
  if (fSelected != selected) {
    fSelected = selected;
    Changed(nullptr);
  }
  RequestRedraw();
}

void TVirtualSelection::SetSelectable(bool selectable) {
  fSelectable = selectable;
  RequestRedraw();
}

// --- TDrawSelection ---

void TDrawSelection::Paint(TDrawSurface* surface) {
  if (!surface || !Selectable() || !IsInView()) return;
  TControlStyles* styles = GetStyles();
  if (!styles) return;
  // The colour is chosen once for both the fill and the outline: SelectionBackground while the
  // view has focus, Shadow3D otherwise.
  const TColor color = ViewFocused() ? styles->SelectionBackground : styles->Shadow3D;
  const int32_t width = Width(), height = Height();
  if (Selected()) surface->FillRect({0, 0}, {width, height}, SetColorAlpha(color, 0x40));
  if (!IsFocusedItem()) return;
  // Four 1-pixel strips. The bottom and top rows span the full width, and the left and right
  // columns cover only rows 1 to height-2, so no corner is drawn twice: a 10x6 frame gets rows 5
  // and 0, then columns 0 and 9 over rows 1..4.
  surface->FillRect({0, height - 1}, {width, height}, color);
  surface->FillRect({0, 0}, {width, 1}, color);
  surface->FillRect({0, 1}, {1, height - 1}, color);
  surface->FillRect({width - 1, 1}, {width, height - 1}, color);
}

void TDrawSelection::SetViewFocused(bool focused) {
  TVirtualSelection::SetViewFocused(focused);
  RequestRedraw();
}

// --- Factories ---

namespace {

template <class T>
TRef<TVirtualSelection> MakeSelection(TDrawFrame* frame, TPoint position, TPoint size) {
  if (!frame) return nullptr;
  // Adopt takes over the birth reference of the new T rather than adding one.
  auto selection = TRef<TVirtualSelection>::Adopt(new T(frame));
  selection->SetPositionPoint(position);
  selection->SetSizePoint(size);
  return selection;
}

}  // namespace

TRef<TVirtualSelection> NewDrawSelection(TDrawFrame* frame, TPoint position, TPoint size) {
  return MakeSelection<TDrawSelection>(frame, position, size);
}

TRef<TVirtualSelection> NewMouseSelection(TDrawFrame* frame, TPoint position, TPoint size) {
  return MakeSelection<TMouseDrawSelection>(frame, position, size);
}

TRef<TVirtualSelection> NewSelection(TDrawFrame* frame, TPoint position, TPoint size) {
  return SelectionFactory ? SelectionFactory(frame, position, size) : NewDrawSelection(frame, position, size);
}

void InitializeSelectionCtrl() { SelectionFactory = TSelectionFactoryProc::Of<&NewDrawSelection>(); }

void FinalizeSelectionCtrl() { SelectionFactory = {}; }

}  // namespace tamrel
