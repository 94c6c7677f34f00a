// The waitable primitives behind the lock and event classes: a re-entrant
// region with timed entry and an auto-reset signal, both on std::mutex and
// std::condition_variable. Unlike the std mutexes, a region may be destroyed
// while a thread still holds it (a thread waiter keeps the running lock it
// took) and reports a release by a thread that does not own it.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

namespace tamrel {

// Durations as the lock classes hand them on: kDurationForever waits without
// limit, a positive value is milliseconds, a negative one microseconds, and
// 0 does not wait.
inline constexpr int32_t kDurationForever = 0x7FFFFFFF;

// Re-entrant for its owner; Enter and Exit must pair on the owning thread.
class TSyncRegion {
public:
  // True when entered within the duration.
  bool Enter(int32_t duration);
  // False when the caller does not own the region.
  bool Exit();

private:
  std::mutex fGuard;
  std::condition_variable fReleased;
  std::thread::id fOwner;
  int32_t fDepth = 0;
};

// Auto-reset: a successful wait consumes the signal. Set on a signalled cell
// changes nothing and answers false, so the cell also serves as a binary
// semaphore (maximum 1).
class TSyncSignal {
public:
  // True when the signal was clear and is now set.
  bool Set();
  void Reset();
  // True when a signal was taken within the duration.
  bool Wait(int32_t duration);

private:
  std::mutex fGuard;
  std::condition_variable fSignalled;
  bool fSet = false;
};

}  // namespace tamrel
