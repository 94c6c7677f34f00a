// The undo that every project holds. A project starts with TDumbUndo, which
// records nothing; the project undo (ZylUndo) replaces it when a project is
// edited with undo. Both report to their owner through OnChange and to any
// listener through numbered events.
#pragma once

#include <cstdint>

#include "core/base/Hooks.h"
#include "core/base/SysObj.h"
#include "core/base/kpTypes.h"
#include "project/undo/kxIniUndo.h"

namespace tamrel {

class TEvents;

// Event tags fired on the undo's table (data nil).
inline constexpr int32_t kUndoReleased = 0;
inline constexpr int32_t kUndoCommitted = 1;
inline constexpr int32_t kUndoRestored = 2;

// (sender, whether [Main] changed): after a step is recorded or restored.
using TUndoChangeEvent = TMethod<void(TRefObject* sender, bool mainChanged)>;

class TAbstractZylUndo : public TRefObject {
public:
  // Fires kUndoReleased, then releases the table.
  void Cleanup() override;

  // The number of steps; 0 without a store.
  virtual int32_t GetCount();
  virtual void SaveState() = 0;
  virtual void GoToStep(int32_t step) = 0;
  // Whether a step was restored; the base restores none.
  virtual bool Undo() { return false; }
  virtual bool Redo() { return false; }
  virtual void MarkSectionChanged(const UString& name) = 0;
  virtual void MarkSlideChanged(int32_t index) = 0;
  virtual void MarkAllSlidesChanged() = 0;

  // The event table, made on first use with the undo as sender.
  TEvents* GetEvents();
  // The store's current step; -1 without a store.
  int32_t CurrentStep() const;
  bool CanUndo() const;
  bool CanRedo() const;
  void MarkMainChanged() noexcept { MainChanged = true; }
  // SaveState, then kUndoCommitted; the current step.
  int32_t Commit();
  // GoToStep, then kUndoRestored; whether a handler took the event.
  bool GoTo(int32_t step);

  bool MainChanged = false;
  TRef<TIniUndo> Core;
  TUndoChangeEvent OnChange;

protected:
  // False without a table or a handler.
  bool Fire(int32_t tag);

private:
  TRef<TEvents> fEvents;
};

// Records nothing, so a project without undo costs nothing.
class TDumbUndo : public TAbstractZylUndo {
public:
  int32_t GetCount() override { return 0; }
  void SaveState() override {}
  void GoToStep(int32_t) override {}
  void MarkSectionChanged(const UString&) override {}
  void MarkSlideChanged(int32_t) override {}
  void MarkAllSlidesChanged() override {}
};

}  // namespace tamrel
