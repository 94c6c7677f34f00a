/*
 * Implements the base undo's bookkeeping. Commit and GoTo wrap the subclass's SaveState and
 * GoToStep with a committed or restored event. The step queries answer from the INI store in Core,
 * or give 0, -1 or false when there is none.
 */
#include "project/undo/ZylUndoAbstract.h"

#include "core/events/kxEvents.h"
#include "project/undo/kxIniUndo.h"

namespace tamrel {

void TAbstractZylUndo::Cleanup() {
  // Fired before the table and the store are released, so listeners still reach a live undo.
  Fire(kUndoReleased);
  fEvents.Reset();
  Core.Reset();
  OnChange = {};
  TRefObject::Cleanup();
}

int32_t TAbstractZylUndo::GetCount() { return Core ? Core->StepCount() : 0; }

TEvents* TAbstractZylUndo::GetEvents() {
  if (!fEvents) fEvents = MakeRef<TEvents>(this, 16);
  return fEvents.Get();
}

int32_t TAbstractZylUndo::CurrentStep() const { return Core ? Core->CurrentStep() : -1; }

bool TAbstractZylUndo::CanUndo() const { return Core && Core->CanStep(false); }

bool TAbstractZylUndo::CanRedo() const { return Core && Core->CanStep(true); }

int32_t TAbstractZylUndo::Commit() {
  SaveState();
  Fire(kUndoCommitted);
  return CurrentStep();
}

bool TAbstractZylUndo::GoTo(int32_t step) {
  GoToStep(step);
  return Fire(kUndoRestored);
}

bool TAbstractZylUndo::Fire(int32_t tag) {
  if (!fEvents) return false;
  TRef<TEvents> events = fEvents;  // a handler may release the undo's last user
  return events->Dispatch(tag, nullptr);
}

}  // namespace tamrel
