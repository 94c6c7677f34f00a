/*
 * Tests the frame scroll box and the bare scroll bar it uses. The box shows a content control
 * through a viewport and adds, sizes and removes horizontal and vertical bars as the content
 * outgrows the box. The fixture's Box helper places a box in the test window's root and sizes its
 * content. Each test then reads bar presence, viewport size, page sizes and content offsets. Bar
 * positions and page sizes are fractions from 0 to 1, while the content offset is a negative pixel
 * position within the range of content size minus viewport size.
 */
#include "ui/controls/kxFrameScrollBox.h"

#include <gtest/gtest.h>

#include "tests/ui/controls/ControlTestKit.h"

namespace tamrel {
namespace {

// Plain bars are 16 pixels thick at 96 DPI.
constexpr int32_t kBar = TFrameScrollBar::kThickness;

struct ScrollBoxTest : ::testing::Test {
  // Builds the box first and sizes its content afterwards, so each test sees the bars as they are
  // recomputed for that content size.
  TFrameScrollBox* Box(int32_t width, int32_t height, int32_t contentWidth, int32_t contentHeight) {
    auto* box = window.Add<TFrameScrollBox>(window.Root.Get(), "box", false, {0, 0, width, height});
    box->Content()->SetSize(contentWidth, contentHeight);
    return box;
  }
  TControlWindow window;
};

TEST_F(ScrollBoxTest, WideContentGetsBothBarsAndTheRangeGrowsByTheVerticalBar) {
  // Width 300 exceeds 200, so a horizontal bar takes 16 rows; the remaining height 184 is then
  // below the content's 200, so a vertical bar follows and the viewport becomes 184 by 184.
  TFrameScrollBox* box = Box(200, 200, 300, 200);
  ASSERT_NE(box->HorzBar(), nullptr);
  ASSERT_NE(box->VertBar(), nullptr);
  EXPECT_EQ(box->ScrollBars(), kHorzScrollBar | kVertScrollBar);
  EXPECT_EQ(box->Viewport()->Width(), 200 - kBar);
  EXPECT_EQ(box->Viewport()->Height(), 200 - kBar);
  // Bars meet at the corner without overlapping.
  EXPECT_TRUE(SameRect(box->VertBar()->GetBounds(), MakeRect(200 - kBar, 0, 200, 200 - kBar)));
  EXPECT_TRUE(SameRect(box->HorzBar()->GetBounds(), MakeRect(0, 200 - kBar, 200 - kBar, 200)));
  // The page is the visible share of the content: 184 / 300.
  EXPECT_FLOAT_EQ(box->HorzBar()->PageSize(), static_cast<float>((200.0 - kBar) / 300));

  // Dragging the horizontal bar half-way scrolls half the range, 100 + 16.
  box->HorzBar()->SetParams(true, 0.5, box->HorzBar()->PageSize());
  // The range is 300 - 184 = 116, and position 0.5 gives an offset of -58 after integer division.
  EXPECT_EQ(box->Content()->GetPosition().X, -(100 + kBar) / 2);
  EXPECT_FALSE(box->ContainsPoint(5, 5));
}

TEST_F(ScrollBoxTest, ContentThatFitsHasNoBarsOrDisabledOnesWhenForced) {
  TFrameScrollBox* box = Box(200, 200, 100, 100);
  EXPECT_EQ(box->HorzBar(), nullptr);
  EXPECT_EQ(box->VertBar(), nullptr);
  EXPECT_EQ(box->Viewport()->Width(), 200);

  // Forcing is ignored while automatic.
  box->SetScrollBars(kHorzScrollBar | kVertScrollBar);
  EXPECT_EQ(box->ScrollBars(), 0);
  EXPECT_EQ(box->VertBar(), nullptr);

  // Once automatic mode is off, the forced bars appear but stay disabled because nothing needs
  // scrolling.
  box->SetAutoScrollBars(false);
  box->SetScrollBars(kHorzScrollBar | kVertScrollBar);
  ASSERT_NE(box->VertBar(), nullptr);
  ASSERT_NE(box->HorzBar(), nullptr);
  EXPECT_FALSE(box->VertBar()->IsEnabled());
  EXPECT_FALSE(box->HorzBar()->IsEnabled());
  // Bars not wanted any more are released.
  box->SetScrollBars(kHorzScrollBar);
  EXPECT_EQ(box->VertBar(), nullptr);
  EXPECT_EQ(box->ChildCount(), 2);  // viewport and the horizontal bar
}

TEST_F(ScrollBoxTest, ShrinkingContentScrolledToTheEndClampsTheOffset) {
  // Width 150 fits within 200 - 16, so only the vertical bar appears; position 1 scrolls the full
  // range of 400 - 200.
  TFrameScrollBox* box = Box(200, 200, 150, 400);
  ASSERT_NE(box->VertBar(), nullptr);
  EXPECT_EQ(box->HorzBar(), nullptr);
  box->VertBar()->SetParams(true, 1, box->VertBar()->PageSize());
  EXPECT_EQ(box->Content()->GetPosition().Y, -200);  // the bottom at the viewport's bottom

  // The bar keeps position 1 and the offset is recomputed against the new range 300 - 200 = 100.
  box->Content()->SetSize(150, 300);
  EXPECT_EQ(box->Content()->GetPosition().Y, -100);
  EXPECT_DOUBLE_EQ(box->VertBar()->Position(), 1);

  // Shrunk below the viewport: the bar goes and the content returns to 0.
  box->Content()->SetSize(150, 50);
  EXPECT_EQ(box->VertBar(), nullptr);
  EXPECT_EQ(box->Content()->GetPosition().Y, 0);
}

TEST_F(ScrollBoxTest, MovingTheContentByCodeMovesTheBarOnly) {
  TFrameScrollBox* box = Box(200, 200, 150, 400);
  TLines log;
  auto logger = MakeRef<TEventLogger>(&log);
  logger->Follow(box, {kCtlChanged});
  // Positioning the content directly moves the bar to 50 / 200 = 0.25, the content stays where it
  // was put, and exactly one kCtlChanged entry is logged for the box.
  box->Content()->SetPosition(0, -50);
  EXPECT_DOUBLE_EQ(box->VertBar()->Position(), 0.25);
  EXPECT_EQ(box->Content()->GetPosition().Y, -50);
  EXPECT_EQ(log, (TLines{"box: 1"}));
}

TEST_F(ScrollBoxTest, ALowBoxStillGetsAFullLengthBar) {
  // Content 100 high overflows the 30-pixel box, and the vertical bar is given kMinBarLength
  // rather than the box height.
  TFrameScrollBox* box = Box(200, 30, 100, 100);
  ASSERT_NE(box->VertBar(), nullptr);
  EXPECT_EQ(box->VertBar()->Height(), TFrameScrollBox::kMinBarLength);

  // Nothing to show at all: both bars, an empty viewport, no offset.
  TFrameScrollBox* empty = Box(0, 0, 100, 100);
  EXPECT_EQ(empty->ScrollBars(), kHorzScrollBar | kVertScrollBar);
  EXPECT_EQ(empty->Viewport()->Width(), 0);
  EXPECT_EQ(empty->Viewport()->Height(), 0);
  EXPECT_EQ(empty->Content()->GetPosition().Y, 0);
  // With a zero-height viewport the page is 0 / 100.
  EXPECT_DOUBLE_EQ(empty->VertBar()->PageSize(), 0);
}

TEST_F(ScrollBoxTest, ChildrenGoToTheContentAndStepsFollowTheRange) {
  TFrameScrollBox* box = Box(200, 200, 150, 400);
  // A child added to the box is placed in the content, not beside the viewport and bars.
  auto* child = window.Add<TGroupControl>(box, "child");
  EXPECT_EQ(child->Parent(), box->Content());
  box->SetVertSteps(10, 100);
  // Steps are pixels divided by the scroll range 400 - 200: 10 gives 0.05 and 100 gives 0.5.
  EXPECT_FLOAT_EQ(box->VertBar()->SmallStep(), static_cast<float>(10.0 / 200));
  EXPECT_FLOAT_EQ(box->VertBar()->LargeStep(), static_cast<float>(100.0 / 200));
}

TEST_F(ScrollBoxTest, TheTopPanelSitsAboveTheViewportAndSpansIt) {
  TFrameScrollBox* box = Box(200, 200, 150, 400);
  // The panel is made on the first call, and the same one is answered afterwards.
  TTopPanel* top = box->GetTopPanel();
  ASSERT_NE(top, nullptr);
  EXPECT_EQ(box->GetTopPanel(), top);
  // The requested width 10 is overridden to span the viewport width 184. The height 30 comes out
  // of the viewport, which moves down to 30 and shrinks to 170, so the page becomes 170 / 400.
  top->SetSize(10, 30);
  EXPECT_EQ(top->Width(), 200 - kBar);
  EXPECT_EQ(box->Viewport()->GetPosition().Y, 30);
  EXPECT_EQ(box->Viewport()->Height(), 170);
  EXPECT_FLOAT_EQ(box->VertBar()->PageSize(), static_cast<float>(170.0 / 400));
}

TEST(ScrollBarTest, ParamsAreClampedAndOnlyChangesNotify) {
  TControlWindow window;
  // A bar on its own frame, outside any scroll box.
  auto* bar = new TFrameScrollBar(window.Root->NewChildFrame(), kScrollBarHorizontal);
  TRefObject::DropReference(bar);
  // The height asked for is replaced by the fixed thickness.
  bar->SetSize(100, bar->Height());
  EXPECT_EQ(bar->Height(), kBar);
  TLines log;
  auto logger = MakeRef<TEventLogger>(&log);
  bar->SetNameText(NameOf("bar"));
  logger->Follow(bar, {kCtlChanged});
  // Position 2 is clamped to 1 and page -1 to 0; this first call changes both values and notifies.
  bar->SetParams(true, 2, -1);
  EXPECT_DOUBLE_EQ(bar->Position(), 1);
  EXPECT_DOUBLE_EQ(bar->PageSize(), 0);
  // Repeating the same values sends nothing, and with a false first argument the new 0.5 and 0.5
  // are applied silently, so one notification remains.
  bar->SetParams(true, 1, 0);
  bar->SetParams(false, 0.5, 0.5);
  EXPECT_EQ(log.size(), 1u);

  // The user drags the thumb (50 long, 50 of room) to the end.
  EXPECT_TRUE(SameRect(bar->ThumbRect(), MakeRect(25, 0, 75, kBar)));
  auto mouse = MakeRef<kxDrawFrameUtils::TMouseData>();
  mouse->Kind = kxDrawFrameUtils::kMouseDown;
  mouse->Button = kMouseButtonLeft;
  mouse->Pos = {30, 5};
  bar->MouseEvent(mouse.Get());
  mouse->Kind = kxDrawFrameUtils::kMouseMove;
  // Pressing at 30 on the thumb and moving 60 pixels would carry it past the 50 of room, so the
  // position clamps to 1 and the drag adds one notification.
  mouse->Pos = {90, 5};
  bar->MouseEvent(mouse.Get());
  EXPECT_DOUBLE_EQ(bar->Position(), 1);
  EXPECT_EQ(log.size(), 2u);
  EXPECT_EQ(CurrentScrollBarFactory(), TScrollBarFactory::Of<&NewPlainScrollBar>());
}

}  // namespace
}  // namespace tamrel
