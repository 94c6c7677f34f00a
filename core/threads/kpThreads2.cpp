/*
 * Builds the lock, event and thread classes on the waitable primitives: critical sections and
 * mutexes wrap a region, and the two events wrap an auto-reset signal so that they act as
 * manual-reset events. Start creates a fresh running lock and end event, hands them to Run on a
 * detached std::thread, and blocks until Run holds the running lock. WaitFor then waits for that
 * lock and WaitForEnd for the end event, with timeouts in milliseconds and -1 meaning no limit.
 */
#include "core/threads/kpThreads2.h"

#include <cstdio>
#include <thread>

#include "core/threads/SyncPrimitives.h"
#include "core/base/kpTime.h"

namespace tamrel {

namespace {
// Default until InitializeKpThreads2 runs, so IsMainThread is false on every thread before then.
std::thread::id gMainThread;
}  // namespace

void InitializeKpThreads2() { gMainThread = std::this_thread::get_id(); }

bool IsMainThread() noexcept { return std::this_thread::get_id() == gMainThread; }

// Only -1 becomes unlimited; other values pass on unchanged, positive ones as milliseconds and 0
// as no wait.
int32_t TimeoutToDuration(int32_t timeoutMs) noexcept { return timeoutMs == -1 ? kDurationForever : timeoutMs; }

// --- TCriticalSection ---

TCriticalSection::TCriticalSection() : fRegion(std::make_unique<TSyncRegion>()) {}
TCriticalSection::~TCriticalSection() = default;
void TCriticalSection::Enter() { fRegion->Enter(kDurationForever); }
void TCriticalSection::Leave() { fRegion->Exit(); }

// --- TMutex ---

TMutex::TMutex() : fRegion(std::make_unique<TSyncRegion>()) {}
TMutex::~TMutex() = default;
bool TMutex::TryLock(int32_t timeoutMs) { return fRegion->Enter(TimeoutToDuration(timeoutMs)); }
bool TMutex::Unlock() { return fRegion->Exit(); }

// --- TEventMPEvent ---

TEventMPEvent::TEventMPEvent()
    : fEvent(std::make_unique<TSyncSignal>()), fFlagLock(MakeRef<TMutex>()), fWaitLock(MakeRef<TMutex>()) {}
TEventMPEvent::~TEventMPEvent() = default;

bool TEventMPEvent::IsSet() {
  fFlagLock->Lock();
  const bool signalled = fSignalled;
  fFlagLock->Unlock();
  return signalled;
}

bool TEventMPEvent::SetEvent() {
  fFlagLock->Lock();
  fEvent->Set();
  fSignalled = true;
  fFlagLock->Unlock();
  return true;
}

bool TEventMPEvent::ResetEvent() {
  // The platform signal may stay behind; WaitFor checks the flag after every
  // wake-up and waits again when it is clear.
  fFlagLock->Lock();
  fSignalled = false;
  fFlagLock->Unlock();
  return true;
}

bool TEventMPEvent::WaitFor(int32_t timeoutMs) {
  int64_t last = MillisecondTicks();
  // Waiters take turns on the wait lock; last is read before it, so the time spent getting the
  // lock counts against the timeout.
  if (!fWaitLock->TryLock(timeoutMs)) return false;
  bool result = IsSet();
  int32_t remaining = timeoutMs;
  // Each wake-up consumes the signal. With the flag set, the signal is set again; otherwise it was
  // left from before ResetEvent and the remaining time shrinks, e.g. a 100 ms wait woken after 30
  // ms has 70 ms left.
  while (!result && fEvent->Wait(TimeoutToDuration(remaining))) {
    if (IsSet()) {
      fEvent->Set();  // pass the signal on to the next waiter
      result = true;
    } else if (remaining != 0 && remaining != -1) {
      const int64_t now = MillisecondTicks();
      const int64_t passed = now - last;
      remaining = passed >= remaining ? 0 : static_cast<int32_t>(remaining - passed);
      last = now;
    }
    if (remaining == 0) break;
  }
  fWaitLock->Unlock();
  return result;
}

// --- TEventMPSemaphore ---

TEventMPSemaphore::TEventMPSemaphore() : fSemaphore(std::make_unique<TSyncSignal>()), fGuard(MakeRef<TCriticalSection>()) {}
TEventMPSemaphore::~TEventMPSemaphore() = default;

bool TEventMPSemaphore::SetEvent() {
  fGuard->Enter();
  if (!fSignalled) fSignalled = fSemaphore->Set();
  const bool signalled = fSignalled;
  fGuard->Leave();
  return signalled;
}

bool TEventMPSemaphore::ResetEvent() {
  // As a duration, -1 is one microsecond, so the signal is taken almost without waiting.
  constexpr int32_t kOneMicrosecond = -1;
  fGuard->Enter();
  if (fSignalled && fSemaphore->Wait(kOneMicrosecond)) fSignalled = false;
  const bool clear = !fSignalled;
  fGuard->Leave();
  return clear;
}

bool TEventMPSemaphore::WaitFor(int32_t timeoutMs) {
  if (!fSemaphore->Wait(TimeoutToDuration(timeoutMs))) return false;
  // Give the signal back so the event stays set for every later waiter.
  fGuard->Enter();
  fSemaphore->Set();
  fGuard->Leave();
  return true;
}

// --- TThread ---

bool TThread::Start() {
  TRef<TMutex> runningLock = MakeRef<TMutex>();
  fRunningLock = runningLock;
  TRef<TEventMPSemaphore> ended = MakeRef<TEventMPSemaphore>();
  fEnded = ended;
  fTerminated.store(false);
  TSyncSignal owned;
  TRefObject::AddReference(this);  // held by the running thread
  try {
    std::thread thread(Run, this, std::move(runningLock), std::move(ended), &owned);
    fThreadID = static_cast<uint64_t>(thread.native_handle());
    thread.detach();
  } catch (...) {  // std::system_error when the system refuses a thread
    TRefObject::DropReference(this);
    fEnded.Reset();
    return false;
  }
  // A WaitFor right after Start must find the running lock taken.
  owned.Wait(kDurationForever);
  return true;
}

void TThread::Run(TThread* thread, TRef<TMutex> runningLock, TRef<TEventMPSemaphore> ended, TSyncSignal* owned) {
  thread->fRunner.store(std::this_thread::get_id());
  try {
    bool taken = false;
    try {
      // Lock failures are caught so that owned is always set and Start cannot hang; the failure is
      // raised only after that.
      taken = runningLock->Lock();
    } catch (...) {
    }
    owned->Set();  // Start returns now; `owned` lives on its stack
    if (!taken) throw EMutexTakeOwnershipError();
    try {
      thread->Execute();
    } catch (...) {
      // Released before the rethrow so that waiters in WaitFor are not held for good.
      runningLock->Unlock();
      throw;
    }
    runningLock->Unlock();
  } catch (...) {
    // An exception leaving the thread function would terminate the process, so any exception is
    // reported on standard output with the object's address instead.
    const std::string line = "exception at thread " + AddressToHex(thread) + "\n";
    std::fputs(line.c_str(), stdout);
    std::fflush(stdout);
  }
  // This thread's reference to the running lock goes before its reference to the object, taken in
  // Start.
  runningLock.Reset();
  TRefObject::DropReference(thread);
  // Only now may a waiter finalise what the object's clean-up used.
  ended->SetEvent();
}

void TThread::Terminate() { fTerminated.store(true); }

bool TThread::WaitFor(int32_t timeoutMs) {
  // A thread never started leaves nothing to wait for; otherwise the lock is free only after
  // Execute has returned or raised.
  if (!fRunningLock) return true;
  return fRunningLock->TryLock(timeoutMs);
}

bool TThread::WaitForEnd(int32_t timeoutMs) {
  if (!fEnded) return true;
  // Answers false at once when IsRunningThread() holds.
  if (IsRunningThread()) return false;
  return fEnded->WaitFor(timeoutMs);
}

// --- TInterlockedCounter ---

int32_t TInterlockedCounter::Increment() noexcept { return fValue.fetch_add(1) + 1; }
int32_t TInterlockedCounter::Decrement() noexcept { return fValue.fetch_sub(1) - 1; }
int32_t TInterlockedCounter::Exchange(int32_t newValue) noexcept { return fValue.exchange(newValue); }

}  // namespace tamrel
