// The mouse behaviour of a file list on a TFrameListBox: a press on an item
// and a move of more than 3 pixels drag the items out through the
// drag-and-drop manager; a press on empty space and a move of 3 pixels or
// more open a rubber band that selects the items it touches, combined with
// the selection at the press by the modifiers held at the press; the list
// scrolls by itself near its edges. Escape, a second press, a double click
// or the mouse leaving cancel what is in progress; losing the focus ends a
// band without keeping it.
//
// The helper sits in the list box's tag list, which owns it. It hears the
// viewport's mouse itself; the owner forwards the mouse events of its rows
// to MouseEvent and their mouse-leave to MouseLeave, and fills the drag
// through the callbacks.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "controls/drag/kxDragDrop.h"
#include "core/base/Hooks.h"
#include "core/events/kxEvents.h"

namespace tamrel {

class TFrameListBox;
class TVirtualSelection;

// (drag data, mouse) once when an item drag starts.
using TListBoxStartDragProc = TMethod<void(TDragDropData* data, kxDrawFrameUtils::TMouseData* mouse)>;
// (list box, flag passed in false) after the start and every move step.
using TListBoxDraggingProc = TMethod<void(TFrameListBox* listBox, bool& flag)>;
// (list box, cancelled) after the drag was finished with the manager.
using TListBoxDragEndProc = TMethod<void(TFrameListBox* listBox, bool cancelled)>;

// An item's selected state under the band, from the modifiers held at the
// press: none replaces, Shift adds, Ctrl toggles, Ctrl+Shift keeps only
// what was selected and is hit; other combinations replace.
bool BandSelectRule(uint8_t pressModifiers, bool inSnapshot, bool hit) noexcept;

class TMouseListBoxHelper : public TEventHandler {
public:
  enum : uint8_t { kIdle = 0, kPressed = 1, kSelecting = 2, kDragging = 3 };

  // Makes the viewport hit-testable and follows the list box's parts; the
  // caller appends the helper to the list box's tag list.
  explicit TMouseListBoxHelper(TFrameListBox* listBox);
  void Cleanup() override;
  void HandleEvent(TRefObject* sender, int32_t eventId, TRefObject* data) override;

  void MouseEvent(TRefObject* sender, kxDrawFrameUtils::TMouseData* mouse);
  // Cancels what is in progress.
  void MouseLeave();

  TFrameListBox* ListBox() const noexcept { return fListBox; }
  uint8_t State() const noexcept { return fState; }
  TFrameControl* PressedControl() const noexcept { return fPressedControl; }
  TVirtualSelection* Band() const noexcept { return fBand; }
  TPoint BandStart() const noexcept { return fBandStart; }
  const std::vector<uint8_t>& Snapshot() const noexcept { return fSnapshot; }

  TListBoxStartDragProc OnStartDrag;
  TListBoxDraggingProc OnDragging;
  TListBoxDragEndProc OnDragEnd;

private:
  void KeyEvent(TKeyboardData* key);
  void Press(TRefObject* sender, kxDrawFrameUtils::TMouseData* mouse);
  void PressedMove(kxDrawFrameUtils::TMouseData* mouse);
  void TakeSnapshot();
  void UpdateBand(kxDrawFrameUtils::TMouseData* mouse);
  void ApplyBand();
  void EndBand(bool keep);
  void RestoreSelection();
  void ReleaseBand();
  void DragStep(bool first, kxDrawFrameUtils::TMouseData* mouse);
  void EndDrag(bool dropped);
  void BackToIdle();
  void SetPressedControl(TFrameControl* control);

  TFrameListBox* fListBox;  // not owned: its tag list owns the helper
  uint8_t fState = kIdle;
  TRef<TMouseDataEx> fPressData;
  TFrameControl* fPressedControl = nullptr;  // forgotten when it goes
  TVirtualSelection* fBand = nullptr;        // the content panel's child list holds it
  TPoint fBandStart{0, 0};
  std::vector<uint8_t> fSnapshot;
};

}  // namespace tamrel
