// The system's lock and thread classes: re-entrant critical sections, a mutex
// with a timed try-lock, two manual-reset events, a thread with a virtual
// Execute, an atomic counter object, and which thread is the main thread.
// All of them may be shared between threads through references.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>

#include "core/base/SysObj.h"
#include "core/base/kpExceptions.h"

namespace tamrel {

class TSyncRegion;
class TSyncSignal;

TAMREL_EXCEPTION(EThreadError, TCommonException);
TAMREL_EXCEPTION(EMutexTakeOwnershipError, EThreadError);

// Whether the calling thread is the one that ran the start-up.
bool IsMainThread() noexcept;

// Time-outs are milliseconds with -1 for no limit; the primitives read -1 as
// kDurationForever, other negative values as microseconds, 0 as "do not wait".
int32_t TimeoutToDuration(int32_t timeoutMs) noexcept;

// A re-entrant critical section: Enter waits without limit; Enter and Leave
// may nest on one thread.
class TCriticalSection : public TRefObject {
public:
  TCriticalSection();
  void Enter();
  void Leave();

protected:
  ~TCriticalSection() override;

private:
  std::unique_ptr<TSyncRegion> fRegion;
};

// The same behaviour as TCriticalSection, kept as a class of its own so the
// two jobs that use one of each stay apart.
class TSafeCriticalSection : public TCriticalSection {};

// Holds a critical section (of either class) for a scope.
class TCriticalSectionGuard {
public:
  explicit TCriticalSectionGuard(TCriticalSection* section) : fSection(section) { fSection->Enter(); }
  ~TCriticalSectionGuard() { fSection->Leave(); }
  TCriticalSectionGuard(const TCriticalSectionGuard&) = delete;
  TCriticalSectionGuard& operator=(const TCriticalSectionGuard&) = delete;

private:
  TCriticalSection* fSection;
};

// A re-entrant region entered with a time-out.
class TMutex : public TRefObject {
public:
  TMutex();
  // True when entered within the time-out.
  bool TryLock(int32_t timeoutMs);
  bool Lock() { return TryLock(-1); }
  // False when the calling thread does not hold the region.
  bool Unlock();

protected:
  ~TMutex() override;

private:
  std::unique_ptr<TSyncRegion> fRegion;
};

// A manual-reset event over an auto-reset platform event and a flag; one
// waiter at a time waits. Nothing in the system creates one.
class TEventMPEvent : public TRefObject {
public:
  TEventMPEvent();
  bool IsSet();
  bool SetEvent();
  bool ResetEvent();
  bool WaitFor(int32_t timeoutMs);

protected:
  ~TEventMPEvent() override;

private:
  std::unique_ptr<TSyncSignal> fEvent;
  bool fSignalled = false;
  TRef<TMutex> fFlagLock;
  TRef<TMutex> fWaitLock;
};

// A manual-reset event over a binary semaphore: once set, every WaitFor
// passes until ResetEvent; any number of threads may wait at once.
class TEventMPSemaphore : public TRefObject {
public:
  TEventMPSemaphore();
  // True when the event is set.
  bool SetEvent();
  // True when the event is clear (or was already); false when the signal
  // could not be taken back, and the event then stays set.
  bool ResetEvent();
  bool WaitFor(int32_t timeoutMs);

protected:
  ~TEventMPSemaphore() override;

private:
  std::unique_ptr<TSyncSignal> fSemaphore;
  TRef<TCriticalSection> fGuard;
  bool fSignalled = false;
};

// A thread object. The thread holds its running lock while Execute runs, so
// WaitFor works by taking that lock; Start returns only once the new thread
// owns it. The running thread also keeps a reference to its object, so an
// owner may let go of the object while Execute still runs; the object's
// clean-up then runs on that thread, after Execute. An exception that
// escapes Execute is reported on standard output as "exception at thread "
// and the object's address, and the thread ends.
class TThread : public TRefObject {
public:
  TThread() = default;
  // True when a system thread was created.
  bool Start();
  virtual void Execute() = 0;
  // Only asks: Execute polls Terminated().
  virtual void Terminate();
  // True at once for a thread never started; otherwise true when the running
  // lock was taken within the time-out (Execute has ended). The waiter keeps
  // the lock.
  bool WaitFor(int32_t timeoutMs);
  // True at once for a thread never started; otherwise true when the thread
  // has let go of its object within the time-out: Execute has ended, and the
  // clean-up has run when the thread's reference was the last. What the
  // thread used may be finalised after that. False on the thread itself,
  // which cannot see its own end.
  bool WaitForEnd(int32_t timeoutMs);
  // The calling thread is the one this object last started.
  bool IsRunningThread() const noexcept { return fRunner.load() == std::this_thread::get_id(); }
  bool Terminated() const noexcept { return fTerminated.load(); }
  // The native identifier of the thread last started (0 before).
  uint64_t ThreadID() const noexcept { return fThreadID; }

private:
  static void Run(TThread* thread, TRef<TMutex> runningLock, TRef<TEventMPSemaphore> ended, TSyncSignal* owned);

  std::atomic<bool> fTerminated{false};
  uint64_t fThreadID = 0;
  std::atomic<std::thread::id> fRunner;
  TRef<TMutex> fRunningLock;
  TRef<TEventMPSemaphore> fEnded;  // set by the thread after its last touch of the object
};

// A locked 32-bit counter object.
class TInterlockedCounter : public TRefObject {
public:
  explicit TInterlockedCounter(int32_t startValue = 0) : fValue(startValue) {}
  int32_t Increment() noexcept;                // the new value
  int32_t Decrement() noexcept;                // the new value
  int32_t Exchange(int32_t newValue) noexcept;  // the old value
  int32_t Value() const noexcept { return fValue.load(); }

private:
  std::atomic<int32_t> fValue;
};

// Records the calling thread as the main thread.
void InitializeKpThreads2();

}  // namespace tamrel
