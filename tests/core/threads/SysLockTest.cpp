/*
 * Checks the low-level threading layer: atomic counter and pointer operations, a re-entrant
 * critical section over TSysLock, processor counts, timer-period requests and floating-point
 * exception masking. It also covers background procedures started with StartThread, which are
 * counted while they run and are waited for by FinalizeSysLock. Tests that change per-thread or
 * process-wide state run on a thread of their own or inside a death test, so the test process
 * keeps its own settings.
 */
#include "core/threads/SysLock.h"

#include <gtest/gtest.h>
#include <sched.h>

#include <atomic>
#include <cfenv>
#include <cstdlib>
#include <thread>
#include <vector>

#include "core/base/kpTime.h"
#include "tests/core/WaitHelpers.h"

#if defined(__x86_64__) || defined(__i386__)
#include <xmmintrin.h>
#endif

namespace tamrel {
namespace {

using testing::GiveOtherThreadsTime;
using testing::WaitUntil;

TEST(SysLockCounters, OperationsAnswerNewOrOldValue) {
  int32_t cell = 5;
  // Increment and Decrement answer the new value; Exchange, ExchangeAdd and CompareExchange answer
  // the value held before.
  EXPECT_EQ(CounterIncrement(&cell), 6);
  EXPECT_EQ(CounterDecrement(&cell), 5);
  EXPECT_EQ(CounterExchange(&cell, 40), 5);
  EXPECT_EQ(cell, 40);
  EXPECT_EQ(CounterExchangeAdd(&cell, -3), 40);
  EXPECT_EQ(cell, 37);
  // The arguments are cell, new value and comparand: 1 is stored only when the cell holds the
  // comparand.
  EXPECT_EQ(CounterCompareExchange(&cell, 1, 36), 37);  // not equal: no store
  EXPECT_EQ(cell, 37);
  EXPECT_EQ(CounterCompareExchange(&cell, 1, 37), 37);
  EXPECT_EQ(cell, 1);
}

TEST(SysLockCounters, PointerCompareExchangeStoresOnlyOnMatch) {
  int a = 0, b = 0;
  void* cell = &a;
  // nullptr does not match &a, so the cell keeps &a; the old value comes back either way.
  EXPECT_EQ(PointerCompareExchange(&cell, &b, nullptr), &a);
  EXPECT_EQ(cell, &a);
  EXPECT_EQ(PointerCompareExchange(&cell, &b, &a), &a);
  EXPECT_EQ(cell, &b);
}

TEST(SysLockCounters, ConcurrentIncrementsAreNotLost) {
  int32_t cell = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 20000; ++i) CounterIncrement(&cell);
    });
  for (auto& thread : threads) thread.join();
  // Four threads times 20000 increments; a plain increment could lose updates and end below 80000.
  EXPECT_EQ(cell, 80000);
}

TEST(SysLockCriticalSection, OwnerReentersAndOthersWaitUntilFullyLeft) {
  TSysLock lock;
  CriticalSectionInit(lock);
  CriticalSectionEnter(lock);
  // EnterGuard nests on the section entered by CriticalSectionEnter, so another thread gets in
  // only after both the inner and the outer leave.
  EnterGuard(lock);  // re-entry on the owning thread
  // Tries the lock from a fresh thread that it joins, so the answer reflects the owner's nesting
  // at that moment and try_lock never blocks the test.
  auto otherCanEnter = [&] {
    bool entered = false;
    std::thread([&] {
      entered = lock.try_lock();
      if (entered) lock.unlock();
    }).join();
    return entered;
  };
  EXPECT_FALSE(otherCanEnter());
  LeaveGuard(lock);
  EXPECT_FALSE(otherCanEnter());
  CriticalSectionLeave(lock);
  EXPECT_TRUE(otherCanEnter());
}

TEST(SysLockSystem, ProcessorCountIsAtLeastOne) { EXPECT_GE(ProcessorCount(), 1); }

// The usable processors are those of the affinity (as taskset gives them),
// not the machine's; on a thread of its own, so the test keeps its set.
TEST(SysLockSystem, UsableProcessorsFollowTheAffinity) {
  std::thread([] {
    cpu_set_t all;
    ASSERT_EQ(::sched_getaffinity(0, sizeof all, &all), 0);
    // The count must equal the size of the affinity set, not the machine's processor count.
    EXPECT_EQ(UsableProcessorCount(), CPU_COUNT(&all));
    cpu_set_t one;
    CPU_ZERO(&one);
    // Picks the lowest processor of the current set, so the one-processor set is a subset of what
    // the thread was already allowed.
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
      if (CPU_ISSET(cpu, &all)) {
        CPU_SET(cpu, &one);
        break;
      }
    ASSERT_EQ(::sched_setaffinity(0, sizeof one, &one), 0);
    EXPECT_EQ(UsableProcessorCount(), 1);
  }).join();
}

TEST(SysLockSystem, TimerPeriodRequestsAnswerZero) {
  // Both requests answer 0 for any period asked.
  EXPECT_EQ(BeginTimerPeriod(1), 0u);
  EXPECT_EQ(EndTimerPeriod(1), 0u);
}

TEST(SysLockSystem, MaskFloatExceptionsMasksAllSixOnTheCallingThread) {
  // On a thread of its own, so the test thread keeps its environment.
  std::thread([] {
    // The thread inherits the creator's flags: one an earlier test left
    // raised would trap as soon as it is unmasked.
    feclearexcept(FE_ALL_EXCEPT);
    // Unmasks three traps first, so the check after MaskFloatExceptions shows that it masked them
    // rather than finding them masked.
    feenableexcept(FE_DIVBYZERO | FE_INVALID | FE_OVERFLOW);
    ASSERT_NE(fegetexcept(), 0);
    MaskFloatExceptions();
    EXPECT_EQ(fegetexcept(), 0);
#if defined(__x86_64__) || defined(__i386__)
    // 0x1F80 covers the six exception mask bits of MXCSR, and the x87 control word keeps its six
    // masks in its low bits.
    EXPECT_EQ(_mm_getcsr() & 0x1F80u, 0x1F80u);  // denormal included
    uint16_t control = 0;
    __asm__ volatile("fnstcw %0" : "=m"(control));
    EXPECT_EQ(control & 0x3F, 0x3F);
#endif
    volatile double zero = 0.0;
    // volatile keeps the compiler from folding the division, so it really runs under the new masks
    // and yields infinity.
    volatile double result = 1.0 / zero;  // would trap if unmasked
    EXPECT_TRUE(result > 1e308);
  }).join();
}

// A background procedure that runs until the test lets it go.
struct TBlockedProc {
  // Set by the procedure once it is running, so the test knows StartThread has reached it.
  std::atomic<bool> Started{false};
  // Polled by the procedure every millisecond; the test sets it to let the procedure return.
  std::atomic<bool> Release{false};
  // Records the argument that StartThread passed through.
  void* SeenData = nullptr;
  static void Run(void* data) {
    auto* self = static_cast<TBlockedProc*>(data);
    self->SeenData = data;
    self->Started = true;
    while (!self->Release) SleepMs(1);
  }
};

TEST(SysLockBackgroundThreads, CountedWhileTheProcedureRuns) {
  // The count must start at zero, which relies on no earlier test leaving a procedure running.
  ASSERT_EQ(RunningThreadCount(), 0);
  TBlockedProc proc;
  ASSERT_TRUE(StartThread(&TBlockedProc::Run, &proc));
  ASSERT_TRUE(WaitUntil([&] { return proc.Started.load(); }));
  EXPECT_EQ(proc.SeenData, &proc);
  EXPECT_EQ(RunningThreadCount(), 1);
  // A limited wait gives up while the procedure still runs.
  EXPECT_FALSE(WaitForBackgroundThreads(50));
  proc.Release = true;
  EXPECT_TRUE(WaitForBackgroundThreads(testing::kGenerousMs));
  EXPECT_EQ(RunningThreadCount(), 0);
}

TEST(SysLockBackgroundThreadsDeathTest, FinalisationWaitsForRunningProcedures) {
  // The threadsafe style re-executes the binary for the child, so the statement starts with no
  // threads left by earlier tests.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        static std::atomic<bool> finished{false};
        StartThread(
            [](void*) {
              // The 300 ms sleep outlasts the call to FinalizeSysLock, so the exit code is 0 only
              // if finalisation waited for the procedure.
              SleepMs(300);
              finished = true;
            },
            nullptr);
        WaitUntil([] { return RunningThreadCount() == 1; });
        FinalizeSysLock();
        std::_Exit(finished ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(SysLockBackgroundThreadsDeathTest, NoProcedureRunsAfterFinalisation) {
  // After FinalizeSysLock, StartThread still answers true, but the procedure must never run and
  // nothing may be counted.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        FinalizeSysLock();
        static std::atomic<bool> ran{false};
        const bool started = StartThread([](void*) { ran = true; }, nullptr);
        GiveOtherThreadsTime();
        std::_Exit(started && !ran && RunningThreadCount() == 0 ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace tamrel
