// Thread event lists deliver events to a thread of one's own rather than the
// main thread: any thread posts or sends into a TThreadEventList, and the
// owning thread dispatches the queued events when it calls ProcessQueue.
#pragma once

#include <cstdint>

#include "core/base/Hooks.h"
#include "core/events/kxEventList.h"

namespace tamrel {

class TList;
class TSafeCriticalSection;
class TEventMPSemaphore;

namespace kxThreadEventList {

// A queued event; a sent one carries the semaphore its sender waits on.
class TMessageItem : public TRefObject {
public:
  TMessageItem(int32_t eventId, TRef<TRefObject> data, TRef<TEventMPSemaphore> completion);
  void Cleanup() override;

  TRef<TEventMPSemaphore> Completion;
  int32_t EventId;
  TRef<TRefObject> Data;
};

}  // namespace kxThreadEventList

// Called before the handlers of each dispatch; setting handled skips them.
using TDispatchFilter = TMethod<void(TRefObject* sender, uint32_t eventId, TRefObject* data, bool& handled)>;

class TThreadEventList : public TPostEventList {
public:
  // 1024 buckets, identifiers from 1, an open queue.
  TThreadEventList();

  // Queues the event; on a closed list the data is released at once (false).
  bool PostEvent(uint32_t eventId, TRef<TRefObject> data) override;
  // Queues the event and waits until the owning thread has handled it (or
  // the list was closed); the data object stays the caller's. Returns at once
  // on a closed list. Never called by the owning thread itself.
  void SendEvent(uint32_t eventId, TRefObject* data) override;

  // Owning thread: dispatches the queued events in order, with the list as
  // sender. A handler's exception is dropped; its event still completes.
  void ProcessQueue();
  // The dispatch filter first, then the handlers unless it set handled.
  void Dispatch(TRefObject* sender, uint32_t eventId, TRefObject* data) override;
  void SetDispatchFilter(TDispatchFilter filter);

  // Releases every waiting sender and every queued event; later posts
  // release their data at once and sends return at once.
  void Close();
  bool IsClosed();

  void Cleanup() override;

protected:
  ~TThreadEventList() override;
  // Called under the list's lock after an event was queued.
  virtual void Posted([[maybe_unused]] bool isSend) {}

private:
  // Appends the item unless the list is closed; false then.
  bool Enqueue(kxThreadEventList::TMessageItem* item, bool isSend);

  TRef<TList> fQueue;  // counted items; nil once closed
  TRef<TSafeCriticalSection> fLock;
  TDispatchFilter fDispatchFilter;
};

// A thread event list with a semaphore set whenever an event arrives, so the
// owning thread can sleep until there is work.
class TThreadEventListEx : public TThreadEventList {
public:
  TThreadEventListEx();
  TEventMPSemaphore* ArrivalEvent() const noexcept { return fArrival.Get(); }

protected:
  ~TThreadEventListEx() override;
  void Posted(bool isSend) override;

private:
  TRef<TEventMPSemaphore> fArrival;
};

}  // namespace tamrel
