/*
 * Runs the show viewer's repaint clock. The constructor registers a loop message with the
 * application and subscribes to the form services' destroying event. Schedule triggers the next
 * run, either by enabling the timer or by posting that message. The message handler runs RunLoop,
 * which moves fTime forward from Now() plus an offset that is taken afresh whenever fResync is
 * set. SetTime and SetStopped work through fResync and fScheduled, so a seek made during a tick
 * carries on in the loop that is already running. Cleanup undoes both registrations.
 */
#include "engine/show/kxPlayAnimator.h"

#include <algorithm>
#include <cmath>

#include "core/base/kpTime.h"
#include "core/events/kxApplication.h"
#include "core/screen/kxScreen.h"
#include "ui/services/kxFormServices.h"

namespace tamrel {

bool TPlayAnimator::UseTimer = false;

// Rates of 0 or below also give 15, so there is no division by zero. For example, 144 Hz gives
// 1000 / 144 − 1 = 5, and 1000 Hz gives 0, which is raised to 1.
int32_t TPlayAnimator::IntervalForRate(int32_t refreshRate) noexcept {
  if (refreshRate <= 60) return 15;
  return std::max(1000 / refreshRate - 1, 1);
}

// With no application, fMessageId stays 0, and Schedule then does nothing in loop mode.
TPlayAnimator::TPlayAnimator(TFormServices* services, TClock clock) : fServices(services), fClock(clock) {
  if (fServices && fServices->Events()) fServices->Events()->Subscribe(kServicesDestroying, this);
  if (TApplication* application = Application.load()) {
    fMessageId = application->NewEventId();
    application->AddHandler(fMessageId, TEventCallBack::Bind<&TPlayAnimator::LoopMessage>(this));
  }
  TScreen* screen = ScreenInstance();
  fIntervalMs = IntervalForRate(screen ? screen->RefreshRate() : 0);
  fTimer.SetHandler(TTimerProc::Bind<&TPlayAnimator::TimerTick>(this));
  fTimer.SetInterval(fIntervalMs);
}

// The timer stops first so that no TimerTick arrives during the clean-up. The handler is removed
// with the same binding that was added.
void TPlayAnimator::Cleanup() {
  fTimer.Stop();
  if (fServices && fServices->Events()) fServices->Events()->Unsubscribe(kServicesDestroying, this);
  fServices = nullptr;
  if (TApplication* application = Application.load(); application && fMessageId != 0)
    application->RemoveHandler(fMessageId, TEventCallBack::Bind<&TPlayAnimator::LoopMessage>(this));
  fMessageId = 0;
  TEventHandler::Cleanup();
}

// Only the destruction of the services this animator subscribed to counts. fClosed makes a running
// loop break at its next check.
void TPlayAnimator::HandleEvent(TRefObject* sender, int32_t eventId, TRefObject*) {
  if (eventId != kServicesDestroying || !fServices || sender != fServices) return;
  fClosed = true;
  fServices = nullptr;
}

void TPlayAnimator::SetIntervalMs(int32_t ms) {
  fIntervalMs = std::max(ms, 1);
  fTimer.SetInterval(fIntervalMs);
}

double TPlayAnimator::Now() const {
  return fClock ? fClock() : static_cast<double>(MillisecondTicks());
}

// fScheduled is set only when a timer or message was actually started. A failed post leaves it
// false, so the next SetStopped(false) tries again.
void TPlayAnimator::Schedule() {
  if (UseTimer) {
    fTimer.SetEnabled(true);
  } else {
    TApplication* application = Application.load();
    if (!application || fMessageId == 0) return;
    application->PostEvent(fMessageId, MakeRef<TRefObject>());
  }
  fScheduled = true;
}

// A restart schedules only when nothing is pending. Every real change calls OnStateChanged.
void TPlayAnimator::SetStopped(bool stopped) {
  if (stopped == fStopped) return;
  fStopped = stopped;
  if (!stopped && !fScheduled) Schedule();
  if (OnStateChanged) OnStateChanged(this);
}

// A running animator is stopped and started around the change, so OnStateChanged fires twice. If
// the loop message is still pending, no second one is posted. fTimeSet makes the next TimerTick
// report this time instead of Now(). OnSeek fires even when t is unchanged.
void TPlayAnimator::SetTime(double t) {
  t = std::max(t, 0.0);
  if (t != fTime) {
    const bool running = !fStopped;
    if (running) SetStopped(true);
    fTime = t;
    fTimeSet = true;
    // A running loop would otherwise carry on from the old time.
    fResync = true;
    if (running) SetStopped(false);
  }
  if (OnSeek) OnSeek(this);
}

void TPlayAnimator::LoopMessage(TRefObject*, uint32_t id, TRefObject*) {
  if (id != fMessageId) return;
  // A tick may release the owner and with it this animator.
  TRef<TPlayAnimator> self = TRef<TPlayAnimator>::Share(this);
  if (fServices && fServices->IsBusy())
    SetStopped(true);
  else
    RunLoop();
  // This is cleared only after the loop returns. While the loop runs, a restart from a tick finds
  // fScheduled set and posts nothing, and the loop itself carries on.
  fScheduled = false;
}

void TPlayAnimator::RunLoop() {
  // The first pass always resyncs, so fTime continues from where it stands. For example, with
  // fTime 5000 and Now() 120000 the offset is −115000, and a reading of 120016 gives 5016.
  fResync = true;
  if (fStopped) return;
  TApplication* application = Application.load();
  double offset = 0;
  for (;;) {
    const double c = Now();
    const bool resynced = fResync;
    if (fResync) {
      offset = fTime - c;
      fResync = false;
    } else {
      fTime = c + offset;
    }
    if (OnTick) OnTick(this, fStopped, fTime);
    if (application) application->ProcessMessages();
    if (fClosed || fStopped) break;
    // Only ticks that kept the offset are paced. With an interval of 15, a tick that took 10 ms
    // only yields, while one that took 50 ms or more (max(45, 50)) resyncs.
    if (!resynced && !fResync) {
      const auto took = static_cast<int32_t>(std::nearbyint(Now() - c));
      if (took < fIntervalMs)
        PauseMs(0);  // a quick tick only yields: the repaint paces the loop
      else if (took >= std::max(3 * fIntervalMs, 50))
        fResync = true;  // a stall: the time jumps no further than now
    }
    if (!application || application->Terminated()) break;
  }
}

// Stopping disables the timer and clears fScheduled, so a later SetStopped(false) enables it
// again. This path sets fTime to Now() itself, with no offset.
void TPlayAnimator::TimerTick(TTimerEvent*) {
  if (fStopped) {
    fTimer.SetEnabled(false);
    fScheduled = false;
    return;
  }
  if (fTimeSet)
    fTimeSet = false;
  else
    fTime = Now();
  if (OnTick) OnTick(this, fStopped, fTime);
}

}  // namespace tamrel
