// A timer whose ticks come from a worker thread and are posted as events into
// an event list, normally the application's queue, so its handler runs on
// the thread that dispatches that list.
#pragma once

#include <cstdint>

#include "core/base/Hooks.h"
#include "core/threads/kxMonitors.h"
#include "core/events/kxTimer2.h"

namespace tamrel {

class TEventMPSemaphore;
class TPostEventListEx;

// The worker of a thread timer: sleeps for the armed interval and calls the
// tick step after each full period; a change of settings wakes it early
// without a tick.
class TTimeMonitor : public TActiveMonitor {
public:
  TTimeMonitor(TMethod<void()> tick);

private:
  friend class TThreadTimer;
  void Run();

  TRef<TEventMPSemaphore> fWake;
  TMethod<void()> fTick;  // guarded by the monitor, like the settings
  bool fArmed = false;
  int32_t fInterval = 0;
};

class TThreadTimer : public TCustomTimer {
public:
  // Interval 1000 ms, disabled. A tick identifier of -1 takes a new one from
  // the target; a stop identifier other than -1 stops the timer when the
  // target dispatches it.
  TThreadTimer(TPostEventListEx* target, int32_t stopEventId, int32_t tickEventId);

  // Ends the worker, unregisters from the target and forgets it.
  void Stop();
  TPostEventListEx* Target() const noexcept { return fTarget; }
  uint32_t TickEventId() const noexcept { return fTickEventId; }
  // The worker's monitor; nil before the first enable and after Stop.
  TTimeMonitor* Monitor() const noexcept { return fMonitor.Get(); }

  void Cleanup() override;

protected:
  void Update() override;

private:
  void TickStep();
  void HandleEvent(TRefObject* sender, uint32_t eventId, TRefObject* data);

  TRef<TTimeMonitor> fMonitor;
  TPostEventListEx* fTarget;
  uint32_t fTickEventId = 0;
  int32_t fStopEventId;
  bool fTickPending = false;  // guarded by the monitor
  uint32_t fLastTickTime = 0;
};

// The platform timer of the multi-timer: a thread timer on the application
// that stops when the application's main loop ends.
TRef<TCustomTimer> CreateApplicationTimer();

// Installs CreateApplicationTimer as TimerFactory.
void InitializeKxThreadTimer();

}  // namespace tamrel
