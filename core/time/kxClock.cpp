/*
 * Routes clock reads and sleeps through installable hooks, falling back to MillisecondTicks and
 * SleepMs when unset.
 */
#include "core/time/kxClock.h"

#include "core/base/kpTime.h"

namespace tamrel {

TMillisecondClock MillisecondClock;

int64_t ClockMs() { return MillisecondClock ? MillisecondClock() : MillisecondTicks(); }

TMillisecondSleep MillisecondSleep;

void ClockSleepMs(int32_t ms) {
  if (ms <= 0) return;
  if (MillisecondSleep)
    MillisecondSleep(ms);
  else
    SleepMs(static_cast<uint32_t>(ms));
}

}  // namespace tamrel
