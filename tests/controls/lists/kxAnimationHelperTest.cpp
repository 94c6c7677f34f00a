/*
 * Tests the per-control move helper and the list auto-scroll built on it. A fixture window holds a
 * manual clock, an owner control and a child to move, and `TickAfter` drives runs by advancing the
 * clock and then running the device's frame ticks. A helper is created or looked up per control.
 * `SetTarget` names the control it places, `MoveTo` and `MoveHome` start timed runs, and `Stop`
 * ends them where the elapsed time has brought the control. The auto-scroll tests put the mouse in
 * zones above, inside and below a list box viewport, then check which way the content's helper
 * moves and how long it takes.
 */
#include "controls/lists/kxAnimationHelper.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "controls/lists/kxDragDropFrameList.h"
#include "tests/controls/lists/ListBoxTestKit.h"

namespace tamrel {
namespace {

using kxAnimationHelper::TMoveHelper;

struct THelperMoveWindow {
  TManualClock Clock{1000};
  TControlWindow Window;
  TFrameControl* Owner = nullptr;
  TFrameControl* Moved = nullptr;

  THelperMoveWindow() {
    Window.Root->SetSize(600, 400);
    Owner = Window.Add(Window.Root.Get(), "owner", false, MakeRect(0, 0, 300, 300));
    Moved = Window.Add(Owner, "moved", false, MakeRect(0, 0, 40, 30));
  }
  // The clock is advanced before the ticks run so that each tick reads the new time; ticking first
  // would place the control at the old time.
  void TickAfter(int64_t ms) {
    Clock.Advance(ms);
    Window.Device->RunFrameTicks();
  }
};

TEST(MoveHelper, OneHelperPerControlTickingOnTheRoot) {
  THelperMoveWindow w;
  // `MoveHelperOf` creates a helper on demand but gives null for a null control, while
  // `FindMoveHelper` only looks one up and never creates it.
  EXPECT_EQ(kxAnimationHelper::MoveHelperOf(nullptr), nullptr);
  EXPECT_EQ(kxAnimationHelper::FindMoveHelper(w.Moved), nullptr);
  TMoveHelper* helper = kxAnimationHelper::MoveHelperOf(w.Moved);
  ASSERT_NE(helper, nullptr);
  EXPECT_EQ(kxAnimationHelper::MoveHelperOf(w.Moved), helper);
  EXPECT_EQ(kxAnimationHelper::FindMoveHelper(w.Moved), helper);
  // Ticks are driven from the window's root, not from the control the helper is attached to.
  EXPECT_EQ(helper->TickControl(), w.Window.Root.Get());
  EXPECT_EQ(helper->AttachedControl(), w.Moved);
  EXPECT_FALSE(helper->Running());
}

TEST(MoveHelper, ZeroDurationArrivesWithinTheCallAndStops) {
  THelperMoveWindow w;
  TMoveHelper* helper = kxAnimationHelper::MoveHelperOf(w.Moved);
  helper->SetTarget(w.Moved, false);
  // A zero duration places the control at once instead of waiting for a tick.
  helper->MoveTo(30, 40, 0);
  EXPECT_EQ(w.Moved->GetPosition(), (TPoint{30, 40}));
  EXPECT_FALSE(helper->Running());
  // Without a moved control nothing is placed, but the run still ends.
  TMoveHelper* bare = kxAnimationHelper::MoveHelperOf(w.Owner);
  bare->MoveTo(5, 5, 0);
  EXPECT_FALSE(bare->Running());
  EXPECT_EQ(w.Owner->GetPosition(), (TPoint{0, 0}));
}

TEST(MoveHelper, MovesLinearlyPerTickWithHalvesToEvenAndIgnoresRetargetsWhileRunning) {
  THelperMoveWindow w;
  TMoveHelper* helper = kxAnimationHelper::MoveHelperOf(w.Moved);
  helper->SetTarget(w.Moved, false);
  // The move goes from (0, 0) to (5, 100) over 100 ms. After 50 ms the fraction is 0.5, giving
  // (2.5, 50); after 70 ms in all it is 0.7, giving (3.5, 70).
  helper->MoveTo(5, 100, 100);
  EXPECT_TRUE(helper->Running());
  EXPECT_TRUE(w.Window.Device->TickTimerActive());
  struct TStep {
    int64_t Ms;
    TPoint At;
  };
  // 2.5 rounds to 2, 3.5 to 4.
  for (const TStep& step : std::vector<TStep>{{50, {2, 50}}, {20, {4, 70}}}) {
    w.TickAfter(step.Ms);
    EXPECT_EQ(w.Moved->GetPosition(), step.At) << step.Ms;
  }
  // While a run is going, a new target is dropped rather than queued, so `To` keeps (5, 100) and
  // the run still ends there.
  helper->MoveTo(0, 0, 10);
  EXPECT_EQ(helper->To(), (TPoint{5, 100}));
  w.TickAfter(500);
  EXPECT_EQ(w.Moved->GetPosition(), (TPoint{5, 100}));
  EXPECT_FALSE(helper->Running());
  // The tick timer is expected off only after one more round of frame ticks following the run's
  // end.
  w.Window.Device->RunFrameTicks();
  EXPECT_FALSE(w.Window.Device->TickTimerActive());
  // A stop before the end leaves the control where the time had brought it.
  helper->MoveTo(105, 100, 100);
  w.Clock.Advance(40);
  helper->Stop();
  EXPECT_EQ(w.Moved->GetPosition(), (TPoint{45, 100}));
}

TEST(MoveHelper, MoveHomeTakesAsLongAsTheMoveHasRun) {
  THelperMoveWindow w;
  TMoveHelper* helper = kxAnimationHelper::MoveHelperOf(w.Moved);
  helper->SetTarget(w.Moved, false);
  EXPECT_EQ(helper->Home(), (TPoint{0, 0}));
  helper->MoveTo(100, 0, 400);
  w.TickAfter(100);
  // A negative duration makes the trip home take as long as the run has lasted. At 100 ms of 400
  // toward x = 100 the control is at 25, so the return starts there and lasts 100 ms.
  helper->MoveHome(-1);
  EXPECT_EQ(helper->Duration(), 100u);
  EXPECT_EQ(helper->From(), (TPoint{25, 0}));
  w.TickAfter(50);
  // Halfway home x is 12.5, which rounds to the even 12.
  EXPECT_EQ(w.Moved->GetPosition(), (TPoint{12, 0}));
  w.TickAfter(50);
  EXPECT_EQ(w.Moved->GetPosition(), (TPoint{0, 0}));
  // Already home: nothing starts.
  helper->MoveHome(300);
  EXPECT_FALSE(helper->Running());
}

TEST(MoveHelper, DestroyedControlsStopTheTicksAndReleaseTheHelper) {
  THelperMoveWindow w;
  // `AnimateMove` keeps the helper on the owner passed first, not on the control it moves.
  kxAnimationHelper::AnimateMove(w.Owner, w.Moved, TPoint{100, 100}, 1000);
  // `Share` takes a reference of its own, so the helper can still be asked after both controls are
  // gone.
  TRef<TMoveHelper> helper = TRef<TMoveHelper>::Share(kxAnimationHelper::FindMoveHelper(w.Owner));
  ASSERT_TRUE(helper);
  EXPECT_EQ(helper->Moved(), w.Moved);
  EXPECT_TRUE(helper->Running());
  // Destroying the moved control clears `Moved` and ends the run without any tick.
  w.Owner->RemoveChildAt(w.Moved->IndexInParent()).Reset();
  EXPECT_EQ(helper->Moved(), nullptr);
  EXPECT_FALSE(helper->Running());
  w.TickAfter(100);
  w.Window.Device->RunFrameTicks();
  EXPECT_FALSE(w.Window.Device->TickTimerActive());
  // The owner's tag list held the helper; with the owner it lets go.
  w.Window.Root->RemoveChildAt(w.Owner->IndexInParent()).Reset();
  EXPECT_EQ(helper->AttachedControl(), nullptr);
}

// --- List auto-scroll ---

struct TScrollCase {
  // Label printed with each failing expectation.
  const char* Name;
  int32_t X;  // relative to the viewport's left; -1: its middle
  int32_t Y;  // relative to the viewport's top, or (negative Bottom) to its bottom
  // When set, `Y` is added to the viewport's bottom instead of its top.
  bool FromBottom;
  // Whether a run is expected to start at all.
  bool Scrolls;
  // True when the content is expected to scroll toward its end (target `bottomY`); false when it
  // scrolls toward 0.
  bool Down;
  int32_t Speed;  // pixels per 100 ms
};

// The table expects these zones. Offsets 0 to 10 from an edge move at 90, offsets 11 to 20 (up to
// 21 at the bottom) move at 30, and points deeper inside rest. Points past an edge move at 270,
// and points beside the viewport at mid-height scroll down at 30.
TEST(ListAutoScroll, SpeedAndDirectionByZone) {
  TListBoxWindow w(40, MakeRect(10, 20, 210, 170));
  const TRect r = w.Box->Viewport()->GetBounds();
  const TPoint origin = TFrameControl::LocalToForm(w.Box, 0, 0);
  const int32_t viewHeight = r.Bottom - r.Top;
  ASSERT_GT(w.List->Height(), viewHeight);
  TFramePanel* content = w.Box->Content();
  // `bottomY` is the content offset that puts the content's last pixel on the viewport's bottom
  // edge.
  const int32_t bottomY = -(content->Height() - viewHeight);
  const int32_t middleX = (r.Left + r.Right) / 2;
  const std::vector<TScrollCase> cases{
      {"upper resting edge", -1, 21, false, false, false, 0},
      {"just above the resting area", -1, 20, false, true, false, 30},
      {"upper inner part", -1, 11, false, true, false, 30},
      {"upper outer 11 pixels", -1, 10, false, true, false, 90},
      {"upper edge", -1, 0, false, true, false, 90},
      {"above the viewport", -1, -1, false, true, false, 270},
      {"lower resting edge", -1, -22, true, false, false, 0},
      {"lower inner bound", -1, -21, true, true, true, 30},
      {"lower inner part", -1, -11, true, true, true, 30},
      {"lower outer pixels", -1, -10, true, true, true, 90},
      {"lower edge", -1, 0, true, true, true, 90},
      {"below the viewport", -1, 1, true, true, true, 270},
      {"left of the viewport", r.Left - 5 - middleX, viewHeight / 2, false, true, true, 30},
      {"right of the viewport", r.Right + 5 - middleX, viewHeight / 2, false, true, true, 30},
  };
  for (const TScrollCase& c : cases) {
    // Every case starts from offset -100, so each duration depends only on the distance and the
    // zone speed.
    content->SetPosition(0, -100);
    const int32_t startY = content->GetPosition().Y;
    const int32_t x = origin.X + middleX + (c.X == -1 ? 0 : c.X);
    const int32_t y = origin.Y + (c.FromBottom ? r.Bottom + c.Y : r.Top + c.Y);
    kxDragDropFrameList::ListAutoScroll(TPoint{x, y}, w.Box);
    TMoveHelper* mover = kxAnimationHelper::FindMoveHelper(w.Box);
    ASSERT_NE(mover, nullptr) << c.Name;
    EXPECT_EQ(mover->Running(), c.Scrolls) << c.Name;
    if (!c.Scrolls) continue;
    const int32_t target = c.Down ? bottomY : 0;
    EXPECT_EQ(mover->Moved(), content) << c.Name;
    EXPECT_EQ(mover->To(), (TPoint{0, target})) << c.Name;
    // The duration is the distance divided by pixels per 100 ms. For example, an upward scroll at
    // 90 from -100 to 0 gives 100 / 90 * 100 = 111.1, which rounds to 111 ms.
    const auto expected =
        static_cast<uint32_t>(std::nearbyint(std::abs(target - startY) / static_cast<double>(c.Speed) * 100));
    EXPECT_EQ(mover->Duration(), expected) << c.Name;
    kxDragDropFrameList::StopListAutoScroll(w.Box);
    EXPECT_FALSE(mover->Running()) << c.Name;
  }
}

TEST(ListAutoScroll, SlidesAtTheZoneSpeedAndAListThatFitsNeverScrolls) {
  TListBoxWindow w(40, MakeRect(0, 0, 200, 150));
  TFramePanel* content = w.Box->Content();
  content->SetPosition(0, -300);
  const TRect r = w.Box->Viewport()->GetBounds();
  // Three pixels below the top falls in the speed-90 zone, so 100 ms later the content has moved
  // from -300 to -210.
  kxDragDropFrameList::ListAutoScroll(TPoint{100, r.Top + 3}, w.Box);
  w.TickAfter(100);
  EXPECT_EQ(content->GetPosition().Y, -210);
  // The bars follow the content.
  ASSERT_NE(w.Box->VertBar(), nullptr);
  kxDragDropFrameList::StopListAutoScroll(w.Box);
  // After the stop, further ticks leave the offset where it was.
  w.TickAfter(100);
  EXPECT_EQ(content->GetPosition().Y, -210);

  TListBoxWindow fits(3, MakeRect(0, 0, 200, 300));
  ASSERT_LE(fits.List->Height(), fits.Box->Viewport()->Height());
  // With the content no taller than the viewport, no mouse position starts a run and the offset
  // stays 0.
  for (int32_t y : {-50, 0, 5, 150, 295, 299, 400}) {
    kxDragDropFrameList::ListAutoScroll(TPoint{100, y}, fits.Box);
    TMoveHelper* mover = kxAnimationHelper::FindMoveHelper(fits.Box);
    ASSERT_NE(mover, nullptr);
    EXPECT_FALSE(mover->Running()) << y;
    EXPECT_EQ(fits.Box->Content()->GetPosition().Y, 0) << y;
  }
}

}  // namespace
}  // namespace tamrel
