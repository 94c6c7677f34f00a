#include "platform/app/SDLApplication.h"

#include <gtest/gtest.h>
#include <SDL2/SDL.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "core/base/kpExceptions.h"
#include "platform/windows/SDLFormManager.h"
#include "tests/core/ManualClock.h"

namespace tamrel {
namespace {

// One posted item: which thread posted it and its number there.
class TPostedItem : public TRefObject {
public:
  TPostedItem(int32_t thread, int32_t number, std::atomic<int>* releases)
      : Thread(thread), Number(number), fReleases(releases) {}
  void Cleanup() override {
    if (fReleases) ++*fReleases;
    TRefObject::Cleanup();
  }
  int32_t Thread;
  int32_t Number;

private:
  std::atomic<int>* fReleases;
};

// Records the items its event id receives, on the main thread.
struct TItemLog {
  std::vector<std::vector<int32_t>> PerThread = std::vector<std::vector<int32_t>>(4);
  int Total = 0;
  void Handle(TRefObject*, uint32_t, TRefObject* data) {
    auto* item = static_cast<TPostedItem*>(data);
    PerThread[static_cast<std::size_t>(item->Thread)].push_back(item->Number);
    ++Total;
  }
};

// Tokens of one code waiting in SDL's queue.
int QueuedTokens(TSDLApplication& app, int32_t code) {
  SDL_PumpEvents();
  std::vector<SDL_Event> events(1024);
  const int count = SDL_PeepEvents(events.data(), static_cast<int>(events.size()), SDL_PEEKEVENT,
                                   app.TokenEventType(), app.TokenEventType());
  int matching = 0;
  for (int index = 0; index < count; ++index)
    if (events[static_cast<std::size_t>(index)].user.code == code) ++matching;
  return matching;
}

class SDLApplicationTest : public ::testing::Test {
protected:
  void SetUp() override {
    fApp = MakeRef<TSDLApplication>();
    fApp->Initialize();
    fEventId = fApp->NewEventId();
    fApp->AddHandler(fEventId, TEventCallBack::Bind<&TItemLog::Handle>(&fLog));
  }
  void TearDown() override {
    if (fApp) fApp->RemoveHandler(fEventId, TEventCallBack::Bind<&TItemLog::Handle>(&fLog));
    fApp.Reset();
  }
  // Pumps until done or a generous limit (a hang guard, not a timing).
  template <class Done>
  bool PumpUntil(Done done) {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!done()) {
      if (std::chrono::steady_clock::now() > limit) return false;
      fApp->ProcessMessages();
      std::this_thread::yield();
    }
    return true;
  }

  TRef<TSDLApplication> fApp;
  uint32_t fEventId = 0;
  TItemLog fLog;
};

// SDL's own wait polls every millisecond under drivers that cannot sleep;
// the loop sleeps on its gate there and in SDL elsewhere.
TEST(SDLApplicationWait, DriversWithoutAWaitOfTheirOwnSleepOnTheGate) {
  const struct {
    const char* Driver;
    bool Polls;
  } cases[] = {{"offscreen", true}, {"dummy", true}, {nullptr, true}, {"x11", false}, {"wayland", false}};
  for (const auto& c : cases)
    EXPECT_EQ(VideoDriverPollsForEvents(c.Driver), c.Polls) << (c.Driver ? c.Driver : "(none)");
}

// The suite runs under the off-screen driver: the loop sleeps on its gate,
// and a post from another thread and the end both reach it there.
TEST_F(SDLApplicationTest, OffScreenTheLoopSleepsOnItsGateAndPostsFromThreadsWakeIt) {
  ASSERT_STREQ(SDL_GetCurrentVideoDriver(), "offscreen");
  EXPECT_TRUE(fApp->SleepsOnWakeGate());
  // Every post opens the gate: a sleeping loop would otherwise wait out
  // its whole limit for it.
  const uint64_t openings = fApp->WakeGateOpenings();
  std::thread([this] { fApp->PostEvent(fEventId, MakeRef<TPostedItem>(1, 0, nullptr)); }).join();
  EXPECT_EQ(fApp->WakeGateOpenings(), openings + 1);
  std::thread poster([this] {
    fApp->PostEvent(fEventId, MakeRef<TPostedItem>(1, 1, nullptr));
    // Most likely the loop sleeps by now; either way the items arrive.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    fApp->PostEvent(fEventId, MakeRef<TPostedItem>(1, 2, nullptr));
    fApp->RequestLoopEnd();
  });
  fApp->Run();
  poster.join();
  EXPECT_EQ(fLog.PerThread[1], (std::vector<int32_t>{0, 1, 2}));
}

// A handler's post is queued behind the marker that ends SDL's poll of the
// event being handled: the loop takes it before it sleeps, and so a chain
// of posts, each made by the handler of the one before, and the end token
// the last pushes run through without one sleep.
TEST_F(SDLApplicationTest, OffScreenPostsOfTheMainThreadsHandlersRunWithoutASleep) {
  struct TChain {
    TSDLApplication* App;
    uint32_t Id;
    int Left;
    void Handle(TRefObject*, uint32_t, TRefObject*) {
      if (--Left > 0)
        App->PostEvent(Id, MakeRef<TPostedItem>(0, Left, nullptr));
      else
        App->RequestLoopEnd();
    }
  } chain{fApp.Get(), fApp->NewEventId(), 20};
  fApp->AddHandler(chain.Id, TEventCallBack::Bind<&TChain::Handle>(&chain));
  const uint64_t sleeps = fApp->UnwokenSleeps();
  fApp->PostEvent(chain.Id, MakeRef<TPostedItem>(0, chain.Left, nullptr));
  fApp->Run();
  fApp->RemoveHandler(chain.Id, TEventCallBack::Bind<&TChain::Handle>(&chain));
  EXPECT_EQ(chain.Left, 0);
  EXPECT_EQ(fApp->UnwokenSleeps(), sleeps);
}

TEST_F(SDLApplicationTest, InitializeSeesItsStartMarker) {
  EXPECT_TRUE(fApp->Initialized());
  EXPECT_NE(fApp->TokenEventType(), 0u);
  EXPECT_FALSE(fApp->Terminated());
  EXPECT_EQ(Application.load(), fApp.Get());
}

// Four threads post at once; the main thread pumps and now and then makes a
// full dispatch pass, which reaches items before their tokens.
TEST_F(SDLApplicationTest, PostsFromFourThreadsArriveOnceEachInOrder) {
  constexpr int kPerThread = 300;
  std::atomic<int> releases{0};
  std::vector<std::thread> threads;
  for (int thread = 0; thread < 4; ++thread)
    threads.emplace_back([&, thread] {
      for (int number = 0; number < kPerThread; ++number)
        ASSERT_TRUE(fApp->PostEvent(fEventId, MakeRef<TPostedItem>(thread, number, &releases)));
    });
  int passes = 0;
  ASSERT_TRUE(PumpUntil([&] {
    if (++passes % 7 == 0) fApp->ProcessAllEvents();
    return fLog.Total == 4 * kPerThread;
  }));
  for (std::thread& thread : threads) thread.join();
  // The tokens of items a pass took find nothing to do.
  ASSERT_TRUE(PumpUntil([&] { return QueuedTokens(*fApp, kWakeTokenCode) == 0; }));
  fApp->ProcessMessages();
  EXPECT_EQ(fLog.Total, 4 * kPerThread);
  EXPECT_EQ(releases.load(), 4 * kPerThread);
  std::vector<int32_t> expected(kPerThread);
  for (int number = 0; number < kPerThread; ++number) expected[static_cast<std::size_t>(number)] = number;
  for (const auto& numbers : fLog.PerThread) EXPECT_EQ(numbers, expected);
}

TEST_F(SDLApplicationTest, ASendReturnsOnlyAfterItsHandlerRan) {
  auto item = MakeRef<TPostedItem>(2, 41, nullptr);
  std::atomic<int> seenBySender{-1};
  std::thread sender([&] {
    fApp->SendEvent(fEventId, item.Get());
    seenBySender = fLog.Total;
  });
  ASSERT_TRUE(PumpUntil([&] { return seenBySender.load() >= 0; }));
  sender.join();
  EXPECT_EQ(seenBySender.load(), 1);
  EXPECT_EQ(fLog.PerThread[2], std::vector<int32_t>{41});
}

TEST_F(SDLApplicationTest, AfterTerminatePostsAreDroppedAndSendersDoNotWait) {
  fApp->Terminate();
  EXPECT_TRUE(fApp->Terminated());
  std::atomic<int> releases{0};
  EXPECT_FALSE(fApp->PostEvent(fEventId, MakeRef<TPostedItem>(0, 1, &releases)));
  EXPECT_EQ(releases.load(), 1);
  auto sent = MakeRef<TPostedItem>(1, 2, nullptr);
  // Nobody pumps: a sender that waited would never return.
  std::future<void> send = std::async(std::launch::async, [&] { fApp->SendEvent(fEventId, sent.Get()); });
  EXPECT_EQ(send.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  EXPECT_EQ(QueuedTokens(*fApp, kWakeTokenCode), 0);
}

TEST_F(SDLApplicationTest, TerminateTwiceAndAQuitRequestPostOneExitToken) {
  int hookCalls = 0;
  struct TCounter {
    int* Calls;
    void Count(TApplication*) { ++*Calls; }
  } counter{&hookCalls};
  fApp->OnTerminate = TApplicationNotify::Bind<&TCounter::Count>(&counter);
  fApp->Terminate();
  fApp->Terminate();
  fApp->RequestLoopEnd();
  EXPECT_EQ(hookCalls, 1);
  EXPECT_EQ(QueuedTokens(*fApp, kExitLoopTokenCode), 1);
  int ended = 0;
  struct TEnd {
    int* Seen;
    void Handle(TRefObject*, uint32_t, TRefObject*) { ++*Seen; }
  } end{&ended};
  fApp->AddHandler(kMainLoopEndedEventId, TEventCallBack::Bind<&TEnd::Handle>(&end));
  fApp->Run();
  EXPECT_TRUE(fApp->LoopLeft());
  EXPECT_TRUE(fApp->Exiting());
  EXPECT_EQ(ended, 1);
  fApp->RemoveHandler(kMainLoopEndedEventId, TEventCallBack::Bind<&TEnd::Handle>(&end));
}

TEST_F(SDLApplicationTest, ProcessMessagesAfterTheLoopDispatchesTheQueueDirectly) {
  fApp->Terminate();
  fApp->ProcessMessages();  // takes the exit token
  ASSERT_TRUE(fApp->LoopLeft());
  // The loop is left: only a direct pass can reach what is queued now.
  fApp->SendEvent(fEventId, MakeRef<TPostedItem>(3, 5, nullptr).Get());
  EXPECT_EQ(fLog.Total, 1);
}

// A window whose close handler fails in different ways, then ends the loop.
struct TFailingWindow {
  int Closes = 0;
  void Close() {
    ++Closes;
    if (Closes == 1) throw TCommonException("the handler failed");
    if (Closes == 2) throw 42;
    Application.load()->Terminate();
  }
};

void PushClose(TViewWrapper* wrapper) {
  SDL_Event event{};
  event.type = SDL_WINDOWEVENT;
  event.window.event = SDL_WINDOWEVENT_CLOSE;
  event.window.windowID = wrapper->WindowId();
  ASSERT_EQ(SDL_PushEvent(&event), 1);
}

TEST_F(SDLApplicationTest, AnExceptionInAWindowHandlerPrintsOneLineAndTheLoopGoesOn) {
  TFailingWindow failing;
  TViewWrapper* wrapper = CreateFormWindow({}, {}, {}, {}, true);
  wrapper->DoClose = TNativeCloseProc::Bind<&TFailingWindow::Close>(&failing);
  for (int close = 0; close < 3; ++close) PushClose(wrapper);
  ::testing::internal::CaptureStdout();
  fApp->Run();
  const std::string printed = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(failing.Closes, 3);
  EXPECT_EQ(printed, "exception with message \"the handler failed\"\nunknown exception!!!\n");
  wrapper->ReleaseWindow();
}

// A system panel holds the user's input back: a window's close goes
// nowhere, and a quit request waits until the panel has ended.
TEST_F(SDLApplicationTest, SystemPanelHoldsInputBackAndQuitUntilItEnds) {
  struct TCloses {
    int Count = 0;
    void Close() { ++Count; }
  } closes;
  TViewWrapper* wrapper = CreateFormWindow({}, {}, {}, {}, true);
  wrapper->DoClose = TNativeCloseProc::Bind<&TCloses::Close>(&closes);
  {
    TSystemPanelScope panel;
    EXPECT_TRUE(SystemPanelRunning());
    PushClose(wrapper);
    fApp->ProcessMessages();
    EXPECT_EQ(closes.Count, 0);
  }
  EXPECT_FALSE(SystemPanelRunning());
  PushClose(wrapper);
  fApp->ProcessMessages();
  EXPECT_EQ(closes.Count, 1);
  {
    TSystemPanelScope panel;
    SDL_Event quit{};
    quit.type = SDL_QUIT;
    ASSERT_EQ(SDL_PushEvent(&quit), 1);
    fApp->ProcessMessages();
    EXPECT_EQ(closes.Count, 1);
    EXPECT_FALSE(fApp->Terminated());
  }
  // The held quit comes back and asks the window to close.
  fApp->ProcessMessages();
  EXPECT_EQ(closes.Count, 2);
  EXPECT_TRUE(fApp->Terminated());
  wrapper->ReleaseWindow();
}

// Counts the exit drain's waits instead of waiting, on a clock moved by hand.
class TDrainingApplication : public TSDLApplication {
public:
  explicit TDrainingApplication(TManualClock* clock) : fClock(clock) {}
  int Waits = 0;

protected:
  void WaitForWorkerSignal(int32_t ms) override {
    ++Waits;
    fClock->Advance(ms);
  }

private:
  TManualClock* fClock;
};

TEST(SDLApplicationDrain, WithoutWorkersTheDrainHandlesTheQueueWithoutWaiting) {
  TManualClock clock;
  auto app = MakeRef<TDrainingApplication>(&clock);
  app->Initialize();
  TItemLog log;
  const uint32_t id = app->NewEventId();
  app->AddHandler(id, TEventCallBack::Bind<&TItemLog::Handle>(&log));
  ASSERT_TRUE(app->PostEvent(id, MakeRef<TPostedItem>(0, 7, nullptr)));
  EXPECT_FALSE(app->HasWorkers());
  app->WaitForWorkers();
  EXPECT_EQ(log.PerThread[0], std::vector<int32_t>{7});
  EXPECT_EQ(app->Waits, 0);
  EXPECT_TRUE(app->Exiting());
  app->RemoveHandler(id, TEventCallBack::Bind<&TItemLog::Handle>(&log));
}

// The drain gives a worker that never leaves 30000 ms of the clock, then ends
// the process with its exit code.
TManualClock* gStuckClock = nullptr;
int64_t gStuckStart = 0;

void EndStuckProcess(int32_t code) {
  std::fprintf(stderr, "ended after %lld ms\n", static_cast<long long>(gStuckClock->Now() - gStuckStart));
  std::fflush(stderr);
  std::_Exit(code);
}

void RunWithAStuckWorker() {
  TManualClock clock(5000);
  gStuckClock = &clock;
  ProcessExitHook = TProcessExitHook::Of<&EndStuckProcess>();
  ProcessExitCode = 7;
  auto app = MakeRef<TDrainingApplication>(&clock);
  app->Initialize();
  auto worker = MakeRef<TRefObject>();
  app->RegisterWorker(worker.Get());
  app->Terminate();
  gStuckStart = clock.Now();
  app->Run();
  std::fprintf(stderr, "the drain returned\n");
  std::_Exit(0);
}

TEST(SDLApplicationDeathTest, AStuckWorkerEndsTheProcessAfterThirtySeconds) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(RunWithAStuckWorker(), ::testing::ExitedWithCode(7), "ended after 30000 ms");
}

TEST(SDLApplicationStart, AnApplicationTerminatedBeforeItsStartNeitherWaitsNorRuns) {
  auto app = MakeRef<TSDLApplication>();
  app->Terminate();
  app->Initialize();
  EXPECT_TRUE(app->LoopLeft());
  EXPECT_FALSE(app->PostEvent(app->NewEventId(), nullptr));
  app->Run();
  EXPECT_TRUE(app->Exiting());
}

TEST(SDLApplicationTitle, TheProcessNameIsKeptToFifteenBytesAtACharacterBoundary) {
  auto app = MakeRef<TSDLApplication>();
  const UString previous = app->GetTitle();
  app->SetTitle(u"converter");
  EXPECT_EQ(app->GetTitle(), u"converter");
  // "ü" takes two bytes; the 15th byte would split the last one.
  app->SetTitle(u"abcdefghijklmü\u00fc");
  EXPECT_EQ(app->GetTitle(), u"abcdefghijklmü");
  app->SetTitle(previous);
}

TEST(SDLApplicationFactory, CreatesOneInitialisedApplicationAndKeepsIt) {
  auto previous = MakeRef<TSDLApplication>();
  // The factory frees the application it replaces: hand it over.
  previous.Detach();
  CreateSDLApplication();
  TSDLApplication* made = SDLApplication();
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(Application.load(), made);
  EXPECT_TRUE(made->Initialized());
  CreateSDLApplication();
  EXPECT_EQ(SDLApplication(), made);
}

}  // namespace
}  // namespace tamrel
