// A sleep that ends early when work arrives from another thread. The waiter
// notes the gate's count before it looks for work and waits past that
// count: a post made after the look (or between the look and the wait)
// has already moved the count, so the wait returns at once and nothing is
// slept through.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace tamrel {

class TWakeGate {
public:
  // How many times the gate was opened.
  uint64_t Count() const;
  // Any thread: moves the count and wakes the waiter.
  void Open();
  // Sleeps until the count differs from seen or the limit passed; true
  // when the count moved.
  bool WaitPast(uint64_t seen, std::chrono::milliseconds limit);

private:
  mutable std::mutex fMutex;
  std::condition_variable fMoved;
  uint64_t fCount = 0;
};

}  // namespace tamrel
