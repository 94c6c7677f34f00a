// A sleep that ends early when work arrives from another thread. The waiter
// notes the gate's count before it looks for work and waits past that
// count: a post made after the look (or between the look and the wait)
// has already moved the count, so the wait returns at once and nothing is
// slept through. A signal caught by the waiting thread ends the sleep too:
// its handler may have left work (SDL notes a quit request that way), which
// the waiter then finds at its next look instead of after the limit.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>

namespace tamrel {

class TWakeGate {
public:
  // Throws std::system_error when the system gives no event descriptor.
  TWakeGate();
  ~TWakeGate();
  TWakeGate(const TWakeGate&) = delete;
  TWakeGate& operator=(const TWakeGate&) = delete;

  // How many times the gate was opened.
  uint64_t Count() const;
  // Any thread: moves the count and wakes the waiter (one thread waits).
  void Open();
  // Sleeps until the count differs from seen, the limit passed or a signal
  // interrupted the sleep; true when the count moved.
  bool WaitPast(uint64_t seen, std::chrono::milliseconds limit);

private:
  std::atomic<uint64_t> fCount{0};
  // An eventfd written at every opening; the waiter sleeps in poll on it,
  // which a signal interrupts.
  int fEvent = -1;
};

}  // namespace tamrel
