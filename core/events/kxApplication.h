// The application object: the main thread's posted-event queue, through
// which workers, the postman and the thread timers reach the main thread,
// plus the platform-independent half of the event loop. The platform
// application derives from it and implements the operations that need the
// real event loop; the UI core posts method calls through PostCall.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

#include "core/base/Hooks.h"
#include "core/base/kpExceptions.h"
#include "core/base/kpTypes.h"
#include "core/events/kxEventList.h"

namespace tamrel {

class TApplication;
class TEventMPSemaphore;
class TList;

// Dispatched on the application when its main loop has ended: the thread
// timers created on it stop.
inline constexpr uint32_t kMainLoopEndedEventId = 0;

// How long the exit drain waits for registered workers, and how long it
// waits between its rounds of posted items.
inline constexpr int32_t kWorkerDrainLimitMs = 30000;
inline constexpr int32_t kWorkerDrainWaitMs = 100;

// Raised when an object is not of the class an operation requires.
TAMREL_EXCEPTION(EInvalidCast, TCommonException);

// A deferred event: handler, sender, event code, data object.
using TCallProc = TMethod<void(TRefObject* sender, int32_t value, TRefObject* data)>;
using TApplicationNotify = TMethod<void(TApplication* application)>;

// One method call posted to the main thread. The queue holds one reference
// and the caller another; a caller that drops its reference before the call
// is dispatched cancels it.
class TCallHandle : public TRefObject {
public:
  TCallHandle(TCallProc proc, TRefObject* sender, int32_t value, TRef<TRefObject> data) noexcept;

  TCallProc Proc;
  TRefObject* Sender;  // not owned
  int32_t Value;
  TRef<TRefObject> Data;  // owned; released with the handle

  void Cleanup() override;
};

class TApplication : public TPostEventListEx {
public:
  // A queue of 1024 buckets whose identifiers start at 1, with the posted-call
  // handler registered under a new identifier; stored in Application.
  TApplication();

  // The operations of the event loop, in this order; the platform supplies
  // all but Terminate, RegisterWorker and UnregisterWorker. WakeDispatcher
  // (the queue's wake-up of the main thread) comes before them.

  // The exit drain after the event loop; the platform calls DrainWorkers.
  virtual void WaitForWorkers() = 0;
  // True once the platform event loop has been told to stop; from then on
  // posts are refused and the postman refuses messages.
  virtual bool Terminated() const = 0;
  // The process name.
  virtual UString GetTitle() = 0;
  virtual void SetTitle(const UString& text) = 0;
  // Called once by the creator right after construction.
  virtual void Initialize() = 0;
  // Runs the event loop until it is told to stop, then AnnounceMainLoopEnded
  // and WaitForWorkers.
  virtual void Run() = 0;
  // Handles the pending platform events without waiting, or, once the loop
  // has been told to leave, the pending posted items.
  virtual void ProcessMessages() = 0;
  // The first call fires OnTerminate; the platform override calls this and
  // then stops its loop.
  virtual void Terminate();
  // The set of running workers that the exit drain waits for. Any thread.
  virtual void RegisterWorker(TRefObject* worker);
  virtual void UnregisterWorker(TRefObject* worker);

  // Posts Proc(Sender, Value, Data) to the main thread. Any thread. The
  // caller keeps the returned handle for as long as it wants the call to
  // happen; nil (and Data released) when the queue refuses the post.
  TRef<TCallHandle> PostCall(TCallProc proc, TRefObject* sender, int32_t value, TRef<TRefObject> data = nullptr);

  bool TerminateCalled() const noexcept { return fTerminateCalled.load(); }
  uint32_t CallEventId() const noexcept { return fCallEventId; }
  int32_t WorkerCount();
  // Set by the exit drain before its last round of posted items.
  bool Exiting() const noexcept { return fExiting.load(); }
  // Tells application objects apart over the process's life (never 0), also
  // when one is allocated where an earlier one was.
  int64_t Serial() const noexcept { return fSerial; }

  // Called once, with the application, by the first Terminate (main thread).
  TApplicationNotify OnTerminate;

  // Unsubscribes the posted-call handler, clears Application and, unless
  // Run already did, announces the end of the main loop, so nothing keeps
  // posting into a released queue.
  void Cleanup() override;

protected:
  ~TApplication() override;

  // Dispatches kMainLoopEndedEventId with no data on the application's own
  // table; Run calls it when its loop has ended. Only the first call
  // dispatches.
  void AnnounceMainLoopEnded();
  // The exit drain, written once for every platform: for at most
  // kWorkerDrainLimitMs of ClockMs, handles every queued item and stops as
  // soon as no worker is registered, else waits kWorkerDrainWaitMs for one
  // to leave; then marks the application as exiting and handles the queue
  // once more. When time ran out with workers still registered, the process
  // ends through ProcessExitHook with ProcessExitCode.
  void DrainWorkers();
  // Waits up to ms for a worker to unregister. The pumped test application
  // moves its clock instead.
  virtual void WaitForWorkerSignal(int32_t ms);

private:
  void RunPostedCall(TRefObject* sender, uint32_t eventId, TRefObject* data);

  std::atomic<bool> fTerminateCalled{false};
  std::atomic<bool> fExiting{false};
  std::atomic<bool> fLoopEndAnnounced{false};
  uint32_t fCallEventId = 0;
  int64_t fSerial;
  std::mutex fWorkersLock;
  TRef<TList> fWorkers;  // created on first use, freed when empty; not owning
  TRef<TEventMPSemaphore> fWorkerLeft;
};

// The one application object; nil before it is created and after its
// clean-up. Read from any thread.
extern std::atomic<TApplication*> Application;

// The platform's creator of the application, called once by the main
// program: it frees any existing application, creates its own and calls
// Initialize.
using TApplicationFactory = TMethod<void()>;
extern TApplicationFactory ApplicationFactory;

// How the exit drain ends the process. Unset, the standard streams are
// flushed and the process ends at once with the code.
using TProcessExitHook = TMethod<void(int32_t exitCode)>;
extern TProcessExitHook ProcessExitHook;
// The exit code the process ends with when it is ended at once.
extern std::atomic<int32_t> ProcessExitCode;

}  // namespace tamrel
