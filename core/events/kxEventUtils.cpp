/*
 * Keeps notifier chains as singly linked lists threaded through each item's own fNext, with new
 * items pushed at the head and stamped from one process-wide serial counter. NotifyAll first
 * copies the chain into counted references and then calls them from tail to head, so a notifier
 * that unlinks items during its call cannot break the walk.
 */
#include "core/events/kxEventUtils.h"

#include <atomic>
#include <vector>

namespace tamrel {

namespace {
std::atomic<int32_t> gNotifierSerial{0};
}  // namespace

void TCallbackNotifyItem::Notify(int32_t phase, uint32_t eventId, TRefObject* data) {
  if (fCallback) fCallback(phase, eventId, data);
}

void AddNotifier(TNotifyItem* item, TNotifyItem*& chain) {
  item->fSerial = gNotifierSerial.fetch_add(1, std::memory_order_relaxed) + 1;
  item->fNext = chain;
  chain = item;
}

bool RemoveNotifier(TNotifyItem* item, TNotifyItem*& chain) {
  // Walking by the address of each link lets the head and inner items be unlinked by the same
  // assignment.
  for (TNotifyItem** link = &chain; *link; link = &(*link)->fNext) {
    if (*link == item) {
      *link = item->fNext;
      item->fNext = nullptr;
      return true;
    }
  }
  return false;
}

bool NotifyAll(TNotifyItem* first, int32_t phase, uint32_t eventId, TRefObject* data) {
  if (!first || dynamic_cast<TSilentData*>(data)) return false;
  std::vector<TRef<TNotifyItem>> items;
  for (TNotifyItem* item = first; item; item = item->Next()) items.push_back(TRef<TNotifyItem>::Share(item));
  for (auto item = items.rbegin(); item != items.rend(); ++item) (*item)->Notify(phase, eventId, data);
  return true;
}

}  // namespace tamrel
