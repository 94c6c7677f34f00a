#include "core/events/kxEventList.h"

#include <algorithm>

#include "core/threads/kpThreads2.h"

namespace tamrel {

namespace {
constexpr int32_t kMaxBuckets = 4096;
}  // namespace

// ---- TEventList ----

TEventList::TEventList(int32_t bucketCount, uint32_t firstId)
    : fLock(MakeRef<TCriticalSection>()),
      fBucketCount(std::clamp(bucketCount, 1, kMaxBuckets)),
      fIdCounter(MakeRef<TInterlockedCounter>(static_cast<int32_t>(firstId))) {}

TEventList::~TEventList() = default;

uint32_t TEventList::NewEventId() {
  {
    TCriticalSectionGuard guard(fLock.Get());
    if (!fFreeIds.empty()) {
      const uint32_t eventId = fFreeIds.back();
      fFreeIds.pop_back();
      return eventId;
    }
  }
  return static_cast<uint32_t>(fIdCounter->Increment()) - 1;
}

void TEventList::ReleaseEventId(uint32_t eventId) {
  TCriticalSectionGuard guard(fLock.Get());
  if (fFreeIds.capacity() == 0) fFreeIds.reserve(8);
  fFreeIds.push_back(eventId);
}

uint32_t TEventList::RegisterHandler(TEventCallBack handler) {
  const uint32_t eventId = NewEventId();
  AddHandler(eventId, handler);
  return eventId;
}

void TEventList::AddHandler(uint32_t eventId, TEventCallBack handler) {
  auto item = MakeRef<TEventListItem>(eventId, handler);
  TCriticalSectionGuard guard(fLock.Get());
  const std::size_t bucket = BucketOf(eventId);
  if (fBuckets.size() <= bucket) fBuckets.resize(bucket + 1);
  item->fNext = std::move(fBuckets[bucket]);
  fBuckets[bucket] = std::move(item);
}

void TEventList::AddHandlers(std::span<const uint32_t> eventIds, TEventCallBack handler) {
  // A private copy: a caller may pass an array that a handler changes.
  const std::vector<uint32_t> copy(eventIds.begin(), eventIds.end());
  for (const uint32_t eventId : copy) AddHandler(eventId, handler);
}

void TEventList::RemoveHandler(uint32_t eventId, TEventCallBack handler) {
  TRef<TEventListItem> removed;  // released after the lock is left
  TCriticalSectionGuard guard(fLock.Get());
  const std::size_t bucket = BucketOf(eventId);
  if (bucket >= fBuckets.size()) return;
  for (TRef<TEventListItem>* link = &fBuckets[bucket]; *link; link = &(*link)->fNext) {
    if ((*link)->fEventId == eventId && (*link)->fHandler == handler) {
      removed = std::move(*link);
      // The unlinked item lets go of its successor: a dispatch that still
      // holds it must see the successor's count fall when that one goes too.
      *link = std::move(removed->fNext);
      break;
    }
  }
  if (!fBuckets[bucket] && bucket + 1 == fBuckets.size()) fBuckets.pop_back();
}

void TEventList::RemoveHandlers(std::span<const uint32_t> eventIds, TEventCallBack handler) {
  const std::vector<uint32_t> copy(eventIds.begin(), eventIds.end());
  for (const uint32_t eventId : copy) RemoveHandler(eventId, handler);
}

void TEventList::Dispatch(TRefObject* sender, uint32_t eventId, TRefObject* data) {
  std::vector<TRef<TEventListItem>> items;  // newest first, as the chain runs
  {
    TCriticalSectionGuard guard(fLock.Get());
    const std::size_t bucket = BucketOf(eventId);
    if (bucket < fBuckets.size())
      for (TEventListItem* item = fBuckets[bucket].Get(); item; item = item->fNext.Get())
        if (item->fEventId == eventId) items.push_back(TRef<TEventListItem>::Share(item));
  }
  for (auto item = items.rbegin(); item != items.rend(); ++item)
    if ((*item)->RefCount() > 1) (*item)->fHandler(sender, eventId, data);
}

void TEventList::Clear() {
  std::vector<TRef<TEventListItem>> chains;  // released after the lock is left
  {
    TCriticalSectionGuard guard(fLock.Get());
    chains.swap(fBuckets);
  }
  // Item by item, each unlinked from its successor: a long chain does not
  // recurse, and items that a running dispatch holds count as removed.
  for (TRef<TEventListItem>& head : chains)
    while (head) {
      TRef<TEventListItem> next = std::move(head->fNext);
      head = std::move(next);
    }
}

void TEventList::Cleanup() {
  Clear();
  TCustomEventList::Cleanup();
}

// ---- TPostEventListEx ----

TPostEventListEx::TPostEventListEx(int32_t bucketCount, uint32_t firstId)
    : TPostEventList(bucketCount, firstId),
      fQueueLock(MakeRef<TCriticalSection>()),
      fSendLock(MakeRef<TSafeCriticalSection>()),
      fSendSemaphore(MakeRef<TEventMPSemaphore>()) {}

TPostEventListEx::~TPostEventListEx() = default;

bool TPostEventListEx::IsDispatchThread() { return IsMainThread(); }

int32_t TPostEventListEx::Enqueue(uint32_t eventId, TRef<TRefObject> data, bool sent) {
  TCriticalSectionGuard guard(fQueueLock.Get());
  const int32_t sequence = fSequence;
  fSequence = sequence == INT32_MAX ? 0 : sequence + 1;
  kxEventList::TEventItem item{sequence, eventId, std::move(data), sent};
  if (sent) fQueue.push_front(std::move(item));
  else fQueue.push_back(std::move(item));
  return sequence;
}

bool TPostEventListEx::Dequeue(int32_t sequence, std::list<kxEventList::TEventItem>& into) {
  TCriticalSectionGuard guard(fQueueLock.Get());
  const auto item = std::find_if(fQueue.begin(), fQueue.end(), [sequence](const kxEventList::TEventItem& queued) {
    return queued.Sequence == sequence;
  });
  if (item == fQueue.end()) return false;
  into.splice(into.end(), fQueue, item);
  return true;
}

int32_t TPostEventListEx::QueuedCount() {
  TCriticalSectionGuard guard(fQueueLock.Get());
  return static_cast<int32_t>(fQueue.size());
}

bool TPostEventListEx::PostEvent(uint32_t eventId, TRef<TRefObject> data) {
  const int32_t sequence = Enqueue(eventId, std::move(data), false);
  if (WakeDispatcher(sequence)) return true;
  std::list<kxEventList::TEventItem> refused;  // released with its data on leaving
  // Missing when a final ProcessAllEvents has handled it already.
  return !Dequeue(sequence, refused);
}

void TPostEventListEx::SendEvent(uint32_t eventId, TRefObject* data) {
  if (IsDispatchThread()) {
    Dispatch(this, eventId, data);
    return;
  }
  // The list stays alive while its sender waits.
  TRef<TPostEventListEx> keepAlive = TRef<TPostEventListEx>::Share(this);
  TCriticalSectionGuard sending(fSendLock.Get());
  // The semaphore is cleared and the item marked before it is queued, so a
  // dispatch that takes it at once still releases this sender.
  fSendSemaphore->ResetEvent();
  const int32_t sequence = Enqueue(eventId, TRef<TRefObject>::Share(data), true);
  if (WakeDispatcher(sequence)) {
    fSendSemaphore->WaitFor(-1);
    return;
  }
  // Refused: the item waits for the final processing without waking a later
  // sender, and keeps the data object alive for it.
  TCriticalSectionGuard guard(fQueueLock.Get());
  for (kxEventList::TEventItem& item : fQueue)
    if (item.Sequence == sequence) item.AwaitsCompletion = false;
}

void TPostEventListEx::Deliver(kxEventList::TEventItem& item) {
  const TEventHandlerState saved = fHandlerState;
  int32_t level = -1;
  if (fNotifiers) {
    level = fNotifiers->Serial();
    try {
      if (!NotifyAll(fNotifiers, kNotifyBefore, item.EventId, item.Data.Get())) level = -1;
    } catch (...) {
      level = -1;
    }
  }
  fHandlerState.EventId = static_cast<int32_t>(item.EventId);
  fHandlerState.NotifierLevel = level;
  ++fHandlerState.Depth;
  try {
    Dispatch(this, item.EventId, item.Data.Get());
  } catch (...) {
    // A failing handler must not stop the queue; the failure is dropped.
  }
  if (level >= 0) {
    // Notifiers attached during the dispatch sit before the level's one.
    TNotifyItem* first = fNotifiers;
    while (first && first->Serial() > level) first = first->Next();
    try {
      NotifyAll(first, kNotifyAfter, item.EventId, nullptr);
    } catch (...) {
    }
  }
  fHandlerState = saved;
  if (item.AwaitsCompletion) {
    item.Data.Reset();
    fSendSemaphore->SetEvent();
  }
}

bool TPostEventListEx::ProcessEvent(int32_t sequence) {
  std::list<kxEventList::TEventItem> taken;  // released with its data after the handling
  if (!Dequeue(sequence, taken)) return false;
  Deliver(taken.front());
  return true;
}

void TPostEventListEx::ProcessAllEvents() {
  for (;;) {
    int32_t sequence;
    {
      TCriticalSectionGuard guard(fQueueLock.Get());
      if (fQueue.empty()) return;
      sequence = fQueue.front().Sequence;
    }
    ProcessEvent(sequence);
  }
}

void TPostEventListEx::Cleanup() {
  while (fNotifiers) {
    TEventNotifier* notifier = static_cast<TEventNotifier*>(fNotifiers);
    RemoveNotifier(notifier, fNotifiers);
    notifier->fList = nullptr;
  }
  // No sender waits (each holds a reference); what is left was never
  // handled and is released with its data.
  std::list<kxEventList::TEventItem> leftovers;
  {
    TCriticalSectionGuard guard(fQueueLock.Get());
    leftovers.swap(fQueue);
  }
  leftovers.clear();
  TPostEventList::Cleanup();
}

// ---- TEventNotifier ----

TEventNotifier::TEventNotifier(TPostEventListEx* list) : fList(list) {
  if (fList) AddNotifier(this, fList->fNotifiers);
}

void TEventNotifier::Cleanup() {
  if (fList) RemoveNotifier(this, fList->fNotifiers);
  fList = nullptr;
  fCallback = {};
  TCallbackNotifyItem::Cleanup();
}

}  // namespace tamrel
