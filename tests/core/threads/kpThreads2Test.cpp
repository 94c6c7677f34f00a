/*
 * Checks the object layer over the thread primitives: reference-counted critical sections, a
 * re-entrant timed TMutex, two manual-reset events, TInterlockedCounter and the EThreadError
 * exception family. It also covers TThread with its Start, Terminate, WaitFor and WaitForEnd calls
 * and its handling of exceptions that escape Execute. Objects are made with MakeRef and held by
 * TRef; a running TThread holds its own reference until it ends, so an owner may drop its
 * reference early. Cross-thread checks run the contested call on a short-lived std::thread and
 * join it before reading the result.
 */
#include "core/threads/kpThreads2.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>

#include "core/base/kpTime.h"
#include "tests/core/WaitHelpers.h"

namespace tamrel {
namespace {

using ::testing::internal::CaptureStdout;
using ::testing::internal::GetCapturedStdout;
using testing::GiveOtherThreadsTime;
using testing::kGenerousMs;
using testing::WaitUntil;

TEST(kpThreads2Exceptions, MessagesAreClassNamesAndTheFamilyIsCatchable) {
  // With no argument the message is the class name; a given message replaces it.
  EXPECT_STREQ(EThreadError().what(), "EThreadError");
  EXPECT_STREQ(EMutexTakeOwnershipError().what(), "EMutexTakeOwnershipError");
  EXPECT_STREQ(EThreadError("no thread").what(), "no thread");
  // EMutexTakeOwnershipError derives from EThreadError, and EThreadError from TCommonException, so
  // one handler can catch the whole family.
  EXPECT_THROW(throw EMutexTakeOwnershipError(), EThreadError);
  EXPECT_THROW(throw EThreadError(), TCommonException);
}

TEST(kpThreads2, TimeoutToDurationOnlyMapsMinusOne) {
  // -1 means waiting without limit and becomes the largest int32_t; every other value, negative
  // ones included, passes through unchanged.
  EXPECT_EQ(TimeoutToDuration(-1), 0x7FFFFFFF);
  for (int32_t value : {0, 1, 5000, -2, 0x7FFFFFFF}) EXPECT_EQ(TimeoutToDuration(value), value);
}

TEST(kpThreads2, MainThreadIsTheStartUpThread) {
  // The test body runs on the thread that started the process; a std::thread never counts as the
  // main thread.
  EXPECT_TRUE(IsMainThread());
  bool onWorker = true;
  std::thread([&] { onWorker = IsMainThread(); }).join();
  EXPECT_FALSE(onWorker);
}

// --- Critical sections ---

template <class T>
class CriticalSections : public ::testing::Test {};
using CriticalSectionClasses = ::testing::Types<TCriticalSection, TSafeCriticalSection>;
// Each typed test runs once for TCriticalSection and once for TSafeCriticalSection, and both must
// pass the same checks.
TYPED_TEST_SUITE(CriticalSections, CriticalSectionClasses);

TYPED_TEST(CriticalSections, NestOnTheOwnerAndBlockOthersUntilFullyLeft) {
  TRef<TypeParam> section = MakeRef<TypeParam>();
  // The helper takes the enter and leave actions and checks both nesting on the owner and
  // exclusion of other threads.
  testing::ExpectNestedLockKeepsOthersOut([&] { section->Enter(); }, [&] { section->Leave(); });
}

TYPED_TEST(CriticalSections, ExcludeConcurrentWriters) {
  TRef<TypeParam> section = MakeRef<TypeParam>();
  int shared = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 5000; ++i) {
        section->Enter();
        // A read and a separate write, so any overlap between threads would lose an increment and
        // end below four times 5000.
        shared = shared + 1;
        section->Leave();
      }
    });
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(shared, 20000);
}

// --- TMutex ---

TEST(TMutex, TimedEntryOwnershipAndRelease) {
  TRef<TMutex> mutex = MakeRef<TMutex>();
  ASSERT_TRUE(mutex->Lock());
  // A zero timeout answers at once; on the owner it succeeds and adds a nesting level, which is
  // why two Unlock calls follow.
  EXPECT_TRUE(mutex->TryLock(0));  // re-entrant on the owner
  auto fromOtherThread = [&](auto action) {
    bool result = false;
    std::thread([&] { result = action(); }).join();
    return result;
  };
  EXPECT_FALSE(fromOtherThread([&] { return mutex->TryLock(0); }));
  EXPECT_FALSE(fromOtherThread([&] { return mutex->TryLock(30); }));
  // Unlock from a thread that does not own the mutex answers false and leaves the nesting as it
  // was.
  EXPECT_FALSE(fromOtherThread([&] { return mutex->Unlock(); }));  // not the owner
  EXPECT_TRUE(mutex->Unlock());
  EXPECT_FALSE(fromOtherThread([&] { return mutex->TryLock(0); }));  // still held once
  EXPECT_TRUE(mutex->Unlock());
  EXPECT_FALSE(mutex->Unlock());  // no longer held
  // The generous timeout keeps the other thread's wait from running out on a slow machine, and the
  // thread releases what it took.
  EXPECT_TRUE(fromOtherThread([&] { return mutex->TryLock(kGenerousMs) && mutex->Unlock(); }));
}

TEST(TMutex, WaiterGetsTheRegionWhenTheOwnerLeaves) {
  TRef<TMutex> mutex = MakeRef<TMutex>();
  mutex->Lock();
  std::atomic<bool> entered{false};
  std::thread waiter([&] {
    // -1 waits without limit, so the thread blocks until the owner's Unlock.
    entered = mutex->TryLock(-1);
    mutex->Unlock();
  });
  GiveOtherThreadsTime();
  // After the pause the waiter has had time to reach its wait, and it must still be blocked.
  EXPECT_FALSE(entered);
  mutex->Unlock();
  waiter.join();
  EXPECT_TRUE(entered);
}

// --- Manual-reset events ---

TEST(TEventMPSemaphore, StaysSetForEveryWaiterUntilReset) {
  TRef<TEventMPSemaphore> event = MakeRef<TEventMPSemaphore>();
  EXPECT_FALSE(event->WaitFor(0));
  // Reset on a clear event still answers true.
  EXPECT_TRUE(event->ResetEvent());  // clear already
  EXPECT_TRUE(event->SetEvent());
  EXPECT_TRUE(event->SetEvent());  // set already: no second signal
  // A set event lets every wait through without being consumed by it.
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(event->WaitFor(0));
  EXPECT_TRUE(event->ResetEvent());
  // One reset clears it: a second signal from the double set would show here.
  EXPECT_FALSE(event->WaitFor(0));
  EXPECT_FALSE(event->WaitFor(20));
}

TEST(TEventMPSemaphore, SetReleasesEveryWaitingThread) {
  TRef<TEventMPSemaphore> event = MakeRef<TEventMPSemaphore>();
  std::atomic<int> released{0};
  std::vector<std::thread> waiters;
  for (int t = 0; t < 3; ++t)
    waiters.emplace_back([&] {
      if (event->WaitFor(kGenerousMs)) ++released;
    });
  GiveOtherThreadsTime();
  EXPECT_EQ(released, 0);
  EXPECT_TRUE(event->SetEvent());
  for (auto& waiter : waiters) waiter.join();
  // One SetEvent frees all three waiters.
  EXPECT_EQ(released, 3);
}

TEST(TEventMPEvent, StaysSetUntilResetAndIgnoresAStaleSignal) {
  TRef<TEventMPEvent> event = MakeRef<TEventMPEvent>();
  EXPECT_FALSE(event->IsSet());
  EXPECT_FALSE(event->WaitFor(0));
  EXPECT_TRUE(event->SetEvent());
  EXPECT_TRUE(event->IsSet());
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(event->WaitFor(0));
  EXPECT_TRUE(event->ResetEvent());
  EXPECT_FALSE(event->IsSet());
  // The platform signal outlived the reset; the wait must see the clear flag
  // and time out.
  EXPECT_FALSE(event->WaitFor(50));
  EXPECT_FALSE(event->WaitFor(0));
}

TEST(TEventMPEvent, SetReleasesAWaitingThread) {
  TRef<TEventMPEvent> event = MakeRef<TEventMPEvent>();
  std::atomic<int> result{-1};
  std::thread waiter([&] { result = event->WaitFor(kGenerousMs) ? 1 : 0; });
  GiveOtherThreadsTime();
  EXPECT_EQ(result, -1);
  event->SetEvent();
  waiter.join();
  EXPECT_EQ(result, 1);
}

// --- TThread ---

class TLoopThread : public TThread {
public:
  // Ran and SawMainThread are written by Execute on the new thread and read by the test;
  // CleanedUp, when given, is raised by Cleanup.
  std::atomic<bool> Ran{false};
  std::atomic<bool> SawMainThread{true};
  std::atomic<bool>* CleanedUp = nullptr;
  // Polls Terminated every millisecond, so Terminate from another thread ends the loop soon after.
  void Execute() override {
    SawMainThread = IsMainThread();
    Ran = true;
    while (!Terminated()) SleepMs(1);
  }
  void Cleanup() override {
    if (CleanedUp) *CleanedUp = true;
    // Marks the flag first and then still runs the base class's Cleanup.
    TThread::Cleanup();
  }
};

TEST(TThread, WaitForOnANeverStartedThreadAnswersAtOnce) {
  TRef<TLoopThread> thread = MakeRef<TLoopThread>();
  // A thread that was never started counts as ended, for a zero wait and for an unlimited one
  // alike.
  EXPECT_TRUE(thread->WaitFor(0));
  EXPECT_TRUE(thread->WaitFor(-1));
}

TEST(TThread, RunsUntilTerminatedAndWaitForSeesTheEnd) {
  TRef<TLoopThread> thread = MakeRef<TLoopThread>();
  ASSERT_TRUE(thread->Start());
  EXPECT_NE(thread->ThreadID(), 0u);
  // Start hands over only once the thread holds its running lock.
  EXPECT_FALSE(thread->WaitFor(0));
  ASSERT_TRUE(WaitUntil([&] { return thread->Ran.load(); }));
  EXPECT_FALSE(thread->SawMainThread);
  thread->Terminate();
  // Terminate only raises the flag; WaitFor sees the end once Execute has returned.
  EXPECT_TRUE(thread->Terminated());
  EXPECT_TRUE(thread->WaitFor(kGenerousMs));
}

TEST(TThread, OwnerMayLetGoWhileTheThreadRuns) {
  std::atomic<bool> cleanedUp{false};
  auto* thread = new TLoopThread;
  thread->CleanedUp = &cleanedUp;
  ASSERT_TRUE(thread->Start());
  ASSERT_TRUE(WaitUntil([&] { return thread->Ran.load(); }));
  thread->Terminate();
  // The flag raised by Cleanup after the test's reference is gone shows that the thread finished
  // on its own reference.
  TRefObject::Free(thread);  // the running thread still holds the object
  EXPECT_TRUE(WaitUntil([&] { return cleanedUp.load(); }));
}

TEST(TThread, WaitForEndReturnsOnlyOnceTheThreadHasLetGoOfItsObject) {
  TRef<TLoopThread> thread = MakeRef<TLoopThread>();
  EXPECT_TRUE(thread->WaitForEnd(0));  // never started
  ASSERT_TRUE(thread->Start());
  ASSERT_TRUE(WaitUntil([&] { return thread->Ran.load(); }));
  EXPECT_FALSE(thread->WaitForEnd(0));
  thread->Terminate();
  ASSERT_TRUE(thread->WaitForEnd(kGenerousMs));
  // The thread's reference went before the end was signalled, not after.
  EXPECT_EQ(thread->RefCount(), 1);
  EXPECT_TRUE(thread->WaitForEnd(0));  // stays ended
}

// Asks about itself while it runs.
class TSelfWaitingThread : public TThread {
public:
  std::atomic<int> KnewItself{-1};
  std::atomic<int> SawOwnEnd{-1};
  void Execute() override {
    // IsRunningThread is true only when asked from the thread itself; the test thread sees false
    // before Start and after the end.
    KnewItself = IsRunningThread() ? 1 : 0;
    SawOwnEnd = WaitForEnd(-1) ? 1 : 0;  // must answer, not wait for ever
  }
};

TEST(TThread, TheRunningThreadKnowsItselfAndCannotWaitForItsOwnEnd) {
  TRef<TSelfWaitingThread> thread = MakeRef<TSelfWaitingThread>();
  EXPECT_FALSE(thread->IsRunningThread());
  ASSERT_TRUE(thread->Start());
  ASSERT_TRUE(thread->WaitForEnd(kGenerousMs));
  EXPECT_EQ(thread->KnewItself, 1);
  // WaitForEnd called by the thread on itself answers false at once.
  EXPECT_EQ(thread->SawOwnEnd, 0);
  EXPECT_FALSE(thread->IsRunningThread());
}

template <class E>
class TRaisingThread : public TThread {
public:
  // Throws the type the test chooses, one from the EThreadError family and one from the standard
  // library.
  void Execute() override { throw E("raised"); }
};

TEST(TThread, EscapingExceptionIsReportedOnStandardOutput) {
  TRef<TThread> threads[] = {MakeRef<TRaisingThread<EThreadError>>(),
                             MakeRef<TRaisingThread<std::runtime_error>>()};
  for (const TRef<TThread>& thread : threads) {
    CaptureStdout();
    // Capture starts before Start, so the report the thread writes after its exception lands in
    // the capture.
    ASSERT_TRUE(thread->Start());
    EXPECT_TRUE(thread->WaitFor(kGenerousMs));
    // The line follows the release of the running lock; the thread's own
    // reference goes last.
    EXPECT_TRUE(WaitUntil([&] { return thread->RefCount() == 1; }));
    // For either exception type, the report names the thread object by its address in hex.
    EXPECT_EQ(GetCapturedStdout(), "exception at thread " + AddressToHex(thread.Get()) + "\n");
  }
}

// --- TInterlockedCounter ---

TEST(TInterlockedCounter, LockedOperations) {
  // Increment and Decrement answer the new value; Exchange answers the old one.
  TRef<TInterlockedCounter> counter = MakeRef<TInterlockedCounter>(10);
  EXPECT_EQ(counter->Increment(), 11);
  EXPECT_EQ(counter->Decrement(), 10);
  EXPECT_EQ(counter->Exchange(3), 10);
  EXPECT_EQ(counter->Value(), 3);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 10000; ++i) counter->Increment();
    });
  for (auto& thread : threads) thread.join();
  // The 3 left by Exchange plus four times 10000 increments.
  EXPECT_EQ(counter->Value(), 40003);
}

}  // namespace
}  // namespace tamrel
