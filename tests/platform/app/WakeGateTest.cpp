#include "platform/app/WakeGate.h"

#include <gtest/gtest.h>

#include <chrono>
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

}  // namespace
}  // namespace tamrel
