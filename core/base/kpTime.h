// Ticks, pauses and sleeps. MillisecondTicks is the clock of every time-out
// and duration in the system.
#pragma once

#include <cstdint>

namespace tamrel {

// Above 0 suspends the thread for that many milliseconds; 0 or less only
// yields the processor.
void PauseMs(int32_t ms);
// 0 only yields; otherwise one high-resolution sleep. A signal that cuts the
// sleep short ends it: the rest is not slept.
void SleepMs(uint32_t ms);

// Milliseconds since system start (CLOCK_MONOTONIC), truncated.
int64_t MillisecondTicks() noexcept;
// The same, truncated to 32 bits: wraps after 4294967295 ms, so waits compare
// the difference of two readings with their limit.
uint32_t TickCount32() noexcept;

// Clocks kept for callers that want them; the system itself does not use them.
// The monotonic nanosecond counter divided by 15410.0 and by 65.0, rounded.
int64_t AbsoluteTimeTicks() noexcept;
// Wall-clock milliseconds since 1970.
int64_t TimeOfDayTicks() noexcept;
// Milliseconds since the first call of this function (which answers 0).
int64_t ElapsedSinceFirstCall() noexcept;

}  // namespace tamrel
