// Monitors and worker threads. A TMonitor is a re-entrant lock with a wait in
// which every lock wakes the waiter; a TActiveMonitor owns one worker thread
// that runs a work procedure; a TPostBox is a monitor that is a mailbox.
// Every worker masks floating-point exceptions and drops the exceptions of
// its work procedure; the unit's finalisation waits for started workers.
#pragma once

#include <atomic>
#include <cstdint>

#include "core/base/Hooks.h"
#include "core/base/SysObj.h"
#include "core/threads/kpThreads2.h"
#include "core/threads/kxEventsSync.h"

namespace tamrel {

class TMonitor : public TRefObject {
public:
  TMonitor();
  void Cleanup() override;
  // Enters the monitor (nesting on the owning thread) and wakes the waiter.
  virtual void Lock();
  // Leaves one level; does not wake the waiter.
  void Unlock();
  // With the monitor locked: gives it up until another thread has locked it
  // and unlocked it again. No time-out.
  void Wait();
  // With the monitor locked: gives it up for a fixed pause, not cut short.
  void SleepUnlocked(int32_t ms);

private:
  TAutoEvent fWakeEvent;
  // Held exactly once by the owner, however deep it has nested.
  TSysCriticalSection fMonitorLock;
  // Held by the one thread that waits.
  TSysCriticalSection fWaitSerialiser;
  int32_t fNestingCount = 0;
};

// Holds a monitor locked for a scope.
class TMonitorGuard {
public:
  explicit TMonitorGuard(TMonitor& monitor) : fMonitor(monitor) { fMonitor.Lock(); }
  ~TMonitorGuard() { fMonitor.Unlock(); }
  TMonitorGuard(const TMonitorGuard&) = delete;
  TMonitorGuard& operator=(const TMonitorGuard&) = delete;

private:
  TMonitor& fMonitor;
};

enum TActivityState : uint8_t { as_NotStarted = 0, as_Starting = 1, as_Working = 2, as_Closed = 3 };

// A work procedure: a parameterless method bound to an object, usually a
// method of the monitor.
using TWorkProc = TMethod<void()>;

class TActiveThread;

class TActiveMonitor : public TMonitor {
public:
  void Cleanup() override;
  // Starts the one worker thread. With runLocked the worker takes the
  // monitor before the procedure runs and no other thread gets in first.
  // False when a worker exists already, work is empty or no thread could be
  // started (the monitor then stays not started).
  bool StartThread(TWorkProc work, bool runLocked = false);
  // Waits, after locking, while the worker has not yet taken the monitor.
  void Lock() override;
  // Asks the work procedure to return; it polls TerminateRequested().
  virtual void Terminate();
  // Returns when the worker has closed (at once when none is working).
  void WaitForThread();
  // -1 waits without limit; true when the worker is no longer working.
  bool WaitForThreadMs(int32_t ms);
  // True when no worker was started or, within the time-out, the worker's
  // thread has let go of the monitor and of itself (TThread::WaitForEnd):
  // a closed worker still drops its references after the close.
  bool WaitForWorkerEnd(int32_t timeoutMs);

  TActivityState State() const noexcept { return fState.load(); }
  bool TerminateRequested() const noexcept { return fTerminateRequested.load(); }

private:
  friend class TActiveThread;
  TActiveThread* fWorkerThread = nullptr;
  std::atomic<TActivityState> fState{as_NotStarted};
  std::atomic<bool> fTerminateRequested{false};
};

// The thread of a TActiveMonitor: runs the work procedure and closes the
// monitor. Holds a reference to the monitor while it runs.
class TActiveThread : public TThread {
public:
  explicit TActiveThread(TWorkProc work) : fWork(work) {}
  void Execute() override;

private:
  friend class TActiveMonitor;
  TActiveMonitor* fMonitor = nullptr;
  TWorkProc fWork;
};

// A mailbox monitor. A data object handed to Post belongs to the box from
// then on: when the box refuses it (closed, or Put answered false), it is
// released at once.
class TPostBox : public TMonitor {
public:
  bool Post(uint32_t code, TRef<TRefObject> data);
  // Refuses every later post; a second call does nothing.
  void Close();
  bool IsClosed();
  // Delivers a message and waits for it; the data object belongs to the box
  // as for a post and is released once the message was handled.
  virtual bool Send(uint32_t code, TRef<TRefObject> data) = 0;

protected:
  // Takes the message: moves data out when accepting it; false refuses it.
  virtual bool Put(uint32_t code, TRef<TRefObject>& data) = 0;
  virtual void DoClose() {}

private:
  bool fClosed = false;
};

// The unit lock, for singletons of other units; false (and nothing entered)
// after the unit's finalisation.
bool MonitorsGlobalEnter();
void MonitorsGlobalLeave();

// Waits while started workers remain, at most ms; returns the count then.
int32_t WaitForWorkers(int32_t ms);
// Workers started and not yet cleaned up with their monitor.
int32_t StartedWorkerCount() noexcept;

void InitializeKxMonitors();
// Waits up to 10000 ms for started workers, then closes the unit lock.
void FinalizeKxMonitors();

}  // namespace tamrel
