// The fake platform itself: what later suites rely on.
#include "tests/fakeplatform/FakePlatform.h"

#include <gtest/gtest.h>

#include "core/time/kxClock.h"

namespace tamrel {
namespace {

// Counts timer calls and keeps the MissedTicks of the latest one.
struct TTicks {
  int Calls = 0;
  int32_t Missed = 0;
  void Tick(TTimerEvent* event) {
    ++Calls;
    Missed = event->MissedTicks;
  }
};

// The manual clock starts at 1000 ms, so a 100 ms timer is first due at 1100. Advancing 350 more,
// to 1450, passes the due times 1200, 1300 and 1400, yet FireAll makes one call that reports 2
// missed ticks.
TEST(FakePlatform, TimersTickOnlyWhenFiredAndReadTheManualClock) {
  TFakePlatform platform;
  EXPECT_EQ(ClockMs(), 1000);
  TTicks ticks;
  TMultiTimerEvent* event = MultiTimerRegister(TTimerProc::Bind<&TTicks::Tick>(&ticks), 100, 0);
  ASSERT_NE(event, nullptr);
  ASSERT_EQ(platform.Timers.Count(), 1);
  EXPECT_TRUE(platform.Timers.At(0)->Enabled());

  platform.Timers.FireAll();
  EXPECT_EQ(ticks.Calls, 0);  // not due yet
  platform.Clock.Advance(100);
  platform.Timers.FireAll();
  EXPECT_EQ(ticks.Calls, 1);
  platform.Clock.Advance(350);
  platform.Timers.FireAll();
  EXPECT_EQ(ticks.Calls, 2);
  EXPECT_EQ(ticks.Missed, 2);
  // Releasing disables the timer, but its entry stays at index 0.
  MultiTimerRelease(event);
  EXPECT_FALSE(platform.Timers.At(0)->Enabled());
}

TEST(FakePlatform, ScreenAndApplicationAreInstalled) {
  TFakePlatform platform;
  EXPECT_EQ(Application.load(), platform.App.Get());
  EXPECT_EQ(platform.App->InitializeCount, 1);
  TScreen* screen = ScreenInstance();
  EXPECT_EQ(screen, platform.Screen.Get());
  EXPECT_EQ(screen->DisplayCount(), 1);
  EXPECT_EQ(screen->DisplayAt(0)->AvailableBounds().Top, 32);
  EXPECT_EQ(RectWidth(screen->PixelRect()), 1920);
  EXPECT_EQ(screen->RefreshRate(), 60);
  // With Scale 2 the reported DPI is 192, and AddDisplay appends a second display.
  platform.Screen->Scale = 2;
  platform.Screen->AddDisplay({1920, 0, 3840, 1080}, {1920, 0, 3840, 1040});
  EXPECT_EQ(DisplayDpi().X, 192);
  EXPECT_EQ(screen->DisplayCount(), 2);
  platform.App->SetTitle(u"Converter");
  EXPECT_EQ(platform.App->GetTitle(), u"Converter");
}

// With a worker still registered after Terminate, WaitForWorkers waits out the whole drain limit
// on the fake clock and records one exit request.
TEST(FakePlatform, TheDrainMovesTheClockAndRecordsTheProcessEnd) {
  TFakePlatform platform;
  auto worker = MakeRef<TRefObject>();
  platform.App->RegisterWorker(worker.Get());
  platform.App->Terminate();
  const int64_t start = ClockMs();
  platform.App->WaitForWorkers();
  EXPECT_EQ(ClockMs() - start, kWorkerDrainLimitMs);
  EXPECT_EQ(platform.App->ExitRequests, 1);
  platform.App->UnregisterWorker(worker.Get());
}

}  // namespace
}  // namespace tamrel
