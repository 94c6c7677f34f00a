/*
 * Tests a virtual list view that lays item contents out in rows with 4 px gaps, covering its
 * layout, hit tests, mouse and keyboard input, auto-scroll and a mouse gesture helper.
 * TVirtualWindow builds the view inside a control window with a manual clock. It adds group
 * controls as item contents and sends mouse events through the window's device, keeping track of
 * held buttons itself. Time moves only through TickAfter, so animated layouts and scrolls step the
 * same way on every run. Each test builds its own fixture, so no view state carries from one test
 * to the next.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "controls/lists/kxListView2.h"
#include "tests/controls/standard/StdControlsTestKit.h"
#include "tests/core/ManualClock.h"

namespace tamrel {
namespace {

using kxDrawFrameUtils::TMouseData;

// A multi-row view of 300 x 200 at (0, 0), rows at least 64 high: the vertical bar (16 px in the
// built-in style) always stands, so the client is 284 wide; items are 4 px
// apart.
struct TVirtualWindow {
  // Manual clock starting at 1000 ms; animated steps in these tests advance only when TickAfter
  // moves it.
  TManualClock Clock{1000};
  TControlWindow Window;
  TVirtualListView* View = nullptr;
  // Mouse button bits held between Press and Release, added to every sent event's modifiers so
  // that moves report the held left button.
  uint8_t Buttons = 0;

  // The root is made 1000 x 800 so the view's bounds fit inside it; the 64 x 64 item size sets the
  // row floor the layout cases count on.
  explicit TVirtualWindow(bool multiRow = true, TRect bounds = MakeRect(0, 0, 300, 200)) {
    Window.Root->SetSize(1000, 800);
    View = Window.Add<TVirtualListView>(Window.Root.Get(), "view", false, bounds);
    View->SetMultiRow(multiRow);
    View->SetMultiSelect(true);
    View->SetItemSize(64, 64);
  }
  // Creates one group control as an item content and inserts it; a negative index appends it at
  // GetCount().
  TFrameControl* Add(int32_t width, int32_t height, int32_t index = -1) {
    auto* content = new TGroupControl(View->NewChildFrame());
    TRefObject::DropReference(content);
    content->SetSize(width, height);
    View->InsertItemControl(index < 0 ? View->GetCount() : index, content);
    return content;
  }
  void AddAll(std::initializer_list<int32_t> widths, int32_t height = 50) {
    for (int32_t w : widths) Add(w, height);
  }
  // The cell is found from the item's frame, so this is where the layout placed that item,
  // including any glide still in progress.
  TPoint CellPos(int32_t index) const { return TVirtualListView::CellOfControl(View->GetItem(index))->GetPosition(); }
  // Moves the clock first and then runs the device's frame ticks, so the ticks see the new time.
  void TickAfter(int64_t ms) {
    Clock.Advance(ms);
    Window.Device->RunFrameTicks();
  }
  // The same point goes in as both positions, and the held buttons are added to the modifiers
  // given.
  void Send(uint8_t kind, TPoint p, uint8_t modifiers, int32_t button) {
    Window.Device->DispatchMouse(Window.Root->Frame(), p, p, static_cast<uint8_t>(modifiers | Buttons), kind, button,
                                 true);
  }
  void Press(TPoint p) {
    Buttons |= kMouseLeftBit;
    Send(kxDrawFrameUtils::kMouseDown, p, 0, kMouseButtonLeft);
  }
  void Move(TPoint p) { Send(kxDrawFrameUtils::kMouseMove, p, 0, 0); }
  void Release(TPoint p) {
    Buttons &= ~kMouseLeftBit;
    Send(kxDrawFrameUtils::kMouseUp, p, 0, kMouseButtonLeft);
  }
  // Gives the view focus first, delivers a key-down from the root, and reports whether any handler
  // marked the key as handled.
  bool Key(uint16_t code, uint8_t modifiers = 0) {
    if (!View->Focused()) View->TakeFocus();
    TRef<TKeyboardData> key = KeyRecord(kKeyboardDown, code, modifiers);
    DeliverKey(Window.Root.Get(), key.Get());
    return key->Handled != 0;
  }
};

// --- Layout. ---

TEST(VirtualListViewLayout, RowsFlowLikeWords) {
  struct TCase {
    const char* name;
    std::vector<int32_t> widths;
    std::vector<std::string> rects;
    bool horzBar;
  };
  // Each expected rect holds the item, plus its spread and the 4 px gap when another item follows
  // in its row. In "spread", 100 + 40 + 4 = 144; in "last row", 130 + 4 + 130 = 264 leaves (284 -
  // 264) / 2 = 10, so 130 + 10 + 4 = 144.
  const TCase cases[] = {
      // Two fit in 284 (204 wide): each gets (284 - 204) / 2 = 40 of spread.
      {"spread", {100, 100, 100}, {"0,0,144,64", "144,0,244,64", "0,68,100,132"}, false},
      // The last row [60, 60] keeps the spread 10 of the row above.
      {"last row", {130, 130, 60, 60}, {"0,0,144,64", "144,0,274,64", "0,68,74,132", "74,68,134,132"}, false},
      // A 400-wide item takes a row of its own, as high as itself, and the
      // content outgrows the client.
      {"wide item", {100, 400, 100}, {"0,0,100,64", "0,68,400,118", "0,122,100,186"}, true},
  };
  // In "wide item", 100 + 4 + 400 does not fit in 284, so item 0 ends its row alone. Being the
  // last item of that row, it gets no spread or gap: its rect is 0..100.
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    TVirtualWindow w;
    for (int32_t width : c.widths) w.Add(width, 50);
    for (size_t i = 0; i < c.rects.size(); ++i)
      EXPECT_EQ(BoundsText(w.View->GetItemRect(static_cast<int32_t>(i))), c.rects[i]) << i;
    // The vertical bar must exist in every case, even when the rows fit the client.
    EXPECT_NE(w.View->VertScrollBar(), nullptr);
    ASSERT_EQ(w.View->HorzScrollBar() != nullptr, c.horzBar);
    if (c.horzBar) {
      EXPECT_TRUE(w.View->HorzScrollBar()->IsEnabled());
      // The horizontal bar sits on the bottom edge: its top is the view's height of 200 minus its
      // own height.
      EXPECT_EQ(w.View->HorzScrollBar()->GetPosition().Y, 200 - w.View->HorzScrollBar()->Height());
    }
  }
}

// A width of 10 is raised to the 64 floor, while the height of 500 is taken as given. Both the
// content and its item frame are resized to match.
TEST(VirtualListViewLayout, ItemSizeHasAFloorAndResizesContents) {
  TVirtualWindow w;
  TFrameControl* content = w.Add(100, 50);
  w.View->SetItemSize(10, 500);
  EXPECT_EQ(w.View->ItemSize().X, 64);
  EXPECT_EQ(w.View->ItemSize().Y, 500);
  EXPECT_EQ(content->Width(), 64);
  EXPECT_EQ(content->Height(), 500);
  // The selection frame and the cell follow the content.
  EXPECT_EQ(w.View->GetItem(0)->Height(), 500);
  EXPECT_EQ(TVirtualListView::CellOfControl(content)->Height(), 500);
}

// Before the insert, two 100-wide items form one row at 0 and 104. After it, three items need 308
// > 284, so the row holds [new, old 0], with old 0 spread to 144, and old 1 wraps to (0, 68).
TEST(VirtualListViewLayout, NewItemsShowInPlaceWhilePlacedOnesGlide) {
  TVirtualWindow w;
  // One row is the last row: no spread.
  w.AddAll({100, 100});
  ASSERT_EQ(w.CellPos(1).X, 104);
  // Holding the layout lets the insert and the later release count as one change, animated over
  // the 200 ms passed to ReleaseLayout.
  w.View->HoldLayout();
  w.Add(100, 50, 0);
  w.View->ReleaseLayout(200);
  EXPECT_EQ(w.View->MoveTime(), 0);
  // The new cell stands at its place and shows at once.
  auto* fresh = TVirtualListView::CellOfControl(w.View->GetItem(0));
  EXPECT_TRUE(fresh->IsVisible());
  EXPECT_EQ(fresh->GetPosition().X, 0);
  // The placed ones start where they stood.
  EXPECT_TRUE(w.View->IsAnimating());
  EXPECT_EQ(w.CellPos(1).X, 0);
  EXPECT_EQ(w.CellPos(2).X, 104);
  // 100 ms is half of the 200 ms glide, so item 1 must stand somewhere between its start at 0 and
  // its goal at 144.
  w.TickAfter(100);
  EXPECT_GT(w.CellPos(1).X, 0);
  EXPECT_LT(w.CellPos(1).X, 144);
  // 160 ms more gives 260 ms in all, past the 200 ms glide, so every cell must stand at its goal
  // and the animation must have ended.
  w.TickAfter(150);
  w.TickAfter(10);
  EXPECT_EQ(w.CellPos(1).X, 144);
  EXPECT_EQ(w.CellPos(2), (TPoint{0, 68}));
  EXPECT_FALSE(w.View->IsAnimating());
}

TEST(VirtualListViewLayout, HiddenBarsKeepTheirRoomUnlessCollapsed) {
  TVirtualWindow w;
  w.AddAll({100});
  TFrameScrollBar* bar = w.View->VertScrollBar();
  ASSERT_NE(bar, nullptr);
  EXPECT_FALSE(bar->IsEnabled());
  EXPECT_TRUE(bar->IsVisible());
  // A disabled bar that is still visible keeps its width out of the client.
  EXPECT_EQ(w.View->ClientSize().X, 300 - bar->Width());
  w.View->SetCollapseHiddenBars(true);
  w.View->Layout();
  EXPECT_FALSE(bar->IsVisible());
  EXPECT_EQ(w.View->ClientSize().X, 300);
  w.View->SetCollapseHiddenBars(false);
  // Turning collapse off again must show the bar without a further Layout call.
  EXPECT_TRUE(bar->IsVisible());
}

// With a single row there is no vertical bar. Items keep the full client height above the
// horizontal bar.
TEST(VirtualListViewLayout, SingleRowStripScrollsHorizontally) {
  TVirtualWindow w(false);
  w.AddAll({100, 100, 100, 100});
  EXPECT_EQ(w.View->VertScrollBar(), nullptr);
  TFrameScrollBar* bar = w.View->HorzScrollBar();
  ASSERT_NE(bar, nullptr);
  EXPECT_TRUE(bar->IsEnabled());
  // Four items of 100 with 4 px gaps: 412 wide against a 300 client.
  EXPECT_EQ(BoundsText(w.View->GetItemRect(3)), "312,0,412," + std::to_string(200 - bar->Height()));
  // Scrolling to fraction 1 of the horizontal bar brings the last item's right edge to the
  // client's right edge at 300.
  w.View->ScrollToFraction(false, 1);
  EXPECT_EQ(w.View->GetItemRect(3).Right + w.View->ScrollOffset().X, 300);
}

TEST(VirtualListViewLayout, AShrinkingContentStaysAtTheBarsFraction) {
  TVirtualWindow w;
  // Two items fit in each row (204 <= 284), so 12 items make 6 rows of 68 = 408 px against a 200
  // client, a range of 208.
  for (int32_t i = 0; i < 12; ++i) w.Add(100, 50);
  w.View->VertScrollBar()->SetParams(true, 1, w.View->VertScrollBar()->PageSize());
  // Six rows of 68 against a 200 client.
  EXPECT_EQ(w.View->Container()->GetPosition().Y, -208);
  // With 10 items, 5 rows give 340 - 200 = 140 of range. The bar keeps fraction 1, so the
  // container moves to -140 instead of staying at -208.
  w.View->DeleteItem(11);
  w.View->DeleteItem(10);
  EXPECT_DOUBLE_EQ(w.View->VertScrollBar()->Position(), 1.0);
  EXPECT_EQ(w.View->Container()->GetPosition().Y, -140);
  EXPECT_FLOAT_EQ(w.View->ScrollOffset().Y, -140);
  // Too few rows to scroll: the bar is disabled and the content is back at 0.
  for (int32_t i = 9; i >= 4; --i) w.View->DeleteItem(i);
  EXPECT_FALSE(w.View->VertScrollBar()->IsEnabled());
  EXPECT_EQ(w.View->Container()->GetPosition().Y, 0);
}

TEST(VirtualListViewLayout, BadInputAnswersEmpty) {
  TVirtualWindow w;
  // On an empty view no point can give an insert index.
  EXPECT_EQ(w.View->InsertIndexAtPoint({10, 10}), -1);
  w.AddAll({100});
  auto* content = new TGroupControl(w.View->NewChildFrame());
  TRefObject::DropReference(content);
  // With one item, only index 0 or 1 may be inserted at; 5 and -1 give nullptr and insert nothing.
  EXPECT_EQ(w.View->InsertItemControl(5, content), nullptr);
  EXPECT_EQ(w.View->InsertItemControl(-1, content), nullptr);
  EXPECT_EQ(w.View->GetItem(3), nullptr);
  EXPECT_EQ(w.View->GetItemContent(-1), nullptr);
  EXPECT_FALSE(w.View->IsItemSelected(7));
  EXPECT_TRUE(IsRectEmpty(w.View->GetItemRect(9)));
  // Deleting an index out of range leaves the count as it was.
  w.View->DeleteItem(4);
  EXPECT_EQ(w.View->GetCount(), 1);
  // A freed content takes its item with it.
  TFrameControl* first = w.View->GetItemContent(0);
  // Taking the content out of its parent frame and releasing it must also remove its item from the
  // view.
  first->Parent()->RemoveChildAt(first->IndexInParent()).Reset();
  EXPECT_EQ(w.View->GetCount(), 0);
}

// --- Hit tests. ---

TEST(VirtualListViewHits, IndexesAtPoints) {
  // Row 0 holds item 0 at 0..144 and item 1 at 144..244; row 1 holds item 2 at 0..100, y 68..132.
  TVirtualWindow w;
  w.AddAll({100, 100, 100});
  // The gap after the row's last item still counts for it.
  EXPECT_EQ(w.View->IndexAtPoint({246, 10}), 1);
  // y 66 lies in the 4 px gap under row 0 (64..68) and still maps to item 0 above it.
  EXPECT_EQ(w.View->IndexAtPoint({10, 66}), 0);
  // y 150 is below the last row, which ends at 132, so no item is hit.
  EXPECT_EQ(w.View->IndexAtPoint({280, 150}), -1);
  // Right of the last item's centre answers Count.
  EXPECT_EQ(w.View->InsertIndexAtPoint({60, 90}), 3);
  EXPECT_EQ(w.View->InsertIndexAtPoint({40, 90}), 2);
  // Item 1's content spans 144..244 with centre 194; x 160 is left of that, so the insert lands
  // before item 1.
  EXPECT_EQ(w.View->InsertIndexAtPoint({160, 20}), 1);
  // Only the nearest row counts, however near a cell of another is.
  EXPECT_EQ(w.View->InsertIndexAtPoint({200, 70}), 3);
}

TEST(VirtualListViewHits, DropIndexBindsByFourPixelEdges) {
  TVirtualWindow w;
  w.AddAll({100, 100, 100});
  struct TCase {
    TPoint p;
    int32_t index;
    TItemBind bind;
  };
  // Within 4 px of a content's left or right edge (0..4, 96..100, 144..148) and in the gap, the
  // bind is ibNone. Left of a content's centre gives ibBefore; right of it gives ibAfter.
  const TCase cases[] = {
      {{2, 10}, 0, TItemBind::ibNone},    {{30, 10}, 0, TItemBind::ibBefore}, {{70, 10}, 0, TItemBind::ibAfter},
      {{97, 10}, 0, TItemBind::ibNone},   {{146, 10}, 1, TItemBind::ibNone},  {{120, 10}, 1, TItemBind::ibNone},
      // Nearest to the last item: after it.
      {{40, 150}, 3, TItemBind::ibNone},
  };
  for (const TCase& c : cases) {
    // Preset to ibAfter, so an ibNone result shows that the call wrote bind itself.
    TItemBind bind = TItemBind::ibAfter;
    EXPECT_EQ(w.View->DropIndexAtPoint(c.p, bind), c.index) << c.p.X << "," << c.p.Y;
    EXPECT_EQ(bind, c.bind) << c.p.X << "," << c.p.Y;
  }
}

TEST(VirtualListViewHits, ContentAtPointSkipsTheGaps) {
  TVirtualWindow w;
  w.AddAll({100, 100, 100});
  // Content rects are 100 wide and 50 high inside 64-high rows, so the gap at x 120 and the strip
  // under y 50 belong to no content.
  EXPECT_EQ(w.View->ItemContentAtPoint({50, 20}), w.View->GetItemContent(0));
  EXPECT_EQ(w.View->ItemContentAtPoint({200, 20}), w.View->GetItemContent(1));
  EXPECT_EQ(w.View->ItemContentAtPoint({120, 20}), nullptr);
  EXPECT_EQ(w.View->ItemContentAtPoint({50, 58}), nullptr);
  // Item 1's content starts at x 144: a box reaching 148 overlaps it, but one that ends exactly at
  // 144 does not.
  EXPECT_TRUE(w.View->ItemIntersects(1, {140, 0}, {148, 10}));
  EXPECT_FALSE(w.View->ItemIntersects(1, {100, 0}, {144, 10}));
}

// --- Input. ---

TEST(VirtualListViewInput, PressOnTheGapStartsABandOnAContentADrag) {
  TVirtualWindow w;
  w.AddAll({100, 100, 100});
  // x 120 is in the gap after item 0, so pressing and moving there draws a rubber band rather than
  // dragging an item.
  w.Press({120, 20});
  w.Move({130, 40});
  EXPECT_EQ(w.View->Action, TListViewAction::lvaSelection);
  ASSERT_TRUE(w.View->RubberBand);
  // The band reaches item 1's content: it is selected.
  w.Move({160, 40});
  EXPECT_TRUE(w.View->IsItemSelected(1));
  EXPECT_FALSE(w.View->IsItemSelected(0));
  w.Release({160, 40});
  EXPECT_EQ(w.View->Action, TListViewAction::lvaNone);
  EXPECT_FALSE(w.View->RubberBand);
  EXPECT_TRUE(w.View->IsItemSelected(1));

  // Pressing on a content selects only that item at once and makes it both the focused item and
  // the anchor. A move of 10 px then starts a drag-drop.
  w.Press({50, 20});
  EXPECT_TRUE(w.View->IsItemSelected(0));
  EXPECT_FALSE(w.View->IsItemSelected(1));
  EXPECT_EQ(w.View->GetFocusedIndex(), 0);
  EXPECT_EQ(w.View->Anchor, 0);
  w.Move({60, 30});
  EXPECT_EQ(w.View->Action, TListViewAction::lvaDragDrop);
  EXPECT_FALSE(w.View->RubberBand);
  w.Release({60, 30});
}

TEST(VirtualListViewInput, PageDownFromATallItemLandsOnTheLast) {
  TVirtualWindow w;
  // Item 0 is 300 high, so row 0, holding items 0 and 1, is taller than the 200 client; item 2 is
  // alone in row 1.
  w.Add(100, 300);
  w.AddAll({100, 100});
  w.View->SetFocusedIndex(0);
  EXPECT_TRUE(w.Key(kKeyPageDown));
  EXPECT_EQ(w.View->GetFocusedIndex(), 2);
  EXPECT_TRUE(w.Key(kKeyPageUp));
  EXPECT_EQ(w.View->GetFocusedIndex(), 0);
}

TEST(VirtualListViewInput, ArrowsFollowTheRows) {
  TVirtualWindow w;
  // Rows are [0, 1], [2, 3] and [4]. Down from 1 goes to 3 in the same column, down from 3 goes to
  // 4 in the only cell of the last row, and up from 4 goes to 2.
  w.AddAll({100, 100, 100, 100, 100});
  w.View->SetFocusedIndex(1);
  EXPECT_TRUE(w.Key(kKeyDown));
  EXPECT_EQ(w.View->GetFocusedIndex(), 3);
  EXPECT_TRUE(w.Key(kKeyDown));
  EXPECT_EQ(w.View->GetFocusedIndex(), 4);
  EXPECT_TRUE(w.Key(kKeyUp));
  EXPECT_EQ(w.View->GetFocusedIndex(), 2);
  // Shift with an arrow extends the selection from 2 to 3 rather than moving it.
  EXPECT_TRUE(w.Key(kKeyRight, kModifierShift));
  EXPECT_TRUE(w.View->IsItemSelected(2));
  EXPECT_TRUE(w.View->IsItemSelected(3));
}

TEST(VirtualListViewInput, AutoScrollAtOnePointActsOnce) {
  TVirtualWindow w;
  for (int32_t i = 0; i < 12; ++i) w.Add(100, 50);
  ASSERT_TRUE(w.View->VertScrollBar()->IsEnabled());
  // y 195 is 5 px above the client's bottom edge, which starts a downward auto-scroll.
  w.View->UpdateAutoScroll({100, 195});
  EXPECT_TRUE(w.View->ScrollHelper()->Running());
  w.View->ScrollHelper()->Stop();
  // Calling again at the same point after a stop does not restart the scroll, and the bar stays at
  // 0.
  w.View->UpdateAutoScroll({100, 195});
  EXPECT_FALSE(w.View->ScrollHelper()->Running());
  EXPECT_EQ(w.View->VertScrollBar()->Position(), 0);
  // In the middle the point is only recorded.
  w.View->UpdateAutoScroll({100, 100});
  EXPECT_FALSE(w.View->ScrollHelper()->Running());
  EXPECT_EQ(w.View->LastAutoScrollPoint, (TPoint{100, 100}));
}

TEST(VirtualListViewInput, DragAutoScrollActsBetweenTheSideZones) {
  TVirtualWindow w;
  for (int32_t i = 0; i < 12; ++i) w.Add(100, 50);
  // Shift carries the left button bit, as for a held-left drag.
  auto mouse = MakeRef<TMouseData>();
  mouse->Shift = kMouseLeftBit;
  const auto drag = [&](TPoint p) {
    mouse->ScreenPos = p;
    w.View->DragAutoScroll(mouse.Get());
    return w.View->ScrollHelper()->Running();
  };
  // The middle only records the point.
  EXPECT_FALSE(drag({100, 100}));
  EXPECT_EQ(w.View->LastAutoScrollPoint, (TPoint{100, 100}));
  // The bottom edge between the side zones scrolls down.
  EXPECT_TRUE(drag({100, 195}));
  // A held-left move at the last auto-scroll point keeps the scroll; any
  // other point stops it.
  w.View->StopScrollAnimation(mouse.Get());
  EXPECT_TRUE(w.View->ScrollHelper()->Running());
  // A side zone stops it.
  EXPECT_FALSE(drag({5, 195}));
  // y 196 differs from the last recorded point, so the bottom edge starts the scroll again.
  EXPECT_TRUE(drag({100, 196}));
  mouse->ScreenPos = {100, 150};
  w.View->StopScrollAnimation(mouse.Get());
  EXPECT_FALSE(w.View->ScrollHelper()->Running());
}

TEST(VirtualListViewInput, WheelStepsTheRowsBar) {
  TVirtualWindow w;
  for (int32_t i = 0; i < 12; ++i) w.Add(100, 50);
  TFrameScrollBar* bar = w.View->VertScrollBar();
  auto mouse = MakeRef<TMouseData>();
  mouse->Kind = kxDrawFrameUtils::kMouseWheel;
  // One notch towards the user scrolls down by one row step.
  mouse->Wheel.VertSteps = -1;
  const double before = bar->Position();
  w.View->MouseWheel(mouse.Get());
  EXPECT_NEAR(bar->Position() - before, bar->SmallStep(), 1e-6);
  // One row (64 + 4) of the 208 px range.
  EXPECT_NEAR(bar->SmallStep(), 68.0 / 208, 1e-6);
  EXPECT_EQ(w.View->Container()->GetPosition().Y, -68);
  // A wheel with Ctrl held must leave the rows where they are.
  mouse->Shift = kModifierCtrl;
  w.View->MouseWheel(mouse.Get());
  EXPECT_EQ(w.View->Container()->GetPosition().Y, -68);
}

TEST(VirtualListViewInput, KeyboardFocusScrollsWithAnimation) {
  TVirtualWindow w;
  for (int32_t i = 0; i < 12; ++i) w.Add(100, 50);
  w.View->SetFocusedIndex(0);
  // End moves focus to the last item and scrolls there with an animation, so the bar is still at 0
  // right after the key.
  EXPECT_TRUE(w.Key(kKeyEnd));
  EXPECT_EQ(w.View->GetFocusedIndex(), 11);
  EXPECT_TRUE(w.View->IsAnimating());
  EXPECT_EQ(w.View->VertScrollBar()->Position(), 0);
  // 30 ticks of 20 ms give 600 ms, enough for the scroll to finish.
  for (int32_t i = 0; i < 30; ++i) w.TickAfter(20);
  EXPECT_FALSE(w.View->IsAnimating());
  EXPECT_GT(w.View->VertScrollBar()->Position(), 0.9);
  const TRect last = w.View->GetItemRect(11);
  EXPECT_LE(last.Bottom + w.View->ScrollOffset().Y, w.View->ClientSize().Y);
}

TEST(VirtualListViewInput, HeldLayoutIgnoresInput) {
  TVirtualWindow w;
  w.AddAll({100, 100});
  // While the layout is held, a click must not select anything.
  w.View->HoldLayout();
  w.Press({50, 20});
  w.Release({50, 20});
  EXPECT_FALSE(w.View->IsItemSelected(0));
  w.View->ReleaseLayout();
  w.Press({50, 20});
  w.Release({50, 20});
  EXPECT_TRUE(w.View->IsItemSelected(0));
}

// --- The gesture helper. ---

class TRecordingHelper : public TMouseListViewHelper {
public:
  using TMouseListViewHelper::TMouseListViewHelper;
  // One letter per callback in call order: C for a click, D for each drag step, M for each move
  // step, and E or N for the end of a drag or move, followed by 1 if completed and 0 if cut short.
  std::string Log;

protected:
  void Clicked(TFrameControl*, TMouseData*) override { Log += "C"; }
  void Dragging(TMouseData*) override { Log += "D"; }
  void DragEnded(bool completed) override { Log += completed ? "E1" : "E0"; }
  void Moving(TMouseData*) override { Log += "M"; }
  void MoveEnded(bool completed) override { Log += completed ? "N1" : "N0"; }
};

TEST(VirtualListViewHelper, StateTable) {
  // X is not a mouse kind; the test loop turns it into an Escape key sent to the view.
  enum : uint8_t { P = kxDrawFrameUtils::kMouseDown, V = kxDrawFrameUtils::kMouseMove, R = kxDrawFrameUtils::kMouseUp,
                   W = kxDrawFrameUtils::kMouseDoubleClick, X = 0xFF };
  struct TStep {
    uint8_t kind;
    TPoint p;
  };
  struct TCase {
    const char* name;
    std::vector<TStep> steps;
    std::string log;
    TMouseState state;
  };
  // Item 0 (selected) stands at 0..100, item 1 at 144..244; presses land left of the centres.
  const TPoint sel{20, 20}, unsel{160, 20};
  const TCase cases[] = {
      {"click", {{P, sel}, {R, sel}}, "C", TMouseState::msNone},
      {"second press resets", {{P, sel}, {P, sel}}, "", TMouseState::msNone},
      {"double click resets", {{P, sel}, {W, sel}}, "", TMouseState::msNone},
      {"small move waits", {{P, sel}, {V, {24, 24}}}, "", TMouseState::msStart},
      {"drag", {{P, sel}, {V, {30, 20}}, {V, {40, 20}}, {R, {40, 20}}}, "DDE1", TMouseState::msDrag},
      {"drag cut by press", {{P, sel}, {V, {30, 20}}, {P, {30, 20}}}, "DE0", TMouseState::msDrag},
      {"drag cut by double click", {{P, sel}, {V, {30, 20}}, {W, {30, 20}}}, "DE0", TMouseState::msDrag},
      {"move", {{P, unsel}, {V, {161, 20}}, {V, {170, 20}}, {R, {170, 20}}}, "MMN1", TMouseState::msMove},
      {"move cut by press", {{P, unsel}, {V, {161, 20}}, {P, {161, 20}}}, "MN0", TMouseState::msMove},
      {"escape in start", {{P, sel}, {X, sel}}, "", TMouseState::msNone},
      {"escape in drag", {{P, sel}, {V, {30, 20}}, {X, sel}}, "DE0", TMouseState::msDrag},
      {"escape in move", {{P, unsel}, {V, {170, 20}}, {X, sel}}, "MN0", TMouseState::msMove},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    TVirtualWindow w;
    w.AddAll({100, 100, 100});
    w.View->SelectItem(0, true);
    auto helper = TRef<TRecordingHelper>::Adopt(new TRecordingHelper(w.View));
    for (const TStep& step : c.steps) {
      if (step.kind == X) {
        TRef<TKeyboardData> key = KeyRecord(kKeyboardDown, kKeyEscape);
        w.View->NotifyEvent(kCtlKeyToFocused, key.Get());
        continue;
      }
      auto mouse = MakeRef<TMouseData>();
      mouse->Kind = step.kind;
      mouse->ScreenPos = step.p;
      // Only presses carry a button, and every step except a release reports the left button held.
      // The content hit is chosen by x: left of 120 is item 0, otherwise item 1.
      mouse->Button = step.kind == P ? kMouseButtonLeft : 0;
      mouse->Shift = step.kind == R ? 0 : kMouseLeftBit;
      helper->MouseEvent(w.View->GetItemContent(step.p.X < 120 ? 0 : 1), mouse.Get());
    }
    EXPECT_EQ(helper->Log, c.log);
    EXPECT_EQ(helper->State, c.state);
  }
  // Without a press control a move resets.
  TVirtualWindow w;
  w.AddAll({100});
  auto helper = TRef<TRecordingHelper>::Adopt(new TRecordingHelper(w.View));
  auto mouse = MakeRef<TMouseData>();
  mouse->Kind = P;
  mouse->Button = kMouseButtonLeft;
  mouse->Shift = kMouseLeftBit;
  helper->MouseEvent(nullptr, mouse.Get());
  ASSERT_EQ(helper->State, TMouseState::msStart);
  mouse->Kind = V;
  helper->MouseEvent(nullptr, mouse.Get());
  EXPECT_EQ(helper->State, TMouseState::msNone);
  EXPECT_EQ(helper->Log, "");
}

}  // namespace
}  // namespace tamrel
