/*
 * Tests the thread primitives: a re-entrant critical section, auto- and manual-reset events, a
 * nestable monitor, an active monitor that runs one worker procedure on its own thread, the
 * unit-wide lock and finalisation, and a post box. The cross-thread checks use short-lived
 * std::thread objects with atomics as flags. The wait helpers (WaitUntil, GiveOtherThreadsTime,
 * kGenerousMs) sit between a state change in one thread and its check in another. The
 * active-monitor tests drive a worker whose procedure polls Release and TerminateRequested, so
 * each test chooses when the worker's thread ends.
 */
#include "core/threads/kxMonitors.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cfenv>
#include <cstdlib>
#include <stdexcept>
#include <thread>

#include "core/base/kpTime.h"
#include "tests/core/WaitHelpers.h"

namespace tamrel {
namespace {

using ::testing::internal::CaptureStdout;
using ::testing::internal::GetCapturedStdout;
using testing::GiveOtherThreadsTime;
using testing::kGenerousMs;
using testing::WaitUntil;

// --- Building blocks ---

TEST(TSysCriticalSection, TryEnterFailsWhileAnotherThreadHoldsIt) {
  TSysCriticalSection section;
  section.Init();
  section.Enter();
  // Each Enter or successful TryEnter by the owner needs its own Leave, which is why two Leaves
  // follow below.
  EXPECT_TRUE(section.TryEnter());  // re-entrant
  bool otherEntered = true;
  // TryEnter from another thread must fail without blocking; if it blocked, join would hang while
  // the section is still held.
  std::thread([&] { otherEntered = section.TryEnter(); }).join();
  EXPECT_FALSE(otherEntered);
  section.Leave();
  section.Leave();
  // After both Leaves the section is free: another thread takes it and leaves it again, so Done
  // runs on an unheld section.
  std::thread([&] {
    otherEntered = section.TryEnter();
    if (otherEntered) section.Leave();
  }).join();
  EXPECT_TRUE(otherEntered);
  section.Done();
}

TEST(TAutoEvent, AWaitConsumesTheSignal) {
  TAutoEvent event;
  EXPECT_TRUE(event.IsCreated());
  event.SetEvent();
  // UINT32_MAX here and static_cast<uint32_t>(-1) below are the same value, the one these tests
  // use to wait without a limit.
  event.WaitFor(UINT32_MAX);  // returns: the signal was there
  std::atomic<bool> woke{false};
  std::thread waiter([&] {
    event.WaitFor(static_cast<uint32_t>(-1));
    woke = true;
  });
  // The waiter is given time to block; had the first wait left the signal set, woke would already
  // be true.
  GiveOtherThreadsTime();
  EXPECT_FALSE(woke);  // the first wait took the signal
  event.SetEvent();
  waiter.join();
  EXPECT_TRUE(woke);
  event.Destroy();
  EXPECT_FALSE(event.IsCreated());
  // After Destroy, IsCreated is false and even a wait without a limit comes back.
  event.WaitFor(UINT32_MAX);  // nothing to wait on: returns at once
}

TEST(TManualEvent, StaysSignalledAcrossWaitsUntilReset) {
  TManualEvent event;
  event.SetEvent();
  event.WaitFor(UINT32_MAX);
  event.WaitFor(UINT32_MAX);  // still signalled
  event.ResetEvent();
  // Once reset, a 30 ms wait runs to its timeout, so the measured time is at least 30 ms.
  EXPECT_GE(testing::ElapsedMs([&] { event.WaitFor(30); }), 30);
  event.Destroy();
  EXPECT_FALSE(event.IsCreated());
}

// --- TMonitor ---

TEST(TMonitor, NestedLockKeepsOthersOutUntilTheLastUnlock) {
  TRef<TMonitor> monitor = MakeRef<TMonitor>();
  testing::ExpectNestedLockKeepsOthersOut([&] { monitor->Lock(); }, [&] { monitor->Unlock(); });
}

TEST(TMonitor, WaitEndsAfterAnotherThreadLockedAndUnlocked) {
  TRef<TMonitor> monitor = MakeRef<TMonitor>();
  std::atomic<bool> otherUnlocked{false};
  monitor->Lock();
  monitor->Lock();  // the nesting depth survives the wait
  std::thread other([&] {
    monitor->Lock();  // only possible while the owner waits
    SleepMs(50);
    otherUnlocked = true;
    monitor->Unlock();
  });
  // Wait gives up both nesting levels so that the other thread's Lock succeeds, then returns
  // holding the monitor twice again; otherUnlocked proves the other thread's whole Lock and Unlock
  // came first.
  monitor->Wait();
  EXPECT_TRUE(otherUnlocked);
  monitor->Unlock();
  // Still held once: another thread must not get in.
  std::atomic<bool> thirdIn{false};
  std::thread third([&] {
    monitor->Lock();
    thirdIn = true;
    monitor->Unlock();
  });
  GiveOtherThreadsTime();
  EXPECT_FALSE(thirdIn);
  monitor->Unlock();
  third.join();
  other.join();
}

TEST(TMonitor, SleepUnlockedLetsOthersIn) {
  TRef<TMonitor> monitor = MakeRef<TMonitor>();
  std::atomic<bool> otherIn{false};
  monitor->Lock();
  monitor->Lock();  // the nesting depth survives the sleep
  std::thread other([&] {
    monitor->Lock();
    otherIn = true;
    monitor->Unlock();
  });
  EXPECT_TRUE(testing::WaitUntil([&] {
    // Each pass releases the monitor for about 5 ms and then takes it back; WaitUntil repeats this
    // until the other thread has been in.
    monitor->SleepUnlocked(5);
    return otherIn.load();
  }));
  // Held twice again: one unlock still keeps another thread out.
  monitor->Unlock();
  std::atomic<bool> thirdIn{false};
  std::thread third([&] {
    monitor->Lock();
    thirdIn = true;
    monitor->Unlock();
  });
  GiveOtherThreadsTime();
  EXPECT_FALSE(thirdIn);
  monitor->Unlock();
  third.join();
  other.join();
  // thirdIn turns true only after the final Unlock lets the third thread in.
  EXPECT_TRUE(thirdIn);
}

// --- TActiveMonitor ---

// A worker whose procedure blocks until released, or raises, as asked.
class TTestWorker : public TActiveMonitor {
public:
  // Set by the test to let Work return normally.
  std::atomic<bool> Release{false};
  std::atomic<bool> Started{false};
  std::atomic<bool> Finished{false};
  std::atomic<bool> Raise{false};
  // Stays -1 until Work stores the float traps enabled on the worker's thread.
  std::atomic<int> TrapsSeen{-1};
  // Points at a flag the test owns, so Cleanup can be observed after the test has dropped its
  // reference.
  std::atomic<bool>* CleanedUp = nullptr;

  // runLocked asks for the worker thread to hold the monitor before Work runs;
  // RunLockedWorkerHoldsTheMonitorFirst depends on this.
  bool Start(bool runLocked = false) { return StartThread(TWorkProc::Bind<&TTestWorker::Work>(this), runLocked); }

  void Work() {
    TrapsSeen = fegetexcept();
    Started = true;
    // The exception must not escape the worker thread; RaisingWorkerClosesQuietly checks that the
    // monitor still closes.
    if (Raise) throw std::runtime_error("worker failed");
    while (!Release && !TerminateRequested()) SleepMs(1);
    Finished = true;
  }

  void Cleanup() override {
    if (CleanedUp) *CleanedUp = true;
    // Chains to the base class so that its own cleanup still runs.
    TActiveMonitor::Cleanup();
  }
};

TEST(TActiveMonitor, StartsOnceAndWaitsForTheWorker) {
  TRef<TTestWorker> worker = MakeRef<TTestWorker>();
  EXPECT_EQ(worker->State(), as_NotStarted);
  ASSERT_TRUE(worker->Start());
  // A second Start on the same monitor returns false while the first worker exists.
  EXPECT_FALSE(worker->Start());  // one worker per monitor
  ASSERT_TRUE(WaitUntil([&] { return worker->Started.load(); }));
  EXPECT_EQ(worker->State(), as_Working);
  // StartedWorkerCount is a count across the unit, so it reads 1 only when no other worker is left
  // running.
  EXPECT_EQ(StartedWorkerCount(), 1);
  // Both the 0 ms and 20 ms limits time out while Work still polls; the -1 below waits without a
  // limit.
  EXPECT_FALSE(worker->WaitForThreadMs(0));
  EXPECT_FALSE(worker->WaitForThreadMs(20));
  worker->Release = true;
  EXPECT_TRUE(worker->WaitForThreadMs(-1));
  EXPECT_TRUE(worker->Finished);
  EXPECT_EQ(worker->State(), as_Closed);
  // Once the worker has closed, a zero wait succeeds at once.
  EXPECT_TRUE(worker->WaitForThreadMs(0));
}

TEST(TActiveMonitor, WaitForWorkerEndReturnsOnlyOnceTheWorkerHasLetGo) {
  TRef<TTestWorker> worker = MakeRef<TTestWorker>();
  // With no worker started there is nothing to wait for, so even a zero limit succeeds.
  EXPECT_TRUE(worker->WaitForWorkerEnd(0));  // none started
  ASSERT_TRUE(worker->Start());
  ASSERT_TRUE(WaitUntil([&] { return worker->Started.load(); }));
  EXPECT_FALSE(worker->WaitForWorkerEnd(0));
  worker->Release = true;
  ASSERT_TRUE(worker->WaitForWorkerEnd(kGenerousMs));
  EXPECT_EQ(worker->State(), as_Closed);
  // Closing comes first, the worker's reference goes next: both are over.
  EXPECT_EQ(worker->RefCount(), 1);
}

TEST(TActiveMonitor, TerminateEndsAPollingWorker) {
  TRef<TTestWorker> worker = MakeRef<TTestWorker>();
  ASSERT_TRUE(worker->Start());
  // Terminate only sets the request; Work sees it on its next poll, and WaitForThread returns once
  // the thread has closed.
  worker->Terminate();
  EXPECT_TRUE(worker->TerminateRequested());
  worker->WaitForThread();
  EXPECT_EQ(worker->State(), as_Closed);
}

TEST(TActiveMonitor, TimedWaitReturnsOnceTheWorkerCloses) {
  TRef<TTestWorker> worker = MakeRef<TTestWorker>();
  ASSERT_TRUE(worker->Start());
  // The worker closes only after 50 ms, while the timed wait below is already blocked, so the wait
  // must notice a close that happens during it.
  std::thread releaser([&] {
    SleepMs(50);
    worker->Release = true;
  });
  EXPECT_TRUE(worker->WaitForThreadMs(kGenerousMs));
  releaser.join();
}

TEST(TActiveMonitor, EmptyWorkIsRefusedAndLeavesTheMonitorNotStarted) {
  TRef<TActiveMonitor> monitor = MakeRef<TActiveMonitor>();
  // A default TWorkProc holds no procedure: StartThread returns false, and neither the state nor
  // the worker count changes.
  EXPECT_FALSE(monitor->StartThread(TWorkProc(), false));
  EXPECT_EQ(monitor->State(), as_NotStarted);
  EXPECT_EQ(StartedWorkerCount(), 0);
  monitor->WaitForThread();  // returns at once
}

TEST(TActiveMonitor, RaisingWorkerClosesQuietly) {
  TRef<TTestWorker> worker = MakeRef<TTestWorker>();
  worker->Raise = true;
  // Stdout is captured to check that the failure prints no report.
  CaptureStdout();
  ASSERT_TRUE(worker->Start());
  worker->WaitForThread();
  EXPECT_EQ(worker->State(), as_Closed);
  EXPECT_FALSE(worker->Finished);
  worker.Reset();  // the worker thread lets go last
  // The count drops to 0 only once the worker thread has released its own reference, hence the
  // polling wait.
  EXPECT_TRUE(WaitUntil([] { return StartedWorkerCount() == 0; }));
  EXPECT_EQ(GetCapturedStdout(), "");
}

TEST(TActiveMonitor, RunLockedWorkerHoldsTheMonitorFirst) {
  TRef<TTestWorker> worker = MakeRef<TTestWorker>();
  worker->Release = true;  // the procedure finishes on its own
  ASSERT_TRUE(worker->Start(true));
  worker->Lock();  // waits until the worker took the monitor, then for its unlock
  // Finished and as_Closed already hold when Lock returns, so the whole procedure ran while the
  // worker held the monitor.
  EXPECT_TRUE(worker->Finished);
  EXPECT_EQ(worker->State(), as_Closed);
  worker->Unlock();
}

TEST(TActiveMonitor, WorkerMasksFloatExceptions) {
  TRef<TTestWorker> worker = MakeRef<TTestWorker>();
  worker->Release = true;
  // Started from a thread with traps enabled, which a new thread inherits.
  std::thread([&] {
    // feenableexcept and fedisableexcept are glibc extensions; the traps are enabled only while
    // Start creates the worker thread.
    feenableexcept(FE_DIVBYZERO | FE_INVALID);
    ASSERT_TRUE(worker->Start());
    fedisableexcept(FE_ALL_EXCEPT);
  }).join();
  worker->WaitForThread();
  // A value of 0 means the worker thread runs with every float trap off, whatever the creating
  // thread had set.
  EXPECT_EQ(worker->TrapsSeen, 0);
}

TEST(TActiveMonitor, OwnerMayLetGoWithoutWaiting) {
  std::atomic<bool> cleanedUp{false};
  {
    TRef<TTestWorker> worker = MakeRef<TTestWorker>();
    worker->CleanedUp = &cleanedUp;
    ASSERT_TRUE(worker->Start());
    ASSERT_TRUE(WaitUntil([&] { return worker->Started.load(); }));
    // Release is set just before the owner's reference goes at the end of this scope.
    worker->Release = true;
  }
  // The worker's own reference keeps the monitor until it has closed.
  EXPECT_TRUE(WaitUntil([&] { return cleanedUp.load(); }));
  EXPECT_TRUE(WaitUntil([] { return StartedWorkerCount() == 0; }));
}

TEST(kxMonitors, WaitForWorkersGivesUpAtItsLimit) {
  TRef<TTestWorker> worker = MakeRef<TTestWorker>();
  ASSERT_TRUE(worker->Start());
  // WaitForWorkers returns how many workers still run when its limit passes; the polling worker
  // keeps that count at 1.
  EXPECT_EQ(WaitForWorkers(50), 1);
  worker->Release = true;
  worker.Reset();
  // Released and unreferenced, the worker closes, and the count reaches 0 within the limit.
  EXPECT_EQ(WaitForWorkers(kGenerousMs), 0);
}

TEST(kxMonitors, GlobalLockExcludesOtherThreadsWhileTheUnitIsAlive) {
  ASSERT_TRUE(MonitorsGlobalEnter());
  ASSERT_TRUE(MonitorsGlobalEnter());  // re-entrant
  std::atomic<bool> otherIn{false};
  std::thread other([&] {
    if (MonitorsGlobalEnter()) {
      otherIn = true;
      MonitorsGlobalLeave();
    }
  });
  // One Leave of two: the other thread must still be kept out.
  MonitorsGlobalLeave();
  GiveOtherThreadsTime();
  EXPECT_FALSE(otherIn);
  MonitorsGlobalLeave();
  other.join();
  EXPECT_TRUE(otherIn);
}

TEST(kxMonitorsDeathTest, FinalisationWaitsForWorkersThenClosesTheUnit) {
  // The threadsafe style runs the death test in a fresh run of the test binary rather than forking
  // a process that may already have threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        static std::atomic<bool> finished{false};
        struct TSlowWorker : TActiveMonitor {
          void Work() {
            SleepMs(300);
            finished = true;
          }
        };
        auto* worker = new TSlowWorker;
        worker->StartThread(TWorkProc::Bind<&TSlowWorker::Work>(worker), false);
        TRefObject::DropReference(worker);  // the owner does not wait
        FinalizeKxMonitors();
        std::_Exit(finished && !MonitorsGlobalEnter() ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

// --- TPostBox ---

class TTestPostBox : public TPostBox {
public:
  bool Accept = true;
  int Closes = 0;
  TRef<TRefObject> Last;
  uint32_t LastCode = 0;

  // The tests never use Send, and it refuses everything.
  bool Send(uint32_t, TRef<TRefObject>) override { return false; }

protected:
  // Put receives the data by reference and moves it out only when it accepts, so a refused Put
  // leaves the reference with Post.
  bool Put(uint32_t code, TRef<TRefObject>& data) override {
    if (!Accept) return false;
    LastCode = code;
    Last = std::move(data);
    return true;
  }
  // Counts calls, so the tests can see whether Close reaches DoClose once.
  void DoClose() override { ++Closes; }
};

TEST(TPostBox, PostedDataBelongsToTheBox) {
  TRef<TTestPostBox> box = MakeRef<TTestPostBox>();
  TRef<TRefObject> data = MakeRef<TRefObject>();
  EXPECT_TRUE(box->Post(7, data));
  EXPECT_EQ(box->LastCode, 7u);
  EXPECT_EQ(box->Last, data);
  // Two references: the test's and the box's.
  EXPECT_EQ(data->RefCount(), 2);
  box->Last.Reset();
  // A refused post releases the data object.
  box->Accept = false;
  EXPECT_FALSE(box->Post(8, data));
  // The reference Post held is gone, leaving only the test's.
  EXPECT_EQ(data->RefCount(), 1);
}

TEST(TPostBox, ClosedBoxRefusesPostsAndReleasesTheirData) {
  TRef<TTestPostBox> box = MakeRef<TTestPostBox>();
  box->Close();
  // A second Close does not call DoClose again.
  box->Close();
  EXPECT_EQ(box->Closes, 1);
  EXPECT_TRUE(box->IsClosed());
  TRef<TRefObject> data = MakeRef<TRefObject>();
  EXPECT_FALSE(box->Post(1, data));
  // A closed box neither takes nor keeps the data: only the test's reference remains, and Last
  // stays empty.
  EXPECT_EQ(data->RefCount(), 1);
  EXPECT_FALSE(box->Last);
}

}  // namespace
}  // namespace tamrel
