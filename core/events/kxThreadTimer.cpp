#include "core/events/kxThreadTimer.h"

#include "core/threads/kpThreads2.h"
#include "core/base/kpTime.h"
#include "core/events/kxApplication.h"
#include "core/events/kxEventList.h"

namespace tamrel {

namespace {
// A tick that waited this long for the dispatching thread is given up, so a
// busy main thread gets about one tick per second instead of a backlog.
constexpr uint32_t kTickGiveUpMs = 1000;
}  // namespace

// ---- TTimeMonitor ----

TTimeMonitor::TTimeMonitor(TMethod<void()> tick) : fWake(MakeRef<TEventMPSemaphore>()), fTick(tick) {}

void TTimeMonitor::Run() {
  bool armed = false;
  int32_t wait = -1;
  while (!TerminateRequested()) {
    // Woken early means the settings changed: no tick for this pass.
    const bool woken = fWake->WaitFor(wait);
    TMonitorGuard guard(*this);
    fWake->ResetEvent();
    if (!woken && armed && fArmed && wait == fInterval && fTick) fTick();
    armed = fArmed;
    wait = armed ? fInterval : -1;
  }
}

// ---- TThreadTimer ----

TThreadTimer::TThreadTimer(TPostEventListEx* target, int32_t stopEventId, int32_t tickEventId)
    : TCustomTimer(1000), fTarget(target), fStopEventId(stopEventId) {
  if (!fTarget) return;
  fTickEventId = tickEventId == -1 ? fTarget->NewEventId() : static_cast<uint32_t>(tickEventId);
  const auto handler = TEventCallBack::Bind<&TThreadTimer::HandleEvent>(this);
  fTarget->AddHandler(fTickEventId, handler);
  if (fStopEventId != -1) fTarget->AddHandler(static_cast<uint32_t>(fStopEventId), handler);
}

void TThreadTimer::Update() {
  if (!fTarget) return;
  const bool active = Enabled() && Interval() != 0;
  if (!active && !fMonitor) return;
  TRef<TTimeMonitor> monitor = fMonitor;
  const bool created = !monitor;
  if (created) monitor = MakeRef<TTimeMonitor>(TMethod<void()>::Bind<&TThreadTimer::TickStep>(this));
  {
    TMonitorGuard guard(*monitor);
    if (active != monitor->fArmed || (active && Interval() != monitor->fInterval)) monitor->fWake->SetEvent();
    monitor->fArmed = active;
    monitor->fInterval = Interval();
  }
  if (created) {
    fMonitor = monitor;
    monitor->StartThread(TWorkProc::Bind<&TTimeMonitor::Run>(monitor.Get()), false);
  }
}

void TThreadTimer::TickStep() {
  // On the worker, with the monitor locked.
  const uint32_t now = TickCount32();
  if (fTickPending && now - fLastTickTime > kTickGiveUpMs) fTickPending = false;
  if (fTickPending || !fTarget) return;
  // The tick carries the worker's monitor: the worker keeps it alive, and a
  // tick still queued after a Stop is told apart from a later timer that got
  // the same identifier.
  fTarget->PostEvent(fTickEventId, TRef<TRefObject>::Share(fMonitor.Get()));
  fTickPending = true;
  fLastTickTime = now;
}

void TThreadTimer::HandleEvent(TRefObject* sender, uint32_t eventId, TRefObject* data) {
  if (!fTarget || sender != fTarget) return;
  if (eventId == fTickEventId && fMonitor && data == fMonitor.Get()) {
    // The handler may drop the last reference to the timer or stop it.
    TRef<TThreadTimer> keepAlive;
    if (RefCount() > 0) keepAlive = TRef<TThreadTimer>::Share(this);
    struct TTickDone {
      TThreadTimer* Timer;
      TRef<TTimeMonitor> Monitor;
      ~TTickDone() {
        TMonitorGuard guard(*Monitor);
        Timer->fTickPending = false;
      }
    } done{this, fMonitor};
    Fire();
  } else if (fStopEventId != -1 && eventId == static_cast<uint32_t>(fStopEventId)) {
    Stop();
  }
}

void TThreadTimer::Stop() {
  if (fMonitor) {
    {
      TMonitorGuard guard(*fMonitor);
      fMonitor->TActiveMonitor::Terminate();
      fMonitor->fTick = {};
      fMonitor->fArmed = false;
      fMonitor->fWake->SetEvent();
    }
    fMonitor->WaitForThread();
    fMonitor.Reset();
  }
  if (fTarget) {
    const auto handler = TEventCallBack::Bind<&TThreadTimer::HandleEvent>(this);
    if (fStopEventId != -1) fTarget->RemoveHandler(static_cast<uint32_t>(fStopEventId), handler);
    fTarget->RemoveHandler(fTickEventId, handler);
    fTarget->ReleaseEventId(fTickEventId);
    fTarget = nullptr;
  }
}

void TThreadTimer::Cleanup() {
  Stop();
  TCustomTimer::Cleanup();
}

TRef<TCustomTimer> CreateApplicationTimer() {
  return MakeRef<TThreadTimer>(Application.load(), static_cast<int32_t>(kMainLoopEndedEventId), -1);
}

void InitializeKxThreadTimer() { InstallHook(TimerFactory, TTimerFactory::Of<&CreateApplicationTimer>()); }

}  // namespace tamrel
