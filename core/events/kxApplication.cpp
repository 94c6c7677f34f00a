#include "core/events/kxApplication.h"

#include <cstdio>
#include <cstdlib>

#include "core/containers/kxLists.h"
#include "core/threads/kpThreads2.h"
#include "core/time/kxClock.h"

namespace tamrel {

std::atomic<TApplication*> Application{nullptr};
TApplicationFactory ApplicationFactory;
TProcessExitHook ProcessExitHook;
std::atomic<int32_t> ProcessExitCode{0};

namespace {
std::atomic<int64_t> gApplicationSerial{0};

void EndProcess(int32_t exitCode) {
  if (ProcessExitHook) {
    ProcessExitHook(exitCode);
    return;
  }
  std::fflush(nullptr);
  std::_Exit(exitCode);
}
}  // namespace

// ---- TCallHandle ----

TCallHandle::TCallHandle(TCallProc proc, TRefObject* sender, int32_t value, TRef<TRefObject> data) noexcept
    : Proc(proc), Sender(sender), Value(value), Data(std::move(data)) {}

void TCallHandle::Cleanup() {
  Proc = {};
  Sender = nullptr;
  Value = 0;
  Data.Reset();
  TRefObject::Cleanup();
}

// ---- TApplication ----

TApplication::TApplication()
    : TPostEventListEx(1024, 1),
      fSerial(gApplicationSerial.fetch_add(1) + 1),
      fWorkerLeft(MakeRef<TEventMPSemaphore>()) {
  fCallEventId = NewEventId();
  AddHandler(fCallEventId, TEventCallBack::Bind<&TApplication::RunPostedCall>(this));
  Application.store(this);
}

TApplication::~TApplication() = default;

void TApplication::Terminate() {
  if (fTerminateCalled.exchange(true)) return;
  if (OnTerminate) OnTerminate(this);
}

void TApplication::RegisterWorker(TRefObject* worker) {
  if (!worker) return;
  std::lock_guard lock(fWorkersLock);
  AppendToListCreating(fWorkers, worker);
}

void TApplication::UnregisterWorker(TRefObject* worker) {
  {
    std::lock_guard lock(fWorkersLock);
    if (!fWorkers) return;
    RemoveFromListFreeEmpty(fWorkers, worker);
  }
  fWorkerLeft->SetEvent();
}

int32_t TApplication::WorkerCount() {
  std::lock_guard lock(fWorkersLock);
  return fWorkers ? fWorkers->Count() : 0;
}

TRef<TCallHandle> TApplication::PostCall(TCallProc proc, TRefObject* sender, int32_t value,
                                         TRef<TRefObject> data) {
  auto handle = MakeRef<TCallHandle>(proc, sender, value, std::move(data));
  // The queue takes the second reference. The post's own answer tells
  // whether it was refused: the handle's count cannot, as the main thread
  // may already have run and released the call.
  if (!PostEvent(fCallEventId, TRef<TRefObject>(handle))) return nullptr;
  return handle;
}

void TApplication::RunPostedCall(TRefObject*, uint32_t, TRefObject* data) {
  auto* handle = dynamic_cast<TCallHandle*>(data);
  if (!handle) throw EInvalidCast();
  // Only the queue's reference left: the caller dropped its handle.
  if (handle->RefCount() <= 1) return;
  // The caller's reference stays the caller's: its holder gives it back.
  if (handle->Proc) handle->Proc(handle->Sender, handle->Value, handle->Data.Get());
}

void TApplication::AnnounceMainLoopEnded() {
  // Run announces it and the clean-up makes sure of it; the subscribers
  // (the thread timers) hear it once.
  if (fLoopEndAnnounced.exchange(true)) return;
  Dispatch(this, kMainLoopEndedEventId, nullptr);
}

void TApplication::WaitForWorkerSignal(int32_t ms) { fWorkerLeft->WaitFor(ms); }

void TApplication::DrainWorkers() {
  const int64_t start = ClockMs();
  bool workersLeft = false;
  for (;;) {
    ProcessAllEvents();
    workersLeft = WorkerCount() > 0;
    if (!workersLeft || ClockMs() - start >= kWorkerDrainLimitMs) break;
    WaitForWorkerSignal(kWorkerDrainWaitMs);
  }
  fExiting.store(true);
  ProcessAllEvents();
  if (workersLeft) EndProcess(ProcessExitCode.load());
}

void TApplication::Cleanup() {
  RemoveHandler(fCallEventId, TEventCallBack::Bind<&TApplication::RunPostedCall>(this));
  TApplication* self = this;
  Application.compare_exchange_strong(self, nullptr);
  try {
    AnnounceMainLoopEnded();
  } catch (...) {
    // Clean-up goes on; the queue is released in any case.
  }
  TPostEventListEx::Cleanup();
}

}  // namespace tamrel
