/*
 * Builds the re-entrant region and the auto-reset signal, each on a mutex and a condition
 * variable; WaitDuration turns a duration code into an unlimited, immediate or timed wait on a
 * predicate. The region tracks owner and depth under its guard and wakes one waiter at depth zero;
 * Wait takes the signal by clearing its flag.
 */
#include "core/threads/SyncPrimitives.h"

#include <chrono>

namespace tamrel {

namespace {

template <class Predicate>
bool WaitDuration(std::unique_lock<std::mutex>& lock, std::condition_variable& condition, int32_t duration,
                  Predicate ready) {
  if (duration == kDurationForever) {
    condition.wait(lock, ready);
    return true;
  }
  if (duration == 0) return ready();
  // The 64-bit product cannot overflow: 250 waits 250000 µs, and -250 waits 250 µs.
  const auto span = duration > 0 ? std::chrono::microseconds(int64_t{duration} * 1000)
                                 : std::chrono::microseconds(-int64_t{duration});
  return condition.wait_for(lock, span, ready);
}

}  // namespace

bool TSyncRegion::Enter(int32_t duration) {
  const std::thread::id self = std::this_thread::get_id();
  std::unique_lock lock(fGuard);
  // Re-entry by the owner only deepens the count.
  if (fDepth > 0 && fOwner == self) {
    ++fDepth;
    return true;
  }
  if (!WaitDuration(lock, fReleased, duration, [this] { return fDepth == 0; })) return false;
  fOwner = self;
  fDepth = 1;
  return true;
}

bool TSyncRegion::Exit() {
  std::lock_guard lock(fGuard);
  if (fDepth == 0 || fOwner != std::this_thread::get_id()) return false;
  if (--fDepth == 0) {
    fOwner = std::thread::id();
    fReleased.notify_one();
  }
  return true;
}

bool TSyncSignal::Set() {
  std::lock_guard lock(fGuard);
  if (fSet) return false;
  fSet = true;
  fSignalled.notify_one();
  return true;
}

void TSyncSignal::Reset() {
  std::lock_guard lock(fGuard);
  fSet = false;
}

bool TSyncSignal::Wait(int32_t duration) {
  std::unique_lock lock(fGuard);
  if (!WaitDuration(lock, fSignalled, duration, [this] { return fSet; })) return false;
  fSet = false;
  return true;
}

}  // namespace tamrel
