/*
 * Tests the timing functions against the system's own clocks. It checks that zero or negative
 * pauses return at once, that sleeps last at least their time, that millisecond ticks fall between
 * monotonic readings taken around them, that time-of-day ticks match the wall clock, that
 * AbsoluteTimeTicks runs at about one per millisecond, and that ElapsedSinceFirstCall starts at
 * zero in a new process.
 */
#include "core/base/kpTime.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <functional>

#include "tests/core/WaitHelpers.h"

namespace tamrel {
namespace {

using testing::ElapsedMs;

// Reads the monotonic clock in milliseconds, so that MillisecondTicks can be bracketed by it.
int64_t MonotonicMs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  // For example, 5 s and 250000000 ns give 5250 ms.
  return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

TEST(kpTime, ZeroAndNegativePausesOnlyYield) {
  const std::function<void()> calls[] = {[] { SleepMs(0); }, [] { PauseMs(0); }, [] { PauseMs(-5); },
                                         [] { PauseMs(INT32_MIN); }};
  // The one-second limit is wide, so that only an actual sleep fails it.
  for (const auto& call : calls) EXPECT_LT(ElapsedMs(call), 1000);
}

TEST(kpTime, SleepsLastAtLeastTheirTime) {
  EXPECT_GE(ElapsedMs([] { PauseMs(20); }), 20);
  // Above a second the time is split into seconds and nanoseconds.
  EXPECT_GE(ElapsedMs([] { SleepMs(1005); }), 1005);
}

TEST(kpTime, MillisecondTicksFollowTheMonotonicClock) {
  const int64_t before = MonotonicMs();
  const int64_t ticks = MillisecondTicks();
  const int64_t after = MonotonicMs();
  // The ticks must lie between the readings taken just before and just after.
  EXPECT_GE(ticks, before);
  EXPECT_LE(ticks, after);
  // The 32-bit form is the same count cut to 32 bits.
  const uint32_t low = TickCount32();
  // Unsigned subtraction keeps the difference small even when the 32-bit count has wrapped.
  EXPECT_LT(static_cast<uint32_t>(low - static_cast<uint32_t>(ticks)), 1000u);
}

TEST(kpTime, TimeOfDayTicksAreWallClockMilliseconds) {
  const auto wall = std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::system_clock::now().time_since_epoch())
                        .count();
  // The ticks are expected within one second of the system clock's milliseconds since the epoch.
  EXPECT_NEAR(static_cast<double>(TimeOfDayTicks()), static_cast<double>(wall), 1000.0);
}

TEST(kpTime, AbsoluteTimeTicksRunAtAboutOnePerMillisecond) {
  const int64_t start = AbsoluteTimeTicks();
  SleepMs(200);
  const int64_t passed = AbsoluteTimeTicks() - start;
  EXPECT_GE(passed, 190);  // 200 ms is 199.67 of these ticks
  // The upper bound rejects a count that runs far faster than one per millisecond.
  EXPECT_LT(passed, 20000);
}

TEST(kpTimeDeathTest, ElapsedSinceFirstCallStartsAtZeroAndGrows) {
  // In a fresh process, so this is surely the first call.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The block runs in a child process, and its exit code reports whether the first call returned 0
  // and a later one at least 30.
  EXPECT_EXIT(
      {
        const int64_t first = ElapsedSinceFirstCall();
        SleepMs(30);
        std::_Exit(first == 0 && ElapsedSinceFirstCall() >= 30 ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace tamrel
