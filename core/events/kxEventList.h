// The road by which work on any thread reaches the main thread. TEventList is
// a thread-safe table from numeric event identifiers to handler methods;
// TPostEventListEx adds a queue: any thread posts an event and returns, or
// sends one and waits until the main thread has handled it. The platform
// application wakes the main thread for each queued item (WakeDispatcher) and
// the main thread hands it to ProcessEvent.
#pragma once

#include <cstdint>
#include <list>
#include <span>
#include <vector>

#include "core/base/Hooks.h"
#include "core/base/SysObj.h"
#include "core/events/kxEventUtils.h"

namespace tamrel {

class TCriticalSection;
class TSafeCriticalSection;
class TEventMPSemaphore;
class TInterlockedCounter;

using TEventCallBack = TMethod<void(TRefObject* sender, uint32_t eventId, TRefObject* data)>;

class TCustomEventList : public TRefObject {
public:
  virtual uint32_t NewEventId() = 0;
  virtual void AddHandler(uint32_t eventId, TEventCallBack handler) = 0;
  virtual void RemoveHandler(uint32_t eventId, TEventCallBack handler) = 0;
  virtual void Dispatch(TRefObject* sender, uint32_t eventId, TRefObject* data) = 0;
};

// One registration. Its bucket chain holds one reference to it; a dispatch
// holds another while it runs, so a count of 1 means "removed meanwhile".
class TEventListItem : public TRefObject {
public:
  TEventListItem(uint32_t eventId, TEventCallBack handler) noexcept : fEventId(eventId), fHandler(handler) {}

private:
  friend class TEventList;
  TRef<TEventListItem> fNext;
  uint32_t fEventId;
  TEventCallBack fHandler;
};

class TEventList : public TCustomEventList {
public:
  // The bucket count is clamped to 1..4096; identifiers start at firstId.
  TEventList(int32_t bucketCount, uint32_t firstId);

  // The most recently released identifier, else the next fresh one.
  uint32_t NewEventId() override;
  virtual void ReleaseEventId(uint32_t eventId);
  uint32_t RegisterHandler(TEventCallBack handler);

  void AddHandler(uint32_t eventId, TEventCallBack handler) override;
  void AddHandlers(std::span<const uint32_t> eventIds, TEventCallBack handler);
  // Removes the newest registration of that handler (code and data compared).
  void RemoveHandler(uint32_t eventId, TEventCallBack handler) override;
  void RemoveHandlers(std::span<const uint32_t> eventIds, TEventCallBack handler);

  // Calls every handler of the identifier, oldest registration first, without
  // the lock held. Handlers removed meanwhile are skipped, handlers added
  // meanwhile wait for the next dispatch; exceptions pass on.
  void Dispatch(TRefObject* sender, uint32_t eventId, TRefObject* data) override;
  virtual void Clear();
  void Cleanup() override;

protected:
  ~TEventList() override;

private:
  std::size_t BucketOf(uint32_t eventId) const noexcept { return eventId % static_cast<uint32_t>(fBucketCount); }

  std::vector<TRef<TEventListItem>> fBuckets;  // grown only as far as an index needs
  TRef<TCriticalSection> fLock;
  int32_t fBucketCount;
  TRef<TInterlockedCounter> fIdCounter;
  std::vector<uint32_t> fFreeIds;  // a stack of released identifiers
};

// The queue operations, implemented by the main-thread queue below and by the
// thread event lists.
class TPostEventList : public TEventList {
public:
  using TEventList::TEventList;
  // The data object belongs to the list from the call on; it is released
  // after the handlers ran, or at once when the event is refused (false).
  virtual bool PostEvent(uint32_t eventId, TRef<TRefObject> data) = 0;
  // Returns once the event was handled; the data object stays the caller's.
  virtual void SendEvent(uint32_t eventId, TRefObject* data) = 0;
};

namespace kxEventList {

// A queued event.
struct TEventItem {
  int32_t Sequence;
  uint32_t EventId;
  TRef<TRefObject> Data;  // for a sent item a second reference, the sender keeps its own
  bool AwaitsCompletion;  // a sender waits on the list's send semaphore
};

}  // namespace kxEventList

// What ProcessEvent is doing: nesting depth, the identifier being dispatched
// and the newest notifier told before it (-1 for none).
struct TEventHandlerState {
  int32_t Depth = 0;
  int32_t EventId = 0;
  int32_t NotifierLevel = -1;
};

class TEventNotifier;

class TPostEventListEx : public TPostEventList {
public:
  TPostEventListEx(int32_t bucketCount, uint32_t firstId);

  // Queues at the tail and wakes the dispatcher; when the wake-up is refused
  // (the application is terminating) the event and its data are released.
  bool PostEvent(uint32_t eventId, TRef<TRefObject> data) override;
  // On the dispatch thread: dispatches at once (exceptions pass on). On any
  // other thread: one sender at a time queues at the head and waits without
  // limit until the dispatch thread handled the event. When the wake-up is
  // refused the sender returns at once and the event waits for the final
  // ProcessAllEvents.
  void SendEvent(uint32_t eventId, TRefObject* data) override;

  // Dispatch thread: handles the queued item of that wake-up with the
  // notifiers told before and after; handler and notifier exceptions are
  // dropped. False when no queued item has that number.
  bool ProcessEvent(int32_t sequence);
  // Handles queued items from the head until the queue is empty.
  void ProcessAllEvents();

  virtual bool IsDispatchThread();
  const TEventHandlerState& HandlerState() const noexcept { return fHandlerState; }
  int32_t QueuedCount();

  // Releases queued items with their data; detaches the notifiers.
  void Cleanup() override;

protected:
  ~TPostEventListEx() override;
  // Makes the dispatch thread call ProcessEvent(sequence) soon, without
  // waiting; calls run in the order of their wake-ups. False when the
  // dispatcher accepts no more work.
  virtual bool WakeDispatcher(int32_t sequence) = 0;

private:
  friend class TEventNotifier;
  int32_t Enqueue(uint32_t eventId, TRef<TRefObject> data, bool sent);
  // Takes the queued item out; false when there is none with that number.
  bool Dequeue(int32_t sequence, std::list<kxEventList::TEventItem>& into);
  void Deliver(kxEventList::TEventItem& item);

  TRef<TCriticalSection> fQueueLock;
  TRef<TSafeCriticalSection> fSendLock;
  TRef<TEventMPSemaphore> fSendSemaphore;
  int32_t fSequence = 0;
  std::list<kxEventList::TEventItem> fQueue;
  TNotifyItem* fNotifiers = nullptr;  // dispatch thread only
  TEventHandlerState fHandlerState;
};

// A notifier attached to a queue; the creator sets its callback. It detaches
// itself when cleaned up, and the queue detaches it when the queue goes first.
class TEventNotifier : public TCallbackNotifyItem {
public:
  explicit TEventNotifier(TPostEventListEx* list);
  TPostEventListEx* List() const noexcept { return fList; }
  void Cleanup() override;

private:
  friend class TPostEventListEx;
  TPostEventListEx* fList;
};

}  // namespace tamrel
