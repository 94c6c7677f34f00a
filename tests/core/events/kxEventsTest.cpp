/*
 * Tests the TEvents subscription table, in which handlers subscribe under an identifier,
 * optionally with a value that takes the identifier's place in the call, and Dispatch calls them
 * newest first with the table's owner as sender. The fixture shares one log between three logging
 * handlers, so each expectation is the exact order of calls. The tests cover identifiers sharing a
 * bucket, the cached HasHandlers answer, and changes to the table while a dispatch runs:
 * unsubscribing, subscribing, nested dispatch, and a handler or the table being released. They
 * also cover exceptions, the Changed hook, growth of the item array and the proxy handler.
 */
#include "core/events/kxEvents.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace tamrel {
namespace {

using THandlerLog = std::vector<std::string>;

// A handler that logs "name:value" and then runs an optional action.
struct TLogHandler : TEventHandler {
  // Shared with the other handlers of a test, so one log holds the order of all calls.
  THandlerLog* Log;
  std::string Name;
  // Runs after the log entry, so a test can change the table from inside a dispatch at a known
  // point.
  std::function<void()> Action;
  TRefObject* LastSender = nullptr;
  TRefObject* LastData = nullptr;
  TLogHandler(THandlerLog* log, std::string name) : Log(log), Name(std::move(name)) {}
  void HandleEvent(TRefObject* sender, int32_t eventId, TRefObject* data) override {
    // The logged number is the value the handler receives: for a SubscribeValue subscription it is
    // that value and not the identifier, as in "C:99" for identifier 33.
    Log->push_back(Name + ":" + std::to_string(eventId));
    LastSender = sender;
    LastData = data;
    if (Action) Action();
  }
};

// Counts calls of the Changed hook, so tests can tell how many notifications each operation
// produces.
struct TChangeCountingEvents : TEvents {
  int Changes = 0;
  using TEvents::TEvents;
  void Changed() override { ++Changes; }
};

struct EventsFixture : ::testing::Test {
  THandlerLog log;
  TRef<TRefObject> owner = MakeRef<TRefObject>();
  // The owner becomes the sender that handlers receive. With 16 here, the tests treat identifiers
  // that differ by 16 (1, 17, 33 and 5, 21) as sharing a bucket.
  TRef<TEvents> events = MakeRef<TEvents>(owner.Get(), 16);
  TRef<TLogHandler> a = MakeRef<TLogHandler>(&log, "A");
  TRef<TLogHandler> b = MakeRef<TLogHandler>(&log, "B");
  TRef<TLogHandler> c = MakeRef<TLogHandler>(&log, "C");

  void SubscribeABC(int32_t eventId) {
    for (TLogHandler* handler : {a.Get(), b.Get(), c.Get()}) events->Subscribe(eventId, handler);
  }
  // Clears the log first, so the result holds only this dispatch's calls. The data passed is null.
  THandlerLog Dispatched(int32_t eventId) {
    log.clear();
    events->Dispatch(eventId, nullptr);
    return log;
  }
};

TEST_F(EventsFixture, DispatchCallsNewestSubscriptionFirstWithSenderValueAndData) {
  SubscribeABC(5);
  auto data = MakeRef<TRefObject>();
  EXPECT_TRUE(events->Dispatch(5, data.Get()));
  EXPECT_EQ(log, (THandlerLog{"C:5", "B:5", "A:5"}));
  EXPECT_EQ(a->LastSender, owner.Get());
  EXPECT_EQ(a->LastData, data.Get());
  // The count is still 1, so the dispatch holds no reference to the data once it returns.
  EXPECT_EQ(data->RefCount(), 1);
}

// 1, 17 and 33 share a bucket. Removing 17, which sits between the others, must leave both
// neighbours reachable.
TEST_F(EventsFixture, IdentifiersSharingABucketStaySeparate) {
  events->Subscribe(1, a.Get());
  events->Subscribe(17, b.Get());
  events->SubscribeValue(33, 99, c.Get());
  events->Subscribe(1, c.Get());
  EXPECT_EQ(Dispatched(1), (THandlerLog{"C:1", "A:1"}));
  EXPECT_EQ(Dispatched(17), (THandlerLog{"B:17"}));
  EXPECT_EQ(Dispatched(33), (THandlerLog{"C:99"}));
  EXPECT_TRUE(events->Unsubscribe(17, b.Get()));
  EXPECT_EQ(Dispatched(1), (THandlerLog{"C:1", "A:1"}));
  EXPECT_EQ(Dispatched(33), (THandlerLog{"C:99"}));
}

TEST_F(EventsFixture, MissingSubscriptionsAnswerFalse) {
  events->Subscribe(5, a.Get());
  EXPECT_FALSE(events->Dispatch(6, nullptr));
  EXPECT_TRUE(log.empty());
  EXPECT_FALSE(events->Unsubscribe(5, b.Get()));
  EXPECT_FALSE(events->Unsubscribe(6, a.Get()));
  EXPECT_FALSE(events->UnsubscribeAll(b.Get()));
}

// Each Subscribe and Unsubscribe below must refresh the cached answer, including for a different
// identifier in the same bucket.
TEST_F(EventsFixture, HasHandlersFollowsEveryChangeOfTheCachedIdentifier) {
  EXPECT_FALSE(events->HasHandlers(5));  // the "none" answer is cached now
  events->Subscribe(5, a.Get());
  EXPECT_TRUE(events->HasHandlers(5));
  EXPECT_FALSE(events->HasHandlers(21));  // same bucket, other identifier
  events->Subscribe(21, b.Get());
  EXPECT_TRUE(events->HasHandlers(21));
  EXPECT_TRUE(events->HasHandlers(5));
  events->Subscribe(5, b.Get());
  EXPECT_TRUE(events->Unsubscribe(5, b.Get()));
  EXPECT_TRUE(events->HasHandlers(5));
  EXPECT_TRUE(events->Unsubscribe(5, a.Get()));
  EXPECT_FALSE(events->HasHandlers(5));
  EXPECT_TRUE(events->UnsubscribeAll(b.Get()));
  EXPECT_FALSE(events->HasHandlers(21));
  events->Subscribe(7, c.Get());
  EXPECT_TRUE(events->HasHandlers(7));
  // Dropping the last reference runs the handler's clean-up, which takes its subscription out of
  // this table.
  c.Reset();  // the handler's clean-up removes its subscription
  EXPECT_FALSE(events->HasHandlers(7));
  EXPECT_FALSE(events->Dispatch(7, nullptr));
}

// One handler holds two subscriptions under the same identifier. Unsubscribe removes one of them,
// the newest (value 2), and leaves the value-1 subscription.
TEST_F(EventsFixture, RepeatedSubscriptionsAreEachCalledAndRemovedNewestFirst) {
  events->SubscribeValue(5, 1, a.Get());
  events->SubscribeValue(5, 2, a.Get());
  EXPECT_EQ(Dispatched(5), (THandlerLog{"A:2", "A:1"}));
  EXPECT_TRUE(events->Unsubscribe(5, a.Get()));
  EXPECT_EQ(Dispatched(5), (THandlerLog{"A:1"}));
}

TEST_F(EventsFixture, SubscribeTagsSubscribesEachIdentifier) {
  const std::array<int32_t, 3> tags{3, 4, 20};
  events->SubscribeTags(tags, a.Get());
  EXPECT_EQ(Dispatched(3), (THandlerLog{"A:3"}));
  EXPECT_EQ(Dispatched(4), (THandlerLog{"A:4"}));
  EXPECT_EQ(Dispatched(20), (THandlerLog{"A:20"}));
  EXPECT_TRUE(events->UnsubscribeAll(a.Get()));
  // Once UnsubscribeAll has run, the handler has no subscriptions left in any table.
  EXPECT_FALSE(a->HasSubscriptions());
  EXPECT_FALSE(events->Dispatch(20, nullptr));
}

// C runs first and removes B before B's turn, so the walk goes from C straight to A.
TEST_F(EventsFixture, UnsubscribingTheNextHandlerDuringDispatchSkipsIt) {
  SubscribeABC(5);
  c->Action = [&] { events->Unsubscribe(5, b.Get()); };
  EXPECT_EQ(Dispatched(5), (THandlerLog{"C:5", "A:5"}));
}

TEST_F(EventsFixture, SubscriptionAddedDuringDispatchWaitsForTheNextOne) {
  SubscribeABC(5);
  auto d = MakeRef<TLogHandler>(&log, "D");
  // D is added during the pass, so it is skipped in this dispatch and called first in the next.
  // Clearing the action keeps D from being subscribed twice.
  c->Action = [&] {
    events->Subscribe(5, d.Get());
    c->Action = nullptr;
  };
  EXPECT_EQ(Dispatched(5), (THandlerLog{"C:5", "B:5", "A:5"}));
  EXPECT_EQ(Dispatched(5), (THandlerLog{"D:5", "C:5", "B:5", "A:5"}));
}

// A, B and C fill 3 of 4 items. Removing A frees one, so six new subscriptions need 3 - 1 + 6 = 8
// items, and the array doubles from 4 to 8 while the pass runs. None of them, and not A, are
// called in that pass.
TEST_F(EventsFixture, SubscriptionsAddedDuringDispatchMayGrowTheArrayAndReuseFreedItems) {
  SubscribeABC(5);
  std::vector<TRef<TLogHandler>> late;
  c->Action = [&] {
    events->Unsubscribe(5, a.Get());  // its item is reused first
    for (int i = 0; i < 6; ++i) {
      late.push_back(MakeRef<TLogHandler>(&log, "L" + std::to_string(i)));
      events->Subscribe(5, late.back().Get());
    }
  };
  EXPECT_EQ(Dispatched(5), (THandlerLog{"C:5", "B:5"}));
  EXPECT_EQ(events->ItemCapacity(), 8);
}

// Drops its only reference inside its own call, as a control that closes
// itself on an event does.
struct TSelfReleasingHandler : TEventHandler {
  THandlerLog* Log;
  explicit TSelfReleasingHandler(THandlerLog* log) : Log(log) {}
  void HandleEvent(TRefObject*, int32_t eventId, TRefObject*) override {
    Log->push_back("S:" + std::to_string(eventId));
    TRefObject::DropReference(this);
  }
};

// The handler holds three subscriptions, two under 5 and one under 6, between A and C. After its
// first call destroys it, its second subscription under 5 must be skipped and its subscription
// under 6 is gone too.
TEST_F(EventsFixture, HandlerCleanedUpDuringItsOwnCallIsNotCalledAgain) {
  events->Subscribe(5, a.Get());
  auto* self = new TSelfReleasingHandler(&log);
  events->Subscribe(5, self);
  events->Subscribe(6, self);
  events->Subscribe(5, self);
  events->Subscribe(5, c.Get());
  const int live = LiveObjectCount();
  EXPECT_EQ(Dispatched(5), (THandlerLog{"C:5", "S:5", "A:5"}));
  EXPECT_EQ(LiveObjectCount(), live - 1);
  EXPECT_EQ(Dispatched(5), (THandlerLog{"C:5", "A:5"}));
  EXPECT_FALSE(events->Dispatch(6, nullptr));
}

TEST_F(EventsFixture, TableStaysAliveWhenAHandlerDropsTheLastReferenceMidDispatch) {
  SubscribeABC(5);
  // Kept as a raw pointer because the fixture's reference is reset during the dispatch.
  TEvents* table = events.Get();
  auto isLive = [table] {
    const auto objects = LiveObjects();
    return std::find(objects.begin(), objects.end(), table) != objects.end();
  };
  // B drops the last outside reference to the table. A must still be called afterwards, so the
  // dispatch keeps the table alive until it ends.
  b->Action = [&] { events.Reset(); };
  bool liveWhileAWasCalled = false;
  a->Action = [&] { liveWhileAWasCalled = isLive(); };
  log.clear();
  table->Dispatch(5, nullptr);
  EXPECT_EQ(log, (THandlerLog{"C:5", "B:5", "A:5"}));
  EXPECT_TRUE(liveWhileAWasCalled);
  EXPECT_FALSE(isLive());
  // The table was released after the dispatch and unlinked its handlers.
  EXPECT_FALSE(a->HasSubscriptions());
  EXPECT_FALSE(c->HasSubscriptions());
}

// DispatchAs gives handlers another sender for one dispatch, and Sender() returns to the owner
// afterwards, even when a handler throws.
TEST_F(EventsFixture, DispatchAsRestoresTheSenderAlsoWhenAHandlerRaises) {
  events->Subscribe(5, a.Get());
  auto other = MakeRef<TRefObject>();
  EXPECT_TRUE(events->DispatchAs(other.Get(), 5, nullptr));
  EXPECT_EQ(a->LastSender, other.Get());
  EXPECT_EQ(events->Sender(), owner.Get());

  a->Action = [] { throw std::runtime_error("handler failed"); };
  EXPECT_THROW(events->DispatchAs(other.Get(), 5, nullptr), std::runtime_error);
  EXPECT_EQ(events->Sender(), owner.Get());
  // The table is usable afterwards.
  a->Action = nullptr;
  EXPECT_EQ(Dispatched(5), (THandlerLog{"A:5"}));
}

// The exception leaves Dispatch at once: A, which comes after B, is never called.
TEST_F(EventsFixture, HandlerExceptionStopsTheDispatchAndPassesOn) {
  SubscribeABC(5);
  b->Action = [] { throw std::runtime_error("handler failed"); };
  log.clear();
  EXPECT_THROW(events->Dispatch(5, nullptr), std::runtime_error);
  EXPECT_EQ(log, (THandlerLog{"C:5", "B:5"}));
}

TEST_F(EventsFixture, NestedDispatchLeavesTheOuterPositionIntact) {
  SubscribeABC(5);
  events->Subscribe(7, a.Get());
  // The inner dispatch of 7 runs entirely inside C's call, and the outer one then goes on with B.
  c->Action = [&] { events->Dispatch(7, nullptr); };
  EXPECT_EQ(Dispatched(5), (THandlerLog{"C:5", "A:7", "B:5", "A:5"}));
  // The same identifier again from inside: the outer goes on with B.
  c->Action = [&] {
    // The action is cleared before the inner dispatch so it does not start another inner dispatch
    // without end. The inner pass runs C, B and A, and the outer one continues at B.
    c->Action = nullptr;
    events->Dispatch(5, nullptr);
  };
  EXPECT_EQ(Dispatched(5), (THandlerLog{"C:5", "C:5", "B:5", "A:5", "B:5", "A:5"}));
}

TEST_F(EventsFixture, NestedDispatchThatRemovesTheOuterNextHandlerLetsTheOuterGoOn) {
  SubscribeABC(5);
  events->Subscribe(7, a.Get());
  a->Action = [&] {
    // The log's last entry is the one just written, so only the call for identifier 7 removes B.
    if (a->Log->back() == "A:7") events->Unsubscribe(5, b.Get());
  };
  c->Action = [&] { events->Dispatch(7, nullptr); };
  // The outer dispatch was about to visit B, which the inner one removed.
  EXPECT_EQ(Dispatched(5), (THandlerLog{"C:5", "A:7", "A:5"}));
}

// a holds subscriptions in two tables. Releasing it must clear all of them, with one Changed call
// on the second table.
TEST_F(EventsFixture, CleaningUpAHandlerRemovesItFromEveryTable) {
  auto second = MakeRef<TChangeCountingEvents>(owner.Get(), 4);
  events->Subscribe(5, a.Get());
  events->Subscribe(6, a.Get());
  second->Subscribe(5, a.Get());
  second->Subscribe(5, b.Get());
  second->Changes = 0;
  a.Reset();
  EXPECT_EQ(second->Changes, 1);
  EXPECT_FALSE(events->Dispatch(5, nullptr));
  EXPECT_FALSE(events->Dispatch(6, nullptr));
  log.clear();
  EXPECT_TRUE(second->Dispatch(5, nullptr));
  EXPECT_EQ(log, (THandlerLog{"B:5"}));
}

// a is subscribed in both tables and b only in the second. Releasing the second table unlinks b
// completely, while a's two subscriptions in the first table keep working.
TEST_F(EventsFixture, CleaningUpATableUnlinksItsHandlersAndKeepsTheirOtherSubscriptions) {
  auto second = MakeRef<TChangeCountingEvents>(owner.Get(), 4);
  events->Subscribe(5, a.Get());
  second->Subscribe(5, a.Get());
  events->Subscribe(5, a.Get());
  second->Subscribe(9, b.Get());
  second->Changes = 0;
  second.Reset();
  EXPECT_FALSE(b->HasSubscriptions());
  ASSERT_TRUE(a->HasSubscriptions());
  EXPECT_EQ(Dispatched(5), (THandlerLog{"A:5", "A:5"}));
  EXPECT_TRUE(events->UnsubscribeAll(a.Get()));
  EXPECT_FALSE(a->HasSubscriptions());
}

// Each successful Subscribe or Unsubscribe calls Changed once, a failed Unsubscribe calls it not
// at all, and UnsubscribeAll calls it once for its two removals.
TEST_F(EventsFixture, ChangedFollowsEveryChangeAndUnsubscribeAllCallsItOnce) {
  auto table = MakeRef<TChangeCountingEvents>(owner.Get(), 16);
  table->Subscribe(1, a.Get());
  table->Subscribe(2, a.Get());
  table->Subscribe(3, b.Get());
  EXPECT_EQ(table->Changes, 3);
  EXPECT_TRUE(table->Unsubscribe(3, b.Get()));
  EXPECT_FALSE(table->Unsubscribe(3, b.Get()));
  EXPECT_EQ(table->Changes, 4);
  EXPECT_TRUE(table->UnsubscribeAll(a.Get()));
  EXPECT_EQ(table->Changes, 5);
}

// The array is empty until the first Subscribe, starts at 4 items and doubles when full: the 5th
// subscription makes it 8 and the 9th makes it 16.
TEST_F(EventsFixture, ItemArrayDoublesAndReusesRemovedItemsFirst) {
  EXPECT_EQ(events->ItemCapacity(), 0);
  std::vector<int> capacities;
  for (int i = 0; i < 9; ++i) {
    events->Subscribe(i, a.Get());
    capacities.push_back(events->ItemCapacity());
  }
  EXPECT_EQ(capacities, (std::vector<int>{4, 4, 4, 4, 8, 8, 8, 8, 16}));
  for (int i = 0; i < 9; ++i) events->Unsubscribe(i, a.Get());
  // The 16 subscriptions fit in the items freed above plus the unused ones, so the capacity stays
  // 16. The 17th doubles it to 32.
  for (int i = 0; i < 16; ++i) events->Subscribe(i, b.Get());
  EXPECT_EQ(events->ItemCapacity(), 16);
  events->Subscribe(99, b.Get());
  EXPECT_EQ(events->ItemCapacity(), 32);
  EXPECT_EQ(Dispatched(15), (THandlerLog{"B:15"}));
}

// The first parameter receives the pointer bound with TEventProc::Of.
void ForwardToLog(THandlerLog* log, TRefObject*, int32_t eventId, TRefObject*) { log->push_back("proxy:" + std::to_string(eventId)); }

TEST_F(EventsFixture, ProxyHandlerForwardsToItsMethod) {
  // The proxy bound to ForwardToLog and &log writes "proxy:" entries. The proxy with an empty
  // TEventProc adds nothing to the log.
  auto proxy = MakeRef<TProxyHandler>(TEventProc::Of<&ForwardToLog>(&log));
  auto silent = MakeRef<TProxyHandler>(TEventProc());
  events->Subscribe(3, proxy->GetHandler());
  events->Subscribe(3, silent.Get());
  EXPECT_EQ(Dispatched(3), (THandlerLog{"proxy:3"}));
}

}  // namespace
}  // namespace tamrel
