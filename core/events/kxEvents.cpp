/*
 * Stores subscriptions in one vector of items and chains them by index into hash buckets per
 * identifier. Through TEventLink they are also chained into per-handler lists that cross tables,
 * and freed slots are reused through a free chain. Subscribing pushes an item at the head of both
 * chains. RemoveItem unlinks it from both and frees the slot, and it serves Unsubscribe,
 * UnsubscribeAll and both Cleanup paths. Dispatch walks a bucket with a frame cursor that
 * RemoveItem advances, and a one-entry cache of the last looked-up identifier answers HasHandlers.
 */
#include "core/events/kxEvents.h"

#include <algorithm>
#include <utility>

namespace tamrel {

namespace {
// The identifier of an item on the free chain; no subscription carries it.
constexpr int32_t kFreeItem = static_cast<int32_t>(0x80000001u);
// The cached answer "no subscription".
constexpr int32_t kNoneCached = -1;
}  // namespace

void TEventHandler::Cleanup() {
  while (fFirstLink.Table) fFirstLink.Table->RemoveItem(fFirstLink.Index, true);
  TRefObject::Cleanup();
}

void TEventHandler::HandleEvent(TRefObject*, int32_t, TRefObject*) {}

void TProxyHandler::HandleEvent(TRefObject* sender, int32_t eventId, TRefObject* data) {
  if (fCallback) fCallback(sender, eventId, data);
}

TEvents::TEvents(TRefObject* sender, int32_t bucketCount)
    : fSender(sender), fBuckets(static_cast<std::size_t>(std::max(bucketCount, 1)), 0) {}

int32_t TEvents::BucketOf(int32_t eventId) const noexcept {
  // Identifiers are never negative; the unsigned form keeps a stray negative
  // one inside the table.
  return static_cast<int32_t>(static_cast<uint32_t>(eventId) % fBuckets.size());
}

int32_t TEvents::TakeFreeItem() {
  const auto length = static_cast<int32_t>(fItems.size());
  // An empty vector with fFreeHead 0 also lands here, and so does a free chain that ran past the
  // end.
  if (fFreeHead < 0 || fFreeHead >= length) {
    // The array doubles (0 to 4, 4 to 8); new slot i links to i+1, so the last one points at
    // grown, which the range check above reads as an exhausted free chain.
    const int32_t grown = length == 0 ? 4 : length * 2;
    fItems.resize(static_cast<std::size_t>(grown));
    for (int32_t i = length; i < grown; ++i) fItems[i] = kxEvents::TEventItem{kFreeItem, 0, nullptr, i + 1, -1, {}, {}};
    fFreeHead = length;
  }
  const int32_t index = fFreeHead;
  fFreeHead = fItems[index].NextInBucket;
  return index;
}

int32_t TEvents::FindFirst(int32_t eventId) {
  // fCachedIndex holds index plus 1, so 0 can mean nothing cached; a cached first item at index 3
  // is stored as 4.
  if (fCachedIndex != 0 && fCachedId == eventId) return fCachedIndex == kNoneCached ? -1 : fCachedIndex - 1;
  fCachedId = eventId;
  fCachedIndex = kNoneCached;
  // Bucket heads are stored as index plus 1, so a zero-filled bucket vector is all empty, and the
  // minus 1 yields -1 to stop the loop.
  for (int32_t i = fBuckets[BucketOf(eventId)] - 1; i >= 0; i = fItems[i].NextInBucket) {
    if (fItems[i].EventId == eventId) {
      fCachedIndex = i + 1;
      return i;
    }
  }
  return -1;
}

bool TEvents::HasHandlers(int32_t eventId) { return FindFirst(eventId) >= 0; }

int32_t TEvents::FindNext(int32_t index, int32_t eventId) const noexcept {
  for (int32_t i = fItems[index].NextInBucket; i >= 0; i = fItems[i].NextInBucket)
    if (fItems[i].EventId == eventId) return i;
  return -1;
}

void TEvents::SubscribeValue(int32_t eventId, int32_t value, TEventHandler* handler) {
  if (!handler) return;
  const int32_t index = TakeFreeItem();
  const int32_t bucket = BucketOf(eventId);
  const int32_t head = fBuckets[bucket] - 1;
  fItems[index] = kxEvents::TEventItem{eventId, value, handler, head, -1, handler->fFirstLink, {}};
  if (head >= 0) fItems[head].PrevInBucket = index;
  fBuckets[bucket] = index + 1;
  if (TEvents* table = handler->fFirstLink.Table) table->fItems[handler->fFirstLink.Index].PrevOfHandler = {this, index};
  handler->fFirstLink = {this, index};
  // The new item now precedes the cached first item of this identifier, so the cache is cleared to
  // force a rescan.
  if (fCachedId == eventId) fCachedIndex = 0;
  Changed();
}

void TEvents::Subscribe(int32_t eventId, TEventHandler* handler) { SubscribeValue(eventId, eventId, handler); }

void TEvents::SubscribeTags(std::span<const int32_t> eventIds, TEventHandler* handler) {
  for (const int32_t eventId : eventIds) Subscribe(eventId, handler);
}

void TEvents::RemoveItem(int32_t index, bool notify) {
  kxEvents::TEventItem& item = fItems[index];
  // Only losing the cached first item invalidates the cache; removing a later match leaves it
  // correct.
  if (fCachedIndex == index + 1) fCachedIndex = 0;
  // Every running dispatch whose next stop is this item moves on to the following match before the
  // links are cut, since FindNext still reads them.
  for (TDispatchFrame* frame = fDispatch; frame; frame = frame->Outer)
    if (frame->Next == index) frame->Next = FindNext(index, item.EventId);

  if (item.PrevInBucket >= 0) fItems[item.PrevInBucket].NextInBucket = item.NextInBucket;
  else fBuckets[BucketOf(item.EventId)] = item.NextInBucket + 1;
  if (item.NextInBucket >= 0) fItems[item.NextInBucket].PrevInBucket = item.PrevInBucket;

  const TEventLink previous = item.PrevOfHandler;
  const TEventLink next = item.NextOfHandler;
  if (previous.Table) previous.Table->fItems[previous.Index].NextOfHandler = next;
  else item.Handler->fFirstLink = next;
  if (next.Table) next.Table->fItems[next.Index].PrevOfHandler = previous;

  item = kxEvents::TEventItem{kFreeItem, 0, nullptr, fFreeHead, -1, {}, {}};
  fFreeHead = index;
  if (notify) Changed();
}

bool TEvents::Unsubscribe(int32_t eventId, TEventHandler* handler) {
  // The search starts at the newest match, so with duplicates the newest is removed.
  for (int32_t i = FindFirst(eventId); i >= 0; i = FindNext(i, eventId)) {
    if (fItems[i].Handler == handler) {
      RemoveItem(i, true);
      return true;
    }
  }
  return false;
}

bool TEvents::UnsubscribeAll(TEventHandler* handler) {
  if (!handler) return false;
  bool removed = false;
  TEventLink link = handler->fFirstLink;
  while (link.Table) {
    // The next link is read first because RemoveItem wipes this item's links.
    const TEventLink next = link.Table->fItems[link.Index].NextOfHandler;
    if (link.Table == this) {
      // Changed is deferred so a batch of removals reports once.
      RemoveItem(link.Index, false);
      removed = true;
    }
    link = next;
  }
  if (removed) Changed();
  return removed;
}

bool TEvents::Dispatch(int32_t eventId, TRefObject* data) {
  int32_t current = FindFirst(eventId);
  if (current < 0) return false;
  // A handler may drop the last reference to the table; it stays alive until
  // the dispatch is over. During the final clean-up there is none to take.
  TRef<TEvents> keepAlive;
  if (RefCount() > 0) keepAlive = TRef<TEvents>::Share(this);

  // The frame is pushed before any handler runs, and TFramePop pops it on return and on exception.
  TDispatchFrame frame{-1, fDispatch};
  fDispatch = &frame;
  struct TFramePop {
    TEvents* Table;
    TDispatchFrame* Frame;
    ~TFramePop() { Table->fDispatch = Frame->Outer; }
  } pop{this, &frame};

  while (current >= 0) {
    // The cursor is set before the call so that RemoveItem can retarget it if the handler
    // unsubscribes that item.
    frame.Next = FindNext(current, eventId);
    // Copied: the handler may grow the item array.
    const kxEvents::TEventItem item = fItems[current];
    if (item.EventId == eventId) item.Handler->HandleEvent(fSender, item.Value, data);
    current = frame.Next;
  }
  return true;
}

bool TEvents::DispatchAs(TRefObject* sender, int32_t eventId, TRefObject* data) {
  TRef<TEvents> keepAlive;
  if (RefCount() > 0) keepAlive = TRef<TEvents>::Share(this);
  struct TSenderRestore {
    TEvents* Table;
    TRefObject* Saved;
    ~TSenderRestore() { Table->fSender = Saved; }
  } restore{this, std::exchange(fSender, sender)};
  return Dispatch(eventId, data);
}

void TEvents::Cleanup() {
  // RemoveItem rewrites the bucket head each time, so each bucket drains until its head is 0.
  for (int32_t& head : fBuckets)
    while (head != 0) RemoveItem(head - 1, false);
  TRefObject::Cleanup();
}

}  // namespace tamrel
