// Timers whose handlers run on the main thread. TCustomTimer is the base of
// platform timers; the multi-timer puts any number of lightweight timers
// (TTimerHelper records embedded in their owners) on one platform timer,
// which the TimerFactory hook supplies.
#pragma once

#include <cstdint>

#include "core/base/Hooks.h"
#include "core/base/SysObj.h"

namespace tamrel {

class TList;
class TTimerEvent;

using TTimerHandler = TMethod<void(TRefObject* sender)>;
// The handler of a lightweight timer, called with the registration that fired.
using TTimerProc = TMethod<void(TTimerEvent* event)>;

class TCustomTimer : public TRefObject {
public:
  explicit TCustomTimer(int32_t intervalMs = 1000) noexcept : fInterval(intervalMs) {}

  // Each stores a changed value and calls Update; an unchanged one does
  // nothing. For the handler only an empty one replacing none counts as
  // unchanged.
  virtual void SetEnabled(bool enabled);
  virtual void SetInterval(int32_t intervalMs);
  virtual void SetHandler(TTimerHandler handler);
  // Calls the handler with the timer as sender when enabled.
  void Fire();

  bool Enabled() const noexcept { return fEnabled; }
  int32_t Interval() const noexcept { return fInterval; }
  TTimerHandler Handler() const noexcept { return fHandler; }

  // Disables the timer first.
  void Cleanup() override;

protected:
  // Applies the settings; called after every change.
  virtual void Update() {}

private:
  int32_t fInterval;
  bool fEnabled = false;
  TTimerHandler fHandler;
};

// One registration of a lightweight timer.
class TTimerEvent : public TRefObject {
public:
  TTimerEvent(int32_t intervalMs, int32_t tag, TTimerProc handler) noexcept
      : Interval(intervalMs), Tag(tag), Handler(handler) {}

  int32_t Interval;
  int32_t Tag;  // passed through to the handler
  TTimerProc Handler;
  int32_t TickCount = 0;    // ticks delivered so far
  int32_t MissedTicks = 0;  // ticks the last delivery stood for, less one
};

class TMultiTimerEvent : public TTimerEvent {
public:
  TMultiTimerEvent(int32_t intervalMs, int32_t tag, TTimerProc handler, uint32_t now) noexcept
      : TTimerEvent(intervalMs, tag, handler), StartTime(now), DueTime(now + static_cast<uint32_t>(intervalMs)) {}

  int32_t UseCount = 1;  // the registration, plus 1 while it is being called
  uint32_t StartTime;    // 32-bit millisecond ticks
  uint32_t DueTime;
};

// The process-wide timer behind every registration. Touched only on the main
// thread; its time is ClockMs (core/time/kxClock), so tests move it by hand.
class TMultiTimer : public TRefObject {
public:
  TMultiTimer();

  TMultiTimerEvent* Register(TTimerProc handler, int32_t intervalMs, int32_t tag);
  void Release(TMultiTimerEvent* event);
  // One pass over the registrations as of the given 32-bit tick count: calls
  // every registration that is due, then sets the platform timer's interval
  // to the nearest due time. A handler's exception passes on.
  void TickAt(uint32_t now);

  TCustomTimer* PlatformTimer() const noexcept { return fTimer.Get(); }
  int32_t RegistrationCount() const noexcept;

  void Cleanup() override;

protected:
  ~TMultiTimer() override;

private:
  void Tick(TRefObject* sender);
  // Drops one use; true when that freed the registration.
  bool DropUse(TMultiTimerEvent* event);
  // Milliseconds until the earliest registration is due (at least 1).
  int32_t NearestWait(uint32_t now) const;

  TRef<TCustomTimer> fTimer;
  TRef<TList> fEvents;  // counted TMultiTimerEvent items
  int32_t fRequestedInterval = -1;  // the platform timer's wait as last set
};

// Creates the platform timer; installed at start-up. Unset, the multi-timer
// gets a timer that never fires.
using TTimerFactory = TMethod<TRef<TCustomTimer>()>;
extern TTimerFactory TimerFactory;

// The process-wide multi-timer, created on first use.
TMultiTimer* MultiTimer();
// Nil when the interval is below 1 or the handler is empty.
TMultiTimerEvent* MultiTimerRegister(TTimerProc handler, int32_t intervalMs, int32_t tag);
void MultiTimerRelease(TMultiTimerEvent* event);

// A lightweight timer embedded in its owner; running while it holds a
// registration. Main thread only.
class TTimerHelper {
public:
  TTimerHelper() = default;
  TTimerHelper(const TTimerHelper&) = delete;
  TTimerHelper& operator=(const TTimerHelper&) = delete;
  ~TTimerHelper() { Stop(); }

  void Init();
  bool IsRunning() const noexcept { return fEvent != nullptr; }
  // Enabling registers only with a handler and an interval; otherwise the
  // record stays stopped.
  void SetEnabled(bool enabled);
  void Stop();
  // Each stores the value and restarts a running record.
  void SetHandler(TTimerProc handler);
  void SetInterval(int32_t intervalMs);
  void SetTag(int32_t tag);

  TTimerEvent* Event() const noexcept { return fEvent; }
  int32_t Interval() const noexcept { return fInterval; }
  int32_t Tag() const noexcept { return fTag; }

private:
  void Restart();

  TMultiTimerEvent* fEvent = nullptr;
  TTimerProc fHandler;
  int32_t fInterval = 0;
  int32_t fTag = 0;
};

// Frees the multi-timer; registrations still held become invalid.
void FinalizeKxTimer2();

}  // namespace tamrel
