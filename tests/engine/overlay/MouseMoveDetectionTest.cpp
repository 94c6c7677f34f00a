// The mouse-move detector over a hand-moved tick, and the navigation bar
// base: its button list, its abstract operations and the empty factory.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "engine/overlay/CustomNavBar.h"
#include "engine/overlay/MouseMoveDetection.h"

namespace tamrel {
namespace {

// TTickSource::Of binds the static Read to this instance, so the detector reads whatever Now
// holds, and a test moves time by changing Now.
struct TFakeTick {
  uint32_t Now = 100000;
  static uint32_t Read(TFakeTick* tick) { return tick->Now; }
  TTickSource Source() { return TTickSource::Of<&TFakeTick::Read>(this); }
};

// The distance is the x step plus the y step, 3 + 2 = 5 and 3 + 3 = 6, and Count counts accepted
// samples, the first one included.
TEST(MouseMoveDetectorTest, AMovementIsAStepOfSixPixelsOrMoreFromTheLastAcceptedPoint) {
  auto detector = MakeRef<TMouseMoveDetector>();
  EXPECT_FALSE(detector->MouseMoved(100, 100));  // the first sample only records
  EXPECT_EQ(detector->Count, 1);
  EXPECT_FALSE(detector->MouseMoved(103, 102));  // distance 5
  EXPECT_TRUE(detector->MouseMoved(103, 103));   // distance 6 from (100, 100)
  EXPECT_EQ(detector->Count, 2);
  EXPECT_EQ(detector->X, 103);
  EXPECT_EQ(detector->Y, 103);
  // Small steps never add up: each is measured from the accepted point.
  for (int32_t x = 104; x <= 108; ++x) EXPECT_FALSE(detector->MouseMoved(x, 103)) << x;
  EXPECT_TRUE(detector->MouseMoved(109, 103));
}

// Idle means more than Interval milliseconds have passed since the last movement: 3000 ms is still
// active and 3001 ms is idle.
TEST(MouseMoveDetectorTest, TheMouseTurnsIdleOneMillisecondAfterTheInterval) {
  TFakeTick tick;
  auto detector = MakeRef<TMouseMoveDetector>();
  detector->Ticks = tick.Source();
  detector->Interval = 3000;
  detector->MouseMoved(0, 0);
  ASSERT_TRUE(detector->MouseMoved(50, 0));
  tick.Now += 3000;
  EXPECT_FALSE(detector->IsIdle());
  tick.Now += 1;
  EXPECT_TRUE(detector->IsIdle());
}

TEST(MouseMoveDetectorTest, ExpireMakesItIdleAtOnceOrRestartsTheInterval) {
  TFakeTick tick;
  auto detector = MakeRef<TMouseMoveDetector>();
  detector->Ticks = tick.Source();
  detector->Interval = 3000;
  // Expire(true) makes the detector idle at once, without waiting.
  detector->Expire(true);
  EXPECT_TRUE(detector->IsIdle());

  // Expire(false) restarts the quiet time from the current tick and clears RestartPending, so
  // idleness again comes 3001 ms later.
  detector->Expire(false);
  EXPECT_FALSE(detector->IsIdle());  // the quiet time begins now
  EXPECT_FALSE(detector->RestartPending);
  tick.Now += 3000;
  EXPECT_FALSE(detector->IsIdle());
  tick.Now += 1;
  EXPECT_TRUE(detector->IsIdle());
}

TEST(MouseMoveDetectorTest, WithIntervalZeroAnyQuietMillisecondIsIdleAndTheTickMayWrap) {
  TFakeTick tick;
  // Interval is left at its default of 0, so a single quiet millisecond is enough.
  tick.Now = 0xFFFFFFFFu;  // the last tick before the counter wraps
  auto detector = MakeRef<TMouseMoveDetector>();
  detector->Ticks = tick.Source();
  detector->MouseMoved(0, 0);
  ASSERT_TRUE(detector->MouseMoved(0, 10));
  EXPECT_FALSE(detector->IsIdle());
  // In 32-bit unsigned arithmetic the elapsed time 0 − 0xFFFFFFFF is 1, so the wrap counts as one
  // millisecond and not as a huge gap.
  tick.Now += 1;  // wraps to 0
  EXPECT_TRUE(detector->IsIdle());
}

TEST(CustomNavBarTest, SetButtonsReplacesTheChosenIndices) {
  auto bar = MakeRef<TCustomNavBar>();
  bar->SetButtons(std::vector<int32_t>{4, 1, 7});
  // The second call replaces the earlier indices instead of appending to them.
  bar->SetButtons(std::vector<int32_t>{2, 0});
  EXPECT_EQ(bar->ButtonIndices, (std::vector<int32_t>{2, 0}));
}

TEST(CustomNavBarTest, EveryOperationABarDoesNotImplementRaisesTheAbstractError) {
  auto bar = MakeRef<TCustomNavBar>();
  // These are the base-class operations that a derived bar must override; each one called on the
  // base class throws.
  const std::vector<std::function<void()>> calls{
      [&] { bar->LoadDesign(nullptr, u""); },   [&] { bar->MouseEvent(1, 0, 0, 0, kNavMouseDown); },
      [&] { bar->SetTime(0); },                 [&] { bar->ShowVolume(1); },
      [&] { bar->SetLayoutWidth(100); },        [&] { bar->SetHeight(10); },
      [&] { bar->SetScale(1); }};
  for (std::size_t i = 0; i < calls.size(); ++i) EXPECT_THROW(calls[i](), EAbstractError) << i;
}

TEST(CustomNavBarTest, WithoutAFactoryNoBarIsMade) {
  // No factory is installed by default, so CreateNavBar returns nullptr for any kind, the empty
  // one included.
  ASSERT_FALSE(NavBarFactory);
  EXPECT_EQ(CreateNavBar(u"video"), nullptr);
  EXPECT_EQ(CreateNavBar(u""), nullptr);
}

}  // namespace
}  // namespace tamrel
