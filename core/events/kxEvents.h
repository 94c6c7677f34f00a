// Event tables: an object publishes numbered events through a TEvents table
// and handler objects subscribe to the numbers they care about. Neither side
// holds a counted reference to the other: whichever is cleaned up first
// unlinks every subscription they share. A table, its handlers and their
// dispatches belong to one thread and take no locks.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "core/base/Hooks.h"
#include "core/base/SysObj.h"

namespace tamrel {

class TEvents;
class TEventHandler;

// A subscription seen from its handler: the table and the item's index in it
// (Table is nil for none).
struct TEventLink {
  TEvents* Table = nullptr;
  int32_t Index = -1;
};

namespace kxEvents {

// One subscription. It sits in its table's item array and is chained by
// index twice: in the bucket of its identifier (newest at the head) and among
// all subscriptions of its handler, across tables.
struct TEventItem {
  int32_t EventId;
  int32_t Value;  // handed to the handler as its event identifier
  TEventHandler* Handler;
  int32_t NextInBucket;  // for a free item: the next free item
  int32_t PrevInBucket;
  TEventLink NextOfHandler;
  TEventLink PrevOfHandler;
};

}  // namespace kxEvents

// Receives the events of every table it subscribed to. Cleaning it up removes
// all its subscriptions, so a table never calls a released handler.
class TEventHandler : public TRefObject {
public:
  void Cleanup() override;
  virtual void HandleEvent(TRefObject* sender, int32_t eventId, TRefObject* data);
  TEventHandler* GetHandler() noexcept { return this; }
  bool HasSubscriptions() const noexcept { return fFirstLink.Table != nullptr; }

private:
  friend class TEvents;
  TEventLink fFirstLink;  // the newest of its subscriptions
};

using TEventProc = TMethod<void(TRefObject* sender, int32_t eventId, TRefObject* data)>;

// A handler that forwards every event to a method.
class TProxyHandler : public TEventHandler {
public:
  explicit TProxyHandler(TEventProc callback) noexcept : fCallback(callback) {}
  void HandleEvent(TRefObject* sender, int32_t eventId, TRefObject* data) override;

private:
  TEventProc fCallback;
};

// A table of subscriptions by event identifier (never negative). Dispatch
// calls the newest subscription first, keeps the table alive while handlers
// run and copes with handlers that subscribe or unsubscribe meanwhile.
class TEvents : public TRefObject {
public:
  // Nearly every table of the system has 16 buckets.
  TEvents(TRefObject* sender, int32_t bucketCount);

  // Adds a subscription whose value equals the identifier; a handler may
  // subscribe to one identifier several times and is called for each.
  void Subscribe(int32_t eventId, TEventHandler* handler);
  void SubscribeTags(std::span<const int32_t> eventIds, TEventHandler* handler);
  void SubscribeValue(int32_t eventId, int32_t value, TEventHandler* handler);
  // Removes the newest subscription of the handler to the identifier.
  bool Unsubscribe(int32_t eventId, TEventHandler* handler);
  // Removes every subscription of the handler in this table.
  bool UnsubscribeAll(TEventHandler* handler);

  // Calls HandleEvent(sender, value, data) of every subscription to the
  // identifier, newest first. False when it had none as the dispatch began.
  // Handler exceptions pass on to the caller.
  bool Dispatch(int32_t eventId, TRefObject* data);
  // Dispatch with another sender in place of the table's own for the call.
  bool DispatchAs(TRefObject* sender, int32_t eventId, TRefObject* data);
  // Whether some handler is subscribed to the identifier. Senders ask before
  // building costly event data; the answer for the identifier asked last is
  // cached until its subscriptions change.
  bool HasHandlers(int32_t eventId);

  TRefObject* Sender() const noexcept { return fSender; }
  // Length of the item array (free items included).
  int32_t ItemCapacity() const noexcept { return static_cast<int32_t>(fItems.size()); }

  // Unlinks every subscription from its handler (without Changed).
  void Cleanup() override;

protected:
  // Called after subscriptions change.
  virtual void Changed() {}

private:
  friend class TEventHandler;
  // One running dispatch: the item it visits next. Nested dispatches of the
  // same table form a chain, and removing an item moves every cursor on it.
  struct TDispatchFrame {
    int32_t Next;
    TDispatchFrame* Outer;
  };

  int32_t BucketOf(int32_t eventId) const noexcept;
  int32_t TakeFreeItem();
  int32_t FindFirst(int32_t eventId);
  int32_t FindNext(int32_t index, int32_t eventId) const noexcept;
  void RemoveItem(int32_t index, bool notify);

  TRefObject* fSender;
  std::vector<kxEvents::TEventItem> fItems;
  int32_t fFreeHead = 0;
  std::vector<int32_t> fBuckets;  // index of the chain's first item plus 1; 0 = empty
  TDispatchFrame* fDispatch = nullptr;
  // The lookup of the identifier asked last: index plus 1 of its first item,
  // kNoneCached when it has none, 0 when nothing is cached.
  int32_t fCachedId = 0;
  int32_t fCachedIndex = 0;
};

}  // namespace tamrel
