// The draw tree's containers: slide timings, the effect item that draws a
// transition step, and the container that sets its slide's time and its
// transition's progress, across loops of the show.
#include <gtest/gtest.h>

#include "engine/draw/kxDrawTree.h"
#include "engine/transitions/kxDrawFilter.h"
#include "tests/engine/TestSlides.h"
#include "tests/engine/transitions/RecordingController.h"

namespace tamrel {
namespace {

using kxDrawTree::TSlideTiming;

// Fields are Start, OwnEnd, InDuration and OutDuration in that order. EndTime is OwnEnd +
// OutDuration (5000 + 1000 = 6000), and InEnd is Start + InDuration (3000 + 800 = 3800).
TEST(SlideTimingTest, EndInEndAndShift) {
  const TSlideTiming timing{3000, 5000, 800, 1000};
  EXPECT_EQ(timing.EndTime(), 6000);
  EXPECT_EQ(timing.InEnd(), 3800);
  TSlideTiming shifted = timing;
  // Shifting by 2000 moves InEnd to 5800 but leaves EndTime at 6000, because EndTime does not
  // depend on Start.
  shifted.Shift(2000);
  // Only Start moves.
  EXPECT_EQ(shifted.Start, 5000);
  EXPECT_EQ(shifted.OwnEnd, 5000);
  EXPECT_EQ(shifted.InDuration, 800);
  EXPECT_EQ(shifted.OutDuration, 1000);
  EXPECT_EQ(shifted.EndTime(), 6000);
  EXPECT_EQ(shifted.InEnd(), 5800);
}

TEST(EffectItemTest, DrawsItsFilterThroughItsController) {
  auto filter = MakeRef<TAlphaFilter>();
  // The filter runs 1000 long and sits at 500, halfway. The expected V of 127.5 is half of 255.
  filter->Init({0, 0}, {100, 50}, 1000, 0);
  filter->SetPosition(500);
  auto controller = MakeRef<TRecordingController>(TRect{0, 0, 100, 50});
  auto item = MakeRef<TEffectItem>(filter.Get(), controller.Get());
  // A transition step is drawn directly, like any plain item.
  EXPECT_EQ(item->GetOpacity(), 100);
  EXPECT_FALSE(item->UsesGroupOpacity());
  // The item draws through its controller, so the drawer argument can be null here.
  item->Draw(nullptr);
  const auto alpha = controller->Triangles(TRecordedTriangle::kAlpha);
  ASSERT_EQ(alpha.size(), 2u);
  EXPECT_EQ(alpha[0].Source[0].V, 127.5f);
  // The item holds neither.
  EXPECT_EQ(filter->RefCount(), 1);
  EXPECT_EQ(controller->RefCount(), 1);

  // Without a filter or a controller nothing is drawn.
  controller->Batches.clear();
  MakeRef<TEffectItem>(nullptr, controller.Get())->Draw(nullptr);
  MakeRef<TEffectItem>(filter.Get(), nullptr)->Draw(nullptr);
  EXPECT_TRUE(controller->Batches.empty());
}

// A fresh container has no slide and no filter. SetTime and SetTimeAtStart must then return
// without touching Timing.
TEST(DrawContainerTest, WithoutASlideSettingTheTimeChangesNothing) {
  auto clock = MakeRef<TTestClock>();
  auto container = MakeRef<TDrawContainer>(clock.Get());
  EXPECT_EQ(container->Slide(), nullptr);
  EXPECT_EQ(container->Filter, nullptr);
  EXPECT_EQ(container->Clock(), clock.Get());
  container->Timing = {3000, 5000, 800, 1000};
  container->SetTime(4000);
  container->SetTimeAtStart();
  EXPECT_EQ(container->Timing.Start, 3000);
  // A container may also have no clock.
  MakeRef<TDrawContainer>(nullptr)->SetTime(1);
}

// Timing {3000, 5000, 800, 1000} shifted by 60000 starts at 63000. At 65000 the slide gets 65000 -
// LoopOffset = 5000, and the progress is 65000 - 63000 = 2000. At start the slide gets 63000 -
// 60000 = 3000 and the progress is 0.
TEST(DrawContainerTest, ASecondLoopSetsTheSlideInItsOwnTimeAndTheProgressFromTheShiftedStart) {
  auto clock = MakeRef<TTestClock>();
  auto slide = MakeRef<TColourSlide>(0xFFFF0000u, TFloatSize{1920, 1080});
  auto container = MakeRef<TDrawContainer>(clock.Get());
  // SetSlide takes its size and its filter from the slide.
  container->SetSlide(slide);
  EXPECT_EQ(container->Size.Width, 1920);
  EXPECT_EQ(container->Size.Height, 1080);
  ASSERT_EQ(container->Filter, slide->Filter.Get());
  container->Timing = {3000, 5000, 800, 1000};
  container->Timing.Shift(60000);
  container->LoopOffset = 60000;
  container->Index = 7;

  container->SetTime(65000);
  ASSERT_EQ(slide->Times.size(), 1u);
  EXPECT_EQ(slide->Times[0], 5000);
  EXPECT_TRUE(slide->Recursive[0]);
  EXPECT_EQ(slide->Filter->Progress, 2000);

  container->SetTimeAtStart();
  ASSERT_EQ(slide->Times.size(), 2u);
  EXPECT_EQ(slide->Times[1], 3000);
  EXPECT_EQ(slide->Filter->Progress, 0);
}

TEST(DrawContainerTest, TheSlideAndTheClockAreReleasedWithTheContainer) {
  auto clock = MakeRef<TTestClock>();
  auto slide = MakeRef<TColourSlide>(0xFF00FF00u, TFloatSize{64, 64});
  {
    auto container = MakeRef<TDrawContainer>(clock.Get());
    container->SetSlide(slide);
    // The container holds one reference on the slide and one on the clock. Both are dropped when
    // the container goes.
    EXPECT_EQ(slide->RefCount(), 2);
    EXPECT_EQ(clock->RefCount(), 2);
  }
  EXPECT_EQ(slide->RefCount(), 1);
  EXPECT_EQ(clock->RefCount(), 1);
}

}  // namespace
}  // namespace tamrel
