#include "core/threads/kxMonitors.h"

#include <algorithm>
#include <sched.h>

#include "core/threads/SysLock.h"
#include "core/base/kpTime.h"

namespace tamrel {

namespace {

std::atomic<int32_t> gStartedWorkers{0};
std::atomic<bool> gUnitAlive{false};
TSysCriticalSection gUnitLock;

}  // namespace

// --- TMonitor ---

TMonitor::TMonitor() {
  fMonitorLock.Init();
  fWaitSerialiser.Init();
}

void TMonitor::Cleanup() {
  fMonitorLock.Done();
  fWaitSerialiser.Done();
  fWakeEvent.Destroy();
  TRefObject::Cleanup();
}

void TMonitor::Lock() {
  fMonitorLock.Enter();
  try {
    // The run-time lock is held once however deep the owner nests, so that
    // Wait and SleepUnlocked free the monitor with a single leave.
    if (++fNestingCount > 1) fMonitorLock.Leave();
    fWakeEvent.SetEvent();
  } catch (...) {
    if (--fNestingCount == 0) fMonitorLock.Leave();
    throw;
  }
}

void TMonitor::Unlock() {
  if (--fNestingCount == 0) fMonitorLock.Leave();
}

void TMonitor::Wait() {
  int32_t saved = 0;
  fWaitSerialiser.Enter();
  try {
    fWakeEvent.ResetEvent();
    saved = fNestingCount;
    fNestingCount = 0;
    fMonitorLock.Leave();
    sched_yield();
    // Every Lock sets the event, so this ends as soon as another thread has
    // locked the monitor since the reset.
    fWakeEvent.WaitFor(UINT32_MAX);
  } catch (...) {
    fWaitSerialiser.Leave();
    throw;
  }
  // Leave the serialiser before re-entering, so a second waiter (who woke us
  // by locking) can take its turn.
  fWaitSerialiser.Leave();
  fMonitorLock.Enter();
  fNestingCount = saved;
  fWakeEvent.SetEvent();
}

void TMonitor::SleepUnlocked(int32_t ms) {
  const int32_t saved = fNestingCount;
  fNestingCount = 0;
  fMonitorLock.Leave();
  PauseMs(ms);
  fMonitorLock.Enter();
  fNestingCount = saved;
  fWakeEvent.SetEvent();
}

// --- TActiveMonitor ---

bool TActiveMonitor::StartThread(TWorkProc work, bool runLocked) {
  if (fWorkerThread || !work) return false;
  fState.store(runLocked ? as_Starting : as_Working);
  auto* thread = new TActiveThread(work);
  thread->fMonitor = this;
  TRefObject::AddReference(this);  // the worker's reference
  fWorkerThread = thread;
  gStartedWorkers.fetch_add(1);
  if (thread->Start()) return true;
  // Nothing ran: undo everything, so a later WaitForThread returns at once.
  gStartedWorkers.fetch_sub(1);
  fWorkerThread = nullptr;
  thread->fMonitor = nullptr;
  TRefObject::Free(thread);
  fState.store(as_NotStarted);
  TRefObject::DropReference(this);
  return false;
}

void TActiveMonitor::Lock() {
  TMonitor::Lock();
  while (fState.load() == as_Starting) Wait();
}

void TActiveMonitor::Terminate() {
  TMonitorGuard guard(*this);
  fTerminateRequested.store(true);
}

void TActiveMonitor::WaitForThread() {
  TMonitorGuard guard(*this);
  while (fState.load() == as_Working) Wait();
}

bool TActiveMonitor::WaitForThreadMs(int32_t ms) {
  if (ms == -1) {
    WaitForThread();
    return true;
  }
  // Polls in short slices so the wait ends soon after the worker closes.
  constexpr int64_t kPollMs = 10;
  TMonitorGuard guard(*this);
  const uint32_t start = TickCount32();
  for (;;) {
    const int64_t elapsed = static_cast<uint32_t>(TickCount32() - start);
    if (elapsed >= ms || fState.load() != as_Working) break;
    SleepUnlocked(static_cast<int32_t>(std::min<int64_t>(ms - elapsed, kPollMs)));
  }
  return fState.load() != as_Working;
}

bool TActiveMonitor::WaitForWorkerEnd(int32_t timeoutMs) {
  TActiveThread* thread = fWorkerThread;
  return !thread || thread->WaitForEnd(timeoutMs);
}

void TActiveMonitor::Cleanup() {
  TMonitor::Cleanup();
  if (TActiveThread* thread = fWorkerThread) {
    // Only drops our reference: the system thread is neither stopped nor
    // waited for (it has ended, since it held a reference to us).
    fWorkerThread = nullptr;
    TRefObject::Free(thread);
    gStartedWorkers.fetch_sub(1);
  }
}

// --- TActiveThread ---

void TActiveThread::Execute() {
  MaskFloatExceptions();
  TActiveMonitor* monitor = fMonitor;
  if (!monitor) return;
  bool locked = false;
  if (monitor->fState.load() == as_Starting) {
    monitor->TMonitor::Lock();  // the base lock: the override would wait on us
    monitor->fState.store(as_Working);
    locked = true;
  }
  try {
    fWork();
  } catch (...) {
    // Worker procedures have no one to report to; the worker closes normally.
  }
  if (!locked) monitor->TMonitor::Lock();
  monitor->fState.store(as_Closed);
  fMonitor = nullptr;
  monitor->Unlock();
  TRefObject::DropReference(monitor);  // may release the monitor and, with it, us
}

// --- TPostBox ---

bool TPostBox::Post(uint32_t code, TRef<TRefObject> data) {
  // A refused data object is released with the parameter, after the unlock.
  TMonitorGuard guard(*this);
  return !fClosed && Put(code, data);
}

void TPostBox::Close() {
  TMonitorGuard guard(*this);
  if (fClosed) return;
  fClosed = true;
  DoClose();
}

bool TPostBox::IsClosed() {
  TMonitorGuard guard(*this);
  return fClosed;
}

// --- Unit level ---

bool MonitorsGlobalEnter() {
  if (!gUnitAlive.load()) return false;
  gUnitLock.Enter();
  return true;
}

void MonitorsGlobalLeave() {
  if (gUnitAlive.load()) gUnitLock.Leave();
}

int32_t StartedWorkerCount() noexcept { return gStartedWorkers.load(); }

int32_t WaitForWorkers(int32_t ms) {
  const uint32_t start = TickCount32();
  while (gStartedWorkers.load() > 0) {
    PauseMs(10);
    if (static_cast<int64_t>(static_cast<uint32_t>(TickCount32() - start)) >= ms) break;
  }
  return gStartedWorkers.load();
}

void InitializeKxMonitors() {
  gUnitLock.Init();
  gUnitAlive.store(true);
}

void FinalizeKxMonitors() {
  WaitForWorkers(10000);
  gUnitAlive.store(false);
  gUnitLock.Done();
}

}  // namespace tamrel
