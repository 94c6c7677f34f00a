/*
 * Tests TThreadEventListEx, a queue in which other threads post events or send them and wait, and
 * the owning thread drains it with ProcessQueue, calling the handler from RegisterHandler with the
 * list as sender. Each TProbe adds to a shared atomic counter when it is released, so the tests
 * can tell posted data, which the list releases, from sent data, which stays with the caller.
 * AwaitArrival uses the list's arrival event to learn that a sender has queued its event. Close, a
 * dispatch filter and a throwing handler or filter are also covered.
 */
#include "core/events/kxThreadEventList.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>

#include "core/threads/kpThreads2.h"
#include "tests/core/ReleaseProbe.h"

namespace tamrel {
namespace {

// Generous: only guards a test against a hang.
constexpr int32_t kArrivalLimitMs = 30000;


struct TReceiver {
  std::vector<int> Values;
  TRefObject* LastSender = nullptr;
  bool Raise = false;
  bool SkipAll = false;
  bool FilterRaises = false;
  void Handle(TRefObject* sender, uint32_t, TRefObject* data) {
    LastSender = sender;
    // A null data pointer is recorded as -1. The value is recorded before any throw, so a raising
    // handler still shows up in Values.
    Values.push_back(data ? static_cast<TProbe*>(data)->Value : -1);
    if (Raise) throw std::runtime_error("handler failed");
  }
  void Filter(TRefObject*, uint32_t, TRefObject*, bool& handled) {
    if (FilterRaises) throw std::runtime_error("filter failed");
    // Setting handled to true tells the list the event needs no handlers.
    handled = SkipAll;
  }
};

struct ThreadEventListFixture : ::testing::Test {
  std::atomic<int> releases{0};
  TReceiver receiver;
  TRef<TThreadEventListEx> list = MakeRef<TThreadEventListEx>();
  // The identifier under which Handle was registered. Every post and send below uses it.
  uint32_t eventId = list->RegisterHandler(TEventCallBack::Bind<&TReceiver::Handle>(&receiver));

  // Waits for the next arrival; the owner clears the event before it sleeps.
  bool AwaitArrival() {
    const bool arrived = list->ArrivalEvent()->WaitFor(kArrivalLimitMs);
    // Cleared after the wait, so the next AwaitArrival waits for a new arrival and does not return
    // at once.
    list->ArrivalEvent()->ResetEvent();
    return arrived;
  }
};

TEST_F(ThreadEventListFixture, PostsFromAnotherThreadAreHandledByTheOwnerInOrder) {
  std::thread([&] {
    for (int i = 0; i < 3; ++i) list->PostEvent(eventId, MakeRef<TProbe>(&releases, i));
  }).join();
  // Posting only queues the events: nothing runs until the owner calls ProcessQueue.
  EXPECT_TRUE(receiver.Values.empty());
  list->ProcessQueue();
  EXPECT_EQ(receiver.Values, (std::vector<int>{0, 1, 2}));
  EXPECT_EQ(receiver.LastSender, list.Get());
  // All three posted probes were released after handling, so the list owned the data it was given.
  EXPECT_EQ(releases.load(), 3);
}

TEST_F(ThreadEventListFixture, SendReturnsOnlyAfterTheOwnerHandledItAndLeavesTheData) {
  auto data = MakeRef<TProbe>(&releases, 9);
  std::atomic<bool> returned{false};
  std::thread sender([&] {
    list->SendEvent(eventId, data.Get());
    returned = true;
  });
  ASSERT_TRUE(AwaitArrival());
  // The sender is still blocked after its event arrived, because SendEvent waits until
  // ProcessQueue has handled it.
  EXPECT_FALSE(returned.load());
  list->ProcessQueue();
  sender.join();
  EXPECT_TRUE(returned.load());
  EXPECT_EQ(receiver.Values, (std::vector<int>{9}));
  EXPECT_EQ(data->RefCount(), 1);
  // No release was counted, so the list did not keep or release the sent data.
  EXPECT_EQ(releases.load(), 0);
}

TEST_F(ThreadEventListFixture, ClosingReleasesABlockedSenderAndTheQueuedPosts) {
  auto data = MakeRef<TProbe>(&releases, 9);
  std::thread sender([&] { list->SendEvent(eventId, data.Get()); });
  ASSERT_TRUE(AwaitArrival());
  list->PostEvent(eventId, MakeRef<TProbe>(&releases, 1));
  // Close lets the blocked sender return without its event being handled, and releases the queued
  // post without handling it.
  list->Close();
  sender.join();
  EXPECT_TRUE(list->IsClosed());
  EXPECT_TRUE(receiver.Values.empty());
  EXPECT_EQ(releases.load(), 1);
  EXPECT_EQ(data->RefCount(), 1);
}

TEST_F(ThreadEventListFixture, ClosedListReleasesPostedDataAndSendsReturnAtOnce) {
  list->Close();
  // A post to a closed list answers false and still releases its data.
  EXPECT_FALSE(list->PostEvent(eventId, MakeRef<TProbe>(&releases, 1)));
  EXPECT_EQ(releases.load(), 1);
  auto data = MakeRef<TProbe>(&releases, 2);
  // The send returns at once, and nothing is left for ProcessQueue to handle.
  std::thread([&] { list->SendEvent(eventId, data.Get()); }).join();
  list->ProcessQueue();
  EXPECT_TRUE(receiver.Values.empty());
  EXPECT_EQ(data->RefCount(), 1);
}

TEST_F(ThreadEventListFixture, DispatchFilterThatHandlesTheEventSkipsTheHandlers) {
  list->SetDispatchFilter(TDispatchFilter::Bind<&TReceiver::Filter>(&receiver));
  receiver.SkipAll = true;
  list->PostEvent(eventId, MakeRef<TProbe>(&releases, 1));
  list->ProcessQueue();
  EXPECT_TRUE(receiver.Values.empty());
  EXPECT_EQ(releases.load(), 1);
  // A raising filter is ignored and the handlers run.
  receiver.FilterRaises = true;
  list->PostEvent(eventId, MakeRef<TProbe>(&releases, 2));
  list->ProcessQueue();
  EXPECT_EQ(receiver.Values, (std::vector<int>{2}));
}

TEST_F(ThreadEventListFixture, RaisingHandlerStillCompletesItsEventAndTheQueueGoesOn) {
  receiver.Raise = true;
  auto data = MakeRef<TProbe>(&releases, 7);
  std::thread sender([&] { list->SendEvent(eventId, data.Get()); });
  ASSERT_TRUE(AwaitArrival());
  list->PostEvent(eventId, MakeRef<TProbe>(&releases, 8));
  // The handler throws for both events, but ProcessQueue does not pass the exception on. The
  // sender is released and the post after it is still handled.
  list->ProcessQueue();
  sender.join();
  EXPECT_EQ(receiver.Values, (std::vector<int>{7, 8}));
  EXPECT_EQ(releases.load(), 1);
  EXPECT_EQ(data->RefCount(), 1);
}

TEST_F(ThreadEventListFixture, CleanupOfTheListReleasesWhatIsQueued) {
  list->PostEvent(eventId, MakeRef<TProbe>(&releases, 1));
  list.Reset();
  EXPECT_EQ(releases.load(), 1);
}

}  // namespace
}  // namespace tamrel
