#include "platform/app/WakeGate.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <thread>

namespace tamrel {
namespace {

using namespace std::chrono_literals;

TEST(WakeGate, AnOpeningAfterTheCountWasNotedEndsTheWaitAtOnce) {
  TWakeGate gate;
  const uint64_t seen = gate.Count();
  gate.Open();
  EXPECT_NE(gate.Count(), seen);
  // A limit no test run reaches: only the moved count can end this wait.
  EXPECT_TRUE(gate.WaitPast(seen, 1h));
}

TEST(WakeGate, WithoutAnOpeningTheWaitEndsAtItsLimitUnwoken) {
  TWakeGate gate;
  EXPECT_FALSE(gate.WaitPast(gate.Count(), 1ms));
}

TEST(WakeGate, AnotherThreadsOpeningWakesTheWaiter) {
  TWakeGate gate;
  const uint64_t seen = gate.Count();
  std::thread opener([&] { gate.Open(); });
  EXPECT_TRUE(gate.WaitPast(seen, 1h));
  opener.join();
}

void NoteSignal(int) {}

// A signal its handler leaves work for (SDL notes a quit request so) ends
// the waiter's sleep, so the work is found without waiting for the limit.
TEST(WakeGate, ASignalTheWaiterCatchesEndsItsWaitUnwoken) {
  struct sigaction noted {}, previous {};
  noted.sa_handler = NoteSignal;
  sigemptyset(&noted.sa_mask);
  ASSERT_EQ(::sigaction(SIGUSR1, &noted, &previous), 0);
  TWakeGate gate;
  const uint64_t seen = gate.Count();
  std::atomic<bool> waited{false};
  bool moved = true;
  std::thread waiter([&] {
    moved = gate.WaitPast(seen, 1h);
    waited = true;
  });
  // A signal that comes before the sleep begins is handled and gone: signal
  // until the wait has ended.
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  while (!waited && std::chrono::steady_clock::now() < deadline) {
    ::pthread_kill(waiter.native_handle(), SIGUSR1);
    std::this_thread::sleep_for(5ms);
  }
  const bool ended = waited;
  if (!ended) gate.Open();  // lets the waiter go when the signal did not
  waiter.join();
  ::sigaction(SIGUSR1, &previous, nullptr);
  EXPECT_TRUE(ended);
  EXPECT_FALSE(moved);
}

}  // namespace
}  // namespace tamrel
