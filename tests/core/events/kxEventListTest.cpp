/*
 * Tests TEventList, the table from event ids to handlers with its dispatch, and the application
 * queue built on it: posting, sending across threads, and before/after notifiers. TRecorder logs
 * "name:id" for each call and can run an action inside the handler. Tests use that action to add,
 * remove or clear handlers mid-dispatch, to throw, or to inspect the sender and data.
 * EventListFixture works on a small standalone list, while PostedEventsFixture registers one
 * handler on a fresh TPumpApplication and uses TProbe release counts to show when the queue lets
 * go of posted data. TNotifyRecorder plays the recorder's part for TEventNotifier.
 */
#include "core/events/kxEventList.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "core/threads/kpThreads2.h"
#include "core/events/kxApplication.h"
#include "tests/core/PumpApplication.h"
#include "tests/core/ReleaseProbe.h"

namespace tamrel {
namespace {

using THandlerLog = std::vector<std::string>;

// A handler receiver: logs "name:id" and runs an optional action.
struct TRecorder {
  THandlerLog* Log;
  std::string Name;
  std::function<void(TRefObject* sender, TRefObject* data)> Action;

  // Logs before running the action, so the log shows the call even when the action throws.
  void Handle(TRefObject* sender, uint32_t eventId, TRefObject* data) {
    Log->push_back(Name + ":" + std::to_string(eventId));
    if (Action) Action(sender, data);
  }
  // Every callback made from the same recorder names the same receiver, which is what
  // RemoveHandler matches on.
  TEventCallBack Callback() { return TEventCallBack::Bind<&TRecorder::Handle>(this); }
};


// ---- TEventList ----

struct TPlainEventList : TEventList {
  using TEventList::TEventList;
};

TEST(EventList, IdentifiersCountFromTheFirstAndReleasedOnesComeBackFirst) {
  // The second argument is the first identifier handed out.
  auto list = MakeRef<TPlainEventList>(16, 1);
  EXPECT_EQ(list->NewEventId(), 1u);
  EXPECT_EQ(list->NewEventId(), 2u);
  EXPECT_EQ(list->NewEventId(), 3u);
  list->ReleaseEventId(2);
  EXPECT_EQ(list->NewEventId(), 2u);
  EXPECT_EQ(list->NewEventId(), 4u);
  // None of 20 to 39 was ever handed out, yet they are taken back, and the last one released, 39,
  // comes out first.
  for (uint32_t id = 20; id < 40; ++id) list->ReleaseEventId(id);
  EXPECT_EQ(list->NewEventId(), 39u);
}

struct EventListFixture : ::testing::Test {
  THandlerLog log;
  TRecorder a{&log, "A", nullptr};
  TRecorder b{&log, "B", nullptr};
  TRecorder c{&log, "C", nullptr};
  TRef<TPlainEventList> list = MakeRef<TPlainEventList>(4, 1);

  // Clears the log first, so the answer holds only this dispatch.
  THandlerLog Dispatched(uint32_t eventId) {
    log.clear();
    list->Dispatch(nullptr, eventId, nullptr);
    return log;
  }
};

TEST_F(EventListFixture, HandlersAreCalledOldestFirstWithSenderAndData) {
  list->AddHandler(5, a.Callback());
  list->AddHandler(5, b.Callback());
  list->AddHandler(9, c.Callback());  // same bucket, other identifier
  TRefObject* seenSender = nullptr;
  TRefObject* seenData = nullptr;
  b.Action = [&](TRefObject* sender, TRefObject* data) {
    seenSender = sender;
    seenData = data;
  };
  auto data = MakeRef<TRefObject>();
  list->Dispatch(list.Get(), 5, data.Get());
  EXPECT_EQ(log, (THandlerLog{"A:5", "B:5"}));
  EXPECT_EQ(seenSender, list.Get());
  EXPECT_EQ(seenData, data.Get());
  // Dispatch keeps no lasting reference to the data.
  EXPECT_EQ(data->RefCount(), 1);
  EXPECT_EQ(Dispatched(9), (THandlerLog{"C:9"}));
  EXPECT_TRUE(Dispatched(6).empty());
  // An id that nobody registered dispatches to no one.
  EXPECT_TRUE(Dispatched(4000).empty());
}

TEST_F(EventListFixture, HandlerRemovedDuringDispatchIsSkippedAndOneAddedWaits) {
  list->AddHandler(5, a.Callback());
  list->AddHandler(5, b.Callback());
  a.Action = [&](TRefObject*, TRefObject*) {
    // B, removed while A runs, is skipped in this dispatch; C, added during it, first runs in the
    // next.
    list->RemoveHandler(5, b.Callback());
    list->AddHandler(5, c.Callback());
  };
  EXPECT_EQ(Dispatched(5), (THandlerLog{"A:5"}));
  a.Action = nullptr;
  // B stays removed, and C, added last, runs after A.
  EXPECT_EQ(Dispatched(5), (THandlerLog{"A:5", "C:5"}));
}

TEST_F(EventListFixture, HandlersRemovedDuringDispatchAreSkippedWhateverTheOrderOfRemoval) {
  // Chain (newest first): C, B, A. A removes C before B, so B's chain
  // neighbour is gone already when B itself goes.
  list->AddHandler(5, a.Callback());
  list->AddHandler(5, b.Callback());
  list->AddHandler(5, c.Callback());
  a.Action = [&](TRefObject*, TRefObject*) {
    list->RemoveHandler(5, c.Callback());
    list->RemoveHandler(5, b.Callback());
  };
  EXPECT_EQ(Dispatched(5), (THandlerLog{"A:5"}));
}

TEST_F(EventListFixture, ClearDuringDispatchStopsTheRemainingHandlers) {
  list->AddHandler(5, a.Callback());
  list->AddHandler(5, b.Callback());
  list->AddHandler(5, c.Callback());
  // Clear inside A stops B and C in this dispatch and leaves nothing for the next.
  a.Action = [&](TRefObject*, TRefObject*) { list->Clear(); };
  EXPECT_EQ(Dispatched(5), (THandlerLog{"A:5"}));
  EXPECT_TRUE(Dispatched(5).empty());
}

TEST_F(EventListFixture, RemoveHandlerComparesCodeAndReceiver) {
  list->AddHandler(5, a.Callback());
  list->AddHandler(5, b.Callback());
  list->AddHandler(5, a.Callback());
  // A receiver that was never added, or the right receiver under another id, removes nothing.
  list->RemoveHandler(5, c.Callback());
  list->RemoveHandler(6, a.Callback());
  EXPECT_EQ(Dispatched(5), (THandlerLog{"A:5", "B:5", "A:5"}));
  // Removes one of A's two registrations, so A still runs once.
  list->RemoveHandler(5, a.Callback());
  EXPECT_EQ(Dispatched(5), (THandlerLog{"A:5", "B:5"}));
}

TEST_F(EventListFixture, HandlerArraysClearAndRegister) {
  const std::array<uint32_t, 3> ids{1, 2, 7};
  // Registers the same callback under each id in the array.
  list->AddHandlers(ids, a.Callback());
  EXPECT_EQ(Dispatched(7), (THandlerLog{"A:7"}));
  list->RemoveHandlers(ids, a.Callback());
  EXPECT_TRUE(Dispatched(7).empty());
  // RegisterHandler takes a new id and attaches the callback to it; the ids attached by hand above
  // used none, so it gets 1.
  const uint32_t registered = list->RegisterHandler(b.Callback());
  EXPECT_EQ(registered, 1u);
  EXPECT_EQ(Dispatched(1), (THandlerLog{"B:1"}));
  list->Clear();
  EXPECT_TRUE(Dispatched(1).empty());
}

TEST_F(EventListFixture, HandlerExceptionPassesToTheDispatcher) {
  list->AddHandler(5, a.Callback());
  list->AddHandler(5, b.Callback());
  a.Action = [](TRefObject*, TRefObject*) { throw std::runtime_error("handler failed"); };
  // The exception leaves Dispatch, and the list still works: both handlers run on the next
  // dispatch.
  EXPECT_THROW(list->Dispatch(nullptr, 5, nullptr), std::runtime_error);
  a.Action = nullptr;
  EXPECT_EQ(Dispatched(5), (THandlerLog{"A:5", "B:5"}));
}

TEST_F(EventListFixture, DispatchesFromSeveralThreadsWhileHandlersComeAndGo) {
  std::atomic<int> calls{0};
  TRecorder counter{&log, "N", nullptr};
  struct TCount {
    std::atomic<int>* Calls;
    void Handle(TRefObject*, uint32_t, TRefObject*) { ++*Calls; }
  } count{&calls};
  const auto countCallback = TEventCallBack::Bind<&TCount::Handle>(&count);
  // One permanent registration, while the main thread adds and removes a second copy 2000 times
  // during 3 × 2000 dispatches. Each dispatch calls the permanent copy once and the passing one at
  // most once, hence the bounds of 6000 to 12000.
  list->AddHandler(3, countCallback);
  std::vector<std::thread> threads;
  for (int t = 0; t < 3; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 2000; ++i) list->Dispatch(nullptr, 3, nullptr);
    });
  for (int i = 0; i < 2000; ++i) {
    list->AddHandler(3, countCallback);
    list->RemoveHandler(3, countCallback);
  }
  for (auto& thread : threads) thread.join();
  EXPECT_GE(calls.load(), 6000);
  EXPECT_LE(calls.load(), 12000);
}

// ---- the application's queue ----

struct PostedEventsFixture : ::testing::Test {
  THandlerLog log;
  std::atomic<int> releases{0};
  TRef<TPumpApplication> app = MakeRef<TPumpApplication>();
  TRecorder handler{&log, "H", nullptr};
  // Gets 2, because the application holds 1 for its posted calls.
  uint32_t eventId = app->RegisterHandler(handler.Callback());
};

TEST_F(PostedEventsFixture, ApplicationIsTheGlobalQueueUntilItsCleanup) {
  EXPECT_EQ(Application.load(), app.Get());
  // Identifier 1 is the application's own, for its posted calls.
  EXPECT_EQ(app->CallEventId(), 1u);
  EXPECT_EQ(eventId, 2u);
  EXPECT_FALSE(app->Terminated());
  app->Terminate();
  EXPECT_TRUE(app->Terminated());
  // The application's clean-up clears the global.
  app.Reset();
  EXPECT_EQ(Application.load(), nullptr);
}

TEST_F(PostedEventsFixture, PostedDataGoesToTheHandlerAndIsReleasedAfterIt) {
  TRefObject* seenSender = nullptr;
  bool releasedBeforeHandler = true;
  handler.Action = [&](TRefObject* sender, TRefObject* data) {
    seenSender = sender;
    // Stays true unless the handler sees the probe still unreleased and carrying its value 42.
    releasedBeforeHandler = releases.load() != 0 || static_cast<TProbe*>(data)->Value != 42;
  };
  auto data = MakeRef<TProbe>(&releases, 42);
  TRefObject::AddReference(data.Get());  // the test's own look at it
  EXPECT_TRUE(app->PostEvent(eventId, TRef<TRefObject>(data)));
  EXPECT_TRUE(log.empty());
  EXPECT_EQ(app->Pump(), 1);
  EXPECT_EQ(log, (THandlerLog{"H:2"}));
  // Posted events reach their handlers with the application as sender.
  EXPECT_EQ(seenSender, app.Get());
  EXPECT_FALSE(releasedBeforeHandler);
  EXPECT_EQ(data->RefCount(), 2);  // the queue's reference has gone
  TRefObject::DropReference(data.Get());
  data.Reset();
  EXPECT_EQ(releases.load(), 1);
}

TEST_F(PostedEventsFixture, PostedEventWithoutHandlerStillReleasesItsData) {
  // Id 999 has no handler, yet the item is counted and its data released.
  EXPECT_TRUE(app->PostEvent(999, MakeRef<TProbe>(&releases, 0)));
  EXPECT_EQ(app->Pump(), 1);
  EXPECT_EQ(releases.load(), 1);
  // ProcessEvent answers false for an id that nothing was registered under.
  EXPECT_FALSE(app->ProcessEvent(12345));
}

TEST_F(PostedEventsFixture, PostsFromSeveralThreadsArriveInEachThreadsOrderOnTheMainThread) {
  constexpr int kThreads = 4, kPosts = 200;
  std::vector<std::vector<int>> received(kThreads);
  bool allOnMainThread = true;
  handler.Action = [&](TRefObject*, TRefObject* data) {
    const int value = static_cast<TProbe*>(data)->Value;
    // Each value encodes thread and post: 437, for example, is thread 2 (437 / 200) and post 37
    // (437 % 200).
    received[value / kPosts].push_back(value % kPosts);
    allOnMainThread = allOnMainThread && IsMainThread();
  };
  std::vector<std::thread> posters;
  for (int t = 0; t < kThreads; ++t)
    posters.emplace_back([&, t] {
      for (int i = 0; i < kPosts; ++i) app->PostEvent(eventId, MakeRef<TProbe>(&releases, t * kPosts + i));
    });
  // Pumps before joining, since the posters' items are handled only on this thread.
  EXPECT_TRUE(app->PumpUntil([&] { return log.size() == kThreads * kPosts; }));
  for (auto& poster : posters) poster.join();
  EXPECT_TRUE(allOnMainThread);
  std::vector<int> expected(kPosts);
  for (int i = 0; i < kPosts; ++i) expected[i] = i;
  for (const auto& one : received) EXPECT_EQ(one, expected);
  EXPECT_EQ(releases.load(), kThreads * kPosts);
}

TEST_F(PostedEventsFixture, SendFromAWorkerWaitsForTheMainThreadAndLeavesTheDataWithTheSender) {
  std::atomic<bool> sent{false};
  bool handledBeforeReturn = false;
  // True only if the handler ran on the main thread before the worker's SendEvent returned.
  handler.Action = [&](TRefObject*, TRefObject*) { handledBeforeReturn = !sent.load() && IsMainThread(); };
  auto data = MakeRef<TProbe>(&releases, 1);
  std::thread worker([&] {
    app->SendEvent(eventId, data.Get());
    sent = true;
  });
  // The worker stays blocked in SendEvent until this thread pumps its item.
  EXPECT_TRUE(app->PumpUntil([&] { return sent.load(); }));
  worker.join();
  EXPECT_TRUE(handledBeforeReturn);
  // A send borrows the data: the reference count stays at 1 and nothing is released.
  EXPECT_EQ(data->RefCount(), 1);
  EXPECT_EQ(releases.load(), 0);
}

TEST_F(PostedEventsFixture, SendsFromWorkersAreQueuedOneAtATime) {
  constexpr int kWorkers = 4, kSends = 25;
  std::atomic<int> returned{0};
  int queuedBesideTheHandledOne = 0;
  handler.Action = [&](TRefObject*, TRefObject*) {
    // Later senders wait for the send lock before they queue anything.
    queuedBesideTheHandledOne += app->QueuedCount();
  };
  auto data = MakeRef<TProbe>(&releases, 0);
  std::vector<std::thread> workers;
  for (int w = 0; w < kWorkers; ++w)
    workers.emplace_back([&] {
      for (int i = 0; i < kSends; ++i) app->SendEvent(eventId, data.Get());
      ++returned;
    });
  EXPECT_TRUE(app->PumpUntil([&] { return returned.load() == kWorkers; }));
  for (auto& worker : workers) worker.join();
  EXPECT_EQ(log.size(), static_cast<std::size_t>(kWorkers * kSends));
  // With one send in the queue at a time, the handled item has already left the queue when its
  // handler runs, so each read is 0.
  EXPECT_EQ(queuedBesideTheHandledOne, 0);
  EXPECT_EQ(data->RefCount(), 1);
}

TEST_F(PostedEventsFixture, SendOnTheMainThreadDispatchesAtOnceAndPassesExceptionsOn) {
  auto data = MakeRef<TProbe>(&releases, 0);
  app->SendEvent(eventId, data.Get());
  EXPECT_EQ(log, (THandlerLog{"H:2"}));
  EXPECT_EQ(app->QueuedCount(), 0);
  // A main-thread send leaves no item and no wake-up behind.
  EXPECT_EQ(app->PendingWakeUps(), 0);
  handler.Action = [](TRefObject*, TRefObject*) { throw std::runtime_error("handler failed"); };
  // The handler's exception leaves SendEvent, and the data is still held only by the test.
  EXPECT_THROW(app->SendEvent(eventId, data.Get()), std::runtime_error);
  EXPECT_EQ(data->RefCount(), 1);
}

TEST_F(PostedEventsFixture, RaisingHandlerDoesNotStopLaterItems) {
  handler.Action = [&](TRefObject*, TRefObject* data) {
    if (static_cast<TProbe*>(data)->Value == 1) throw std::runtime_error("handler failed");
  };
  for (int i = 1; i <= 3; ++i) app->PostEvent(eventId, MakeRef<TProbe>(&releases, i));
  // All three items are counted and handled although the first handler throws, and the handler
  // depth returns to 0.
  EXPECT_EQ(app->Pump(), 3);
  EXPECT_EQ(log.size(), 3u);
  EXPECT_EQ(releases.load(), 3);
  EXPECT_EQ(app->HandlerState().Depth, 0);
}

TEST_F(PostedEventsFixture, RefusedPostReleasesTheDataAtOnce) {
  app->Terminate();
  EXPECT_FALSE(app->PostEvent(eventId, MakeRef<TProbe>(&releases, 0)));
  EXPECT_EQ(releases.load(), 1);
  EXPECT_EQ(app->QueuedCount(), 0);
}

TEST_F(PostedEventsFixture, RefusedSendReturnsAndWaitsForTheFinalProcessing) {
  app->Terminate();
  auto data = MakeRef<TProbe>(&releases, 0);
  // After Terminate the worker's send returns without a handler having run and leaves its item
  // queued.
  std::thread([&] { app->SendEvent(eventId, data.Get()); }).join();
  EXPECT_TRUE(log.empty());
  EXPECT_EQ(app->QueuedCount(), 1);
  // The final processing hands the queued send to the handler; the data is still only borrowed.
  app->ProcessAllEvents();
  EXPECT_EQ(log, (THandlerLog{"H:2"}));
  EXPECT_EQ(data->RefCount(), 1);
  EXPECT_EQ(releases.load(), 0);
}

TEST_F(PostedEventsFixture, ProcessAllEventsEmptiesTheQueueInOrder) {
  // Appends the probe's value to the line the recorder has just logged.
  handler.Action = [&](TRefObject*, TRefObject* data) { log.back() += "/" + std::to_string(static_cast<TProbe*>(data)->Value); };
  for (int i = 0; i < 3; ++i) app->PostEvent(eventId, MakeRef<TProbe>(&releases, i));
  app->ProcessAllEvents();
  EXPECT_EQ(log, (THandlerLog{"H:2/0", "H:2/1", "H:2/2"}));
  // The wake-ups find their items gone.
  EXPECT_EQ(app->Pump(), 0);
}

TEST_F(PostedEventsFixture, CleanupReleasesItemsThatWereNeverHandled) {
  app->PostEvent(eventId, MakeRef<TProbe>(&releases, 0));
  app->PostEvent(eventId, MakeRef<TProbe>(&releases, 1));
  // The application's clean-up releases both queued probes without calling the handler.
  app.Reset();
  EXPECT_EQ(releases.load(), 2);
  EXPECT_TRUE(log.empty());
}

TEST_F(PostedEventsFixture, NestedProcessingRaisesTheDepthAndRestoresIt) {
  std::vector<int> depths;
  handler.Action = [&](TRefObject*, TRefObject* data) {
    // The depth is 1 in the outer handler and 2 in the one reached through the nested Pump.
    depths.push_back(app->HandlerState().Depth);
    if (static_cast<TProbe*>(data)->Value == 0) {
      app->PostEvent(eventId, MakeRef<TProbe>(&releases, 1));
      app->Pump();
    }
  };
  app->PostEvent(eventId, MakeRef<TProbe>(&releases, 0));
  app->Pump();
  EXPECT_EQ(depths, (std::vector<int>{1, 2}));
  EXPECT_EQ(app->HandlerState().Depth, 0);
}

// ---- notifiers ----

struct TNotifyRecorder {
  THandlerLog* Log;
  std::string Name;
  std::function<void(int32_t phase)> Action;
  void Notify(int32_t phase, uint32_t eventId, TRefObject* data) {
    Log->push_back(Name + (phase == kNotifyBefore ? " before " : " after ") + std::to_string(eventId) +
                   (data ? " data" : ""));
    if (Action) Action(phase);
  }
  TNotifyProc Callback() { return TNotifyProc::Bind<&TNotifyRecorder::Notify>(this); }
};

TEST_F(PostedEventsFixture, NotifiersAreToldBeforeAndAfterOldestFirst) {
  TNotifyRecorder first{&log, "N1", nullptr}, second{&log, "N2", nullptr};
  auto n1 = MakeRef<TEventNotifier>(app.Get());
  n1->SetCallback(first.Callback());
  auto n2 = MakeRef<TEventNotifier>(app.Get());
  n2->SetCallback(second.Callback());
  // Serials grow with creation, and notifiers are called in that order.
  EXPECT_GT(n2->Serial(), n1->Serial());
  app->PostEvent(eventId, MakeRef<TProbe>(&releases, 0));
  app->Pump();
  // All before-notifications run oldest first, then the handler, then all after-notifications;
  // only the before phase carries the data.
  EXPECT_EQ(log, (THandlerLog{"N1 before 2 data", "N2 before 2 data", "H:2", "N1 after 2", "N2 after 2"}));

  log.clear();
  // Releasing a notifier detaches it, so only N2 is told next time.
  n1.Reset();
  app->PostEvent(eventId, MakeRef<TProbe>(&releases, 0));
  app->Pump();
  EXPECT_EQ(log, (THandlerLog{"N2 before 2 data", "H:2", "N2 after 2"}));
}

TEST_F(PostedEventsFixture, SilentDataReachesHandlersButNoNotifier) {
  TNotifyRecorder recorder{&log, "N", nullptr};
  auto notifier = MakeRef<TEventNotifier>(app.Get());
  notifier->SetCallback(recorder.Callback());
  app->PostEvent(eventId, MakeRef<TSilentData>());
  app->Pump();
  // The handler sees silent data, but notifiers are not told.
  EXPECT_EQ(log, (THandlerLog{"H:2"}));
}

TEST_F(PostedEventsFixture, NotifierAddedDuringADispatchMissesItsAfterNotification) {
  TNotifyRecorder old{&log, "Old", nullptr}, late{&log, "Late", nullptr};
  auto oldNotifier = MakeRef<TEventNotifier>(app.Get());
  oldNotifier->SetCallback(old.Callback());
  TRef<TEventNotifier> lateNotifier;
  handler.Action = [&](TRefObject*, TRefObject*) {
    // Creates the late notifier on the first event only.
    if (lateNotifier) return;
    lateNotifier = MakeRef<TEventNotifier>(app.Get());
    lateNotifier->SetCallback(late.Callback());
  };
  app->PostEvent(eventId, MakeRef<TProbe>(&releases, 0));
  app->Pump();
  // Late misses the after-notification of the event during which it was created; the next event
  // reaches both notifiers in both phases.
  EXPECT_EQ(log, (THandlerLog{"Old before 2 data", "H:2", "Old after 2"}));
  log.clear();
  app->PostEvent(eventId, MakeRef<TProbe>(&releases, 0));
  app->Pump();
  EXPECT_EQ(log, (THandlerLog{"Old before 2 data", "Late before 2 data", "H:2", "Old after 2", "Late after 2"}));
}

TEST_F(PostedEventsFixture, RaisingNotifiersAreDroppedAndTheHandlerStillRuns) {
  // The action throws in every phase, yet only the before phase is logged.
  TNotifyRecorder recorder{&log, "N", [](int32_t) { throw std::runtime_error("notifier failed"); }};
  auto notifier = MakeRef<TEventNotifier>(app.Get());
  notifier->SetCallback(recorder.Callback());
  app->PostEvent(eventId, MakeRef<TProbe>(&releases, 0));
  // Pump still counts the item as handled and releases its data.
  EXPECT_EQ(app->Pump(), 1);
  // A failed before-notification cancels the after-notification.
  EXPECT_EQ(log, (THandlerLog{"N before 2 data", "H:2"}));
  EXPECT_EQ(releases.load(), 1);
}

TEST_F(PostedEventsFixture, QueueCleanedUpFirstDetachesItsNotifiers) {
  auto notifier = MakeRef<TEventNotifier>(app.Get());
  app.Reset();
  // The notifier outlives the application, and after the clean-up its List answers null.
  EXPECT_EQ(notifier->List(), nullptr);
}

}  // namespace
}  // namespace tamrel
