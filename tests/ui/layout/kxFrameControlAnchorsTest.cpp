/*
 * Tests control anchors and alignment in a parent of 200 x 100 at the root's origin.
 * SetControlAnchors and GetControlAnchor attach an anchor record to a child. When the parent is
 * resized, the child is placed again from that record, while moves and resizes made by code update
 * the record. Docked alignment divides the parent among top, bottom, left and client children, and
 * SetChildAutoSize makes a control fit its children.
 */
#include "ui/layout/kxFrameControlAnchors.h"

#include <gtest/gtest.h>

#include "tests/ui/controls/ControlTestKit.h"

namespace tamrel {
namespace {

struct AnchorsTest : ::testing::Test {
  AnchorsTest() { parent = window.Add(window.Root.Get(), "parent", false, {0, 0, 200, 100}); }
  TFrameControl* Child(const char* name, TRect bounds) { return window.Add(parent, name, false, bounds); }
  TControlWindow window;
  TFrameControl* parent;
};

TEST_F(AnchorsTest, AnchorsKeepTheirDistancesWhenTheParentGrows) {
  struct Case {
    uint8_t anchors;
    TRect after;  // the child's bounds once the parent is 300 x 160
  };
  // The child is 40 x 20 with 10 to spare on the right and 10 below; with Right and Bottom,
  // growing by 100 x 60 moves it to 250, 130 with its size kept, and with Top and Bottom its
  // bottom goes to 160 - 10 = 150.
  const Case cases[] = {
      {kAnchorRight | kAnchorBottom, {250, 130, 290, 150}},  // keeps the corner distance and its size
      {kAnchorLeft | kAnchorRight, {150, 70, 290, 90}},      // widens with the parent
      {kAnchorLeft | kAnchorTop, {150, 70, 190, 90}},
      {kAnchorTop | kAnchorBottom, {150, 70, 190, 150}},
  };
  for (const Case& c : cases) {
    // Each case starts from the original parent size and a fresh child, so no case affects the
    // next.
    parent->SetSize(200, 100);
    TFrameControl* child = Child("child", {150, 70, 190, 90});
    SetControlAnchors(child, c.anchors, kAlignNone);
    parent->SetSize(300, 160);
    EXPECT_EQ(RectText(child->GetBounds()), RectText(c.after)) << int(c.anchors);
    // Removing the child ends the case; gone keeps it alive only until the iteration ends.
    TRef<TFrameControl> gone = parent->RemoveChildAt(child->IndexInParent());
  }
}

TEST_F(AnchorsTest, AnAnchorWithoutSidesNeverMovesAnything) {
  TFrameControl* child = Child("child", {150, 70, 190, 90});
  TFrameControlAnchor* anchor = GetControlAnchor(child, true);
  ASSERT_NE(anchor, nullptr);
  EXPECT_EQ(anchor->Anchors, 0);
  parent->SetSize(20, 10);
  parent->SetSize(500, 400);
  EXPECT_EQ(RectText(child->GetBounds()), "150,70,190,90");
  EXPECT_EQ(GetControlAnchor(child, false), anchor);
  // Without a parent no anchor is made.
  EXPECT_EQ(GetControlAnchor(window.Root.Get(), true), nullptr);
}

TEST_F(AnchorsTest, CodeMovesAreRememberedTheAnchorsOwnAreNot) {
  TFrameControl* child = Child("child", {150, 70, 190, 90});
  SetControlAnchors(child, kAnchorRight | kAnchorBottom, kAlignNone);
  TFrameControlAnchor* anchor = GetControlAnchor(child, false);
  child->SetPosition(100, 50);
  EXPECT_EQ(anchor->X, 100);
  EXPECT_EQ(anchor->Y, 50);
  // The right margin is the parent's width less the child's position and width: 200 - 100 - 40 =
  // 60.
  EXPECT_EQ(anchor->RightMargin, 60);
  parent->SetSize(260, 100);
  // Growing to 260 keeps that margin: 260 - 60 - 40 = 160.
  EXPECT_EQ(child->GetPosition().X, 160);
  EXPECT_EQ(anchor->X, 100);  // the anchor's own move
  // A resize by code takes only the far distances again.
  child->SetSize(60, 20);
  // The new margin is measured from the recorded X of 100, not from the current position of 160.
  EXPECT_EQ(anchor->RightMargin, 260 - 60 - 100);
}

TEST_F(AnchorsTest, DockedChildrenFillTheParentCollapsedOnesTakeNoSpace) {
  TFrameControl* client = Child("client", {50, 50, 60, 60});
  TFrameControl* left = Child("left", {0, 40, 30, 50});
  TFrameControl* bottom = Child("bottom", {0, 90, 10, 110});
  TFrameControl* top2 = Child("top2", {0, 20, 10, 35});
  TFrameControl* top1 = Child("top1", {0, 0, 10, 10});
  SetControlAlign(client, kAlignClient);
  SetControlAlign(left, kAlignLeft);
  SetControlAlign(bottom, kAlignBottom);
  SetControlAlign(top2, kAlignTop);
  SetControlAlign(top1, kAlignTop);
  // top1 takes 0 to 10 with its height of 10 and top2 its 15 below that; bottom keeps its 20 at
  // the foot, and left and client share what remains between 25 and 180.
  parent->SetSize(300, 200);
  // The tops stack in the order of their positions before the layout.
  EXPECT_EQ(RectText(top1->GetBounds()), "0,0,300,10");
  EXPECT_EQ(RectText(top2->GetBounds()), "0,10,300,25");
  EXPECT_EQ(RectText(bottom->GetBounds()), "0,180,300,200");
  EXPECT_EQ(RectText(left->GetBounds()), "0,25,30,180");
  EXPECT_EQ(RectText(client->GetBounds()), "30,25,300,180");

  GetControlAnchor(left, false)->Collapsed = true;
  // Changing the height by one triggers a new layout; the collapsed left gets zero width and
  // client starts at 0.
  parent->SetSize(300, 201);
  EXPECT_EQ(RectText(left->GetBounds()), "0,25,0,181");
  EXPECT_EQ(RectText(client->GetBounds()), "0,25,300,181");
}

TEST_F(AnchorsTest, AutoSizeFollowsChildrenAddedLater) {
  TFrameControl* box = Child("box", {10, 10, 50, 50});
  TFrameControl* before = window.Add(box, "before", false, {0, 0, 30, 30});
  SetChildAutoSize(box, true);
  EXPECT_EQ(box->Width(), 30);
  TFrameControl* later = window.Add(box, "later", false, {20, 5, 70, 25});
  // box reaches later's right edge at 70, while before's bottom of 30 stays the lowest, so box is
  // 70 x 30 at 10, 10.
  EXPECT_EQ(RectText(box->GetBounds()), "10,10,80,40");
  later->SetPosition(20, 40);
  EXPECT_EQ(box->Height(), 60);
  // Children that were there first are measured but not followed.
  before->SetSize(100, 10);
  // before grew to 100, yet box stays 70 because changes to before are not followed.
  EXPECT_EQ(box->Width(), 70);
  later->SetVisible(false);
  later->SetSize(50, 21);
  // The next change to later measures every child again, hidden or not, and picks up before's
  // width of 100.
  EXPECT_EQ(box->Width(), 100);  // hidden children count too

  SetChildAutoSize(box, false);
  later->SetSize(200, 200);
  EXPECT_EQ(box->Width(), 100);

  TFrameControl* empty = Child("empty", {0, 0, 40, 40});
  SetChildAutoSize(empty, true);
  // A control without children shrinks to zero size.
  EXPECT_EQ(RectText(empty->GetBounds()), "0,0,0,0");
}

}  // namespace
}  // namespace tamrel
