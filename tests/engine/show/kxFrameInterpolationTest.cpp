// The play-clock smoother: warm-up, ring filling, the prediction pulled a
// sixth of the way, and freezing.
#include "engine/show/kxFrameInterpolation.h"

#include <gtest/gtest.h>

namespace tamrel {
namespace {

// Readings with uneven steps (13, 16, 19 ms in turn) from start on.
double Uneven(int i) { return 1000.0 + i * 16.0 + (i % 3 - 1) * 3.0; }

// Feeds count steady readings of step ms, starting at start; the last one.
double FeedSteady(TFrameInterpolator& f, int count, double start = 0, double step = 16) {
  double x = start;
  for (int i = 0; i < count; ++i) f.Update(x = start + i * step);
  return x;
}

TEST(TFrameInterpolator, WarmUpAndRingFillingReadingsPassThrough) {
  auto f = MakeRef<TFrameInterpolator>();
  constexpr int kPassing = TFrameInterpolator::kWarmUp + TFrameInterpolator::kRingSize;
  for (int i = 0; i < kPassing; ++i) {
    ASSERT_EQ(f->Update(Uneven(i)), Uneven(i)) << i;
    EXPECT_FALSE(f->IsSmoothing());
  }
  EXPECT_NE(f->Update(Uneven(kPassing)), Uneven(kPassing));
  EXPECT_TRUE(f->IsSmoothing());
}

TEST(TFrameInterpolator, EvenlySpacedReadingsComeBackUnchanged) {
  auto f = MakeRef<TFrameInterpolator>();
  FeedSteady(*f, 48, 500);
  for (int i = 48; i < 120; ++i) EXPECT_NEAR(f->Update(500 + i * 16.0), 500 + i * 16.0, 1e-9) << i;
}

TEST(TFrameInterpolator, AJumpMovesByTheMeanStepPlusASixthOfTheRemainingGap) {
  auto f = MakeRef<TFrameInterpolator>();
  const double last = FeedSteady(*f, 80);
  const double before = f->Output();
  const double out = f->Update(last + 60);
  const double meanStep = (31 * 16.0 + 60) / 32;  // 17.375
  EXPECT_NEAR(out - before, meanStep + (last + 60 - (before + meanStep)) / 6, 1e-9);
  EXPECT_LT(out, last + 60);
}

TEST(TFrameInterpolator, FrozenReadingsPassThroughAndLeaveTheRingAlone) {
  auto f = MakeRef<TFrameInterpolator>();
  FeedSteady(*f, 60);
  f->Freeze(true);
  EXPECT_EQ(f->Update(5000), 5000);
  EXPECT_EQ(f->Update(7000), 7000);
  f->Freeze(false);
  EXPECT_EQ(f->Update(8000), 8000);  // thaws after this reading
  EXPECT_FALSE(f->Frozen());
  // The ring still holds the steady 16 ms steps, and the step is measured
  // from the last frozen reading.
  EXPECT_DOUBLE_EQ(f->Update(8016), 8016);
  EXPECT_DOUBLE_EQ(f->Update(8032), 8032);
}

TEST(TFrameInterpolator, TheWarmUpCountsOnlyReadingsOfARunningClock) {
  auto f = MakeRef<TFrameInterpolator>();
  f->Freeze(true);
  FeedSteady(*f, 40, 0, 7);
  f->Freeze(false);
  f->Update(280);  // still frozen
  FeedSteady(*f, TFrameInterpolator::kWarmUp + TFrameInterpolator::kRingSize, 296);
  EXPECT_FALSE(f->IsSmoothing());
  f->Update(10000);
  EXPECT_TRUE(f->IsSmoothing());
}

TEST(TFrameInterpolator, ResetStartsTheWarmUpAgain) {
  auto f = MakeRef<TFrameInterpolator>();
  FeedSteady(*f, 60);
  ASSERT_TRUE(f->IsSmoothing());
  f->Reset();
  EXPECT_FALSE(f->IsSmoothing());
  for (int i = 0; i < 48; ++i) EXPECT_EQ(f->Update(Uneven(i)), Uneven(i));
}

}  // namespace
}  // namespace tamrel
