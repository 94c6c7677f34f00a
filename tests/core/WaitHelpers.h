// Waiting helpers of the thread tests: conditions are polled with generous
// limits, so no test depends on how fast a slow machine schedules threads.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

namespace tamrel::testing {

inline constexpr int kGenerousMs = 20000;

// True as soon as the condition holds; false when it still fails after limitMs.
inline bool WaitUntil(const std::function<bool()>& condition, int limitMs = kGenerousMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// Gives another thread time to do what it must not do (enter a held lock,
// pass an unset event); a correct implementation never does it, so the
// pause cannot make a test fail on a slow machine.
inline void GiveOtherThreadsTime() { std::this_thread::sleep_for(std::chrono::milliseconds(100)); }

// Checks a re-entrant lock: entered twice on this thread, it keeps another
// thread out until it has been left twice.
template <class Enter, class Leave>
void ExpectNestedLockKeepsOthersOut(Enter enter, Leave leave) {
  enter();
  enter();
  std::atomic<bool> otherIn{false};
  std::thread other([&] {
    enter();
    otherIn = true;
    leave();
  });
  leave();
  GiveOtherThreadsTime();
  EXPECT_FALSE(otherIn);
  leave();
  other.join();
  EXPECT_TRUE(otherIn);
}

// Milliseconds that a call takes.
template <class F>
long long ElapsedMs(F&& call) {
  const auto start = std::chrono::steady_clock::now();
  call();
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace tamrel::testing
