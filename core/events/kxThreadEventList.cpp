/*
 * Queues posted and sent events as counted TMessageItem objects in a TList guarded by a critical
 * section, and drains them on the owning thread in ProcessQueue. A sent event carries a semaphore
 * that ProcessQueue or Close sets, so the sending thread blocks until its event is handled or
 * dropped. Close takes the list away under the lock, which is also what IsClosed and Enqueue test.
 * Dispatch runs an optional filter, read under the lock, before the inherited handlers.
 */
#include "core/events/kxThreadEventList.h"

#include "core/threads/kpThreads2.h"
#include "core/containers/kxLists.h"

namespace tamrel {

namespace {
kxThreadEventList::TMessageItem* ItemOf(void* listItem) { return static_cast<kxThreadEventList::TMessageItem*>(static_cast<TRefObject*>(listItem)); }
}  // namespace

kxThreadEventList::TMessageItem::TMessageItem(int32_t eventId, TRef<TRefObject> data, TRef<TEventMPSemaphore> completion)
    : Completion(std::move(completion)), EventId(eventId), Data(std::move(data)) {}

void kxThreadEventList::TMessageItem::Cleanup() {
  Data.Reset();
  Completion.Reset();
  TRefObject::Cleanup();
}

TThreadEventList::TThreadEventList()
    : TPostEventList(1024, 1), fQueue(MakeRef<TList>()), fLock(MakeRef<TSafeCriticalSection>()) {}

TThreadEventList::~TThreadEventList() = default;

bool TThreadEventList::IsClosed() {
  TCriticalSectionGuard guard(fLock.Get());
  return !fQueue;
}

bool TThreadEventList::Enqueue(kxThreadEventList::TMessageItem* item, bool isSend) {
  TCriticalSectionGuard guard(fLock.Get());
  if (!fQueue) return false;
  // This reference belongs to the queue; ProcessQueue adopts it and Close releases it through
  // ReleaseAll.
  TRefObject::AddReference(item);
  fQueue->Append(static_cast<TRefObject*>(item));
  Posted(isSend);
  return true;
}

bool TThreadEventList::PostEvent(uint32_t eventId, TRef<TRefObject> data) {
  // The early test only saves building an item, because Enqueue tests again under the lock.
  if (IsClosed()) return false;
  auto item = MakeRef<kxThreadEventList::TMessageItem>(static_cast<int32_t>(eventId), std::move(data), nullptr);
  // Refused when the list was closed meanwhile: the item goes with its data.
  return Enqueue(item.Get(), false);
}

void TThreadEventList::SendEvent(uint32_t eventId, TRefObject* data) {
  if (IsClosed()) return;
  // The item holds a reference of its own to the data, which it gives up
  // before the sender returns: the sender's reference is never touched.
  auto item = MakeRef<kxThreadEventList::TMessageItem>(static_cast<int32_t>(eventId), TRef<TRefObject>::Share(data),
                                    MakeRef<TEventMPSemaphore>());
  // The wait has no time limit and ends only when ProcessQueue or Close sets the semaphore.
  if (Enqueue(item.Get(), true)) item->Completion->WaitFor(-1);
  item->Data.Reset();
}

void TThreadEventList::ProcessQueue() {
  for (;;) {
    TRef<kxThreadEventList::TMessageItem> item;
    {
      TCriticalSectionGuard guard(fLock.Get());
      if (!fQueue || fQueue->Count() == 0) return;
      // The item is taken under the lock but dispatched outside it, so other threads can keep
      // queueing while handlers run.
      item = TRef<kxThreadEventList::TMessageItem>::Adopt(ItemOf(fQueue->TakeAt(0)));
    }
    try {
      Dispatch(this, static_cast<uint32_t>(item->EventId), item->Data.Get());
    } catch (...) {
      // The event completes all the same: its sender must not wait forever.
    }
    if (item->Completion) item->Completion->SetEvent();
  }
}

void TThreadEventList::SetDispatchFilter(TDispatchFilter filter) {
  TCriticalSectionGuard guard(fLock.Get());
  fDispatchFilter = filter;
}

void TThreadEventList::Dispatch(TRefObject* sender, uint32_t eventId, TRefObject* data) {
  TDispatchFilter filter;
  {
    TCriticalSectionGuard guard(fLock.Get());
    // The filter is copied under the lock and called without it, so SetDispatchFilter from another
    // thread does not race with the call.
    filter = fDispatchFilter;
  }
  if (filter) {
    bool handled = false;
    try {
      filter(sender, eventId, data, handled);
    } catch (...) {
    }
    if (handled) return;
  }
  TPostEventList::Dispatch(sender, eventId, data);
}

void TThreadEventList::Close() {
  TRef<TList> queue;
  {
    TCriticalSectionGuard guard(fLock.Get());
    // Moving fQueue out leaves it nil, which closes the list before any waiting sender is woken.
    queue = std::move(fQueue);
    if (queue)
      for (int32_t i = 0; i < queue->Count(); ++i)
        if (kxThreadEventList::TMessageItem* item = ItemOf(queue->ItemAt(i)); item->Completion) item->Completion->SetEvent();
  }
  // Queued items are released after the lock is dropped, because their cleanup releases their
  // data.
  if (queue) queue->ReleaseAll();
}

void TThreadEventList::Cleanup() {
  Close();
  TPostEventList::Cleanup();
}

TThreadEventListEx::TThreadEventListEx() : fArrival(MakeRef<TEventMPSemaphore>()) {}

TThreadEventListEx::~TThreadEventListEx() = default;

void TThreadEventListEx::Posted(bool) { fArrival->SetEvent(); }

}  // namespace tamrel
