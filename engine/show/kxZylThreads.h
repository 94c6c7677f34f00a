// The show engine's threads. TZylThread is the base of the engine, the music
// player and the music loader: a thread with a private message queue whose
// loop calls one step until it is terminated. TKillThread frees replaced
// slide loaders and music players away from the main thread. TZylThread2
// (the same loop on a worker with a post box) and TZylEvent have no users.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "core/base/SysObj.h"
#include "core/events/kxAppPostman.h"
#include "core/events/kxThreadEventList.h"
#include "core/threads/kpThreads2.h"
#include "core/threads/kxMonitors.h"

namespace tamrel {

class TZylThread : public TThread {
 public:
  // The queue's handler is HandleMessage; nothing runs until Start.
  TZylThread();
  // Releases the queue after the core clean-up.
  void Cleanup() override;

  // The body: ThreadStarted, DoStep until terminated, ThreadFinished. An
  // exception from the loop ends the body and reaches the core thread, which
  // reports it; one from ThreadFinished is dropped.
  void Execute() override;
  // Closes the queue first (no message is accepted or handled afterwards),
  // then sets the terminate flag.
  void Terminate() override;

  // False when the thread already runs or no thread could be made.
  virtual bool Start();
  // Terminate, then waits without limit until the thread has let go of the
  // object (TThread::WaitForEnd); on the thread itself only Terminate.
  virtual void Stop();

  // The message queue; its owner dispatches it (ProcessQueue) where it
  // chooses: a worker in its DoStep, the engine in its main loop.
  TThreadEventList* Queue() const noexcept { return fQueue.Get(); }
  // Any thread: queues a message; after Terminate the data is released
  // unhandled (false).
  bool PostMessage(uint32_t code, TRef<TRefObject> data);
  bool Running() const noexcept { return fRunning.load(); }

 protected:
  ~TZylThread() override = default;

  virtual void HandleMessage(uint32_t code, TRefObject* data);
  virtual void ThreadStarted() {}
  // Clears Running.
  virtual void ThreadFinished();
  virtual void DoStep() = 0;

 private:
  void DispatchToHandler(TRefObject* sender, uint32_t code, TRefObject* data, bool& handled);

  TRef<TThreadEventList> fQueue;
  std::atomic<bool> fRunning{false};
};

// Frees objects handed over by the engine on a worker of its own. A worker
// is a TActiveMonitor's or a TThread's own; it has ended once it has let go
// of the object (TActiveMonitor::WaitForWorkerEnd, TThread::WaitForEnd). A
// counted object (a slide loader) gets TimeoutMs for its own worker to end
// before it is released, an uncounted one (a music player) none; one still
// running then waits in the wait list, which the worker looks at again
// every kWaitListPollMs until the object's worker has ended. At termination the worker drains its queue and then waits, without
// limit, for every object in the wait list, so an owner that terminates the
// kill thread and waits for it (StopMonitor) may free what those workers use.
// The objects' workers must never send to the thread that waits there.
class TKillThread : public TActiveMonitor {
 public:
  static constexpr int32_t kInitialCapacity = 8;
  static constexpr int32_t kWaitListPollMs = 50;

  // Starts the worker.
  explicit TKillThread(int32_t timeoutMs);
  // Releases whatever a worker that never ran left behind.
  void Cleanup() override;

  // Takes over the caller's reference. AddCounted is for objects whose
  // worker may still be busy (slide loaders); Add is for objects whose
  // worker was told to end (music players): released at once when it has.
  void AddCounted(TRef<TRefObject> object);
  void Add(TRef<TRefObject> object);

  // Counted objects queued and not yet taken by the worker.
  int32_t PendingCount();
  int32_t WaitListCount();
  int32_t TimeoutMs() const noexcept { return fTimeoutMs; }

  // Waits up to ms for the object's worker to end, then releases the
  // reference; false (reference kept) when the worker still runs. An
  // exception counts as freed.
  static bool TryFree(TRef<TRefObject>& object, int32_t ms);

 private:
  struct TItem {
    TRef<TRefObject> Object;
    bool Counted;
  };
  // A growable array that doubles from kInitialCapacity when full.
  class TItemArray {
   public:
    TItemArray() { fItems.reserve(kInitialCapacity); }
    void Append(TItem item);
    bool Empty() const noexcept { return fItems.empty(); }
    int32_t Count() const noexcept { return static_cast<int32_t>(fItems.size()); }
    TItem TakeFirst();
    std::vector<TItem>& Items() noexcept { return fItems; }

   private:
    std::vector<TItem> fItems;
  };

  void Enqueue(TRef<TRefObject> object, bool counted);
  void Thread();
  // Takes the entries whose worker has ended out of the wait list.
  std::vector<TItem> TakeFinished();
  static void Release(TRef<TRefObject>& object);

  TItemArray fQueue;
  TItemArray fWaitList;
  int32_t fTimeoutMs;
  int32_t fPendingCount = 0;
};

// A TAppPostMonitor whose worker runs the TZylThread loop. Nothing creates
// one in this system.
class TZylThread2 : public TAppPostMonitor {
 public:
  // Starts the worker when it never was; the answer of that start sticks.
  void StartOnce();
  // Terminate, then waits for the worker.
  void StopAndWait();
  bool Started() const noexcept { return fStarted; }

 protected:
  void Execute() override;
  void HandleMessage(int32_t, TRefObject*) override {}
  virtual void ThreadStarted() {}
  virtual void ThreadFinished() {}
  virtual void DoStep() = 0;

 private:
  bool fStarted = false;
};

// A bare event object; nothing creates one in this system.
class TZylEvent : public TRefObject {};

}  // namespace tamrel
