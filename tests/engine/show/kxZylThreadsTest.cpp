// The engine's thread base, the kill thread and the post-box thread. These
// tests use only the core library, so the sanitizer builds run them too
// (see the engine_thread_checks target).
#include "engine/show/kxZylThreads.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/base/kpTime.h"
#include "tests/core/ReleaseProbe.h"
#include "tests/core/WaitHelpers.h"

namespace tamrel {
namespace {

using ::testing::HasSubstr;
using ::testing::internal::CaptureStdout;
using ::testing::internal::GetCapturedStdout;

// A thread whose step dispatches its queue and may throw.
class TStepThread : public TZylThread {
 public:
  std::vector<uint32_t> Handled;  // written by the thread, read after it ended
  std::atomic<int> Steps{0};
  std::atomic<int> Started{0};
  std::atomic<int> Finished{0};
  int ThrowAtStep = 0;  // 0: never
  int StepMs = 1;

 protected:
  void HandleMessage(uint32_t code, TRefObject*) override { Handled.push_back(code); }
  void ThreadStarted() override { ++Started; }
  void ThreadFinished() override {
    ++Finished;
    TZylThread::ThreadFinished();
  }
  void DoStep() override {
    Queue()->ProcessQueue();
    if (++Steps == ThrowAtStep) throw std::runtime_error("step failed");
    PauseMs(StepMs);
  }
};

TEST(TZylThread, AMessagePostedAfterTerminateIsReleasedUnhandled) {
  std::atomic<int> releases{0};
  auto thread = MakeRef<TStepThread>();
  ASSERT_TRUE(thread->Start());
  EXPECT_TRUE(thread->PostMessage(7, MakeRef<TProbe>(&releases, 0)));
  ASSERT_TRUE(testing::WaitUntil([&] { return releases == 1; }));  // handled, then released

  thread->Stop();
  EXPECT_FALSE(thread->PostMessage(8, MakeRef<TProbe>(&releases, 0)));
  EXPECT_EQ(releases, 2);
  thread->Queue()->ProcessQueue();
  EXPECT_EQ(thread->Handled, std::vector<uint32_t>{7});
}

TEST(TZylThread, TerminateReleasesQueuedMessagesWithoutHandlingThem) {
  std::atomic<int> releases{0};
  auto thread = MakeRef<TStepThread>();  // never started: nothing dispatches
  EXPECT_TRUE(thread->PostMessage(1, MakeRef<TProbe>(&releases, 0)));
  thread->Terminate();
  EXPECT_EQ(releases, 1);
  thread->Queue()->ProcessQueue();
  EXPECT_TRUE(thread->Handled.empty());
}

TEST(TZylThread, StopWaitsForTheLoopToEnd) {
  auto thread = MakeRef<TStepThread>();
  thread->StepMs = 20;
  ASSERT_TRUE(thread->Start());
  EXPECT_FALSE(thread->Start());  // already running
  ASSERT_TRUE(testing::WaitUntil([&] { return thread->Steps >= 2; }));

  thread->Stop();
  // The thread has let go of the object too: the owner may free what it used.
  EXPECT_EQ(thread->RefCount(), 1);
  EXPECT_EQ(thread->Started, 1);
  EXPECT_EQ(thread->Finished, 1);
  EXPECT_FALSE(thread->Running());
  const int steps = thread->Steps;
  testing::GiveOtherThreadsTime();
  EXPECT_EQ(thread->Steps, steps);
}

TEST(TZylThread, AnExceptionInAStepEndsTheBodyAndIsReportedByTheCore) {
  auto thread = MakeRef<TStepThread>();
  thread->ThrowAtStep = 3;
  CaptureStdout();
  ASSERT_TRUE(thread->Start());
  EXPECT_TRUE(thread->WaitFor(-1));
  // The running thread lets go of its reference after the report.
  ASSERT_TRUE(testing::WaitUntil([&] { return thread->RefCount() == 1; }));
  const std::string output = GetCapturedStdout();
  EXPECT_THAT(output, HasSubstr("exception at thread " + AddressToHex(thread.Get())));
  EXPECT_EQ(thread->Steps, 3);
  EXPECT_EQ(thread->Finished, 0);  // only a loop that ended normally says farewell
  EXPECT_FALSE(thread->Running());
}

// A worker like a slide loader's: it runs until told to terminate, then
// finishes its current step, reading data its owner holds, for busyMs more.
class TSlowWorker : public TActiveMonitor {
 public:
  struct TShared {
    std::atomic<bool> Ended{false};
    std::atomic<int> Releases{0};
  };

  TSlowWorker(int32_t busyMs, std::shared_ptr<TShared> shared, const std::vector<int>* data = nullptr)
      : fBusyMs(busyMs), fShared(std::move(shared)), fData(data) {
    StartThread(TWorkProc::Bind<&TSlowWorker::Work>(this));
  }
  void Cleanup() override {
    ++fShared->Releases;
    TActiveMonitor::Cleanup();
  }
  long long Sum() const noexcept { return fSum; }

 private:
  void Work() {
    while (!TerminateRequested()) PauseMs(1);
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(fBusyMs);
    while (std::chrono::steady_clock::now() < end) {
      if (fData)
        for (int value : *fData) fSum += value;
      PauseMs(5);
    }
    fShared->Ended.store(true);
  }

  int32_t fBusyMs;
  std::shared_ptr<TShared> fShared;
  const std::vector<int>* fData;
  long long fSum = 0;
};

TEST(TKillThread, ACountedWorkerBusyBeyondTheTimeoutWaitsInTheListUntilItEnds) {
  auto shared = std::make_shared<TSlowWorker::TShared>();
  auto killThread = MakeRef<TKillThread>(1000);
  auto worker = MakeRef<TSlowWorker>(1500, shared);
  worker->Terminate();
  CaptureStdout();
  killThread->AddCounted(std::move(worker));

  ASSERT_TRUE(testing::WaitUntil([&] { return killThread->WaitListCount() == 1; }));
  EXPECT_EQ(killThread->PendingCount(), 0);
  EXPECT_EQ(shared->Releases, 0);
  // Freed in a later pass, once its own worker has ended.
  ASSERT_TRUE(testing::WaitUntil([&] { return shared->Releases == 1; }));
  EXPECT_TRUE(shared->Ended);
  EXPECT_EQ(killThread->WaitListCount(), 0);
  StopMonitor(killThread);
  EXPECT_THAT(GetCapturedStdout(), HasSubstr("WaitList.Count 0\n"));
}

TEST(TKillThread, ACountedWorkerThatEndsInTimeIsFreedAtOnce) {
  auto shared = std::make_shared<TSlowWorker::TShared>();
  auto killThread = MakeRef<TKillThread>(1000);
  auto worker = MakeRef<TSlowWorker>(0, shared);
  worker->Terminate();
  killThread->AddCounted(std::move(worker));
  ASSERT_TRUE(testing::WaitUntil([&] { return shared->Releases == 1; }));
  EXPECT_EQ(killThread->WaitListCount(), 0);
  StopMonitor(killThread);
}

// Its clean-up fails, as a player's might.
class TFailingRelease : public TRefObject {
 public:
  void Cleanup() override { throw std::runtime_error("release failed"); }
};

TEST(TKillThread, AReleaseThatRaisesNeverStopsTheWorker) {
  std::atomic<int> releases{0};
  auto killThread = MakeRef<TKillThread>(1000);
  CaptureStdout();
  killThread->Add(MakeRef<TFailingRelease>());
  killThread->Add(MakeRef<TProbe>(&releases, 0));
  ASSERT_TRUE(testing::WaitUntil([&] { return releases == 1; }));
  StopMonitor(killThread);
  EXPECT_THAT(GetCapturedStdout(), HasSubstr("Kill Item Exception at kxZylThreads.TKillThread.Thread\n"));
}

TEST(TKillThread, TerminationDrainsTheQueueFirst) {
  std::atomic<int> releases{0};
  auto killThread = MakeRef<TKillThread>(1000);
  for (int i = 0; i < 20; ++i) killThread->Add(MakeRef<TProbe>(&releases, i));  // past the first growth
  StopMonitor(killThread);
  EXPECT_EQ(releases, 20);
}

// The owner (the engine) terminates its kill thread while a loader's worker
// still needs 1500 ms for its current slide, then at once frees what that
// worker reads. Under AddressSanitizer a read of the freed data fails the
// run; without it the order is checked directly.
TEST(TKillThread, TerminationWaitsForWorkersInTheWaitListBeforeTheOwnerFreesTheirData) {
  const int32_t liveBefore = LiveObjectCount();
  auto shared = std::make_shared<TSlowWorker::TShared>();
  auto data = std::make_unique<std::vector<int>>(256, 1);
  auto killThread = MakeRef<TKillThread>(1000);
  auto worker = MakeRef<TSlowWorker>(1500, shared, data.get());
  worker->Terminate();
  killThread->AddCounted(std::move(worker));

  StopMonitor(killThread);
  EXPECT_TRUE(shared->Ended);
  // The kill thread waited until the worker had let go and released it.
  EXPECT_EQ(shared->Releases, 1);
  data.reset();
  killThread.Reset();
  // The system threads drop their last references as they return.
  EXPECT_TRUE(testing::WaitUntil([&] { return LiveObjectCount() == liveBefore; }));
}

// A thread like a music player's: told to end, it finishes a slow step;
// its clean-up runs where the last reference goes.
class TSlowStepThread : public TZylThread {
 public:
  TSlowStepThread(int32_t stepMs, std::shared_ptr<TSlowWorker::TShared> shared)
      : fStepMs(stepMs), fShared(std::move(shared)) {}
  void Cleanup() override {
    ++fShared->Releases;
    TZylThread::Cleanup();
  }

 protected:
  void DoStep() override { PauseMs(fStepMs); }

 private:
  int32_t fStepMs;
  std::shared_ptr<TSlowWorker::TShared> fShared;
};

// The engine retires a player (uncounted) and at once ends its kill thread,
// after which the libraries the player's threads use may be finalised.
TEST(TKillThread, AnUncountedThreadIsReleasedOnceItEndedAndTerminationWaitsForIt) {
  for (const bool terminateAtOnce : {true, false}) {
    SCOPED_TRACE(terminateAtOnce ? "terminated at once" : "left running");
    auto shared = std::make_shared<TSlowWorker::TShared>();
    auto killThread = MakeRef<TKillThread>(1000);
    auto player = MakeRef<TSlowStepThread>(300, shared);
    ASSERT_TRUE(player->Start());
    player->Terminate();
    killThread->Add(std::move(player));
    if (!terminateAtOnce) {
      ASSERT_TRUE(testing::WaitUntil([&] { return shared->Releases == 1; }));
    }
    StopMonitor(killThread);
    EXPECT_EQ(shared->Releases, 1);
  }
}

// The loop on a post-box worker.
class TStepThread2 : public TZylThread2 {
 public:
  std::atomic<int> Steps{0};
  std::atomic<int> Begun{0};
  std::atomic<int> Finished{0};

 protected:
  void ThreadStarted() override { ++Begun; }
  void ThreadFinished() override {
    ++Finished;
    throw std::runtime_error("swallowed");
  }
  void DoStep() override {
    ++Steps;
    PauseMs(1);
  }
};

TEST(TZylThread2, StartsOnceAndStopsAfterItsFarewell) {
  auto thread = MakeRef<TStepThread2>();
  thread->StartOnce();
  thread->StartOnce();
  EXPECT_TRUE(thread->Started());
  ASSERT_TRUE(testing::WaitUntil([&] { return thread->Steps >= 2; }));
  thread->StopAndWait();
  EXPECT_EQ(thread->State(), as_Closed);
  EXPECT_EQ(thread->Begun, 1);
  EXPECT_EQ(thread->Finished, 1);
}

}  // namespace
}  // namespace tamrel
