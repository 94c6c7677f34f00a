/*
 * Tests three kinds of timer: TCustomTimer with its Update hook and Fire, the multi-timer that
 * serves many TTimerHelper registrations from one platform timer, and TThreadTimer, whose worker
 * posts ticks into a pumped application. The multi-timer fixture installs a factory that returns
 * plain TCustomTimers and drives them by hand with TickAt, so due times, missed ticks and the
 * platform timer's wait can be checked to the millisecond. The thread timer tests use a real
 * worker and TPumpApplication to check on which thread handlers run, how queued ticks build up,
 * and how a timer stops when the main loop ends or its application is released. FinalizeKxTimer2
 * resets the multi-timer between tests so each one builds a new one.
 */
#include <algorithm>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>
#include <vector>

#include "core/threads/kpThreads2.h"
#include "core/events/kxApplication.h"
#include "core/events/kxThreadTimer.h"
#include "core/events/kxTimer2.h"
#include "tests/core/PumpApplication.h"

namespace tamrel {
namespace {

// ---- TCustomTimer ----

struct TUpdateCountingTimer : TCustomTimer {
  int Updates = 0;
  std::vector<bool> EnabledAtUpdate;
  void Update() override {
    ++Updates;
    // Records Enabled() at each Update, so tests can see the state the hook observed.
    EnabledAtUpdate.push_back(Enabled());
  }
};

struct TFireCounter {
  int Fired = 0;
  TRefObject* LastSender = nullptr;
  void OnTimer(TRefObject* sender) {
    ++Fired;
    LastSender = sender;
  }
  TTimerHandler Handler() { return TTimerHandler::Bind<&TFireCounter::OnTimer>(this); }
};

// Setting a value equal to the current one (interval 1000, disabled, empty handler) does not call
// Update. Of the five calls that follow, four do: the handler, enabled, the interval, and the same
// handler set again. Fire while disabled does nothing.
TEST(CustomTimer, OnlyChangesCallUpdateAndFireNeedsEnabledAndHandler) {
  auto timer = MakeRef<TUpdateCountingTimer>();
  TFireCounter counter;
  EXPECT_EQ(timer->Interval(), 1000);
  timer->SetInterval(1000);
  timer->SetEnabled(false);
  timer->SetHandler(TTimerHandler());
  EXPECT_EQ(timer->Updates, 0);
  timer->SetHandler(counter.Handler());
  timer->Fire();
  EXPECT_EQ(counter.Fired, 0);
  timer->SetEnabled(true);
  timer->SetInterval(50);
  EXPECT_EQ(timer->Updates, 3);
  timer->SetHandler(counter.Handler());  // set again: applied again
  EXPECT_EQ(timer->Updates, 4);
  timer->Fire();
  EXPECT_EQ(counter.Fired, 1);
  EXPECT_EQ(counter.LastSender, timer.Get());
}

struct TUpdateRecordingTimer : TCustomTimer {
  std::vector<bool>* EnabledAtUpdate;
  explicit TUpdateRecordingTimer(std::vector<bool>* record) : EnabledAtUpdate(record) {}
  void Update() override { EnabledAtUpdate->push_back(Enabled()); }
};

TEST(CustomTimer, ReleasingAnEnabledTimerDisablesItFirst) {
  std::vector<bool> enabledAtUpdate;
  auto timer = MakeRef<TUpdateRecordingTimer>(&enabledAtUpdate);
  timer->SetEnabled(true);
  timer.Reset();
  // Update runs once when the timer is enabled and once more while it is released, with Enabled()
  // already false.
  EXPECT_EQ(enabledAtUpdate, (std::vector<bool>{true, false}));
}

// ---- the multi-timer on a platform timer of the test's own ----

TCustomTimer* gLastPlatformTimer = nullptr;

// Records each timer it makes, so a test can check that the multi-timer's platform timer came from
// this factory.
TRef<TCustomTimer> CreateTestPlatformTimer() {
  auto timer = MakeRef<TCustomTimer>();
  gLastPlatformTimer = timer.Get();
  return timer;
}

struct TTimerLog {
  std::vector<int32_t> Tags;
  std::vector<int32_t> Missed;
  TTimerHelper* ReleaseInHandler = nullptr;
  bool Raise = false;
  void OnTimer(TTimerEvent* event) {
    Tags.push_back(event->Tag);
    Missed.push_back(event->MissedTicks);
    // Stops another helper from inside a handler, so tests can change the registration list while
    // a tick pass runs.
    if (ReleaseInHandler) ReleaseInHandler->Stop();
    if (Raise) throw std::runtime_error("timer handler failed");
  }
  TTimerProc Proc() { return TTimerProc::Bind<&TTimerLog::OnTimer>(this); }
};

struct MultiTimerFixture : ::testing::Test {
  TTimerFactory savedFactory;
  TTimerLog log;

  void SetUp() override {
    // Drops any existing multi-timer, so the next MultiTimer() call builds one through the test
    // factory.
    FinalizeKxTimer2();
    savedFactory = InstallHook(TimerFactory, TTimerFactory::Of<&CreateTestPlatformTimer>());
  }
  void TearDown() override {
    FinalizeKxTimer2();
    // Reinstalls the factory that InstallHook returned in SetUp.
    InstallHook(TimerFactory, savedFactory);
  }
  void Start(TTimerHelper& helper, int32_t interval, int32_t tag) {
    helper.SetHandler(log.Proc());
    helper.SetInterval(interval);
    helper.SetTag(tag);
    // Enabled is set last, after the handler, interval and tag are in place.
    helper.SetEnabled(true);
  }
  // The registration holds the due time, tick counts and use count that the tests inspect.
  static TMultiTimerEvent* Registration(TTimerHelper& helper) { return static_cast<TMultiTimerEvent*>(helper.Event()); }
};

TEST_F(MultiTimerFixture, HelperWithoutIntervalOrHandlerStaysStopped) {
  TTimerHelper helper;
  helper.SetHandler(log.Proc());
  helper.SetEnabled(true);
  EXPECT_FALSE(helper.IsRunning());
  helper.SetInterval(100);
  EXPECT_FALSE(helper.IsRunning());
  // Enabling without an interval does not take effect later on its own. Enabling again after the
  // interval is set starts the helper.
  helper.SetEnabled(true);
  EXPECT_TRUE(helper.IsRunning());

  TTimerHelper noHandler;
  noHandler.SetInterval(100);
  noHandler.SetEnabled(true);
  EXPECT_FALSE(noHandler.IsRunning());
  // A registration with interval 0 is refused and returns null.
  EXPECT_EQ(MultiTimerRegister(log.Proc(), 0, 0), nullptr);
}

TEST_F(MultiTimerFixture, PlatformTimerRunsAtTheShortestRequestWhileRegistrationsExist) {
  TTimerHelper slow, fast, slower;
  Start(slow, 100, 1);
  TCustomTimer* platform = MultiTimer()->PlatformTimer();
  ASSERT_EQ(platform, gLastPlatformTimer);
  EXPECT_TRUE(platform->Enabled());
  EXPECT_EQ(platform->Interval(), 100);
  Start(fast, 50, 2);
  EXPECT_EQ(platform->Interval(), 50);
  Start(slower, 200, 3);
  // The platform interval is the shortest among the registrations (50), not the latest one.
  EXPECT_EQ(platform->Interval(), 50);
  slow.Stop();
  fast.Stop();
  EXPECT_TRUE(platform->Enabled());
  slower.SetEnabled(false);
  // The platform timer stays enabled while any registration is left and stops with the last one.
  EXPECT_FALSE(platform->Enabled());
  EXPECT_EQ(MultiTimer()->RegistrationCount(), 0);
}

TEST_F(MultiTimerFixture, LateTickReportsMissedTicksAndMovesTheDueTimePastNow) {
  TTimerHelper helper;
  Start(helper, 100, 7);
  TMultiTimerEvent* event = Registration(helper);
  const uint32_t start = event->StartTime;
  ASSERT_EQ(event->DueTime, start + 100);
  // Due at 100, now 450: the ticks due at 100, 200, 300 and 400 have passed. The handler runs
  // once, with TickCount 4 and MissedTicks 3, and the next due time becomes 500, the first one
  // after now.
  MultiTimer()->TickAt(start + 450);  // 350 ms late
  EXPECT_EQ(log.Tags, (std::vector<int32_t>{7}));
  EXPECT_EQ(event->MissedTicks, 3);
  EXPECT_EQ(event->TickCount, 4);
  EXPECT_EQ(event->DueTime, start + 500);
  // Not yet due: nothing is called, and the platform timer waits for the
  // remaining time only.
  MultiTimer()->TickAt(start + 480);
  EXPECT_EQ(log.Tags.size(), 1u);
  EXPECT_EQ(MultiTimer()->PlatformTimer()->Interval(), 20);
  // Once it has fired, the wait is the registration's whole interval again.
  MultiTimer()->TickAt(start + 500);
  EXPECT_EQ(log.Missed, (std::vector<int32_t>{3, 0}));
  EXPECT_EQ(MultiTimer()->PlatformTimer()->Interval(), 100);
}

TEST_F(MultiTimerFixture, PlatformTimerWaitsForTheNearestDueTimeAndNoShorter) {
  TTimerHelper slow, fast;
  Start(slow, 500, 1);
  Start(fast, 50, 2);
  TCustomTimer* platform = MultiTimer()->PlatformTimer();
  const uint32_t fastDue = Registration(fast)->DueTime;
  // A tick just before the fast registration is due asks for the last
  // millisecond; the tick that fires it goes back to its interval, and the
  // slow one's nearing due time shortens the wait only when it is the nearer.
  struct TStep {
    uint32_t Now;
    int32_t Interval;
  };
  const uint32_t slowDue = fastDue + 450;
  // Puts the slow registration's due time on one of the fast one's due times, 450 ms after the
  // first.
  Registration(slow)->DueTime = slowDue;
  // At slowDue - 10 both registrations are 10 ms from due, so the wait is 10. At slowDue both
  // fire, and the wait returns to the fast one's 50.
  for (const TStep& step : {TStep{fastDue - 1, 1}, TStep{fastDue, 50}, TStep{slowDue - 10, 10}, TStep{slowDue, 50}}) {
    MultiTimer()->TickAt(step.Now);
    EXPECT_EQ(platform->Interval(), step.Interval) << "at " << step.Now - fastDue << " ms after the first due time";
  }
  EXPECT_EQ(log.Tags.front(), 2);
  EXPECT_EQ(std::count(log.Tags.begin(), log.Tags.end(), 1), 1);
  // A registration shorter than the wait of the moment shortens it at once.
  TTimerHelper faster;
  Start(faster, 20, 3);
  EXPECT_EQ(platform->Interval(), 20);
}

TEST_F(MultiTimerFixture, ARegistrationAPassStepsOverStillSetsTheWait) {
  // The second's handler releases the first, so the pass steps over the
  // third, which is due as well: the wait must still be for the third.
  TTimerHelper first, second, third;
  Start(first, 1000, 1);
  Start(second, 50, 2);
  Start(third, 30, 3);
  const uint32_t due = Registration(second)->DueTime;
  // The third is due on the same tick as the second, and it would be visited after the second.
  Registration(third)->DueTime = due;
  log.ReleaseInHandler = &first;
  MultiTimer()->TickAt(due);
  EXPECT_EQ(log.Tags, std::vector<int32_t>{2});
  // The third is still due, so the wait is 1 ms, and the tick at due + 1 calls it.
  EXPECT_EQ(MultiTimer()->PlatformTimer()->Interval(), 1);
  MultiTimer()->TickAt(due + 1);
  EXPECT_EQ(log.Tags, (std::vector<int32_t>{2, 3}));
}

TEST_F(MultiTimerFixture, DueTimesSurviveTheTickCounterWrapping) {
  TTimerHelper helper;
  Start(helper, 100, 1);
  TMultiTimerEvent* event = Registration(helper);
  event->DueTime = 0xFFFFFFF0u;
  // 0xFFFFFFF0 + 32 wraps to 0x10. Being under one interval late, the tick has no missed ticks,
  // and the next due time also wraps to 0xFFFFFFF0 + 100.
  MultiTimer()->TickAt(0x10u);  // 32 ms after the due time, across the wrap
  EXPECT_EQ(log.Missed, (std::vector<int32_t>{0}));
  EXPECT_EQ(event->DueTime, 0xFFFFFFF0u + 100u);
}

TEST_F(MultiTimerFixture, RegistrationReleasedInItsOwnHandlerGoesAfterItAndTheNextIsVisited) {
  TTimerHelper first, second;
  Start(first, 100, 1);
  Start(second, 100, 2);
  // The first helper stops itself in its own handler. The registration is removed only after that
  // call, and the second one is still visited in the same pass.
  log.ReleaseInHandler = &first;
  // Far past both due times, so both registrations are due in this pass.
  const uint32_t now = Registration(second)->DueTime + 1000;
  MultiTimer()->TickAt(now);
  EXPECT_EQ(log.Tags, (std::vector<int32_t>{1, 2}));
  EXPECT_FALSE(first.IsRunning());
  EXPECT_EQ(MultiTimer()->RegistrationCount(), 1);
}

TEST_F(MultiTimerFixture, HandlerExceptionPassesOutWithTheUseCountReleased) {
  TTimerHelper helper;
  Start(helper, 100, 1);
  log.Raise = true;
  EXPECT_THROW(MultiTimer()->TickAt(Registration(helper)->DueTime), std::runtime_error);
  // The pass's use of the registration is undone as the exception passes out, so the later Stop
  // can remove it.
  EXPECT_EQ(Registration(helper)->UseCount, 1);
  helper.Stop();
  EXPECT_EQ(MultiTimer()->RegistrationCount(), 0);
}

TEST_F(MultiTimerFixture, ChangingARunningHelperRegistersAgain) {
  TTimerHelper helper;
  Start(helper, 100, 1);
  // Each change to a running helper updates its registration without adding one, so one
  // registration remains and it calls the new handler with the new tag.
  helper.SetInterval(40);
  EXPECT_EQ(helper.Event()->Interval, 40);
  helper.SetTag(9);
  EXPECT_EQ(helper.Event()->Tag, 9);
  TTimerLog other;
  helper.SetHandler(other.Proc());
  EXPECT_EQ(MultiTimer()->RegistrationCount(), 1);
  MultiTimer()->TickAt(Registration(helper)->DueTime);
  EXPECT_TRUE(log.Tags.empty());
  EXPECT_EQ(other.Tags, (std::vector<int32_t>{9}));
}

// ---- thread timers posting into a pumped application ----

struct TTickCounter {
  // Atomic because a test reads it while a worker thread is running.
  std::atomic<int> Ticks{0};
  bool OnMainThread = true;
  void OnTimer(TRefObject*) {
    ++Ticks;
    // Stays true only if every call came on the main thread.
    OnMainThread = OnMainThread && IsMainThread();
  }
  TTimerHandler Handler() { return TTimerHandler::Bind<&TTickCounter::OnTimer>(this); }
};

// Waits without pumping, e.g. while the main thread is "busy".
template <class TCondition>
bool WaitWithoutPumping(TCondition condition, int limitMs = 30000) {
  // Polls every 2 ms without pumping, and answers false once the deadline passes.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

struct ThreadTimerFixture : ::testing::Test {
  TRef<TPumpApplication> app = MakeRef<TPumpApplication>();
  TTickCounter counter;
  // The application is the target into which the timer's worker posts ticks.
  TRef<TThreadTimer> timer = MakeRef<TThreadTimer>(app.Get(), static_cast<int32_t>(kMainLoopEndedEventId), -1);

  void Run(int32_t interval) {
    timer->SetHandler(counter.Handler());
    timer->SetInterval(interval);
    timer->SetEnabled(true);
  }
};

TEST_F(ThreadTimerFixture, TicksRunTheHandlerOnTheMainThread) {
  // No worker exists until the timer is first enabled.
  EXPECT_EQ(timer->Monitor(), nullptr);
  Run(10);
  // Ticks reach the handler only through the application's queue, so the test pumps until three
  // have arrived.
  EXPECT_TRUE(app->PumpUntil([&] { return counter.Ticks.load() >= 3; }));
  EXPECT_TRUE(counter.OnMainThread);
}

TEST_F(ThreadTimerFixture, DisablingAndEnablingAgainKeepsTheOneWorker) {
  Run(10);
  TTimeMonitor* worker = timer->Monitor();
  ASSERT_NE(worker, nullptr);
  const int32_t workers = StartedWorkerCount();
  timer->SetEnabled(false);
  // Disabling does not end the worker, and enabling again reuses it without starting another.
  EXPECT_EQ(worker->State(), as_Working);
  timer->SetEnabled(true);
  EXPECT_EQ(timer->Monitor(), worker);
  EXPECT_EQ(StartedWorkerCount(), workers);
  EXPECT_TRUE(app->PumpUntil([&] { return counter.Ticks.load() >= 1; }));
}

TEST_F(ThreadTimerFixture, BusyMainThreadGetsOneQueuedTickNotOnePerPeriod) {
  Run(10);
  ASSERT_TRUE(WaitWithoutPumping([&] { return app->PendingWakeUps() >= 1; }));
  // Twenty periods pass unpumped; the pending tick holds back the others
  // (a second may appear only if this took over a second).
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  const int32_t queued = app->PendingWakeUps();
  EXPECT_LE(queued, 2);
  // Each queued tick calls the handler once.
  const int handled = app->Pump();
  EXPECT_GE(handled, queued);
  EXPECT_EQ(counter.Ticks.load(), handled);
}

TEST_F(ThreadTimerFixture, EndOfTheMainLoopStopsTheTimerAndFreesItsIdentifier) {
  Run(10);
  const uint32_t tickId = timer->TickEventId();
  // The main-loop-ended event ends the worker and detaches the timer from the application. Its
  // tick identifier is returned, so NewEventId hands it out again.
  app->Dispatch(app.Get(), kMainLoopEndedEventId, nullptr);
  EXPECT_EQ(timer->Monitor(), nullptr);
  EXPECT_EQ(timer->Target(), nullptr);
  EXPECT_EQ(app->NewEventId(), tickId);
  timer->SetEnabled(false);
  timer->SetEnabled(true);  // no target: nothing starts
  EXPECT_EQ(timer->Monitor(), nullptr);
}

TEST_F(ThreadTimerFixture, TickQueuedBeforeAStopDoesNotReachALaterTimerWithTheSameIdentifier) {
  Run(10);
  ASSERT_TRUE(WaitWithoutPumping([&] { return app->PendingWakeUps() >= 1; }));
  const uint32_t tickId = timer->TickEventId();
  // A tick from this timer is already queued when it is released. The later timer gets the same
  // identifier, and the stale tick must reach neither handler.
  timer.Reset();
  TTickCounter laterCounter;
  auto later = MakeRef<TThreadTimer>(app.Get(), 0, -1);
  ASSERT_EQ(later->TickEventId(), tickId);
  later->SetHandler(laterCounter.Handler());
  later->SetEnabled(true);  // 1000 ms: no tick of its own during this test
  app->Pump();
  EXPECT_EQ(laterCounter.Ticks.load(), 0);
  EXPECT_EQ(counter.Ticks.load(), 0);
}

TEST_F(ThreadTimerFixture, ReleasingTheApplicationStopsItsTimers) {
  Run(10);
  // Releasing the application detaches its thread timer and ends the timer's worker.
  app.Reset();
  EXPECT_EQ(timer->Target(), nullptr);
  EXPECT_EQ(timer->Monitor(), nullptr);
}

TEST_F(ThreadTimerFixture, HandlerThatReleasesItsTimerEndsTheWorkerSafely) {
  struct TReleaser {
    TRef<TThreadTimer>* Timer;
    int Calls = 0;
    void OnTimer(TRefObject*) {
      ++Calls;
      // Resets the fixture's only reference to the timer from inside its own tick. After that no
      // further tick calls the handler, so Calls stays 1.
      Timer->Reset();
    }
  } releaser{&timer};
  timer->SetHandler(TTimerHandler::Bind<&TReleaser::OnTimer>(&releaser));
  timer->SetInterval(10);
  timer->SetEnabled(true);
  EXPECT_TRUE(app->PumpUntil([&] { return !timer; }));
  EXPECT_EQ(releaser.Calls, 1);
}

// ---- the multi-timer on the application's thread timer ----

struct TTimerHelperOwner {
  TTimerHelper Timer;
  int Fired = 0;
  void OnTimer(TTimerEvent*) { ++Fired; }
};

TEST(ApplicationMultiTimer, HelpersTickThroughTheApplicationsQueue) {
  auto app = MakeRef<TPumpApplication>();
  // Runs without the multi-timer fixture, so the platform timer built here is the application's
  // thread timer aimed at app.
  FinalizeKxTimer2();  // a multi-timer of an earlier application is gone
  {
    TTimerHelperOwner owner;
    owner.Timer.SetHandler(TTimerProc::Bind<&TTimerHelperOwner::OnTimer>(&owner));
    owner.Timer.SetInterval(10);
    owner.Timer.SetEnabled(true);
    auto* platform = dynamic_cast<TThreadTimer*>(MultiTimer()->PlatformTimer());
    ASSERT_NE(platform, nullptr);
    EXPECT_EQ(platform->Target(), app.Get());
    EXPECT_TRUE(app->PumpUntil([&] { return owner.Fired >= 2; }));
  }
  // The helper left scope with its owner, so the platform timer was disabled. The final
  // FinalizeKxTimer2 keeps a multi-timer bound to this application out of later tests.
  EXPECT_FALSE(MultiTimer()->PlatformTimer()->Enabled());
  FinalizeKxTimer2();
}

}  // namespace
}  // namespace tamrel
