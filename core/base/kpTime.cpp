/*
 * Wraps the POSIX clocks. The monotonic clock feeds the millisecond tick counters and the scaled
 * tick, gettimeofday gives the wall-clock reading, and nanosleep or sched_yield do the pauses.
 */
#include "core/base/kpTime.h"

#include <cmath>
#include <ctime>
#include <sched.h>
#include <sys/time.h>

namespace tamrel {

namespace {

timespec MonotonicNow() noexcept {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return now;
}

// One nanosleep: EINTR ends the sleep early, as the callers expect.
void SleepOnce(int64_t microseconds) {
  timespec span{};
  span.tv_sec = static_cast<time_t>(microseconds / 1000000);
  // The part below one second becomes nanoseconds: 2500000 µs gives 2 s and 500000000 ns, which
  // keeps tv_nsec under one billion as nanosleep requires.
  span.tv_nsec = static_cast<long>(microseconds % 1000000) * 1000;
  nanosleep(&span, nullptr);
}

}  // namespace

void PauseMs(int32_t ms) {
  if (ms <= 0) {
    sched_yield();
    return;
  }
  SleepOnce(static_cast<int64_t>(ms) * 1000);
}

void SleepMs(uint32_t ms) {
  if (ms == 0) {
    sched_yield();
    return;
  }
  SleepOnce(static_cast<int64_t>(ms) * 1000);
}

int64_t MillisecondTicks() noexcept {
  const timespec now = MonotonicNow();
  // Truncates to microseconds and then to milliseconds: 5 s and 1999999 ns give 5001999 µs, then
  // 5001 ms.
  const int64_t microseconds = static_cast<int64_t>(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
  return microseconds / 1000;
}

// Keeps the low 32 bits, so a reading of 4294967296 ms becomes 0.
uint32_t TickCount32() noexcept { return static_cast<uint32_t>(MillisecondTicks()); }

int64_t AbsoluteTimeTicks() noexcept {
  const timespec now = MonotonicNow();
  const double nanoseconds = static_cast<double>(now.tv_sec) * 1e9 + static_cast<double>(now.tv_nsec);
  // nearbyint rounds in the current floating-point rounding mode, which is to nearest unless
  // changed.
  return static_cast<int64_t>(std::nearbyint(nanoseconds / 15410.0 / 65.0));
}

int64_t TimeOfDayTicks() noexcept {
  timeval now{};
  gettimeofday(&now, nullptr);
  return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_usec / 1000;
}

int64_t ElapsedSinceFirstCall() noexcept {
  const int64_t now = MillisecondTicks();
  // The static is initialised once, thread-safely, from the reading of the first call; every later
  // call subtracts that reading.
  static const int64_t reference = now;  // the first call answers exactly 0
  return now - reference;
}

}  // namespace tamrel
