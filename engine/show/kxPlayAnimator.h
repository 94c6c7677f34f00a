// TPlayAnimator drives the repaints of a playing show viewer. Started, it
// posts one loop message to the application; handling it runs a loop on the
// main thread that ticks as fast as the display interval allows, lets the
// application handle its pending events between ticks, and ends when the
// animator is stopped, its form closes or the application terminates. The
// process-wide UseTimer switch ticks from a timer instead.
#pragma once

#include <cstdint>

#include "core/base/Hooks.h"
#include "core/base/SysObj.h"
#include "core/events/kxEvents.h"
#include "core/events/kxTimer2.h"

namespace tamrel {

class TFormServices;

class TPlayAnimator : public TEventHandler {
 public:
  // The current time in ms; empty: the millisecond tick.
  using TClock = TMethod<double()>;
  using TTickHandler = TMethod<void(TPlayAnimator* animator, bool stopped, double time)>;
  using TNotifyHandler = TMethod<void(TPlayAnimator* animator)>;

  // Ticks from a timer instead of the loop message; off in this system.
  static bool UseTimer;

  // 15 ms up to 60 Hz and for an unknown rate (0), else 1000 / rate − 1,
  // at least 1.
  static int32_t IntervalForRate(int32_t refreshRate) noexcept;

  // The interval comes from the main display's refresh rate.
  TPlayAnimator(TFormServices* services, TClock clock = {});
  void Cleanup() override;
  // The form closing (its services' event 0) ends every loop.
  void HandleEvent(TRefObject* sender, int32_t eventId, TRefObject* data) override;

  void SetStopped(bool stopped);
  // Negative times count as 0; a new time restarts a running animator.
  void SetTime(double t);
  // The application's handler of the loop message.
  void LoopMessage(TRefObject* sender, uint32_t id, TRefObject* data);
  // Ticks until stopped, closed or the application terminates.
  void RunLoop();
  void TimerTick(TTimerEvent* event);

  bool Stopped() const noexcept { return fStopped; }
  bool Scheduled() const noexcept { return fScheduled; }
  bool Closed() const noexcept { return fClosed; }
  double Time() const noexcept { return fTime; }
  uint32_t MessageId() const noexcept { return fMessageId; }
  int32_t IntervalMs() const noexcept { return fIntervalMs; }
  void SetIntervalMs(int32_t ms);
  TFormServices* Services() const noexcept { return fServices; }

  TTickHandler OnTick;
  TNotifyHandler OnSeek;
  TNotifyHandler OnStateChanged;

 private:
  double Now() const;
  void Schedule();

  TFormServices* fServices;  // not referenced; nil once the form went
  bool fClosed = false;
  TClock fClock;
  uint32_t fMessageId = 0;
  double fTime = 0;
  bool fStopped = true;
  bool fScheduled = false;
  bool fTimeSet = false;
  // The running loop takes its time offset afresh (a seek, a slow tick).
  bool fResync = false;
  int32_t fIntervalMs = 15;
  TTimerHelper fTimer;
};

}  // namespace tamrel
