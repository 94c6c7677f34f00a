#include "ui/frames/kxDrawFrameUtils.h"

#include <gtest/gtest.h>

namespace tamrel {
namespace {

bool EqualRects(const TRect& a, const TRect& b) {
  return a.Left == b.Left && a.Top == b.Top && a.Right == b.Right && a.Bottom == b.Bottom;
}

TEST(DrawFrameUtils, ExtendRectCoversBothAndIgnoresEmptyOperands) {
  struct TCase {
    TRect Rect, Other, Expected;
  };
  const TCase cases[] = {
      {{0, 0, 10, 10}, {5, 5, 20, 8}, {0, 0, 20, 10}},
      {{0, 0, 10, 10}, {50, 50, 50, 60}, {0, 0, 10, 10}},          // empty other: unchanged
      {kZeroRect, {-5, 3, 4, 7}, {-5, 3, 4, 7}},                    // empty rect: becomes other
      {kEmptyResultRect, {1, 2, 3, 4}, {1, 2, 3, 4}},               // the empty intersection result
      {kEmptyResultRect, kZeroRect, kEmptyResultRect},              // both empty: unchanged
  };
  for (const TCase& c : cases) {
    TRect rect = c.Rect;
    ExtendRect(rect, c.Other);
    EXPECT_TRUE(EqualRects(rect, c.Expected));
  }
  TRect r{1, 2, 3, 4};
  SetZeroRect(r);
  EXPECT_TRUE(EqualRects(r, kZeroRect));
}

TEST(DrawFrameUtils, ClipRefsCountTheirHoldersAndAnswerTheOldOneWhileItLives) {
  TClipRef* a = nullptr;
  TClipRef* b = nullptr;
  EXPECT_EQ(SetClipRefRect(a, {0, 0, 10, 10}), nullptr);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->RefCount, 1);
  // A second holder of the same clip.
  EXPECT_EQ(AssignClipRef(b, a), nullptr);
  EXPECT_EQ(a->RefCount, 2);
  // Assigning the held value again changes nothing.
  EXPECT_EQ(AssignClipRef(b, a), nullptr);
  EXPECT_EQ(a->RefCount, 2);
  // b lets a go for a new clip: a still lives (held by slot a) and is answered.
  TClipRef* const shared = a;
  EXPECT_EQ(SetClipRefRect(b, {5, 5, 6, 6}), shared);
  EXPECT_EQ(shared->RefCount, 1);
  // An empty rectangle gives no clip; the last holder's clip is freed and not answered.
  EXPECT_EQ(SetClipRefRect(a, {3, 3, 3, 9}), nullptr);
  EXPECT_EQ(a, nullptr);
  EXPECT_EQ(AssignClipRef(b, nullptr), nullptr);
  EXPECT_EQ(b, nullptr);
}

TEST(DrawFrameUtils, ClipRefEqualsMatchesEqualOrBothEmptyRectangles) {
  TClipRef* ref = nullptr;
  EXPECT_FALSE(ClipRefEquals(nullptr, kZeroRect));
  SetClipRefRect(ref, {1, 2, 3, 4});
  EXPECT_TRUE(ClipRefEquals(ref, {1, 2, 3, 4}));
  EXPECT_FALSE(ClipRefEquals(ref, {1, 2, 3, 5}));
  ref->Rect = {4, 4, 2, 8};  // an empty clip matches any empty rectangle
  EXPECT_TRUE(ClipRefEquals(ref, {9, 9, 9, 9}));
  ReleaseClipRef(ref);
}

TEST(DrawFrameUtils, CopyMouseDataCopiesEverythingButThePosition) {
  auto source = MakeRef<kxDrawFrameUtils::TMouseData>();
  source->Kind = kxDrawFrameUtils::kMouseWheel;
  source->Shift = 0x12;
  source->Button = 4;
  source->Wheel.VertSteps = -3;
  source->Wheel.Claimant = source.Get();
  source->Pos = {7, 8};
  source->ScreenPos = {100, 200};
  source->HitResult = 5;
  source->Captured = 1;
  source->CaptureButton = 1;
  source->CaptureHitResult = 6;
  source->Result = 3;
  auto target = MakeRef<kxDrawFrameUtils::TMouseData>();
  target->Pos = {-1, -2};
  CopyMouseData(target.Get(), source.Get());
  EXPECT_EQ(target->Kind, kxDrawFrameUtils::kMouseWheel);
  EXPECT_EQ(target->Shift, 0x12);
  EXPECT_EQ(MouseButtonsOf(*target), 0x10);
  EXPECT_EQ(MouseShiftBits(*target), 0x02);
  EXPECT_EQ(target->Button, 4);
  EXPECT_EQ(target->Wheel.VertSteps, -3);
  EXPECT_EQ(target->Wheel.Claimant, source.Get());
  EXPECT_EQ(target->ScreenPos.X, 100);
  EXPECT_EQ(target->HitResult, 5);
  EXPECT_EQ(target->Captured, 1);
  EXPECT_EQ(target->CaptureButton, 1);
  EXPECT_EQ(target->CaptureHitResult, 6);
  EXPECT_EQ(target->Result, 3);
  EXPECT_EQ(target->Pos.X, -1);
  EXPECT_EQ(target->Pos.Y, -2);
  // A nil source copies nothing.
  CopyMouseData(target.Get(), nullptr);
  EXPECT_EQ(target->Result, 3);
}

}  // namespace
}  // namespace tamrel
