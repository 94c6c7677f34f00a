/*
 * Tests splitter helpers that keep panes on each side of a splitter control, and a helper that
 * scales a control with its parent's growth. SplitHelperX lays two panes out around a splitter
 * that moves along x. It clamps the splitter by the minimum pane sizes during a drag and on parent
 * resizes, and stores where a drag ended so the splitter can return there. TSplitHelper takes
 * lists of controls before and after the splitter, and AnchorHelperOf attaches a TAnchorHelper to
 * a control or finds the one it has.
 */
#include "ui/layout/kxFrameSplitUtils.h"

#include <gtest/gtest.h>

#include "core/log/kpLog.h"
#include "tests/ui/controls/ControlTestKit.h"
#include "ui/layout/kxFrameControlHelpers.h"

namespace tamrel {
namespace {

class TCaptureLog : public TLog {
public:
  // Keeps each logged line as narrow text so a test can search it.
  void WriteLine(const UString& line) override { Lines.push_back(TByteString::FromText(line).ToAnsi()); }
  std::vector<std::string> Lines;
};

// A splitter 6 wide at x = 400 between two panes of an 800 x 300 parent.
struct SplitterTest : ::testing::Test {
  SplitterTest() {
    parent = window.Add(window.Root.Get(), "parent", false, {0, 0, 800, 300});
    first = window.Add(parent, "first");
    second = window.Add(parent, "second");
    splitter = window.Add(parent, "splitter", false, {400, 0, 406, 300});
    // first and second were added without bounds; the helper gives them their places around the
    // splitter.
    helper = SplitHelperX(splitter, first, second);
    helper->SetMinSizes(200, 150);
  }
  void Mouse(uint8_t kind, int32_t button, int32_t parentX, uint8_t shift = 0x10) {
    mouse->Kind = kind;
    mouse->Button = button;
    mouse->Shift = shift;
    // The record carries the splitter's own coordinates.
    mouse->Pos = {parentX - splitter->GetPosition().X, 5};
    splitter->MouseEvent(mouse.Get());
  }
  int32_t SplitX() const { return splitter->GetPosition().X; }

  TControlWindow window;
  TFrameControl* parent;
  TFrameControl* first;
  TFrameControl* second;
  TFrameControl* splitter;
  TSplitHelper_* helper;
  TRef<kxDrawFrameUtils::TMouseData> mouse = MakeRef<kxDrawFrameUtils::TMouseData>();
};

TEST_F(SplitterTest, DraggingStopsAtTheMinimumSizesAndLaysThePanesOut) {
  EXPECT_EQ(RectText(first->GetBounds()), "0,0,400,300");
  EXPECT_EQ(RectText(second->GetBounds()), "406,0,800,300");
  Mouse(kxDrawFrameUtils::kMouseDown, kMouseButtonLeft, 402);
  EXPECT_EQ(mouse->Result, kCursorResizeX);
  Mouse(kxDrawFrameUtils::kMouseMove, 0, 702);
  // The drag asks for 700, but the second pane needs 150 and the splitter 6, so it stops at 800 -
  // 150 - 6 = 644.
  EXPECT_EQ(SplitX(), 644);
  EXPECT_EQ(RectText(second->GetBounds()), "650,0,800,300");
  Mouse(kxDrawFrameUtils::kMouseMove, 0, 52);
  // Dragging to 50 stops at the first pane's minimum of 200.
  EXPECT_EQ(SplitX(), 200);
  EXPECT_EQ(RectText(first->GetBounds()), "0,0,200,300");
  Mouse(kxDrawFrameUtils::kMouseUp, kMouseButtonLeft, 52);
  // The release stores where the drag ended.
  EXPECT_EQ(helper->StoredPosition().X, 200);
  Mouse(kxDrawFrameUtils::kMouseMove, 0, 500);
  EXPECT_EQ(SplitX(), 200);
}

TEST_F(SplitterTest, TheWindowsMouseDispatchDragsTheSplitter) {
  auto send = [&](uint8_t kind, int32_t button, int32_t x, uint8_t buttons) {
    // The dispatch answers a cursor; a press over the splitter gives kCursorResizeX.
    return window.Device->DispatchMouse(window.Root->Frame(), {x, 5}, {x, 5}, buttons, kind, button, true);
  };
  EXPECT_EQ(send(kxDrawFrameUtils::kMouseDown, kMouseButtonLeft, 402, kMouseLeftBit), kCursorResizeX);
  send(kxDrawFrameUtils::kMouseMove, 0, 502, kMouseLeftBit);
  send(kxDrawFrameUtils::kMouseMove, 0, 552, kMouseLeftBit);
  // The press at 402 caught the splitter 2 in from its edge, so the move to 552 places it at 550.
  EXPECT_EQ(SplitX(), 550);
  send(kxDrawFrameUtils::kMouseUp, kMouseButtonLeft, 552, 0);
  send(kxDrawFrameUtils::kMouseMove, 0, 300, 0);
  EXPECT_EQ(SplitX(), 550);
  EXPECT_EQ(helper->StoredPosition().X, 550);
}

TEST_F(SplitterTest, OnlyAPlainLeftPressDrags) {
  Mouse(kxDrawFrameUtils::kMouseDown, kMouseButtonRight, 402, 0x20);
  Mouse(kxDrawFrameUtils::kMouseMove, 0, 500);
  // A right press does not start a drag.
  EXPECT_EQ(SplitX(), 400);
  // Left with the right button still held.
  Mouse(kxDrawFrameUtils::kMouseDown, kMouseButtonLeft, 402, 0x30);
  EXPECT_FALSE(helper->Dragging());
  Mouse(kxDrawFrameUtils::kMouseMove, 0, 500);
  EXPECT_EQ(SplitX(), 400);
}

TEST_F(SplitterTest, ASplitterPushedAsideReturnsWhenTheParentGrowsAgain) {
  auto log = TRef<TCaptureLog>::Adopt(new TCaptureLog);
  SetLog(log);
  parent->SetSize(500, 300);
  // At 500 wide the splitter is pushed to 500 - 150 - 6 = 344, and the second pane keeps its
  // minimum from 350.
  EXPECT_EQ(SplitX(), 344);
  EXPECT_EQ(RectText(second->GetBounds()), "350,0,500,300");
  parent->SetSize(800, 300);
  // Growing back returns it to the stored 400, not to the pushed 344.
  EXPECT_EQ(SplitX(), 400);
  EXPECT_EQ(RectText(second->GetBounds()), "406,0,800,300");
  SetLog(nullptr);
  // Exactly one line is logged across the two resizes, and it contains 400, 0.
  ASSERT_EQ(log->Lines.size(), 1u);
  EXPECT_NE(log->Lines[0].find("400, 0"), std::string::npos) << log->Lines[0];
}

TEST_F(SplitterTest, MinimumsLargerThanTheParentKeepMinimumBefore) {
  helper->SetMinSizes(600, 600);
  parent->SetSize(801, 300);
  // 600 + 600 does not fit in 801, so the first pane's minimum wins and the splitter stays at 600,
  // even when dragged left.
  EXPECT_EQ(SplitX(), 600);
  Mouse(kxDrawFrameUtils::kMouseDown, kMouseButtonLeft, 602);
  Mouse(kxDrawFrameUtils::kMouseMove, 0, 100);
  EXPECT_EQ(SplitX(), 600);
  helper->SetMinSizes(-5, -5);
  // Negative minimums become 0.
  EXPECT_EQ(helper->MinBefore(), 0);
}

TEST_F(SplitterTest, ADestroyedPaneIsForgotten) {
  TRef<TFrameControl> gone = parent->RemoveChildAt(second->IndexInParent());
  gone.Reset();
  ReleasePendingHandlers();
  EXPECT_EQ(helper->SecondPane(), nullptr);
  splitter->SetPosition(300, 0);
  // With the second pane gone, the first still follows the splitter.
  EXPECT_EQ(first->Width(), 300);
  // The same orientation answers the same helper.
  EXPECT_EQ(SplitHelperX(splitter, nullptr, nullptr), helper);
}

TEST(SplitHelperTest, NeighboursFollowTheSplitterAndFarDistanceIsKept) {
  TControlWindow window;
  TFrameControl* parent = window.Add(window.Root.Get(), "parent", false, {0, 0, 400, 200});
  TFrameControl* left = window.Add(parent, "left", false, {0, 0, 100, 200});
  TFrameControl* right = window.Add(parent, "right", false, {105, 0, 400, 200});
  TFrameControl* splitter = window.Add(parent, "splitter", false, {100, 0, 105, 200});
  auto* helper = new TSplitHelper(splitter);  // the tag list holds it
  helper->AddBefore({left, nullptr, splitter});
  helper->AddAfter({right});
  helper->SetMinSizes(50, 50);
  // The null entry and the splitter itself are left out of the list.
  EXPECT_EQ(helper->Before().size(), 1u);

  splitter->SetPosition(150, 0);
  EXPECT_EQ(left->Width(), 150);
  EXPECT_EQ(RectText(right->GetBounds()), "155,0,400,200");
  // Kept inside the parent with the minimum after it.
  splitter->SetPosition(390, 0);
  // 390 would leave less than 50 after the splitter, which is 5 wide, so it stops at 400 - 50 - 5
  // = 345.
  EXPECT_EQ(splitter->GetPosition().X, 345);
  EXPECT_EQ(RectText(right->GetBounds()), "350,0,400,200");

  helper->ResizeMode = kSplitKeepFarDistance;
  parent->SetSize(500, 200);
  // Keeping the far distance of 400 - 345 = 55, a parent of 500 puts the splitter at 445, and the
  // left pane widens to meet it.
  EXPECT_EQ(splitter->GetPosition().X, 445);
  EXPECT_EQ(left->Width(), 445);

  helper->RemoveControls({right});
  splitter->SetPosition(300, 0);
  // right is no longer in the list and stays where the resize put it.
  EXPECT_EQ(right->GetPosition().X, 450);
}

TEST(AnchorHelperTest, ScalesItsShareOfTheParentsGrowth) {
  TControlWindow window;
  TFrameControl* parent = window.Add(window.Root.Get(), "parent", false, {0, 0, 200, 100});
  TFrameControl* wide = window.Add(parent, "wide", false, {10, 10, 110, 30});
  TFrameControl* centred = window.Add(parent, "centred", false, {50, 50, 70, 60});
  AnchorHelperOf(wide, kSideLeft | kSideRight, 0.5);
  TAnchorHelper* middle = AnchorHelperOf(centred, 0, 1.0);
  middle->MaxSize = {30, 30};
  // Growth is 100 wide and 40 high; wide, with factor 0.5, grows by 50 and moves down 10, while
  // centred, with no sides and factor 1, moves by half the whole growth, 50 and 20, and keeps its
  // size.
  parent->SetSize(300, 140);
  // Neither top nor bottom: half of its share of the height.
  EXPECT_EQ(RectText(wide->GetBounds()), "10,20,160,40");
  EXPECT_EQ(RectText(centred->GetBounds()), "100,70,120,80");
  // The base stays what was recorded: shrinking back restores the start.
  parent->SetSize(200, 100);
  EXPECT_EQ(RectText(wide->GetBounds()), "10,10,110,30");
  // Asking again returns the helper already on the control.
  EXPECT_EQ(AnchorHelperOf(wide, kSideLeft, 1.0), wide->FindTagOfClass<TAnchorHelper>());
}

}  // namespace
}  // namespace tamrel
