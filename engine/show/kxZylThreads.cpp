#include "engine/show/kxZylThreads.h"

#include <utility>

#include "core/base/kpTime.h"
#include "core/log/kpLog.h"

namespace tamrel {

namespace {

// A worker that has not yet started, or has closed and let go of its
// object, touches nothing any more. A monitor's worker closes first and
// then drops its references; a thread's clean-up may run on the thread
// itself. Objects without a worker have ended.
bool WorkerEnded(TRefObject* object, int32_t timeoutMs) {
  if (auto* monitor = dynamic_cast<TActiveMonitor*>(object)) {
    if (monitor->State() == as_NotStarted) return true;
    // A look without waiting takes no lock: the wait list is read under
    // the kill thread's own.
    if (timeoutMs != 0) monitor->WaitForThreadMs(timeoutMs);
    return monitor->State() == as_Closed && monitor->WaitForWorkerEnd(timeoutMs);
  }
  if (auto* thread = dynamic_cast<TThread*>(object)) return thread->WaitForEnd(timeoutMs);
  return true;
}

// Asks an object's worker to end.
void TerminateWorker(TRefObject* object) {
  if (auto* monitor = dynamic_cast<TActiveMonitor*>(object))
    monitor->Terminate();
  else if (auto* thread = dynamic_cast<TThread*>(object))
    thread->Terminate();
}

}  // namespace

// --- TZylThread ---

TZylThread::TZylThread() : fQueue(MakeRef<TThreadEventList>()) {
  fQueue->SetDispatchFilter(TDispatchFilter::Bind<&TZylThread::DispatchToHandler>(this));
}

void TZylThread::Cleanup() {
  TThread::Cleanup();
  if (fQueue) {
    fQueue->SetDispatchFilter({});
    fQueue->Close();
  }
  fQueue.Reset();
}

void TZylThread::DispatchToHandler(TRefObject*, uint32_t code, TRefObject* data, bool& handled) {
  handled = true;
  HandleMessage(code, data);
}

void TZylThread::HandleMessage(uint32_t, TRefObject*) {}

void TZylThread::ThreadFinished() { fRunning.store(false); }

void TZylThread::Execute() {
  try {
    ThreadStarted();
    while (!Terminated()) DoStep();
  } catch (...) {
    fRunning.store(false);
    throw;
  }
  try {
    ThreadFinished();
  } catch (...) {
    // The loop has ended normally; a failing farewell changes nothing.
  }
  fRunning.store(false);
}

void TZylThread::Terminate() {
  if (fQueue) fQueue->Close();
  TThread::Terminate();
}

bool TZylThread::Start() {
  // Set before the thread exists, so an early ThreadFinished is not undone.
  bool expected = false;
  if (!fRunning.compare_exchange_strong(expected, true)) return false;
  if (TThread::Start()) return true;
  fRunning.store(false);
  return false;
}

void TZylThread::Stop() {
  Terminate();
  // The owner may finalise what the thread used once Stop returns, so the
  // wait covers the thread's last touch of the object as well. On the
  // thread itself (its reference was the last) the body has ended already.
  if (!IsRunningThread()) WaitForEnd(-1);
}

bool TZylThread::PostMessage(uint32_t code, TRef<TRefObject> data) {
  if (!fQueue) return false;
  return fQueue->PostEvent(code, std::move(data));
}

// --- TKillThread ---

void TKillThread::TItemArray::Append(TItem item) {
  // Doubling keeps appends cheap however many loaders pile up.
  if (fItems.size() == fItems.capacity()) fItems.reserve(fItems.capacity() * 2);
  fItems.push_back(std::move(item));
}

TKillThread::TItem TKillThread::TItemArray::TakeFirst() {
  TItem item = std::move(fItems.front());
  fItems.erase(fItems.begin());
  return item;
}

TKillThread::TKillThread(int32_t timeoutMs) : fTimeoutMs(timeoutMs) {
  StartThread(TWorkProc::Bind<&TKillThread::Thread>(this));
}

void TKillThread::Cleanup() {
  // The worker holds a reference while it runs, so it has ended here and
  // left both lists empty, unless it never started.
  if (!fWaitList.Empty()) ConsoleWriteLineInt(u"????????????? Kill Thread Free ", fWaitList.Count());
  for (TItem& item : fQueue.Items()) Release(item.Object);
  for (TItem& item : fWaitList.Items()) Release(item.Object);
  fQueue.Items().clear();
  fWaitList.Items().clear();
  TActiveMonitor::Cleanup();
}

void TKillThread::Enqueue(TRef<TRefObject> object, bool counted) {
  if (!object) return;
  TMonitorGuard guard(*this);  // the lock wakes the worker
  fQueue.Append({std::move(object), counted});
  if (counted) ++fPendingCount;
}

void TKillThread::AddCounted(TRef<TRefObject> object) { Enqueue(std::move(object), true); }

void TKillThread::Add(TRef<TRefObject> object) { Enqueue(std::move(object), false); }

int32_t TKillThread::PendingCount() {
  TMonitorGuard guard(*this);
  return fPendingCount;
}

int32_t TKillThread::WaitListCount() {
  TMonitorGuard guard(*this);
  return fWaitList.Count();
}

void TKillThread::Release(TRef<TRefObject>& object) {
  try {
    object.Reset();
  } catch (...) {
    ConsoleWriteLine(u"Kill Item Exception at kxZylThreads.TKillThread.Thread");
  }
}

bool TKillThread::TryFree(TRef<TRefObject>& object, int32_t ms) {
  try {
    if (!WorkerEnded(object.Get(), ms)) return false;
    object.Reset();
  } catch (...) {
    // Counted as freed: the object is not tried again.
  }
  return true;
}

std::vector<TKillThread::TItem> TKillThread::TakeFinished() {
  std::vector<TItem> finished;
  std::vector<TItem>& items = fWaitList.Items();
  for (std::size_t i = 0; i < items.size();) {
    if (!WorkerEnded(items[i].Object.Get(), 0)) {
      ++i;
      continue;
    }
    finished.push_back(std::move(items[i]));
    items.erase(items.begin() + static_cast<std::ptrdiff_t>(i));
  }
  return finished;
}

void TKillThread::Thread() {
  for (;;) {
    TItem taken;
    std::vector<TItem> finished;
    int32_t waitCount = 0;
    {
      TMonitorGuard guard(*this);
      while (!TerminateRequested() && fQueue.Empty()) {
        if (fWaitList.Empty()) {
          Wait();
        } else {
          SleepUnlocked(kWaitListPollMs);  // then look at the wait list again
          break;
        }
      }
      if (!fQueue.Empty()) {
        taken = fQueue.TakeFirst();
        if (taken.Counted) --fPendingCount;
      }
      finished = TakeFinished();
      waitCount = fWaitList.Count();
    }
    // Releases run outside the lock: a clean-up may take its time.
    if (!finished.empty()) {
      for (TItem& item : finished) Release(item.Object);
      ConsoleWriteLineInt(u"WaitList.Count ", waitCount);
    }
    if (taken.Object) {
      // An uncounted object waits only while its worker still runs; the
      // kill thread's end must include that worker's end.
      if (!taken.Counted && WorkerEnded(taken.Object.Get(), 0)) {
        Release(taken.Object);
      } else if (!taken.Counted || !TryFree(taken.Object, fTimeoutMs)) {
        TMonitorGuard guard(*this);
        fWaitList.Append({std::move(taken.Object), false});
      }
    }
    TMonitorGuard guard(*this);
    if (TerminateRequested() && fQueue.Empty()) break;
  }
  // The owner goes on to free what these workers read once this returns:
  // wait for each of them, however long its current step takes.
  std::vector<TItem> waiting;
  {
    TMonitorGuard guard(*this);
    waiting = std::move(fWaitList.Items());
    fWaitList.Items().clear();
  }
  for (TItem& item : waiting) {
    try {
      TerminateWorker(item.Object.Get());
      while (!WorkerEnded(item.Object.Get(), -1)) PauseMs(1);  // a worker still starting
    } catch (...) {
      // Waiting failed: the release below is all that is left to do.
    }
    Release(item.Object);
  }
}

// --- TZylThread2 ---

void TZylThread2::StartOnce() {
  if (!fStarted) fStarted = Start();
}

void TZylThread2::StopAndWait() {
  Terminate();
  WaitForThread();
}

void TZylThread2::Execute() {
  ThreadStarted();
  while (!TerminateRequested()) DoStep();
  try {
    ThreadFinished();
  } catch (...) {
    // The loop has ended; a failing farewell changes nothing.
  }
}

}  // namespace tamrel
