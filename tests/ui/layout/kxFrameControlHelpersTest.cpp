/*
 * Tests frame anchors that tie a control to a reference in a different parent, the helpers for
 * root coordinates, and a drag helper. NewFrameAnchor records the anchored control's distances
 * from the reference in root coordinates and applies them again when the reference changes. Moves
 * of the anchored control made by hand replace those distances. Destroying either control clears
 * the anchor's pointer to it once pending handlers are released. TDragHelper sits in a control's
 * tag list and moves the control by the mouse's travel between a left press and the release.
 */
#include "ui/layout/kxFrameControlHelpers.h"

#include <gtest/gtest.h>

#include "tests/ui/controls/ControlTestKit.h"

namespace tamrel {
namespace {

// A reference in the root and an anchored control in another parent, so
// every distance holds in root coordinates.
struct FrameAnchorTest : ::testing::Test {
  FrameAnchorTest() {
    reference = window.Add(window.Root.Get(), "reference", false, {10, 10, 210, 110});
    other = window.Add(window.Root.Get(), "other", false, {0, 150, 400, 350});
    anchored = window.Add(other, "anchored", false, {20, 10, 200, 30});
  }
  // Left and top in root coordinates, width and height.
  std::string Placed() {
    // RectText gives left, top, right and bottom, so anchored starts as 20,160,200,180: its 20, 10
    // inside other plus other's offset of 0, 150.
    const TRect r = RectInRoot(anchored);
    return RectText(r);
  }
  TControlWindow window;
  TFrameControl* reference;
  TFrameControl* other;
  TFrameControl* anchored;
};

TEST_F(FrameAnchorTest, SidesDecideWhetherTheControlWidensOrMoves) {
  struct Case {
    uint8_t sides;
    std::string after;  // once the reference is 100 wider
  };
  // Growing the reference from 200 to 300 wide moves its right edge from 210 to 310; with both
  // sides the control's right edge keeps its distance of 10 and reaches 300, with Right only the
  // control moves 100 and keeps its width of 180, and without Right nothing moves.
  const Case cases[] = {
      {kSideLeft | kSideRight, "20,160,300,180"},
      {kSideRight, "120,160,300,180"},
      {kSideLeft, "20,160,200,180"},
      {0, "20,160,200,180"},
  };
  for (const Case& c : cases) {
    reference->SetBoundsRect({10, 10, 210, 110});
    anchored->SetBoundsRect({20, 10, 200, 30});
    TRef<TFrameAnchor> anchor = NewFrameAnchor(reference, anchored, c.sides);
    reference->SetSize(300, 100);
    EXPECT_EQ(Placed(), c.after) << int(c.sides);
  }
}

TEST_F(FrameAnchorTest, AHandMadeMoveBecomesTheNewRule) {
  TRef<TFrameAnchor> anchor = NewFrameAnchor(reference, anchored, kSideLeft | kSideTop);
  // On the near sides the distance is anchored minus reference, on the far sides reference minus
  // anchored: 20 - 10, 160 - 10, 210 - 200, 110 - 180.
  EXPECT_EQ(RectText(anchor->Distances()), "10,150,10,-70");
  anchored->SetPosition(40, 10);
  reference->SetPosition(60, 10);
  // Moving anchored to 40 made its left distance 40 - 10 = 30, so the reference at 60 puts it at
  // 90, ending at 90 + 180 = 270.
  EXPECT_EQ(Placed(), "90,160,270,180");
  // Its own moves did not change the distances.
  EXPECT_EQ(anchor->Distances().Left, 30);

  anchor->SetSides(kSideLeft | kSideTop | kSideRight | kSideBottom);
  anchor->ClearMargins();
  EXPECT_EQ(Placed(), RectText(RectInRoot(reference)));
}

TEST_F(FrameAnchorTest, ADestroyedReferenceIsForgotten) {
  TRef<TFrameAnchor> anchor = NewFrameAnchor(reference, anchored, kSideLeft | kSideRight);
  TRef<TFrameControl> gone = window.Root->RemoveChildAt(reference->IndexInParent());
  gone.Reset();
  // The notice of destruction reaches the anchor only after pending handlers are released.
  ReleasePendingHandlers();
  EXPECT_EQ(anchor->Reference(), nullptr);
  anchored->SetPosition(5, 5);
  anchor->Apply();
  // Apply without a reference leaves the position set by hand, 5, 5 inside other.
  EXPECT_EQ(Placed(), "5,155,185,175");
}

TEST_F(FrameAnchorTest, ADestroyedAnchoredControlIsForgotten) {
  TRef<TFrameAnchor> anchor = NewFrameAnchor(reference, anchored, kSideLeft | kSideRight);
  TRef<TFrameControl> gone = other->RemoveChildAt(anchored->IndexInParent());
  gone.Reset();
  ReleasePendingHandlers();
  EXPECT_EQ(anchor->Anchored(), nullptr);
  reference->SetSize(300, 100);  // nothing left to move
  EXPECT_EQ(anchor->Reference(), reference);
}

TEST_F(FrameAnchorTest, RootCoordinatesAddEveryAncestor) {
  EXPECT_EQ(RectText(RectInRoot(anchored)), "20,160,200,180");
  // The rectangle in root coordinates becomes local bounds once other's offset of 0, 150 is taken
  // off.
  SetRectInRoot(anchored, {0, 150}, {10, 160});
  EXPECT_EQ(RectText(anchored->GetBounds()), "0,0,10,10");
  EXPECT_EQ(RectText(RectInRoot(nullptr)), "0,0,0,0");
}

void KeepOnTopRow(TDragHelper*, int32_t&, int32_t& y) { y = 0; }

TEST(DragHelperTest, TheControlFollowsTheMouseAcrossMoves) {
  TControlWindow window;
  TFrameControl* control = window.Add(window.Root.Get(), "control", false, {50, 50, 80, 70});
  auto* helper = new TDragHelper(control);  // the tag list holds it
  auto mouse = MakeRef<kxDrawFrameUtils::TMouseData>();
  auto send = [&](uint8_t kind, int32_t button, TPoint local) {
    mouse->Kind = kind;
    mouse->Button = button;
    mouse->Pos = local;
    control->MouseEvent(mouse.Get());
  };
  // A right press does not start a drag.
  send(kxDrawFrameUtils::kMouseDown, kMouseButtonRight, {5, 5});
  EXPECT_FALSE(helper->Dragging());
  send(kxDrawFrameUtils::kMouseDown, kMouseButtonLeft, {5, 5});
  EXPECT_TRUE(helper->Dragging());
  EXPECT_EQ(mouse->Result, 1);
  // The record's point is local: the same local point after a move means
  // the mouse went on by the same distance.
  send(kxDrawFrameUtils::kMouseMove, 0, {15, 25});
  // From the press at 5, 5 to the local point 15, 25 is 10, 20, so the control goes from 50, 50 to
  // 60, 70.
  EXPECT_EQ(control->GetPosition().X, 60);
  EXPECT_EQ(control->GetPosition().Y, 70);
  send(kxDrawFrameUtils::kMouseMove, 0, {15, 25});
  EXPECT_EQ(control->GetPosition().X, 70);
  EXPECT_EQ(control->GetPosition().Y, 90);
  send(kxDrawFrameUtils::kMouseUp, kMouseButtonLeft, {15, 25});
  // After the release, moves no longer drag.
  send(kxDrawFrameUtils::kMouseMove, 0, {30, 30});
  EXPECT_EQ(control->GetPosition().X, 70);

  // A callback keeps the control on its row.
  helper->OnPosition = TDragPositionProc::Of<&KeepOnTopRow>();
  send(kxDrawFrameUtils::kMouseDown, kMouseButtonLeft, {0, 0});
  send(kxDrawFrameUtils::kMouseMove, 0, {10, 10});
  // KeepOnTopRow forces y to 0, while x still follows the travel of 10, from 70 to 80.
  EXPECT_EQ(control->GetPosition().X, 80);
  EXPECT_EQ(control->GetPosition().Y, 0);
  EXPECT_EQ(control->FindTagOfClass<TDragHelper>(), helper);
}

}  // namespace
}  // namespace tamrel
