// Small timed animations of controls that run on the frame ticks of a
// window. TAnimationHelper is the timing base: it sits in the tag list of
// the control it belongs to (which owns it), follows that control's
// destruction and, while running, steps once per frame tick of its tick
// control (a window's root). TMoveHelper slides one control linearly from
// where it stands to a target point in a given number of milliseconds; the
// list auto-scroll of kxDragDropFrameList drives a list box's content panel
// with it.
//
// The names clash with the list view's animation family, so they live in
// namespace kxAnimationHelper.
//
// Main thread only.
#pragma once

#include <cstdint>

#include "core/base/kpTypes.h"
#include "core/events/kxEvents.h"

namespace tamrel {

class TFrameControl;

namespace kxAnimationHelper {

class TAnimationHelper : public TEventHandler {
public:
  explicit TAnimationHelper(TFrameControl* tickControl) noexcept : fTickControl(tickControl) {}
  // Leaves the attached control's tag list.
  void Cleanup() override;
  void HandleEvent(TRefObject* sender, int32_t eventId, TRefObject* data) override;
  // One step of the animation for the current time.
  virtual void Step() {}

  // Leaves the previous control (events and tag list) and joins control's
  // tag list, following its destruction; nil joins nothing.
  void AttachTo(TFrameControl* control);
  // Subscribes to the tick control's frame ticks, asks for one and steps
  // once at once. Nothing while running.
  void Start();
  // Unsubscribes and steps one last time. Nothing while not running.
  void Stop();

  bool Running() const noexcept { return fRunning != 0; }
  TFrameControl* TickControl() const noexcept { return fTickControl; }
  TFrameControl* AttachedControl() const noexcept { return fAttachedControl; }
  uint32_t StartTime() const noexcept { return fStartTime; }
  // Counts the starts: a step tells whether a handler restarted the run.
  uint32_t Runs() const noexcept { return fRuns; }

protected:
  // The low 32 bits of the injectable clock (ClockMs).
  static uint32_t Now() noexcept;

private:
  void Leave();

  uint8_t fRunning = 0;
  TFrameControl* fTickControl;  // not owned; forgotten when it goes
  TFrameControl* fAttachedControl = nullptr;
  uint32_t fStartTime = 0;
  uint32_t fRuns = 0;
};

class TMoveHelper : public TAnimationHelper {
public:
  using TAnimationHelper::TAnimationHelper;
  void HandleEvent(TRefObject* sender, int32_t eventId, TRefObject* data) override;
  // Places the moved control on the line for the elapsed time (halves to
  // even) and stops once the duration has passed.
  void Step() override;

  // Stops; a new control (or force) becomes the moved one and its present
  // position Home.
  void SetTarget(TFrameControl* control, bool force);
  // From the present position to (x, y); ignored while running, so callers
  // that retarget Stop first. A duration of 0 arrives within the call.
  void MoveTo(int32_t x, int32_t y, uint32_t durationMs);
  // Back to Home; -1 takes as long as the previous move has run so far, at
  // most its duration.
  void MoveHome(int32_t durationMs);

  TPoint Home() const noexcept { return fHome; }
  TPoint From() const noexcept { return fFrom; }
  TPoint To() const noexcept { return fTo; }
  TFrameControl* Moved() const noexcept { return fMoved; }
  uint32_t Duration() const noexcept { return fDuration; }

private:
  TPoint fHome{0, 0};
  TPoint fFrom{0, 0};
  TPoint fTo{0, 0};
  TFrameControl* fMoved = nullptr;  // not owned; forgotten when it goes
  uint32_t fDuration = 0;
};

// Declared for completeness of the family; nothing makes one.
class TScrollingHelper : public TAnimationHelper {
public:
  using TAnimationHelper::TAnimationHelper;
};

// The move helper in the control's tag list; nil when none or for nil.
TMoveHelper* FindMoveHelper(TFrameControl* control);
// The control's move helper, made on first use (ticking on the control's
// root, attached to the control); nil for nil.
TMoveHelper* MoveHelperOf(TFrameControl* control);
// Moves moved to target through owner's move helper (made when missing,
// with moved as its target).
void AnimateMove(TFrameControl* owner, TFrameControl* moved, TPoint target, uint32_t durationMs);

}  // namespace kxAnimationHelper

}  // namespace tamrel
