// The play animator on the fake platform: its interval from the display's
// refresh rate, the loop message it posts when started, the loop's time
// with resynchronisation after a stall, and the end of the loop when the
// form goes.
#include "engine/show/kxPlayAnimator.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "tests/fakeplatform/FakeFormServices.h"
#include "tests/fakeplatform/FakePlatform.h"

namespace tamrel {
namespace {

struct TRateCase {
  int32_t Rate;
  int32_t Interval;
};

TEST(PlayAnimator, TheIntervalFollowsTheRefreshRate) {
  const TRateCase cases[] = {{0, 15}, {30, 15}, {60, 15}, {75, 12}, {120, 7}, {144, 5}, {1000, 1}, {5000, 1}};
  for (const TRateCase& c : cases) EXPECT_EQ(TPlayAnimator::IntervalForRate(c.Rate), c.Interval) << c.Rate;

  TFakePlatform platform;
  platform.Screen->Refresh = 120;
  EXPECT_EQ(MakeRef<TPlayAnimator>(nullptr)->IntervalMs(), 7);
  platform.Screen->Refresh = 60;
  EXPECT_EQ(MakeRef<TPlayAnimator>(nullptr)->IntervalMs(), 15);
}

// A clock the ticks move on; each tick runs the script for its number.
struct TScript {
  double Now = 0;
  std::vector<double> Times;
  std::function<void(TPlayAnimator*, int)> OnTick;

  double Clock() { return Now; }
  void Tick(TPlayAnimator* animator, bool, double time) {
    Times.push_back(time);
    if (OnTick) OnTick(animator, static_cast<int>(Times.size()));
  }
};

class PlayAnimatorLoop : public ::testing::Test {
 protected:
  void SetUp() override {
    fAnimator = MakeRef<TPlayAnimator>(fServices.Get(), TPlayAnimator::TClock::Bind<&TScript::Clock>(&fScript));
    fAnimator->OnTick = TPlayAnimator::TTickHandler::Bind<&TScript::Tick>(&fScript);
  }

  TFakePlatform fPlatform;
  TRef<TFakeFormServices> fServices = MakeRef<TFakeFormServices>();
  TScript fScript;
  TRef<TPlayAnimator> fAnimator;
};

TEST_F(PlayAnimatorLoop, StartingPostsOneLoopThatRunsFromTheTimeSetAndResynchronisesAfterAStall) {
  fAnimator->SetTime(1000);
  EXPECT_TRUE(fAnimator->Stopped());
  fScript.OnTick = [&](TPlayAnimator* animator, int n) {
    fScript.Now += n == 2 ? 200 : 5;  // the second tick stalls
    if (n == 4) animator->SetStopped(true);
  };
  fAnimator->SetStopped(false);
  fAnimator->SetStopped(false);  // unchanged: nothing more is posted
  EXPECT_TRUE(fAnimator->Scheduled());
  EXPECT_TRUE(fScript.Times.empty());

  fPlatform.App->Pump();
  // After the stall the time goes on from where it was, not 200 ms later.
  EXPECT_EQ(fScript.Times, (std::vector<double>{1000, 1005, 1005, 1010}));
  EXPECT_FALSE(fAnimator->Scheduled());
  fPlatform.App->Pump();
  EXPECT_EQ(fScript.Times.size(), 4u);
}

TEST_F(PlayAnimatorLoop, ASeekDuringTheLoopIsKeptAndNegativeTimesCountAsZero) {
  int seeks = 0;
  struct TSeekCounter {
    int* Count;
    void Seek(TPlayAnimator*) { ++*Count; }
  } counter{&seeks};
  fAnimator->OnSeek = TPlayAnimator::TNotifyHandler::Bind<&TSeekCounter::Seek>(&counter);
  fScript.OnTick = [&](TPlayAnimator* animator, int n) {
    fScript.Now += 5;
    if (n == 2) animator->SetTime(-30);
    if (n == 3) animator->SetStopped(true);
  };
  fAnimator->SetTime(500);
  fAnimator->SetStopped(false);
  fPlatform.App->Pump();
  EXPECT_EQ(fScript.Times, (std::vector<double>{500, 505, 0}));
  EXPECT_EQ(seeks, 2);
  EXPECT_TRUE(fAnimator->Stopped());
}

TEST_F(PlayAnimatorLoop, TheLoopEndsWhenTheFormGoes) {
  fScript.OnTick = [&](TPlayAnimator*, int n) {
    fScript.Now += 5;
    if (n == 3) fServices.Reset();  // the window closes
  };
  fAnimator->SetStopped(false);
  fPlatform.App->Pump();
  EXPECT_EQ(fScript.Times.size(), 3u);
  EXPECT_TRUE(fAnimator->Closed());
  EXPECT_EQ(fAnimator->Services(), nullptr);
}

}  // namespace
}  // namespace tamrel
