/*
 * Runs frame-tick animations on controls. A helper joins the tag list of the control it is
 * attached to, holding one reference there, and follows that control's cleanup. Start subscribes
 * to the tick control's frame ticks; each tick calls Step and asks for the next tick while the run
 * lasts. Stop unsubscribes and steps once more, so Step sees the end with Running false.
 * TMoveHelper's Step places its moved control between From and To over the duration, and Runs lets
 * a step detect that code it called began a new run.
 */
#include "controls/lists/kxAnimationHelper.h"

#include <algorithm>
#include <cmath>

#include "core/time/kxClock.h"
#include "ui/controls/kxFrameControls.h"

namespace tamrel::kxAnimationHelper {

// Truncated to 32 bits; elapsed times use unsigned subtraction, which stays correct across a wrap
// while a run is shorter than about 49 days.
uint32_t TAnimationHelper::Now() noexcept { return static_cast<uint32_t>(ClockMs()); }

void TAnimationHelper::Cleanup() {
  // Leave comes first, so the tag-list reference and the subscriptions on the attached control are
  // undone before the base handler cleans up.
  Leave();
  TEventHandler::Cleanup();
}

void TAnimationHelper::Leave() {
  TFrameControl* control = fAttachedControl;
  if (!control) return;
  // Cleared first, so a re-entrant Leave finds nothing left to undo.
  fAttachedControl = nullptr;
  TEventsWithTags* events = TFrameControl::GetEvents(control);
  // When the attached control is also the tick control, this removes the tick subscriptions too,
  // hence the resubscription below.
  events->UnsubscribeAll(this);
  // The tick control may be the attached one: keep following its ticks.
  if (control == fTickControl) {
    events->Subscribe(kCtlCleanup, this);
    if (Running()) events->Subscribe(kCtlFrameTick, this);
  }
  // The reference added in AttachTo is dropped only when this helper really was in the tag list; a
  // negative index means it was not.
  if (TList* tags = events->Tags(); tags && tags->RemovePointer(this) >= 0) TRefObject::DropReference(this);
}

void TAnimationHelper::AttachTo(TFrameControl* control) {
  if (control == fAttachedControl) return;
  // Leaving the old tag list may drop the last reference but ours.
  TRef<TAnimationHelper> keep = TRef<TAnimationHelper>::Share(this);
  Leave();
  fAttachedControl = control;
  if (!control) return;
  TFrameControl::GetEvents(control)->Subscribe(kCtlCleanup, this);
  // One reference per tag-list entry; Leave drops it when the entry is removed.
  AddReference(this);
  control->GetTagList()->Append(this);
}

void TAnimationHelper::HandleEvent(TRefObject* sender, int32_t eventId, TRefObject*) {
  if (eventId == kCtlCleanup) {
    // The attached and tick controls may be the same control, so both tests run.
    if (sender == fAttachedControl) fAttachedControl = nullptr;
    // The window goes: no more ticks to ask for.
    if (sender == fTickControl) {
      fTickControl = nullptr;
      fRunning = 0;
    }
    return;
  }
  if (eventId != kCtlFrameTick || sender != fTickControl || !Running()) return;
  // Step may let the last outside reference go; keep holds this helper alive to the end of the
  // handler.
  TRef<TAnimationHelper> keep = TRef<TAnimationHelper>::Share(this);
  Step();
  // Ticks are asked for one at a time: a step that stopped the run, or a tick control that went,
  // asks for no more.
  if (Running() && fTickControl) TFrameHandler::TryRequestFrameTick(fTickControl);
}

void TAnimationHelper::Start() {
  // A second Start while running neither restarts the clock nor counts a run.
  if (Running()) return;
  if (fTickControl) {
    TEventsWithTags* events = TFrameControl::GetEvents(fTickControl);
    events->Subscribe(kCtlFrameTick, this);
    // When the tick control is the attached one, its cleanup subscription already exists from
    // AttachTo.
    if (fTickControl != fAttachedControl) events->Subscribe(kCtlCleanup, this);
    TFrameHandler::TryRequestFrameTick(fTickControl);
  }
  // Running is set before the first Step, so that step sees a running animation at elapsed time
  // zero.
  fRunning = 1;
  ++fRuns;
  fStartTime = Now();
  Step();
}

void TAnimationHelper::Stop() {
  if (!Running()) return;
  if (fTickControl) {
    TEventsWithTags* events = TFrameControl::GetEvents(fTickControl);
    events->Unsubscribe(kCtlFrameTick, this);
    if (fTickControl != fAttachedControl) events->Unsubscribe(kCtlCleanup, this);
  }
  fRunning = 0;
  // This last Step runs with Running false.
  Step();
}

// --- TMoveHelper ---

void TMoveHelper::HandleEvent(TRefObject* sender, int32_t eventId, TRefObject* data) {
  // The moved control is forgotten before Stop, so the final Step moves nothing; the base then
  // handles the same event for its own controls.
  if (eventId == kCtlCleanup && sender != nullptr && sender == fMoved) {
    fMoved = nullptr;
    Stop();
  }
  TAnimationHelper::HandleEvent(sender, eventId, data);
}

void TMoveHelper::Step() {
  // Sampled first: moving the control fires events whose handlers may Stop and Start again.
  const uint32_t run = Runs();
  const uint32_t elapsed = Now() - StartTime();
  if (fMoved) {
    // Example: From.X 0, To.X 100, duration 300 and elapsed 150 give t 0.5 and X 50; past 300 ms t
    // clamps to 1. A zero duration lands on To at once.
    const double t = fDuration == 0 ? 1.0 : std::min(1.0, static_cast<double>(elapsed) / fDuration);
    const auto along = [t](int32_t from, int32_t to) {
      return static_cast<int32_t>(std::nearbyint(from + (to - from) * t));
    };
    fMoved->SetPosition(along(fFrom.X, fTo.X), along(fFrom.Y, fTo.Y));
  }
  // Followers of the move (the auto-scroll's band) may have started a new run.
  if (Runs() != run) return;
  // Stop calls Step again; that inner Step finds Running false, so it cannot stop twice.
  if (elapsed >= fDuration) Stop();
}

void TMoveHelper::SetTarget(TFrameControl* control, bool force) {
  // The old run ends with its last Step on the old control before the target changes.
  Stop();
  if (control == fMoved && !force) return;
  // When the old control is also the attached or tick control, only its cleanup subscription goes,
  // leaving the base's subscriptions in place.
  if (fMoved && fMoved != AttachedControl() && fMoved != TickControl())
    TFrameControl::GetEvents(fMoved)->UnsubscribeAll(this);
  else if (fMoved)
    TFrameControl::GetEvents(fMoved)->Unsubscribe(kCtlCleanup, this);
  fMoved = control;
  if (!control) return;
  TFrameControl::GetEvents(control)->Subscribe(kCtlCleanup, this);
  // Home is where the control stands when it becomes the target.
  fHome = control->GetPosition();
}

void TMoveHelper::MoveTo(int32_t x, int32_t y, uint32_t durationMs) {
  if (Running()) return;
  // Without a moved control, the run still times out, from the origin.
  fFrom = fMoved ? fMoved->GetPosition() : TPoint{0, 0};
  fTo = TPoint{x, y};
  fDuration = durationMs;
  Start();
}

void TMoveHelper::MoveHome(int32_t durationMs) {
  if (fTo.X == fHome.X && fTo.Y == fHome.Y) return;
  // Read before Stop, while StartTime still belongs to the last run.
  const uint32_t ranSoFar = Now() - StartTime();
  Stop();
  if (!fMoved) return;
  const TPoint at = fMoved->GetPosition();
  if (at.X == fHome.X && at.Y == fHome.Y) return;
  // Example: a 400 ms move stopped after 150 ms returns home in 150 ms with -1, and after 600 ms
  // in 400 ms. Other negative values give 0, landing at once.
  const uint32_t duration = durationMs == -1 ? std::min(ranSoFar, fDuration) : static_cast<uint32_t>(std::max(durationMs, 0));
  MoveTo(fHome.X, fHome.Y, duration);
}

// --- Functions ---

TMoveHelper* FindMoveHelper(TFrameControl* control) {
  return control ? control->FindTagOfClass<TMoveHelper>() : nullptr;
}

TMoveHelper* MoveHelperOf(TFrameControl* control) {
  if (!control) return nullptr;
  if (TMoveHelper* helper = FindMoveHelper(control)) return helper;
  // Adopt takes the birth reference and AttachTo adds the tag-list one, so the helper outlives
  // this TRef.
  TRef<TMoveHelper> helper = TRef<TMoveHelper>::Adopt(new TMoveHelper(RootControlOf(control)));
  helper->AttachTo(control);
  return helper.Get();
}

void AnimateMove(TFrameControl* owner, TFrameControl* moved, TPoint target, uint32_t durationMs) {
  if (!owner) return;
  TMoveHelper* helper = FindMoveHelper(owner);
  if (!helper) {
    // The target is set only for a new helper; an existing helper keeps its moved control.
    helper = MoveHelperOf(owner);
    helper->SetTarget(moved, false);
  }
  // Ignored while the helper is running.
  helper->MoveTo(target.X, target.Y, durationMs);
}

}  // namespace tamrel::kxAnimationHelper
