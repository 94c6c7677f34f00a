/*
 * Multiplexes many interval registrations onto one platform timer obtained from TimerFactory,
 * falling back to a plain TCustomTimer. On each tick TMultiTimer walks its registration list,
 * fires the due ones and advances their due times by whole intervals. It then sets the platform
 * interval to the nearest remaining wait. A use count on each registration lets a handler release
 * itself or others during the walk without freeing an object still in use. TTimerHelper wraps one
 * registration on the lazily created process-wide multi-timer and registers anew whenever a
 * setting changes.
 */
#include "core/events/kxTimer2.h"

#include <algorithm>
#include <cstdint>
#include <utility>

#include "core/time/kxClock.h"
#include "core/containers/kxLists.h"

namespace tamrel {

TTimerFactory TimerFactory;

namespace {
TRef<TMultiTimer> gMultiTimer;

TMultiTimerEvent* EventAt(const TList& list, int32_t index) {
  return static_cast<TMultiTimerEvent*>(static_cast<TRefObject*>(list.ItemAt(index)));
}
}  // namespace

// ---- TCustomTimer ----

void TCustomTimer::SetEnabled(bool enabled) {
  if (enabled == fEnabled) return;
  fEnabled = enabled;
  Update();
}

void TCustomTimer::SetInterval(int32_t intervalMs) {
  if (intervalMs == fInterval) return;
  fInterval = intervalMs;
  Update();
}

void TCustomTimer::SetHandler(TTimerHandler handler) {
  // Only "none again" is no change: setting a handler always applies it.
  if (!handler && !fHandler) return;
  fHandler = handler;
  Update();
}

void TCustomTimer::Fire() {
  if (fEnabled && fHandler) fHandler(this);
}

void TCustomTimer::Cleanup() {
  // Disabling through SetEnabled runs Update, so the subclass stops its platform side before
  // cleanup goes on.
  if (fEnabled) SetEnabled(false);
  TRefObject::Cleanup();
}

// ---- TMultiTimer ----

TMultiTimer::TMultiTimer()
    : fTimer(TimerFactory ? TimerFactory() : MakeRef<TCustomTimer>()), fEvents(MakeRef<TList>()) {
  // The factory may return nil, which also falls back to a plain timer.
  if (!fTimer) fTimer = MakeRef<TCustomTimer>();
  fTimer->SetHandler(TTimerHandler::Bind<&TMultiTimer::Tick>(this));
}

TMultiTimer::~TMultiTimer() = default;

int32_t TMultiTimer::RegistrationCount() const noexcept { return fEvents ? fEvents->Count() : 0; }

TMultiTimerEvent* TMultiTimer::Register(TTimerProc handler, int32_t intervalMs, int32_t tag) {
  // A zero or negative interval or a missing handler registers nothing and returns nil.
  if (intervalMs < 1 || !handler) return nullptr;
  auto* event = new TMultiTimerEvent(intervalMs, tag, handler, static_cast<uint32_t>(ClockMs()));
  fEvents->Append(static_cast<TRefObject*>(event));
  // This only ever shortens the platform wait; a longer one stays until the next tick's
  // NearestWait recomputes it.
  if (fTimer->Enabled() && fRequestedInterval <= intervalMs) return event;
  fTimer->SetInterval(intervalMs);
  fRequestedInterval = intervalMs;
  fTimer->SetEnabled(true);
  return event;
}

bool TMultiTimer::DropUse(TMultiTimerEvent* event) {
  // During a tick pass the count was raised at the start of the visit, so a handler's release
  // cannot free the event under it.
  if (--event->UseCount > 0) return false;
  fEvents->RemovePointer(static_cast<TRefObject*>(event));
  if (fEvents->Count() == 0) fTimer->SetEnabled(false);
  TRefObject::DropReference(event);
  return true;
}

void TMultiTimer::Release(TMultiTimerEvent* event) {
  // A registration of an earlier multi-timer (freed at finalisation) is gone.
  if (!event || fEvents->PositionOf(static_cast<TRefObject*>(event)) < 0) return;
  DropUse(event);
}

void TMultiTimer::Tick(TRefObject*) { TickAt(static_cast<uint32_t>(ClockMs())); }

void TMultiTimer::TickAt(uint32_t now) {
  // A handler may drop the last outside reference to the multi-timer, which stays alive for the
  // pass.
  TRef<TMultiTimer> keepAlive = TRef<TMultiTimer>::Share(this);
  int32_t index = 0;
  while (index < fEvents->Count()) {
    TMultiTimerEvent* event = EventAt(*fEvents, index);
    ++event->UseCount;
    bool freed;
    try {
      // Tick counts wrap; the signed difference tells due from not yet due.
      auto remaining = static_cast<int32_t>(event->DueTime - now);
      if (remaining <= 0) {
        const uint32_t interval = static_cast<uint32_t>(event->Interval);
        // For example, with DueTime 1000, now 1250 and interval 100, remaining is -250 and steps
        // is 3, so DueTime becomes 1300, MissedTicks 2 and TickCount rises by 3.
        const uint32_t steps = static_cast<uint32_t>(-static_cast<int64_t>(remaining)) / interval + 1;
        event->DueTime += steps * interval;
        event->MissedTicks = static_cast<int32_t>(steps) - 1;
        event->TickCount += static_cast<int32_t>(steps);
        event->Handler(event);
      }
    } catch (...) {
      // A throwing handler still has its pin dropped before the exception propagates, and later
      // registrations wait for the next tick.
      DropUse(event);
      throw;
    }
    freed = DropUse(event);
    // Once freed, the list has shifted down, so the same index already holds the next
    // registration.
    if (!freed) ++index;
  }
  // The platform timer waits for the nearest due time, longer as well as
  // shorter: a wait left at the 1 ms a nearly due registration once asked for
  // would wake the process a thousand times a second for good. The nearest is
  // taken after the pass, over what the handlers left registered.
  const int32_t nearest = NearestWait(now);
  // INT32_MAX means nothing is registered; DropUse already disabled the timer when the list
  // emptied.
  if (nearest == INT32_MAX || fTimer->Interval() == nearest) return;
  fTimer->SetInterval(nearest);
  fRequestedInterval = nearest;
}

int32_t TMultiTimer::NearestWait(uint32_t now) const {
  int32_t nearest = INT32_MAX;
  for (int32_t index = 0; index < fEvents->Count(); ++index)
    nearest = std::min(nearest, std::max<int32_t>(1, static_cast<int32_t>(EventAt(*fEvents, index)->DueTime - now)));
  return nearest;
}

void TMultiTimer::Cleanup() {
  if (fEvents) fEvents->ReleaseAll();
  fEvents.Reset();
  fTimer.Reset();
  TRefObject::Cleanup();
}

TMultiTimer* MultiTimer() {
  // The timer is created lazily, so a call after FinalizeKxTimer2 builds a fresh one.
  if (!gMultiTimer) gMultiTimer = MakeRef<TMultiTimer>();
  return gMultiTimer.Get();
}

TMultiTimerEvent* MultiTimerRegister(TTimerProc handler, int32_t intervalMs, int32_t tag) {
  return MultiTimer()->Register(handler, intervalMs, tag);
}

void MultiTimerRelease(TMultiTimerEvent* event) {
  // Release never creates the multi-timer.
  if (gMultiTimer) gMultiTimer->Release(event);
}

void FinalizeKxTimer2() { gMultiTimer.Reset(); }

// ---- TTimerHelper ----

void TTimerHelper::Init() {
  fEvent = nullptr;
  fHandler = {};
  fInterval = 0;
  fTag = 0;
}

void TTimerHelper::SetEnabled(bool enabled) {
  if (enabled == IsRunning()) return;
  // If the registration is refused (interval below 1 or no handler), fEvent stays nil.
  if (enabled) fEvent = MultiTimerRegister(fHandler, fInterval, fTag);
  else Stop();
}

void TTimerHelper::Stop() {
  if (TMultiTimerEvent* event = std::exchange(fEvent, nullptr)) MultiTimerRelease(event);
}

void TTimerHelper::Restart() {
  if (!IsRunning()) return;
  Stop();
  SetEnabled(true);
}

void TTimerHelper::SetHandler(TTimerProc handler) {
  fHandler = handler;
  // Restart registers anew only when the helper is running, so a stopped helper just stores the
  // handler.
  Restart();
}

void TTimerHelper::SetInterval(int32_t intervalMs) {
  if (intervalMs == fInterval) return;
  fInterval = intervalMs;
  Restart();
}

void TTimerHelper::SetTag(int32_t tag) {
  if (tag == fTag) return;
  fTag = tag;
  Restart();
}

}  // namespace tamrel
