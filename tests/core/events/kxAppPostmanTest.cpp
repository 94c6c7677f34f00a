/*
 * Tests the postman that carries messages from a TAppPostMonitor's box to that monitor's
 * HandleMessage on the main thread. TReportingMonitor posts or sends from its worker's Execute and
 * records each delivery along with how many TProbe data objects had been released so far; this is
 * how the tests prove that data is released only after its handler. PostmanFixture builds a
 * TPumpApplication that the tests drive by hand, and the global Postman's PendingCount shows
 * whether messages are left over after a box closes, the application goes, or the monitor is
 * released. TPostmanEventNotifier is exercised through logging and throwing callbacks.
 */
#include "core/events/kxAppPostman.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/threads/kpThreads2.h"
#include "core/events/kxApplication.h"
#include "tests/core/PumpApplication.h"
#include "tests/core/ReleaseProbe.h"

namespace tamrel {
namespace {


struct TReceived {
  int32_t Code;
  int Value;
  int ReleasesBefore;  // data objects released before this handler ran
  bool OnMainThread;
};

// Reports to the main thread: the worker posts Values with codes 10, 11, ...
// or, with SendValue set, sends one message with it and remembers the answer.
class TReportingMonitor : public TAppPostMonitor {
public:
  std::atomic<int>* Releases;
  std::vector<int> Values;
  int SendValue = -1;
  std::atomic<bool> SendDelivered{false};
  std::vector<TReceived> Received;  // main thread only

  explicit TReportingMonitor(std::atomic<int>* releases) : Releases(releases) {}

protected:
  // Runs on the worker once Start is called. With SendValue set it sends a single message with
  // code 7 and keeps Send's answer; otherwise it posts each value under codes 10, 11 and so on, in
  // order.
  void Execute() override {
    if (SendValue >= 0) {
      SendDelivered = Box()->Send(7, MakeRef<TProbe>(Releases, SendValue));
      return;
    }
    int32_t code = 10;
    for (const int value : Values) Box()->Post(static_cast<uint32_t>(code++), MakeRef<TProbe>(Releases, value));
  }
  void HandleMessage(int32_t code, TRefObject* data) override {
    // Null data is recorded as -1. The release count is read while the handler runs, so it
    // reflects only the probes released by earlier deliveries.
    Received.push_back({code, data ? static_cast<TProbe*>(data)->Value : -1, Releases->load(), IsMainThread()});
  }
};

struct PostmanFixture : ::testing::Test {
  std::atomic<int> releases{0};
  TRef<TPumpApplication> app = MakeRef<TPumpApplication>();
  TRef<TReportingMonitor> monitor = MakeRef<TReportingMonitor>(&releases);

  // Posts under code 1 from the test's own thread, which is the main thread.
  bool PostFromMain(int value) { return monitor->Box()->Post(1, MakeRef<TProbe>(&releases, value)); }
};

TEST_F(PostmanFixture, WorkerPostsArriveInOrderOnTheMainThreadAndTheirDataGoesAfterEach) {
  monitor->Values = {100, 200, 300};
  ASSERT_TRUE(monitor->Start());
  EXPECT_TRUE(app->PumpUntil([&] { return monitor->Received.size() == 3; }));
  ASSERT_EQ(monitor->Received.size(), 3u);
  for (int i = 0; i < 3; ++i) {
    const TReceived& received = monitor->Received[i];
    EXPECT_EQ(received.Code, 10 + i);
    EXPECT_EQ(received.Value, 100 * (i + 1));
    // Equal to i: message i's probe is still alive in its handler while every earlier probe is
    // already gone, so each release follows its own delivery.
    EXPECT_EQ(received.ReleasesBefore, i);
    EXPECT_TRUE(received.OnMainThread);
  }
  EXPECT_EQ(releases.load(), 3);
  EXPECT_EQ(Postman->PendingCount(), 0);
  StopMonitor(std::move(monitor));
}

TEST_F(PostmanFixture, TerminatedMonitorRefusesPostsAndDropsQueuedMessages) {
  EXPECT_TRUE(PostFromMain(1));
  EXPECT_EQ(Postman->PendingCount(), 1);
  monitor->Terminate();
  // The refused post releases its probe at once, while the queued one is still held.
  EXPECT_FALSE(PostFromMain(2));
  EXPECT_EQ(releases.load(), 1);
  // Pump removes the queued message without calling the terminated monitor and releases its probe,
  // bringing the count to 2.
  app->Pump();
  EXPECT_TRUE(monitor->Received.empty());
  EXPECT_EQ(releases.load(), 2);
  EXPECT_EQ(Postman->PendingCount(), 0);
}

// Each refusal, whether from a terminating application, a missing one or a Send, releases its data
// at once, so the count rises by exactly one per call.
TEST_F(PostmanFixture, PostsAreRefusedWhileTheApplicationTerminatesOrIsMissing) {
  app->Terminate();
  EXPECT_FALSE(PostFromMain(1));
  EXPECT_EQ(releases.load(), 1);
  app.Reset();
  EXPECT_FALSE(PostFromMain(2));
  EXPECT_EQ(releases.load(), 2);
  EXPECT_FALSE(monitor->Box()->Send(3, MakeRef<TProbe>(&releases, 3)));
  EXPECT_EQ(releases.load(), 3);
  EXPECT_TRUE(monitor->Received.empty());
  EXPECT_EQ(Postman->PendingCount(), 0);
}

TEST_F(PostmanFixture, AReplacedApplicationStillGetsTheMessages) {
  EXPECT_TRUE(PostFromMain(1));
  app->Pump();
  app.Reset();
  app = MakeRef<TPumpApplication>();
  // The post made after the replacement is delivered by the new application's Pump.
  EXPECT_TRUE(PostFromMain(2));
  app->Pump();
  ASSERT_EQ(monitor->Received.size(), 2u);
  EXPECT_EQ(monitor->Received[1].Value, 2);
}

TEST_F(PostmanFixture, SendFromTheWorkerWaitsForTheHandlerAndReleasesTheDataAfterIt) {
  monitor->SendValue = 5;
  ASSERT_TRUE(monitor->Start());
  // as_Closed means Execute has returned, so the worker's Send has finished.
  EXPECT_TRUE(app->PumpUntil([&] { return monitor->State() == as_Closed; }));
  ASSERT_EQ(monitor->Received.size(), 1u);
  EXPECT_EQ(monitor->Received[0].Code, 7);
  EXPECT_EQ(monitor->Received[0].Value, 5);
  // No probe had been released when the handler ran, and releases reaches 1 afterwards: the data
  // goes after the handler.
  EXPECT_EQ(monitor->Received[0].ReleasesBefore, 0);
  EXPECT_TRUE(monitor->Received[0].OnMainThread);
  EXPECT_TRUE(monitor->SendDelivered.load());
  EXPECT_EQ(releases.load(), 1);
}

TEST_F(PostmanFixture, SendOnTheMainThreadIsHandledAtOnce) {
  auto data = MakeRef<TProbe>(&releases, 5);
  TRefObject::AddReference(data.Get());  // the test's own look at it
  // On the main thread the handler runs inside Send, so the received list is filled before the
  // call returns.
  EXPECT_TRUE(monitor->Box()->Send(3, TRef<TRefObject>(data)));
  ASSERT_EQ(monitor->Received.size(), 1u);
  EXPECT_EQ(monitor->Received[0].Value, 5);
  EXPECT_EQ(data->RefCount(), 2);  // the message's reference has gone
  EXPECT_EQ(Postman->PendingCount(), 0);
  // Balances the AddReference above.
  TRefObject::DropReference(data.Get());
}

TEST_F(PostmanFixture, SendToAClosedBoxReachesNoHandlerAndReleasesTheData) {
  monitor->Terminate();
  EXPECT_FALSE(monitor->Box()->Send(3, MakeRef<TProbe>(&releases, 5)));
  EXPECT_TRUE(monitor->Received.empty());
  EXPECT_EQ(releases.load(), 1);
}

TEST_F(PostmanFixture, MonitorReleasedWithQueuedMessagesIsNeverCalled) {
  EXPECT_TRUE(PostFromMain(1));
  monitor.Reset();  // without Terminate
  // Pump still takes the message off the queue and releases its probe, but no handler runs.
  app->Pump();
  EXPECT_EQ(releases.load(), 1);
  EXPECT_EQ(Postman->PendingCount(), 0);
}

struct TNotifyLog {
  std::vector<std::string> Lines;
  void Notify(int32_t phase, uint32_t, TRefObject* data) {
    // The before phase carries the data, so "item" is logged only when data is present.
    Lines.push_back(std::string(phase == kNotifyBefore ? "before" : "after") + (data ? " item" : ""));
  }
};

TEST_F(PostmanFixture, NotifiersAreToldAroundEachDelivery) {
  TNotifyLog log;
  // Attaches to the global Postman, so every delivery through it is reported.
  auto notifier = MakeRef<TPostmanEventNotifier>(Postman);
  notifier->SetCallback(TNotifyProc::Bind<&TNotifyLog::Notify>(&log));
  EXPECT_TRUE(PostFromMain(1));
  app->Pump();
  EXPECT_EQ(log.Lines, (std::vector<std::string>{"before item", "after"}));
  EXPECT_EQ(monitor->Received.size(), 1u);
}

struct TRaisingNotify {
  void Notify(int32_t phase, uint32_t, TRefObject*) {
    // Throws only in the before phase, ahead of the handler.
    if (phase == kNotifyBefore) throw std::runtime_error("notifier failed");
  }
};

TEST_F(PostmanFixture, RaisingNotifierStillLetsTheMessageGo) {
  TRaisingNotify raising;
  auto notifier = MakeRef<TPostmanEventNotifier>(Postman);
  notifier->SetCallback(TNotifyProc::Bind<&TRaisingNotify::Notify>(&raising));
  EXPECT_TRUE(PostFromMain(1));
  // Pump still counts the message as processed despite the throwing notifier.
  EXPECT_EQ(app->Pump(), 1);
  EXPECT_EQ(Postman->PendingCount(), 0);
  EXPECT_EQ(releases.load(), 1);
}

}  // namespace
}  // namespace tamrel
