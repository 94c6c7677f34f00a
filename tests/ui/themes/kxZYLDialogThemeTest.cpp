/*
 * Tests splitter panels and the group-header helper of option lists. A splitter panel draws a
 * one-pixel line at its start or end edge across the axis it moves along, can widen its mouse area
 * by hit margins, and paints a background only once given a colour. The group-header helper lays a
 * line from after the item's caption to near the right edge, spaced by the screen scale, and
 * follows later size and caption moves. VerticalCentreOffset is checked on full, swapped and
 * missing frames.
 */
#include "ui/themes/kxZYLDialogTheme.h"

#include <gtest/gtest.h>

#include "tests/fakeplatform/RecordingDrawSurface.h"
#include "tests/ui/controls/ControlTestKit.h"
#include "ui/controls/kxFrameCaption.h"
#include "ui/controls/kxFrameListItem.h"

namespace tamrel {
namespace {

TEST(SplitterPanelTest, TheLineLiesAtTheChosenEdge) {
  TControlWindow window;
  auto* panel = new TSplitterPanel(window.Root->NewChildFrame(), kSplitMovesY);
  TRefObject::DropReference(panel);
  panel->SetSize(300, 6);
  // Moving along Y gives a horizontal line one pixel high at the top, since LineAtStart starts out
  // true.
  EXPECT_EQ(RectText(panel->Line()->GetBounds()), "0,0,300,1");
  EXPECT_TRUE(panel->Line()->IsMouseTransparent());
  EXPECT_NE(ColorAlpha(panel->Line()->Color()), 0);
  panel->LineAtStart = false;
  panel->SetSize(300, 8);
  // With the line at the end it takes the last row, 7 to 8 of a panel 8 high.
  EXPECT_EQ(RectText(panel->Line()->GetBounds()), "0,7,300,8");

  auto* upright = new TSplitterPanel(window.Root->NewChildFrame(), kSplitMovesX);
  TRefObject::DropReference(upright);
  upright->LineAtStart = false;
  upright->SetSize(5, 100);
  // Moving along X gives an upright line in the last column, 4 to 5 of a panel 5 wide.
  EXPECT_EQ(RectText(upright->Line()->GetBounds()), "4,0,5,100");
  EXPECT_EQ(upright->Helper()->Orientation(), kSplitMovesX);
}

TEST(SplitterPanelTest, HitMarginsWidenTheMouseAreaAndTheBackgroundIsOptional) {
  TControlWindow window;
  auto* panel = new TSplitterPanel(window.Root->NewChildFrame(), kSplitMovesX);
  TRefObject::DropReference(panel);
  panel->SetSize(4, 100);
  // Without margins the mouse area is the bounds, so -2 lies outside.
  EXPECT_FALSE(panel->ContainsPoint(-2, 50));
  // Margins of -3 and 3 turn the span 0..4 into -3..7 with the right end open, so 6 is in and 7 is
  // out.
  panel->HitMargins = {-3, 0, 3, 0};
  EXPECT_TRUE(panel->ContainsPoint(-3, 50));
  EXPECT_TRUE(panel->ContainsPoint(6, 50));
  EXPECT_FALSE(panel->ContainsPoint(7, 50));

  auto surface = TRef<TRecordingDrawSurface>::Adopt(new TRecordingDrawSurface(10, 110));
  panel->Paint(surface.Get());
  // Without a background colour painting draws nothing.
  EXPECT_TRUE(surface->Calls.empty());
  panel->SetBackColor(0xFF336699u);
  panel->Paint(surface.Get());
  EXPECT_EQ(surface->Pixel(4, 100), 0xFF336699u);
}

// An option-list item with a caption, as the option lists make them.
class TTestListItem : public TFrameListItem {
public:
  using TFrameListItem::TFrameListItem;
  // The helper reaches the caption through this override.
  TFrameCaption* GetCaption() override { return Caption; }
  TFrameCaption* Caption = nullptr;
};

TEST(GroupHeaderTest, TheLineRunsFromAfterTheCaptionToTheRightEdge) {
  struct Case {
    float dpi;
    std::string line;
  };
  // a = trunc(13 x scale): the line starts 2a after the caption and ends a
  // before the edge.
  const Case cases[] = {{96, "126,12,387,13"}, {144, "138,12,381,13"}};
  // At 96 dpi a = 13: the caption ends at 100, so the line runs from 100 + 26 = 126 to 400 - 13 =
  // 387; at 144 dpi a = 19 gives 138 and 381. The line sits at the caption's mid-height, 12.
  for (const Case& c : cases) {
    TControlWindow window(c.dpi);
    auto* item = window.Add<TTestListItem>(window.Root.Get(), "item", false, {0, 0, 400, 24});
    item->Caption = window.Add<TFrameCaption>(item, "caption", false, {0, 4, 100, 20});
    item->Caption->SetText(u"Group");
    auto* helper = new TGroupListItemHelper(item);  // the item's tag list holds it
    EXPECT_EQ(RectText(helper->Line()->GetBounds()), c.line) << c.dpi;
    EXPECT_EQ(helper->GetLineColor(), TGroupListItemHelper::kLineColor);
    EXPECT_TRUE(SameFColor(item->Caption->Font().Colors.Color1, TGroupListItemHelper::kCaptionColor));

    // A wider item, and a caption that moved, move the line with them.
    item->SetSize(500, 24);
    item->Caption->SetPosition(0, 6);
    // The caption now spans 6 to 22, so the line moves to its new middle, 14.
    EXPECT_EQ(helper->Line()->GetBounds().Top, 14);
    EXPECT_EQ(helper->Line()->GetBounds().Right, 500 - (c.dpi == 96 ? 13 : 19));
  }
}

TEST(GroupHeaderTest, VerticalCentreOffsetNeverGoesNegative) {
  TControlWindow window;
  TFrameControl* outer = window.Add(window.Root.Get(), "outer", false, {0, 0, 10, 25});
  TFrameControl* inner = window.Add(outer, "inner", false, {0, 0, 10, 10});
  // (25 - 10) / 2 = 7 in whole pixels; the swapped pair would give a negative offset and yields 0,
  // and a missing inner frame counts as height 0, giving 25 / 2 = 12.
  EXPECT_EQ(VerticalCentreOffset(outer, inner), 7);
  EXPECT_EQ(VerticalCentreOffset(inner, outer), 0);
  EXPECT_EQ(VerticalCentreOffset(nullptr, inner), 0);
  EXPECT_EQ(VerticalCentreOffset(outer, nullptr), 12);
}

}  // namespace
}  // namespace tamrel
