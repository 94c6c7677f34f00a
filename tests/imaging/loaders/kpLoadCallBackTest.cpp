/*
 * Checks that each preload mode installs its own callback, and that the pausing callbacks pause
 * only after more than 5 ms have passed on an injected clock. The fixture swaps PreloadTicks for
 * FakeTicks, which returns gNow, so each test sets the time by writing gNow. TearDown puts back
 * realtime mode and the saved tick source, because both are globals that later tests would
 * otherwise inherit.
 */
#include "imaging/loaders/kpLoadCallBack.h"

#include <gtest/gtest.h>

namespace tamrel {
namespace {

uint32_t gNow = 0;
// Tick source for the fixture; it returns whatever the test last wrote to gNow, so every pause
// decision is exact.
uint32_t FakeTicks() { return gNow; }

class PreloadCallBackTest : public ::testing::Test {
protected:
  void SetUp() override {
    fTicks = PreloadTicks;
    PreloadTicks = &FakeTicks;
    gNow = 1000;
  }
  void TearDown() override {
    SetPreloadMode(pm_Realtime);
    PreloadTicks = fTicks;
  }
  // Holds the tick source that was installed before SetUp; TearDown puts it back.
  TPreloadTicksFunc fTicks = nullptr;
};

TEST_F(PreloadCallBackTest, ModesChooseTheirCallbacks) {
  const std::pair<TPreloadMode, TPreloadCallBack> cases[] = {
      {pm_Normal, &TDefCallBack::YieldEvery5ms},
      {pm_High, &TDefCallBack::SleepEvery5ms},
      {pm_Abort, &TDefCallBack::Abort},
      {pm_Realtime, &TDefCallBack::Continue},
  };
  for (auto [mode, callback] : cases) {
    SetPreloadMode(mode);
    EXPECT_EQ(PreloadMode.load(), mode);
    EXPECT_EQ(PreloadCallBackProc.load(), callback);
    // Every mode except pm_Abort gives a callback that lets loading go on.
    EXPECT_EQ(PreloadCallBack(), mode != pm_Abort);
  }
  // A value outside the listed modes leaves the mode at pm_Realtime.
  SetPreloadMode(static_cast<TPreloadMode>(7));
  EXPECT_EQ(PreloadMode.load(), pm_Realtime);
}

TEST_F(PreloadCallBackTest, PausesAfterMoreThanFiveMsAndTheSameModeKeepsTheTimer) {
  SetPreloadMode(pm_High);
  // Switching to a new mode restarts the pause timer at the current tick, here 1000.
  EXPECT_EQ(LastPreloadPause(), 1000u);
  gNow = 1005;
  EXPECT_TRUE(PreloadCallBack());
  EXPECT_EQ(LastPreloadPause(), 1000u);  // exactly 5 ms: not yet
  gNow = 1006;
  EXPECT_TRUE(PreloadCallBack());
  EXPECT_EQ(LastPreloadPause(), 1006u);
  gNow = 2000;
  SetPreloadMode(pm_High);  // unchanged mode: the timer is not reset
  EXPECT_EQ(LastPreloadPause(), 1006u);
  SetPreloadMode(pm_Normal);
  EXPECT_EQ(LastPreloadPause(), 2000u);
  // The 32-bit clock wrapping round still counts as time passed.
  gNow = 2;
  // This mode change sets the timer to 2, and the next one moves it to 0xFFFFFFF0. From there to 3
  // is 16 ticks to wrap to 0 plus 3 more, 19 in unsigned arithmetic. That is more than 5, so the
  // callback below pauses.
  SetPreloadMode(pm_High);
  gNow = 0xFFFFFFF0u;
  SetPreloadMode(pm_Normal);
  gNow = 3;
  EXPECT_TRUE(PreloadCallBack());
  EXPECT_EQ(LastPreloadPause(), 3u);
}

}  // namespace
}  // namespace tamrel
