/*
 * Tests TApplication's main-thread queue for posted calls through TCallHandle, the terminate and
 * main-loop-ended announcements, and the exit drain that waits for registered workers.
 * TCountedData counts its Cleanup calls, so a test sees exactly when the queue or a handle lets go
 * of posted data. TCallLog records each call and can drop a handle from inside it. Each fixture
 * builds a fresh TPumpApplication pumped by hand, and TDrainApplication swaps the real worker wait
 * for a TManualClock advance and the process-exit hook for a recorder, restoring the previous hook
 * in its Cleanup.
 */
#include "core/events/kxApplication.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "tests/core/ManualClock.h"
#include "tests/core/PumpApplication.h"

namespace tamrel {
namespace {

// Counts its releases, so a test sees when the posted data goes.
class TCountedData : public TRefObject {
public:
  explicit TCountedData(int* releases) : fReleases(releases) {}
  void Cleanup() override {
    // Counts the release, then hands over to the base Cleanup.
    ++*fReleases;
    TRefObject::Cleanup();
  }

private:
  int* fReleases;
};

struct TCallLog {
  std::vector<int32_t> Values;
  TRefObject* LastSender = nullptr;
  TRefObject* LastData = nullptr;
  TRef<TCallHandle>* HandleToDrop = nullptr;

  void Call(TRefObject* sender, int32_t value, TRefObject* data) {
    Values.push_back(value);
    LastSender = sender;
    LastData = data;
    // Lets a call drop a handle while that call is running.
    if (HandleToDrop) HandleToDrop->Reset();
  }
  TCallProc Proc() { return TCallProc::Bind<&TCallLog::Call>(this); }
};

// Reads the global Application, so a posted call can stop Run from inside the loop.
void TerminateApplication(TRefObject*, int32_t, TRefObject*) { Application.load()->Terminate(); }

struct ApplicationFixture : ::testing::Test {
  TRef<TPumpApplication> app = MakeRef<TPumpApplication>();
  TCallLog log;
  int releases = 0;
};

TEST_F(ApplicationFixture, PostedCallsRunInOrderWithTheirArguments) {
  auto sender = MakeRef<TRefObject>();
  auto data = MakeRef<TCountedData>(&releases);
  TRefObject* dataSeen = data.Get();
  TRef<TCallHandle> first = app->PostCall(log.Proc(), sender.Get(), 1, std::move(data));
  TRef<TCallHandle> second = app->PostCall(log.Proc(), nullptr, 2);
  ASSERT_TRUE(first);
  // Two references: the caller's handle and the queue's.
  EXPECT_EQ(first->RefCount(), 2);
  EXPECT_EQ(app->Pump(), 2);
  EXPECT_EQ(log.Values, (std::vector<int32_t>{1, 2}));
  // Null because the second call was posted without a sender and ran last.
  EXPECT_EQ(log.LastSender, nullptr);
  // The call ran; the handle is the caller's alone now, with its data.
  EXPECT_EQ(first->RefCount(), 1);
  EXPECT_EQ(first->Sender, sender.Get());
  EXPECT_EQ(first->Data.Get(), dataSeen);
  EXPECT_EQ(releases, 0);
  first.Reset();
  EXPECT_EQ(releases, 1);
}

TEST_F(ApplicationFixture, ADroppedHandleCancelsTheCallAndFreesItsData) {
  TRef<TCallHandle> handle = app->PostCall(log.Proc(), nullptr, 7, MakeRef<TCountedData>(&releases));
  handle.Reset();
  EXPECT_EQ(releases, 0);  // the queue still holds it
  // Pump finds the handle held only by the queue, skips its call and releases the handle together
  // with its data.
  app->Pump();
  EXPECT_TRUE(log.Values.empty());
  EXPECT_EQ(releases, 1);
}

TEST_F(ApplicationFixture, ACallThatDropsItsOwnHandleLeavesOnlyTheQueuesReference) {
  TRef<TCallHandle> handle = app->PostCall(log.Proc(), nullptr, 3, MakeRef<TCountedData>(&releases));
  TCallHandle* raw = handle.Get();
  int32_t countAfterDrop = 0;
  struct TProbe {
    TCallHandle* Raw;
    int32_t* Count;
    TRef<TCallHandle>* Handle;
    void Call(TRefObject*, int32_t, TRefObject*) {
      Handle->Reset();
      *Count = Raw->RefCount();
    }
  } probe{raw, &countAfterDrop, &handle};
  // Proc is a public field; replacing it after the post makes the queued call run the probe, which
  // resets the only outside handle and reads the count while the call is still running.
  raw->Proc = TCallProc::Bind<&TProbe::Call>(&probe);
  app->Pump();
  // Only the queue's reference remains during the call; the data goes once Pump drops it.
  EXPECT_EQ(countAfterDrop, 1);
  EXPECT_FALSE(handle);
  EXPECT_EQ(releases, 1);
}

TEST_F(ApplicationFixture, APostAfterTheLoopStoppedAnswersNil) {
  app->Terminate();
  TRef<TCallHandle> handle = app->PostCall(log.Proc(), nullptr, 1, MakeRef<TCountedData>(&releases));
  EXPECT_FALSE(handle);
  // The refused post answers an empty handle and releases its data at once.
  EXPECT_EQ(releases, 1);
  app->ProcessAllEvents();
  EXPECT_TRUE(log.Values.empty());
}

TEST_F(ApplicationFixture, CallsPostedFromWorkersRunOnTheMainThread) {
  std::vector<TRef<TCallHandle>> handles(8);
  std::vector<std::thread> workers;
  for (int i = 0; i < 8; ++i)
    workers.emplace_back([&, i] { handles[i] = app->PostCall(log.Proc(), nullptr, i); });
  for (auto& worker : workers) worker.join();
  app->Pump();
  EXPECT_EQ(log.Values.size(), 8u);
  // After the pump only the workers' handles hold each call.
  for (auto& handle : handles) EXPECT_EQ(handle->RefCount(), 1);
}

TEST_F(ApplicationFixture, ADataObjectOfAnotherClassUnderTheCallIdIsDropped) {
  // The queue drops the type error; the items after it still run.
  app->PostEvent(app->CallEventId(), MakeRef<TCountedData>(&releases));
  TRef<TCallHandle> handle = app->PostCall(log.Proc(), nullptr, 5);
  // Pump counts both items, the dropped one included.
  EXPECT_EQ(app->Pump(), 2);
  EXPECT_EQ(releases, 1);
  EXPECT_EQ(log.Values, (std::vector<int32_t>{5}));
}

TEST_F(ApplicationFixture, TerminateFiresOnTerminateOnce) {
  struct TCounter {
    int Calls = 0;
    TApplication* Seen = nullptr;
    void Fire(TApplication* application) {
      ++Calls;
      Seen = application;
    }
  } counter;
  app->OnTerminate = TApplicationNotify::Bind<&TCounter::Fire>(&counter);
  EXPECT_FALSE(app->TerminateCalled());
  app->Terminate();
  // The second Terminate does not fire OnTerminate again.
  app->Terminate();
  EXPECT_EQ(counter.Calls, 1);
  EXPECT_EQ(counter.Seen, app.Get());
  EXPECT_TRUE(app->TerminateCalled());
  EXPECT_TRUE(app->Terminated());
}

TEST_F(ApplicationFixture, RunEndsTheLoopAnnouncesItAndDrains) {
  std::vector<uint32_t> ended;
  struct TEnd {
    std::vector<uint32_t>* Seen;
    void Handle(TRefObject*, uint32_t id, TRefObject*) { Seen->push_back(id); }
  } end{&ended};
  const TEventCallBack handler = TEventCallBack::Bind<&TEnd::Handle>(&end);
  app->AddHandler(kMainLoopEndedEventId, handler);
  // The handle is kept, since a call whose handle is dropped before the pump does not run.
  TRef<TCallHandle> stop = app->PostCall(TCallProc::Of<&TerminateApplication>(), nullptr, 0);
  app->Run();
  EXPECT_EQ(ended, (std::vector<uint32_t>{kMainLoopEndedEventId}));
  EXPECT_TRUE(app->Exiting());
  // Removal matches on the same callback, which points at the local TEnd.
  app->RemoveHandler(kMainLoopEndedEventId, handler);
}

// The loop's end reaches its subscribers once: from Run when the loop ran,
// else from the clean-up.
TEST(MainLoopEnd, IsAnnouncedOnceWhetherOrNotTheLoopRan) {
  for (const bool run : {true, false}) {
    SCOPED_TRACE(run ? "after Run" : "without Run");
    int announcements = 0;
    struct TCount {
      int* Seen;
      void Handle(TRefObject*, uint32_t, TRefObject*) { ++*Seen; }
    } count{&announcements};
    auto app = MakeRef<TPumpApplication>();
    app->AddHandler(kMainLoopEndedEventId, TEventCallBack::Bind<&TCount::Handle>(&count));
    if (run) {
      TRef<TCallHandle> stop = app->PostCall(TCallProc::Of<&TerminateApplication>(), nullptr, 0);
      app->Run();
    }
    // Releasing the application runs its clean-up, which makes the announcement when Run did not.
    app.Reset();
    EXPECT_EQ(announcements, 1);
  }
}

// ---- the exit drain ----

class TDrainApplication : public TPumpApplication {
public:
  explicit TDrainApplication(TManualClock* clock) : fClock(clock) {
    // InstallHook answers the previous hook, which Cleanup puts back.
    fPrevious = InstallHook(ProcessExitHook, TProcessExitHook::Bind<&TDrainApplication::Exit>(this));
  }
  void Cleanup() override {
    ProcessExitHook = fPrevious;
    TPumpApplication::Cleanup();
  }
  std::function<void(int)> OnWait;
  int Waits = 0;
  std::vector<int32_t> ExitCodes;

protected:
  // Asserts the wait length, runs OnWait with a 1-based count, then advances the manual clock, so
  // the drain's time limit passes without real waiting.
  void WaitForWorkerSignal(int32_t ms) override {
    EXPECT_EQ(ms, kWorkerDrainWaitMs);
    ++Waits;
    if (OnWait) OnWait(Waits);
    fClock->Advance(ms);
  }

private:
  void Exit(int32_t code) { ExitCodes.push_back(code); }
  TManualClock* fClock;
  TProcessExitHook fPrevious;
};

TEST(ExitDrain, EndsTheProcessWhenAWorkerStaysRegistered) {
  TManualClock clock;
  auto app = MakeRef<TDrainApplication>(&clock);
  auto worker = MakeRef<TRefObject>();
  app->RegisterWorker(worker.Get());
  ProcessExitCode = 3;
  app->Terminate();
  app->WaitForWorkers();
  // Restores the global exit code so later tests start from 0.
  ProcessExitCode = 0;
  // The drain waits until kWorkerDrainLimitMs of manual time has passed, then calls the exit hook
  // with ProcessExitCode, which is 3 here.
  EXPECT_EQ(app->Waits, kWorkerDrainLimitMs / kWorkerDrainWaitMs);
  EXPECT_EQ(app->ExitCodes, (std::vector<int32_t>{3}));
  EXPECT_TRUE(app->Exiting());
}

TEST(ExitDrain, HandlesPendingItemsAndStopsWhenTheWorkersLeave) {
  TManualClock clock;
  auto app = MakeRef<TDrainApplication>(&clock);
  auto worker = MakeRef<TRefObject>();
  auto other = MakeRef<TRefObject>();
  app->RegisterWorker(worker.Get());
  app->RegisterWorker(other.Get());
  EXPECT_EQ(app->WorkerCount(), 2);
  TCallLog log;
  TRef<TCallHandle> pending = app->PostCall(log.Proc(), nullptr, 9);
  app->Terminate();
  // One worker leaves on the second wait and the other on the third, so the drain stops after
  // three waits without calling the exit hook. The pending call 9 is handled during the drain.
  app->OnWait = [&](int wait) {
    if (wait == 2) app->UnregisterWorker(worker.Get());
    if (wait == 3) app->UnregisterWorker(other.Get());
  };
  app->WaitForWorkers();
  EXPECT_EQ(log.Values, (std::vector<int32_t>{9}));
  EXPECT_EQ(app->Waits, 3);
  EXPECT_EQ(app->WorkerCount(), 0);
  EXPECT_TRUE(app->ExitCodes.empty());
}

TEST(ExitDrain, AWorkerLeavingWakesTheRealWait) {
  auto app = MakeRef<TPumpApplication>();
  auto worker = MakeRef<TRefObject>();
  app->RegisterWorker(worker.Get());
  // No manual clock here: the real wait has to end when the other thread unregisters the worker.
  std::thread leaver([&] { app->UnregisterWorker(worker.Get()); });
  app->Terminate();
  app->WaitForWorkers();
  leaver.join();
  EXPECT_EQ(app->WorkerCount(), 0);
  // Unregistering an unknown object is harmless.
  app->UnregisterWorker(worker.Get());
}

}  // namespace
}  // namespace tamrel
