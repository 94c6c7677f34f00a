/*
 * Checks how a list view lays out its cells, hit-tests points, scrolls, reports events and paints,
 * and how its move and scroll helpers animate cells and bars. TViewWindow places a view in a large
 * root and fills its cells with 60 x 40 contents. It converts container and scroller positions to
 * form coordinates, so item rects can be compared with the visible area directly. A manual clock
 * advanced before each run of frame ticks makes every animation step land at an exact time, so the
 * tests can check positions halfway through a move or scroll and at its end.
 */
#include "controls/lists/kxListView3.h"

#include <gtest/gtest.h>

#include <cmath>

#include "tests/controls/standard/StdControlsTestKit.h"
#include "tests/core/ManualClock.h"
#include "tests/fakeplatform/RecordingDrawSurface.h"

namespace tamrel {
namespace {

// Item cells are 120 x 80 at 96 DPI and rows 4 apart; the styled bars are
// 16 thick, so the default view's grid scroller is 360 = 3 x 120 wide and
// the strip's 184 high.
struct TViewWindow {
  TManualClock Clock{1000};
  TControlWindow Window;
  TFrameListView* View = nullptr;

  // Items are added one at a time without holding the layout, so each insert lays the cells out
  // again.
  explicit TViewWindow(bool multiRow, TRect bounds = MakeRect(0, 0, 376, 200), int32_t count = 0) {
    Window.Root->SetSize(1000, 800);
    View = Window.Add<TFrameListView>(Window.Root.Get(), "view", false, bounds);
    View->SetMultiRow(multiRow);
    for (int32_t i = 0; i < count; ++i) Add(i);
  }
  // Content of the given size in a new cell at index.
  TFrameControl* Add(int32_t index, TPoint size = {60, 40}) {
    TDrawFrame* frame = View->InsertItem(index);
    auto* content = new TGroupControl(frame);
    TRefObject::DropReference(content);
    content->SetSizePoint(size);
    TListViewItem* item = View->GetItem(std::clamp(index, 0, View->GetCount() - 1));
    item->SetContent(content);
    return content;
  }
  // A cell's position inside the container, not in form coordinates.
  TPoint CellAt(int32_t index) const { return View->GetItem(index)->GetPosition(); }
  TRect ScrollerRect() const {
    const TPoint at = TFrameControl::LocalToForm(View->Scroller(), 0, 0);
    return RectFromBounds(at.X, at.Y, View->Scroller()->Width(), View->Scroller()->Height());
  }
  // Item rects are compared against the scroller's area in form coordinates: fully inside it, or
  // touching it at all.
  bool FullyVisible(int32_t index) const { return RectContainsRect(ScrollerRect(), View->GetItemRect(index)); }
  bool PartlyVisible(int32_t index) const { return RectsIntersect(ScrollerRect(), View->GetItemRect(index)); }
  void TickAfter(int64_t ms) {
    Clock.Advance(ms);
    Window.Device->RunFrameTicks();
  }
  // A point of the container in form coordinates.
  TPoint FormPoint(int32_t x, int32_t y) const { return TFrameControl::LocalToForm(View->Container(), x, y); }
};

// Formats a rect as "left,top right,bottom", so a failing comparison prints readable bounds.
std::string Text(const TRect& r) {
  return std::to_string(r.Left) + "," + std::to_string(r.Top) + " " + std::to_string(r.Right) + "," +
         std::to_string(r.Bottom);
}

// Doubles the zoomed base size: at zoom 0.1 the 120 x 80 base becomes 24 x 16, the same as the
// default size at the 0.2 floor.
TPoint DoubleSize(TPoint base, double zoom) {
  return {static_cast<int32_t>(base.X * zoom * 2), static_cast<int32_t>(base.Y * zoom * 2)};
}

// Checks a strip view straight after construction: its defaults, the scroller and container tree,
// and a 16-high horizontal bar at the bottom. That bar is disabled with a page of 1 while there
// are no items. The first item's selection frame comes first among its children and spans the
// 120-wide cell, and the 60 x 40 content sits at (30, 20).
TEST(ListViewLayout, BuildsTheControlTreeWithDefaults) {
  TViewWindow w(false);
  TFrameListView* v = w.View;
  EXPECT_FALSE(v->MultiSelect);
  EXPECT_EQ(v->Zoom(), 1.0);
  EXPECT_EQ(v->BaseItemSize(), (TPoint{120, 80}));
  EXPECT_EQ(v->Color(), 0u);
  EXPECT_EQ(v->ScrollTime, 200);
  EXPECT_EQ(v->AutoScrollTime, 300);
  EXPECT_TRUE(v->AnimatedScroll);
  EXPECT_EQ(v->Anchor, 0);
  ASSERT_NE(v->Container(), nullptr);
  EXPECT_EQ(v->Container()->Parent(), v->Scroller());
  EXPECT_EQ(v->Container()->Name().ToAnsi(), "container");
  EXPECT_FALSE(v->Container()->ContainsPoint(0, 0));
  EXPECT_FALSE(v->Scroller()->ContainsPoint(0, 0));
  // Only the strip's bar exists; it keeps its room while disabled.
  EXPECT_EQ(v->VertScrollBar(), nullptr);
  ASSERT_NE(v->HorzScrollBar(), nullptr);
  EXPECT_FALSE(v->HorzScrollBar()->IsEnabled());
  EXPECT_EQ(v->HorzScrollBar()->PageSize(), 1.0);
  EXPECT_EQ(Text(v->HorzScrollBar()->GetBounds()), Text(MakeRect(0, 184, 376, 200)));
  EXPECT_EQ(Text(v->Scroller()->GetBounds()), Text(MakeRect(0, 0, 376, 184)));
  EXPECT_EQ(v->Container()->Width(), 0);
  // The scroller clips the cells to the visible part.
  EXPECT_TRUE(TDrawFrame::IsClipped(v->Scroller()->Frame()));

  w.Add(0);
  TListViewItem* item = v->GetItem(0);
  ASSERT_NE(item->SelectionFrame(), nullptr);
  EXPECT_EQ(item->FirstChild(), item->SelectionFrame());
  EXPECT_EQ(item->SelectionFrame()->Width(), 120);
  // The content is centred in its cell.
  EXPECT_EQ(item->Content()->GetPosition(), (TPoint{30, 20}));
}

// Strip cells are centred vertically in the 184-high scroller: (184 - 16) / 2 = 84 at the zoom
// floor and (184 - 80) / 2 = 52 at zoom 1. In the grid the scroller loses 16 to the vertical bar.
// With 360 across, two 120 columns leave 120 spare, split as 30 at each edge and 60 between, which
// puts them at x 30 and 210. A 110-wide container is narrower than a cell, so its single column
// starts at 0.
TEST(ListViewLayout, ZoomSpacingAndColumns) {
  struct TCase {
    const char* Name;
    bool MultiRow;
    int32_t ViewWidth;
    double Zoom;
    int32_t Count;
    std::vector<TPoint> Cells;
    TPoint Content;
  };
  const TCase cases[] = {
      // Zoom 0.1 lays out at the floor 0.2: 24 x 16 cells.
      {"zoom floor", false, 376, 0.1, 2, {{0, 84}, {24, 84}}, {52, 184}},
      {"zoom 0 floor", false, 376, 0, 2, {{0, 84}, {24, 84}}, {52, 184}},
      // The strip's cells touch; its width counts 4 per gap; centred vertically.
      {"strip", false, 376, 1, 3, {{0, 52}, {120, 52}, {240, 52}}, {368, 184}},
      // A container narrower than s.width + 1 gives one centred column.
      {"one column", true, 110 + 16, 1, 2, {{0, 0}, {0, 84}}, {110, 164}},
      {"one wide column", true, 200 + 16, 1, 2, {{40, 0}, {40, 84}}, {200, 164}},
      // W = 3 x s.width: two columns share the spare 120.
      {"two columns", true, 360 + 16, 1, 3, {{30, 0}, {210, 0}, {30, 84}}, {360, 164}},
  };
  for (const TCase& c : cases) {
    TViewWindow w(c.MultiRow, MakeRect(0, 0, c.ViewWidth, 200));
    w.View->SetZoom(c.Zoom);
    for (int32_t i = 0; i < c.Count; ++i) w.Add(i);
    for (int32_t i = 0; i < c.Count; ++i) EXPECT_EQ(w.CellAt(i), c.Cells[static_cast<size_t>(i)]) << c.Name << " " << i;
    EXPECT_EQ(w.View->GetContentSize(), c.Content) << c.Name;
    EXPECT_EQ(w.View->Container()->Width(), c.Content.X) << c.Name;
  }

  // OnGetItemSize sees the zoom as set, floor or not.
  TViewWindow w(false);
  double seen = -1;
  struct TProbe {
    double* Seen;
    TPoint Size(TPoint base, double zoom) {
      *Seen = zoom;
      return DoubleSize(base, zoom);
    }
  } probe{&seen};
  w.View->OnGetItemSize = TItemSizeProc::Bind<&TProbe::Size>(&probe);
  w.View->SetZoom(0.1);
  EXPECT_EQ(seen, 0.1);
  EXPECT_EQ(w.View->GetItemSize(), (TPoint{24, 16}));
}

// At 144 DPI sizes scale by 1.5, so zoom 0.5 gives cells of 120 x 0.5 x 1.5 = 90 by 60. Two strip
// cells span 90 + 6 + 90 = 186, and the extra 10 seen in the 96-DPI height answers becomes 15. The
// strip's width answer counts the cells alone: 2 x 90 = 180.
TEST(ListViewLayout, ScalesByTheHorizontalScale) {
  TControlWindow window(144);
  window.Root->SetSize(800, 600);
  auto* view = window.Add<TFrameListView>(window.Root.Get(), "view", false, MakeRect(0, 0, 400, 300));
  view->SetZoom(0.5);
  EXPECT_EQ(view->GetItemSize(), (TPoint{90, 60}));
  view->InsertItem(0);
  view->InsertItem(1);
  // Gaps of trunc(4 x 1.5) = 6.
  EXPECT_EQ(view->GetContentSize(), (TPoint{186, 300 - view->HorzScrollBar()->Height()}));
  EXPECT_EQ(view->GetWidthForHeight(0), 180);
  EXPECT_EQ(view->GetHeightForWidth(0), 60 + 15);
}

// Holds nest. After two holds the first release still leaves the layout held and runs no pass, the
// second release runs exactly one pass, and a further release leaves the count at zero. A plain
// release leaves no move time.
TEST(ListViewLayout, AHeldBatchRunsOnePassAndSettersRelayout) {
  TViewWindow w(true);
  const int32_t before = w.View->LayoutPasses();
  w.View->HoldLayout();
  w.View->HoldLayout();
  for (int32_t i = 0; i < 10; ++i) w.Add(i);
  w.View->ReleaseLayout();
  EXPECT_TRUE(w.View->IsLayoutHeld());
  EXPECT_EQ(w.View->LayoutPasses(), before);
  w.View->ReleaseLayout();
  EXPECT_FALSE(w.View->IsLayoutHeld());
  EXPECT_EQ(w.View->LayoutPasses(), before + 1);
  // Extra releases do not go below 0.
  w.View->ReleaseLayout();
  EXPECT_FALSE(w.View->IsLayoutHeld());
  EXPECT_EQ(w.View->MoveTime(), 0);

  // The same layout again does nothing; a switch keeps the items.
  TFrameScrollBar* bar = w.View->VertScrollBar();
  const int32_t passes = w.View->LayoutPasses();
  w.View->SetMultiRow(true);
  EXPECT_EQ(w.View->LayoutPasses(), passes);
  EXPECT_EQ(w.View->VertScrollBar(), bar);
  w.View->SetMultiRow(false);
  EXPECT_EQ(w.View->VertScrollBar(), nullptr);
  ASSERT_NE(w.View->HorzScrollBar(), nullptr);
  EXPECT_EQ(w.View->GetCount(), 10);
  EXPECT_EQ(w.CellAt(9), (TPoint{1080, 52}));
}

// Inserting at 99 or -5 clamps to the end or the start, and strip cells here stand at x = 120 x i.
// Lookups outside the items answer null or -1, an out-of-range rect is empty, and deleting index 5
// of 5 fails.
TEST(ListViewLayout, ItemsInsertDeleteMoveAndClear) {
  TViewWindow w(false);
  std::vector<TFrameControl*> contents;
  for (int32_t i = 0; i < 3; ++i) contents.push_back(w.Add(i));
  // An index past the end is clamped.
  contents.push_back(w.Add(99));
  contents.insert(contents.begin(), w.Add(-5));
  ASSERT_EQ(w.View->GetCount(), 5);
  for (int32_t i = 0; i < 5; ++i) {
    EXPECT_EQ(w.View->GetItem(i)->Content(), contents[static_cast<size_t>(i)]);
    EXPECT_EQ(w.View->IndexOfItemChild(contents[static_cast<size_t>(i)]), i);
    EXPECT_EQ(w.CellAt(i).X, 120 * i);
  }
  EXPECT_EQ(w.View->GetItem(5), nullptr);
  EXPECT_EQ(w.View->GetItem(-1), nullptr);
  EXPECT_EQ(w.View->IndexOfItem(nullptr), -1);
  EXPECT_EQ(w.View->IndexOfItemChild(w.View), -1);
  EXPECT_TRUE(IsRectEmpty(w.View->GetItemRect(7)));
  EXPECT_FALSE(w.View->DeleteItem(5));

  // SetIndex moves the last item to the front and the cells are placed again; deleting that item
  // then leaves the first added content at index 0.
  TListViewItem* last = w.View->GetItem(4);
  last->SetIndex(0);
  EXPECT_EQ(w.View->GetItem(0), last);
  EXPECT_EQ(w.CellAt(0).X, 0);
  EXPECT_TRUE(w.View->DeleteItem(0));
  EXPECT_EQ(w.View->GetCount(), 4);
  EXPECT_EQ(w.View->GetItem(0)->Content(), contents[0]);
  EXPECT_EQ(w.View->Container()->ChildCount(), 4);

  // A content destroyed elsewhere is dropped by its cell.
  TListViewItem* first = w.View->GetItem(0);
  first->RemoveChildAt(first->Content()->IndexInParent()).Reset();
  EXPECT_EQ(first->Content(), nullptr);

  // Clear removes every cell and returns the bar to its empty state: disabled, with a page of 1.
  w.View->Clear();
  EXPECT_EQ(w.View->GetCount(), 0);
  EXPECT_EQ(w.View->Container()->ChildCount(), 0);
  EXPECT_EQ(w.View->Container()->Width(), 0);
  EXPECT_EQ(w.View->HorzScrollBar()->PageSize(), 1.0);
  EXPECT_FALSE(w.View->HorzScrollBar()->IsEnabled());
}

// Ten items in two columns make 5 rows, 416 high in a 200-high view, so the scroll range is 216.
// One 84 px row pitch is the small step, 84 / 216; the page and large step are 200 / 416; and
// position 0.5 puts the container at -0.5 x 216 = -108.
TEST(ListViewLayout, BarsFollowTheContent) {
  // Grid of 10 in two columns: 5 rows, 5 x 80 + 4 x 4 = 416 high in 200.
  TViewWindow w(true, MakeRect(0, 0, 376, 200), 10);
  TFrameScrollBar* bar = w.View->VertScrollBar();
  ASSERT_NE(bar, nullptr);
  EXPECT_EQ(Text(bar->GetBounds()), Text(MakeRect(360, 0, 376, 200)));
  EXPECT_TRUE(bar->IsEnabled());
  EXPECT_FLOAT_EQ(bar->PageSize(), static_cast<float>(200.0 / 416));
  EXPECT_FLOAT_EQ(bar->SmallStep(), static_cast<float>(84.0 / 216));
  EXPECT_FLOAT_EQ(bar->LargeStep(), static_cast<float>(200.0 / 416));
  bar->SetParams(true, 0.5, bar->PageSize());
  EXPECT_EQ(w.View->Container()->GetPosition(), (TPoint{0, -108}));
  // The auto-size answers.
  EXPECT_EQ(w.View->GetWidthForHeight(0), 130);
  EXPECT_EQ(w.View->GetHeightForWidth(250), 416 + 10);
  EXPECT_EQ(w.View->GetHeightForWidth(120), 10 * 80 + 9 * 4 + 10);
  // Margins are left, top, right, bottom. The height answers gain 6 + 8 = 14 and the strip's width
  // gains 5 + 7 = 12; that width counts 10 x 120 with no gaps.
  w.View->SetMargins(5, 6, 7, 8);
  EXPECT_EQ(w.View->GetHeightForWidth(250), 416 + 10 + 14);
  w.View->SetMultiRow(false);
  EXPECT_EQ(w.View->GetWidthForHeight(0), 1200 + 12);
  EXPECT_EQ(w.View->GetHeightForWidth(0), 80 + 14 + 10);
  // The scroller takes the margins at the switch.
  EXPECT_EQ(Text(w.View->Scroller()->GetBounds()), Text(MakeRect(5, 6, 369, 176)));
  EXPECT_EQ(w.View->Container()->GetPosition(), (TPoint{0, 0}));
}

// Five items in two columns give cells at x 30 and 210, with rows starting at y 0, 84 and 168. A
// point above the first row gives -1, and a point left of a cell in its row gives that cell. On
// the empty right half of row 2 the answer is item 4, the last item in that row. Points far below
// give the count, 5, even at 1 << 30.
TEST(ListViewHitTests, IndexAtPointItemAtPointAndDropIndex) {
  TViewWindow w(true, MakeRect(0, 0, 376, 200), 5);
  // Cells at x 30 and 210, rows 84 apart.
  EXPECT_EQ(w.View->IndexAtPoint(w.FormPoint(100, -5)), -1);
  EXPECT_EQ(w.View->IndexAtPoint(w.FormPoint(100, 10)), 0);
  EXPECT_EQ(w.View->IndexAtPoint(w.FormPoint(10, 10)), 0);
  EXPECT_EQ(w.View->IndexAtPoint(w.FormPoint(300, 90)), 3);
  EXPECT_EQ(w.View->IndexAtPoint(w.FormPoint(300, 170)), 4);
  EXPECT_EQ(w.View->IndexAtPoint(w.FormPoint(300, 100000)), 5);
  EXPECT_EQ(w.View->IndexAtPoint(w.FormPoint(300, 1 << 30)), 5);

  // Content 60 x 40 centred at (30, 20) of the cell.
  const TPoint freeArea = w.FormPoint(30 + 5, 5);
  const TPoint onContent = w.FormPoint(30 + 60, 40);
  // With its second argument true, ItemAtPoint hits only the content, unless the item is selected,
  // in which case its whole cell answers.
  EXPECT_EQ(w.View->ItemAtPoint(freeArea, true), nullptr);
  EXPECT_EQ(w.View->ItemAtPoint(freeArea, false), w.View->GetItem(0));
  EXPECT_EQ(w.View->ItemAtPoint(onContent, true), w.View->GetItem(0));
  w.View->GetItem(0)->SetSelected(true);
  EXPECT_EQ(w.View->ItemAtPoint(freeArea, true), w.View->GetItem(0));
  // An unselectable item does not take the selection.
  w.View->GetItem(1)->SetSelectable(false);
  w.View->GetItem(1)->SetSelected(true);
  EXPECT_FALSE(w.View->GetItem(1)->IsSelected());
  // Between the columns the row's item left of the point answers only
  // through its content.
  EXPECT_EQ(w.View->ItemAtPoint(w.FormPoint(190, 40), false), nullptr);

  struct TDropCase {
    int32_t X, Y;
    int32_t Index;
    TItemBind Bind;
  };
  // Within cell 0, which spans x 30 to 149, the first and last 4 px bind to nothing, offsets 4 to
  // 59 bind before and offsets 60 to 115 bind after. Left of the cell gives index 0 with no bind.
  // The empty cell of row 2 and points below the items give the count, 5.
  const TDropCase drops[] = {
      {30 + 0, 10, 0, TItemBind::ibNone},    {30 + 3, 10, 0, TItemBind::ibNone},
      {30 + 4, 10, 0, TItemBind::ibBefore},  {30 + 59, 10, 0, TItemBind::ibBefore},
      {30 + 60, 10, 0, TItemBind::ibAfter},  {30 + 115, 10, 0, TItemBind::ibAfter},
      {30 + 116, 10, 0, TItemBind::ibNone},  {210 + 70, 90, 3, TItemBind::ibAfter},
      {10, 10, 0, TItemBind::ibNone},        {300, 180, 5, TItemBind::ibNone},
      {300, 1000, 5, TItemBind::ibNone},
  };
  for (const TDropCase& d : drops) {
    // Set to ibAfter first, so each case shows that DropIndexAtPoint writes the bind, ibNone
    // included.
    TItemBind bind = TItemBind::ibAfter;
    EXPECT_EQ(w.View->DropIndexAtPoint(w.FormPoint(d.X, d.Y), bind), d.Index) << d.X << "," << d.Y;
    EXPECT_EQ(bind, d.Bind) << d.X << "," << d.Y;
  }
}

// In the strip, a point left of the first cell gives 0 and a point past the last gives the last
// index. The drop index past the end is the count, 3, but with a single item it is 0.
TEST(ListViewHitTests, TheStripScansItsRow) {
  TViewWindow w(false, MakeRect(0, 0, 376, 200), 3);
  EXPECT_EQ(w.View->IndexAtPoint(w.FormPoint(-10, 60)), 0);
  EXPECT_EQ(w.View->IndexAtPoint(w.FormPoint(130, 60)), 1);
  EXPECT_EQ(w.View->IndexAtPoint(w.FormPoint(5000, 60)), 2);
  TItemBind bind;
  // Past the last cell: Count.
  EXPECT_EQ(w.View->DropIndexAtPoint(w.FormPoint(5000, 60), bind), 3);
  TViewWindow one(false, MakeRect(0, 0, 376, 200), 1);
  EXPECT_EQ(one.View->DropIndexAtPoint(one.FormPoint(5000, 60), bind), 0);
}

// A 370-wide view has room for two columns, so item 3 is on row 1. At zoom 2 only one 240-wide
// column fits and item 3 moves to row 3, so the layout scrolls the container up to keep the
// visible focused item in view. If the view is first scrolled to the end, the item stays out of
// view after a layout pass.
TEST(ListViewScrolling, AVisibleFocusedItemStaysVisible) {
  TViewWindow w(true, MakeRect(0, 0, 370, 300), 40);
  // Row 1 of two columns: visible now, pushed below by zoom 2 (one column
  // of 240 x 160 cells).
  w.View->SetFocusedIndex(3);
  EXPECT_EQ(w.View->GetFocusedIndex(), 3);
  ASSERT_TRUE(w.FullyVisible(3));
  w.View->SetZoom(2);
  EXPECT_TRUE(w.FullyVisible(3));
  EXPECT_LT(w.View->Container()->GetPosition().Y, 0);

  // Scrolled out of view, a layout pass leaves it there.
  w.View->SetZoom(1);
  w.View->VertScrollBar()->SetParams(true, 1, w.View->VertScrollBar()->PageSize());
  ASSERT_FALSE(w.PartlyVisible(3));
  w.View->SetZoom(1.1);
  EXPECT_FALSE(w.PartlyVisible(3));
  w.View->SetFocusedIndex(-1);
  EXPECT_EQ(w.View->GetFocusedIndex(), -1);
}

// The scroll is linear: at 24 of 48 ms the bar is halfway to 720 over the range, and at 48 ms the
// item's bottom meets the scroller's bottom exactly.
TEST(ListViewScrolling, ScrollItemIntoViewAnimatesAndLandsExactly) {
  TViewWindow w(true, MakeRect(0, 0, 376, 200), 40);
  // Item 20 (row 10) ends at 10 x 84 + 80 = 920: 720 below the view, so
  // round(200 x 720 / 3000) = 48 ms.
  w.View->ScrollItemIntoView(20);
  auto* helper = dynamic_cast<kxListView3::TScrollHelper*>(w.View->ScrollAnimation());
  ASSERT_NE(helper, nullptr);
  EXPECT_TRUE(helper->Running());
  EXPECT_EQ(w.View->Container()->GetPosition().Y, 0);
  // The range is the container's height less the 200 px view, which is the span that bar positions
  // 0 to 1 cover.
  const double range = w.View->Container()->Height() - 200;
  w.TickAfter(24);
  EXPECT_NEAR(w.View->VertScrollBar()->Position(), 720 / range / 2, 1e-6);
  w.TickAfter(24);
  EXPECT_FALSE(helper->Running());
  EXPECT_EQ(w.View->Container()->GetPosition().Y, -720);
  EXPECT_EQ(w.View->GetItemRect(20).Bottom, w.ScrollerRect().Bottom);

  // Back to the top: 720 up over round(1000 x 720 / 3000) = 240 ms.
  w.View->ScrollTime = 1000;
  w.View->ScrollItemIntoView(0);
  w.TickAfter(239);
  EXPECT_NE(w.View->Container()->GetPosition().Y, 0);
  w.TickAfter(1);
  EXPECT_EQ(w.View->Container()->GetPosition().Y, 0);

  // AnimatedScroll off jumps.
  w.View->AnimatedScroll = false;
  // With AnimatedScroll off the jump is made at once and no helper is left.
  w.View->ScrollItemIntoView(39);
  EXPECT_EQ(w.View->ScrollAnimation(), nullptr);
  EXPECT_TRUE(w.FullyVisible(39));
  // A fully visible item does not scroll.
  const TPoint at = w.View->Container()->GetPosition();
  // Item 38 shares the last row with 39 and is already visible, and index 100 names no item, so
  // neither call moves the container.
  w.View->ScrollItemIntoView(38);
  w.View->ScrollItemIntoView(100);
  EXPECT_EQ(w.View->Container()->GetPosition(), at);
}

// The move is cut to 1.5 x ScrollTime = 300 ms: at 299 ms the last cell is not yet fully in view,
// and at 300 its right edge meets the scroller's.
TEST(ListViewScrolling, LongScrollsAreCappedAtOneAndAHalfScrollTimes) {
  // A strip of 240-wide cells: the last one is 9224 right of the view.
  TViewWindow w(false, MakeRect(0, 0, 376, 200), 40);
  w.View->SetZoom(2);
  w.View->ScrollItemIntoView(39);
  w.TickAfter(299);
  EXPECT_FALSE(w.FullyVisible(39));
  w.TickAfter(1);
  EXPECT_TRUE(w.FullyVisible(39));
  EXPECT_EQ(w.View->GetItemRect(39).Right, w.ScrollerRect().Right);
}

// With the bar halfway down, revealing item 1 on row 0 scrolls all the way back to y 0, while item
// 21 is only brought into full view.
TEST(ListViewScrolling, RevealItemShowsTheOriginForTheFirstRow) {
  TViewWindow w(true, MakeRect(0, 0, 376, 200), 40);
  w.View->AnimatedScroll = false;
  w.View->VertScrollBar()->SetParams(true, 0.5, w.View->VertScrollBar()->PageSize());
  w.View->RevealItem(1);
  EXPECT_EQ(w.View->Container()->GetPosition().Y, 0);
  w.View->RevealItem(21);
  EXPECT_TRUE(w.FullyVisible(21));
}

// Builds a wheel record with a step count and a pixel delta on both axes, the delta being used
// when precise is set; shift sets its modifiers.
TRef<kxDrawFrameUtils::TMouseData> WheelRecord(int32_t steps, float pixels = 0, bool precise = false,
                                               uint8_t shift = 0) {
  auto record = MakeRef<kxDrawFrameUtils::TMouseData>();
  record->Kind = kxDrawFrameUtils::kMouseWheel;
  record->Shift = shift;
  InitWheelRecord(record->Wheel, steps, 0, nullptr);
  record->Wheel.Precise = precise ? 1 : 0;
  record->Wheel.VertDelta = pixels;
  record->Wheel.HorzDelta = pixels;
  return record;
}

// Each wheel event moves the bar by one small step whatever its count: -3 and -1 each move down
// one step, and 2 moves up one. Precise events move the container by their pixel delta instead, so
// -50 shifts it up by 50 px.
TEST(ListViewScrolling, WheelStepsAndPixels) {
  TViewWindow w(true, MakeRect(0, 0, 376, 200), 40);
  TFrameScrollBar* bar = w.View->VertScrollBar();
  const double small = bar->SmallStep();
  w.View->MouseEvent(WheelRecord(-3).Get());
  EXPECT_DOUBLE_EQ(bar->Position(), small);
  w.View->MouseEvent(WheelRecord(-1).Get());
  EXPECT_DOUBLE_EQ(bar->Position(), 2 * small);
  w.View->MouseEvent(WheelRecord(2).Get());
  EXPECT_DOUBLE_EQ(bar->Position(), small);
  // Any modifier: ignored.
  w.View->MouseEvent(WheelRecord(-1, 0, false, kModifierShift).Get());
  EXPECT_DOUBLE_EQ(bar->Position(), small);
  // Precise deltas move by pixels.
  const int32_t y = w.View->Container()->GetPosition().Y;
  w.View->MouseEvent(WheelRecord(0, -50, true).Get());
  EXPECT_EQ(w.View->Container()->GetPosition().Y, y - 50);
  // A wheel over an item's content reaches the view too.
  const double before = bar->Position();
  w.View->GetItem(0)->Content()->MouseEvent(WheelRecord(1).Get());
  EXPECT_DOUBLE_EQ(bar->Position(), before - small);
}

// Selecting an already selected item again logs no second event, so the log holds one focus change
// and one selection change. The focused item's frame marks itself. Once the view holds the window
// focus, every selection frame reports it, including one added later.
TEST(ListViewEvents, FocusAndSelectionEvents) {
  TViewWindow w(true, MakeRect(0, 0, 376, 200), 4);
  TLines log;
  auto logger = MakeRef<TEventLogger>(&log);
  logger->Follow(w.View, {kCtlFocusChangeEnd});
  logger->Follow(w.View->GetItem(2), {kListItemSelectionChanged});
  w.View->GetItem(2)->SetNameText(NameOf("item2"));
  w.View->SetFocusedIndex(1);
  w.View->GetItem(2)->SetSelected(true);
  w.View->GetItem(2)->SetSelected(true);
  EXPECT_EQ(log, (TLines{"view: 18", "item2: 101"}));
  EXPECT_TRUE(w.View->GetItem(1)->SelectionFrame()->IsFocusedItem());
  EXPECT_FALSE(w.View->GetItem(2)->SelectionFrame()->IsFocusedItem());
  EXPECT_TRUE(w.View->GetItem(2)->SelectionFrame()->IsInView());

  // The view's focus reaches every selection frame.
  w.Window.Root->SetFocusedState(true);
  w.Window.Root->SetFocusedChild(w.View);
  for (int32_t i = 0; i < 4; ++i) EXPECT_TRUE(w.View->GetItem(i)->SelectionFrame()->ViewFocused()) << i;
  w.Add(4);
  EXPECT_TRUE(w.View->GetItem(4)->SelectionFrame()->ViewFocused());
}

// Without a colour the view records no drawing calls; with one it fills its area.
TEST(ListViewEvents, PaintsItsColour) {
  TViewWindow w(false);
  auto surface = TRef<TRecordingDrawSurface>::Adopt(new TRecordingDrawSurface(376, 200));
  w.View->Paint(surface.Get());
  EXPECT_TRUE(surface->Calls.empty());
  w.View->SetColor(0xFF102030);
  w.View->Paint(surface.Get());
  EXPECT_EQ(surface->Pixel(100, 100), 0xFF102030u);
}

// --- Move and scroll helpers. ---

TEST(ListViewAnimations, ReleaseLayoutGlidesMovedCells) {
  // Inserting at 0 during a hold and releasing with 300 ms makes the old cells glide one cell to
  // the right. Cell 1 starts at x 0, is at 60 after 150 ms and at 120 after 301 ms, and cell 3
  // goes from 240 to 360 the same way. Each moving cell gets its own invisible helper with a
  // 38-character name.
  TViewWindow w(false, MakeRect(0, 0, 376, 200), 3);
  w.View->HoldLayout();
  w.Add(0);
  w.View->ReleaseLayout(300);
  // The old cells glide right by one cell from where they stood.
  EXPECT_EQ(w.CellAt(1), (TPoint{0, 52}));
  kxListView3::TMoveHelper* helper = kxListView3::GetMoveHelper(w.View->GetItem(1));
  ASSERT_NE(helper, nullptr);
  EXPECT_TRUE(helper->Running());
  EXPECT_EQ(helper->Name().ToAnsi().size(), 38u);
  EXPECT_NE(helper->Name(), kxListView3::GetMoveHelper(w.View->GetItem(2))->Name());
  EXPECT_FALSE(helper->IsVisible());
  w.TickAfter(150);
  EXPECT_EQ(w.CellAt(1), (TPoint{60, 52}));
  EXPECT_EQ(w.CellAt(3), (TPoint{300, 52}));
  w.TickAfter(151);
  EXPECT_EQ(w.CellAt(1), (TPoint{120, 52}));
  EXPECT_FALSE(helper->Running());
  // The helper stays tagged and is reused; a pass without a move time frees it.
  EXPECT_EQ(kxListView3::GetOrCreateMoveHelper(w.View->GetItem(1)), helper);
  w.View->SetZoom(1);
  EXPECT_EQ(kxListView3::GetMoveHelper(w.View->GetItem(1)), nullptr);
}

// A 20 x 20 target at (10, 10) with its move helper, logging each kCtlChanged event the helper
// sends.
struct TMoveFixture {
  TManualClock Clock{1000};
  TControlWindow Window;
  TFrameControl* Target = Window.Add(Window.Root.Get(), "target", false, MakeRect(10, 10, 30, 30));
  kxListView3::TMoveHelper* Helper = kxListView3::GetOrCreateMoveHelper(Target);
  TLines Log;
  TRef<TEventLogger> Logger = MakeRef<TEventLogger>(&Log);
  TMoveFixture() { Logger->Follow(Helper, {kCtlChanged}); }
  void TickAfter(int64_t ms) {
    Clock.Advance(ms);
    Window.Device->RunFrameTicks();
  }
};

// A move to where the target already stands ends at once, re-enables and shows the target, and
// sends one change. A short move sends one change when it starts and one when it stops, and none
// after. While the target is disabled its position stays put but the move keeps running; the first
// tick after enabling, at 170 ms, is past the 100 ms end and lands the target there.
TEST(ListViewAnimations, MoveHelperEdges) {
  {
    // To where it stands: finished at once, the target enabled and shown.
    TMoveFixture f;
    f.Target->SetEnabled(false);
    f.Target->SetVisible(false);
    f.Helper->MoveTo({10, 10}, 300);
    EXPECT_FALSE(f.Helper->Running());
    EXPECT_TRUE(f.Target->IsEnabled());
    EXPECT_TRUE(f.Target->IsVisible());
    EXPECT_EQ(f.Log.size(), 1u);
  }
  {
    // Shorter than one tick: at the end on the first tick; event 1 at start and stop.
    TMoveFixture f;
    f.Helper->MoveTo({100, 50}, 5);
    EXPECT_EQ(f.Log.size(), 1u);
    f.TickAfter(16);
    EXPECT_EQ(f.Target->GetPosition(), (TPoint{100, 50}));
    EXPECT_FALSE(f.Helper->Running());
    EXPECT_EQ(f.Log.size(), 2u);
    f.TickAfter(16);
    EXPECT_EQ(f.Log.size(), 2u);
  }
  {
    // A disabled target waits; ticks go on and the move completes once enabled.
    TMoveFixture f;
    f.Helper->MoveTo({110, 10}, 100);
    f.TickAfter(50);
    EXPECT_EQ(f.Target->GetPosition(), (TPoint{60, 10}));
    f.Target->SetEnabled(false);
    f.TickAfter(20);
    f.TickAfter(100);
    EXPECT_EQ(f.Target->GetPosition(), (TPoint{60, 10}));
    EXPECT_TRUE(f.Helper->Running());
    f.Target->SetEnabled(true);
    f.TickAfter(16);
    EXPECT_EQ(f.Target->GetPosition(), (TPoint{110, 10}));
    EXPECT_FALSE(f.Helper->Running());
  }
  {
    // A new move replaces the running one; the helper dies with its target.
    TMoveFixture f;
    // The second move replaces the first and still starts from (10, 10), so halfway to (10, 110)
    // after 50 ms gives (10, 60), and the run count stays 1.
    f.Helper->MoveTo({110, 10}, 100);
    f.Helper->MoveTo({10, 110}, 100);
    EXPECT_EQ(f.Helper->RunCount(), 1);
    f.TickAfter(50);
    EXPECT_EQ(f.Target->GetPosition(), (TPoint{10, 60}));
    f.Window.Root->RemoveChildAt(f.Target->IndexInParent()).Reset();
    // This tick runs with the target and its helper already removed.
    f.TickAfter(50);
  }
}

TEST(ListViewAnimations, ScrollHelperZeroTimeAndLostBars) {
  TManualClock clock{1000};
  TControlWindow window;
  auto* h = MakeStd<TFrameScrollBar>(NewHorizontalScrollBar, window.Root.Get(), "h", MakeRect(0, 0, 200, 16));
  auto* v = MakeStd<TFrameScrollBar>(NewVerticalScrollBar, window.Root.Get(), "v", MakeRect(0, 0, 16, 200));
  h->SetParams(false, 0, 0.5);
  v->SetParams(false, 0, 0.5);
  TRef<TFrameControl> helper =
      kxListView3::NewScrollHelper(window.Root->NewChildFrame(), false, h, v, 0.4f, 0.8f, 0);
  EXPECT_FLOAT_EQ(static_cast<float>(h->Position()), 0.4f);
  EXPECT_FLOAT_EQ(static_cast<float>(v->Position()), 0.8f);
  EXPECT_FALSE(static_cast<kxListView3::TScrollHelper*>(helper.Get())->Running());

  // A destroyed bar is forgotten; the other keeps moving.
  auto* scroll = static_cast<kxListView3::TScrollHelper*>(helper.Get());
  // The vertical bar moves from 0.8 to 0 over 100 ms, so it is at 0.4 after 50 ms and at 0.2 after
  // 75, which is where freeing the helper leaves it.
  scroll->Start(h, v, 100, 0, 0);
  window.Root->RemoveChildAt(h->IndexInParent()).Reset();
  EXPECT_EQ(scroll->HorzBar(), nullptr);
  clock.Advance(50);
  window.Device->RunFrameTicks();
  EXPECT_NEAR(v->Position(), 0.4, 1e-6);
  // Freed early, it leaves the bar where the current time puts it.
  clock.Advance(25);
  window.Root->RemoveChildAt(helper->IndexInParent()).Reset();
  helper.Reset();
  EXPECT_NEAR(v->Position(), 0.2, 1e-6);
}

}  // namespace
}  // namespace tamrel

namespace tamrel {
namespace {

// The view is removed while cells glide and a scroll runs, and the ticks that follow run with
// nothing left in the root.
TEST(ListViewAnimations, AViewGoesWithRunningMovesAndScroll) {
  TViewWindow w(true, MakeRect(0, 0, 376, 200), 40);
  w.View->HoldLayout();
  w.Add(0);
  w.View->ReleaseLayout(300);
  w.View->ScrollItemIntoView(39);
  ASSERT_NE(w.View->ScrollAnimation(), nullptr);
  w.TickAfter(20);
  w.Window.Root->RemoveChildAt(w.View->IndexInParent()).Reset();
  w.TickAfter(20);
  w.TickAfter(400);
  EXPECT_EQ(w.Window.Root->ChildCount(), 0);
}

}  // namespace
}  // namespace tamrel
