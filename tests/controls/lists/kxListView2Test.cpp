#include "controls/lists/kxListView2.h"

#include <gtest/gtest.h>

#include "tests/controls/standard/StdControlsTestKit.h"
#include "tests/core/ManualClock.h"

namespace tamrel {
namespace {

// A view with both bars (page 0.5) and an animation list, as the virtual
// list view keeps them. The clock and the list are declared before the
// window: the helpers leave the list when the window's clean-up frees them.
struct TAnimationWindow : kxListView2::TScrolledView {
  TManualClock Clock{1000};
  TRef<TList> Animations = MakeRef<TList>();
  TControlWindow Window;
  TFrameScrollBar* HBar = MakeStd<TFrameScrollBar>(NewHorizontalScrollBar, Window.Root.Get(), "h",
                                                   MakeRect(0, 0, 200, 16));
  TFrameScrollBar* VBar = MakeStd<TFrameScrollBar>(NewVerticalScrollBar, Window.Root.Get(), "v",
                                                   MakeRect(0, 0, 16, 200));
  TFrameControl* Target = Window.Add(Window.Root.Get(), "target", false, MakeRect(10, 10, 30, 30));

  TAnimationWindow() {
    HBar->SetParams(false, 0, 0.5);
    VBar->SetParams(false, 0, 0.5);
  }
  TFrameScrollBar* CurrentHorzScrollBar() override { return HBar; }
  TFrameScrollBar* CurrentVertScrollBar() override { return VBar; }
  void TickAfter(int64_t ms) {
    Clock.Advance(ms);
    Window.Device->RunFrameTicks();
  }
  kxListView2::TScrollHelper* NewScroll() {
    auto* helper = new kxListView2::TScrollHelper(Window.Root->NewChildFrame(), Animations.Get(), this);
    TRefObject::DropReference(helper);
    return helper;
  }
};

TEST(VirtualViewAnimations, ScrollHelperRestartsAndSetsZeroTimeScrollsAtOnce) {
  TAnimationWindow w;
  kxListView2::TScrollHelper* scroll = w.NewScroll();
  EXPECT_EQ(scroll->Name().ToAnsi().size(), 38u);
  scroll->Start(0, 0.25f, 0.75f);
  EXPECT_DOUBLE_EQ(w.HBar->Position(), 0.25);
  EXPECT_DOUBLE_EQ(w.VBar->Position(), 0.75);
  EXPECT_FALSE(scroll->Running());
  EXPECT_EQ(w.Animations->Count(), 0);

  scroll->Start(100, 0.75f, 0.25f);
  EXPECT_TRUE(scroll->Running());
  EXPECT_EQ(w.Animations->Count(), 1);
  w.TickAfter(50);
  EXPECT_DOUBLE_EQ(w.HBar->Position(), 0.5);
  EXPECT_DOUBLE_EQ(w.VBar->Position(), 0.5);
  // The same targets and time again: the run goes on from where it is.
  scroll->Start(100, 0.75f, 0.25f);
  w.TickAfter(25);
  EXPECT_DOUBLE_EQ(w.HBar->Position(), 0.625);
  w.TickAfter(25);
  EXPECT_DOUBLE_EQ(w.HBar->Position(), 0.75);
  EXPECT_DOUBLE_EQ(w.VBar->Position(), 0.25);
  w.TickAfter(16);
  EXPECT_FALSE(scroll->Running());
  EXPECT_EQ(w.Animations->Count(), 0);
  // Only bars with something to scroll move; a missing bar is skipped.
  w.VBar->SetParams(false, 0.25, 1);
  w.HBar = nullptr;
  scroll->Start(100, 0, 0);
  w.TickAfter(50);
  EXPECT_DOUBLE_EQ(w.VBar->Position(), 0.25);
  EXPECT_FALSE(scroll->Running());
}

TEST(VirtualViewAnimations, MoveHelperEdges) {
  {
    // To where it stands: finished at once, the target enabled, not listed.
    TAnimationWindow w;
    w.Target->SetEnabled(false);
    kxListView2::TMoveHelper* move = kxListView2::GetOrCreateMoveHelper(w.Target, w.Animations.Get());
    move->MoveTo({10, 10}, 100);
    EXPECT_TRUE(w.Target->IsEnabled());
    EXPECT_FALSE(move->Running());
    EXPECT_EQ(w.Animations->Count(), 0);
    EXPECT_EQ(kxListView2::GetMoveHelper(w.Target), move);
    EXPECT_EQ(kxListView2::GetOrCreateMoveHelper(w.Target, w.Animations.Get()), move);
  }
  {
    // Halfway at half the time; shorter than a tick: at the end on the
    // first tick, stopped on the next.
    TAnimationWindow w;
    kxListView2::TMoveHelper* move = kxListView2::GetOrCreateMoveHelper(w.Target, w.Animations.Get());
    move->MoveTo({110, 10}, 100);
    EXPECT_EQ(w.Animations->Count(), 1);
    w.TickAfter(50);
    EXPECT_EQ(w.Target->GetPosition(), (TPoint{60, 10}));
    move->MoveTo({60, 110}, 5);
    w.TickAfter(16);
    EXPECT_EQ(w.Target->GetPosition(), (TPoint{60, 110}));
    EXPECT_TRUE(move->Running());
    w.TickAfter(16);
    EXPECT_FALSE(move->Running());
    EXPECT_EQ(w.Animations->Count(), 0);
    // A zero-time move to elsewhere lands at once.
    move->MoveTo({0, 0}, 0);
    EXPECT_EQ(w.Target->GetPosition(), (TPoint{0, 0}));
  }
  {
    // A disabled target stops the ticking; the move waits for a restart.
    TAnimationWindow w;
    kxListView2::TMoveHelper* move = kxListView2::GetOrCreateMoveHelper(w.Target, w.Animations.Get());
    move->MoveTo({110, 10}, 100);
    w.Target->SetEnabled(false);
    w.TickAfter(50);
    EXPECT_EQ(move->TickSlot(), 0);
    w.Target->SetEnabled(true);
    w.TickAfter(100);
    EXPECT_EQ(w.Target->GetPosition(), (TPoint{10, 10}));
    EXPECT_TRUE(move->Running());
    move->MoveTo({110, 10}, 10);
    w.TickAfter(16);
    EXPECT_EQ(w.Target->GetPosition(), (TPoint{110, 10}));
    // The helper leaves the list when its target goes.
    w.Window.Root->RemoveChildAt(w.Target->IndexInParent()).Reset();
    EXPECT_EQ(w.Animations->Count(), 0);
  }
}

}  // namespace
}  // namespace tamrel
