// The millisecond clock that the user interface reads: the multi-timer, the
// window timers and the application's exit drain take their time from it,
// so a test installs a clock of its own and moves time by hand.
#pragma once

#include <cstdint>

#include "core/base/Hooks.h"

namespace tamrel {

using TMillisecondClock = TMethod<int64_t()>;

// Unset, the clock is MillisecondTicks. Installed on the main thread before
// anything reads it.
extern TMillisecondClock MillisecondClock;

// The installed clock's reading in milliseconds.
int64_t ClockMs();

// Workers that pace themselves by ClockMs sleep through this seam, so that a
// test's clock moves with their pauses. Unset, it is SleepMs. Installed
// before any worker reads it.
using TMillisecondSleep = TMethod<void(int32_t ms)>;
extern TMillisecondSleep MillisecondSleep;

// Sleeps through the installed seam; nothing for 0 or less.
void ClockSleepMs(int32_t ms);

}  // namespace tamrel
