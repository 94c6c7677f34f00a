/*
 * Tests a dashed drop caret and a slide-view drop target that opens a gap among list view items by
 * sliding them with move helpers. `TDropWindow` builds a virtual list view of fixed-size items and
 * a drag manager of its own, fed mouse data by hand. It registers the view as a drop target whose
 * accept and drop callbacks report to the fixture. The drag starts outside the view, and a manual
 * clock with frame ticks drives the slides. The tests check where the caret stands, item x offsets
 * over time, which items keep a move helper, how often drops are reported, and which drags
 * auto-scroll the view.
 */
#include "controls/lists/kxDragDropSlideView2.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "controls/drag/kxDragForm.h"
#include "controls/lists/kxListView2.h"
#include "controls/lists/kxSlideAnimation.h"
#include "tests/controls/standard/StdControlsTestKit.h"
#include "tests/core/ManualClock.h"
#include "tests/fakeplatform/RecordingDrawSurface.h"

namespace tamrel {
namespace {

using kxDrawFrameUtils::TMouseData;
using kxSlideAnimation::FindMoveHelper;

TRef<TMouseData> MouseAt(TPoint p) {
  auto mouse = MakeRef<TMouseData>();
  mouse->Kind = kxDrawFrameUtils::kMouseMove;
  // The position and the screen position are the same point, so a form point can be passed as
  // both.
  mouse->Pos = mouse->ScreenPos = p;
  return mouse;
}

// The rows of a column painted by the caret: '#' for drawn, '.' for not.
std::string Column(TFrameDragDropCaret* caret) {
  auto surface = MakeRef<TRecordingDrawSurface>(caret->Width(), caret->Height());
  caret->Paint(surface.Get());
  std::string rows;
  // Samples the caret's middle column from top to bottom.
  for (int32_t y = 0; y < caret->Height(); ++y) rows += surface->Pixel(caret->Width() / 2, y) ? '#' : '.';
  return rows;
}

std::string Dashes(int32_t height, std::initializer_list<std::pair<int32_t, int32_t>> dashes) {
  std::string rows(static_cast<size_t>(height), '.');
  for (auto [from, to] : dashes)
    rows.replace(static_cast<size_t>(from), static_cast<size_t>(to - from), static_cast<size_t>(to - from), '#');
  return rows;
}

TEST(FrameDragDropCaret, PaintsDashesOfThreeCentredByALongerFirstOne) {
  TControlWindow window;
  struct TCase {
    int32_t height;
    std::string rows;
  };
  // The 60-row case shows a first dash of 4, then dashes of 3 separated by gaps of 2, with the
  // last one running to the end.
  const TCase cases[] = {
      {60, Dashes(60, {{0, 4}, {6, 9}, {11, 14}, {16, 19}, {21, 24}, {26, 29}, {31, 34}, {36, 39}, {41, 44},
                       {46, 49}, {51, 54}, {56, 60}})},
      // 12 mod 5 = 2: the first dash is 2 longer; the last runs to the end.
      {12, Dashes(12, {{0, 5}, {7, 12}})},
      {4, Dashes(4, {{0, 4}})},
  };
  for (const TCase& c : cases) {
    // Each case adds a fresh 3-wide caret of the case's height.
    auto* caret = window.Add<TFrameDragDropCaret>(window.Root.Get(), "caret", false, MakeRect(0, 0, 3, c.height));
    EXPECT_EQ(Column(caret), c.rows) << c.height;
  }
  auto* caret = window.Add<TFrameDragDropCaret>(window.Root.Get(), "caret", false, MakeRect(0, 0, 1, 10));
  auto surface = MakeRef<TRecordingDrawSurface>(1, 10);
  caret->Paint(surface.Get());
  const TFColor& text = window.Root->Styles->TextFont.Colors.Color1;
  // The dash colour is the root style's text colour at full alpha.
  EXPECT_EQ(surface->Pixel(0, 0), MakeColor(text.R, text.G, text.B, 255));
  // The caret reports no point as inside itself, so it never takes mouse hits.
  EXPECT_FALSE(caret->ContainsPoint(0, 0));
}

TEST(FrameDragDropCaret, FollowsItsNeighboursAndForgetsOnesThatGo) {
  TControlWindow window;
  TFrameControl* left = window.Add(window.Root.Get(), "left", false, MakeRect(0, 0, 20, 20));
  TFrameControl* right = window.Add(window.Root.Get(), "right", false, MakeRect(0, 0, 20, 20));
  auto* caret = window.Add<TFrameDragDropCaret>(window.Root.Get(), "caret", false, MakeRect(0, 0, 1, 20));
  // With both neighbours at x = 0, the caret stands exactly at the given offset.
  caret->SetNeighbours(left, right, {100, 7});
  EXPECT_EQ(caret->GetPosition(), (TPoint{100, 7}));
  // Both shifted by 4: the caret keeps to the middle of the gap.
  left->SetPosition(4, 0);
  right->SetPosition(4, 0);
  // The trace fits the offset plus half the sum of the followed neighbours' x: 100 + (4 + 4) / 2 =
  // 104.
  EXPECT_EQ(caret->GetPosition(), (TPoint{104, 7}));
  // Unchanged neighbours and offset: nothing happens.
  caret->SetPosition(0, 0);
  caret->SetNeighbours(left, right, {100, 7});
  // Passing the same neighbours and offset does not reposition the caret, so it stays where it was
  // put.
  EXPECT_EQ(caret->GetPosition(), (TPoint{0, 0}));
  // A neighbour replaced is no longer followed.
  caret->SetNeighbours(nullptr, right, {100, 7});
  // With only the right neighbour followed, 100 + 4 / 2 = 102.
  EXPECT_EQ(caret->GetPosition(), (TPoint{102, 7}));
  left->SetPosition(40, 0);
  EXPECT_EQ(caret->GetPosition(), (TPoint{102, 7}));
  // A neighbour at its origin going: forgotten, the caret stays.
  right->SetPosition(0, 0);
  caret->SetNeighbours(left, right, {100, 7});
  left->SetPosition(0, 0);
  EXPECT_EQ(caret->GetPosition(), (TPoint{100, 7}));
  // Removing the right neighbour clears it from the caret without moving the caret.
  window.Root->RemoveChildAt(right->IndexInParent()).Reset();
  EXPECT_EQ(caret->RightNeighbour(), nullptr);
  EXPECT_EQ(caret->LeftNeighbour(), left);
  EXPECT_EQ(caret->GetPosition(), (TPoint{100, 7}));
  left->SetPosition(6, 0);
  // With only the left neighbour followed, 100 + 6 / 2 = 103.
  EXPECT_EQ(caret->GetPosition(), (TPoint{103, 7}));
}

// A view at (0, 0) with items 60 wide and 50 high (cells 64 high): 300 x
// 200 with four to a row in the multi-row layout, 600 x 200 in one row. The drag runs on a manager
// of its own, fed by hand.
struct TDropWindow {
  TManualClock Clock{1000};
  TControlWindow Window;
  TRef<TDragDropManager> Manager = MakeRef<TDragDropManager>();
  TVirtualListView* View = nullptr;
  TDragDropHelper_SlideView* Helper = nullptr;
  // A control outside the view, used as the source of a foreign drag.
  TRef<TGroupControl> Stranger;
  int32_t Drops = 0;
  bool Accept = true;

  explicit TDropWindow(bool multiRow, int32_t count = 8) {
    Window.Root->SetSize(1000, 800);
    View = Window.Add<TVirtualListView>(Window.Root.Get(), "view", false, MakeRect(0, 0, multiRow ? 300 : 600, 200));
    View->SetMultiRow(multiRow);
    View->SetMultiSelect(true);
    View->SetItemSize(64, 64);
    for (int32_t i = 0; i < count; ++i) {
      // Each item's content is 60 by 50 inside a 64 by 64 cell.
      auto* content = new TGroupControl(View->NewChildFrame());
      TRefObject::DropReference(content);
      content->SetSize(60, 50);
      View->InsertItemControl(i, content);
    }
    Stranger = MakeRef<TGroupControl>(Window.Root->NewChildFrame());
    Helper = dynamic_cast<TDragDropHelper_SlideView*>(
        RegisterSlideViewDropTarget(View, Manager.Get(), TSlideViewAcceptProc::Bind<&TDropWindow::CanAccept>(this),
                                    TSlideViewDropProc::Bind<&TDropWindow::Dropped>(this)));
  }
  // The reset runs in the destructor body, so the manager goes before any member is destroyed,
  // while `Stranger` and the view still exist.
  ~TDropWindow() { Manager.Reset(); }

  bool CanAccept(TDragDropData*, TMouseData*) { return Accept; }
  void Dropped(TDragDropData*, TMouseData*) { ++Drops; }

  void Start(TRefObject* source) {
    // The drag starts at (900, 700), outside the view.
    Manager->StartDrag(source, nullptr, MouseAt({900, 700}).Get(), {}, {});
  }
  void Over(TPoint p) { Manager->DragOver(MouseAt(p).Get()); }
  // A form point in the left (or right) part of item index's cell.
  TPoint OnItem(int32_t index, bool rightPart = false) {
    const TRect r = View->GetItemRect(index);
    return TFrameControl::LocalToForm(View->Container(), rightPart ? r.Right - 5 : r.Left + 5,
                                      (r.Top + r.Bottom) / 2);
  }
  int32_t ItemX(int32_t index) const { return View->GetItem(index)->GetPosition().X; }
  void TickAfter(int64_t ms) {
    Clock.Advance(ms);
    Window.Device->RunFrameTicks();
  }
  void Select(std::initializer_list<int32_t> indexes) {
    View->DeselectAll();
    for (int32_t i : indexes) View->SelectItem(i, true);
  }
};

TEST(SlideViewDropTarget, DroppingOntoTheDraggedRunMovesNothing) {
  TDropWindow w(false);
  w.Select({3, 4, 5});
  // A point inside the dragged run 3 to 5, or on the right part of its last item, opens no gap and
  // shows no caret.
  for (TPoint p : {w.OnItem(4), w.OnItem(5, true)}) {
    w.Start(w.View);
    w.Over(p);
    EXPECT_EQ(w.Manager->CurrentTarget(), w.Helper);
    EXPECT_EQ(w.Helper->Caret(), nullptr);
    w.TickAfter(300);
    for (int32_t i = 0; i < w.View->GetCount(); ++i) EXPECT_EQ(w.ItemX(i), 0) << i;
    w.Manager->FinishDrag(nullptr, true);
  }
  // The same index with a selection that is not one run opens the gap.
  w.Select({3, 5});
  w.Start(w.View);
  w.Over(w.OnItem(4));
  ASSERT_NE(w.Helper->Caret(), nullptr);
  w.TickAfter(300);
  EXPECT_EQ(w.ItemX(3), 0);
  // Items from the gap onward slide right by `Shift`, which is 4.
  EXPECT_EQ(w.ItemX(4), 4);
  w.Manager->FinishDrag(nullptr, true);
}

TEST(SlideViewDropTarget, TheCaretStandsAtTheGap) {
  TDropWindow w(false, 4);
  struct TCase {
    TPoint at;
    int32_t x;
  };
  // The caret stands at the first item's left edge, one pixel left of an inner item's left edge,
  // and at the last item's right edge.
  const TCase cases[] = {
      {w.OnItem(0), w.View->GetItemRect(0).Left},
      {w.OnItem(2), w.View->GetItemRect(2).Left - 1},
      {w.OnItem(3, true), w.View->GetItemRect(3).Right},
  };
  for (const TCase& c : cases) {
    w.Start(w.Stranger.Get());
    w.Over(c.at);
    ASSERT_NE(w.Helper->Caret(), nullptr);
    // Before any tick the neighbours stand at their cells' origins.
    EXPECT_EQ(w.Helper->Caret()->GetPosition(), (TPoint{c.x, 0}));
    // The caret is as tall as a cell, not as the item's content.
    EXPECT_EQ(w.Helper->Caret()->Height(), 64);
    w.Manager->FinishDrag(nullptr, true);
    w.TickAfter(300);
  }
  // In the middle of the gap while the items beside it stand aside.
  w.Start(w.Stranger.Get());
  w.Over(w.OnItem(2));
  w.TickAfter(300);
  EXPECT_EQ(w.ItemX(1), 0);
  EXPECT_EQ(w.ItemX(2), 4);
  // Once the items beside the gap have slid, the caret moves half the right neighbour's shift:
  // left - 1 + 4 / 2.
  EXPECT_EQ(w.Helper->Caret()->GetPosition().X, w.View->GetItemRect(2).Left - 1 + 2);
  w.Manager->FinishDrag(nullptr, true);
}

TEST(SlideViewDropTarget, OnlyTheRowOfTheGapOpensAndOtherRowsGoHome) {
  TDropWindow w(true);
  ASSERT_EQ(w.View->GetItemRect(3).Top, 0);
  ASSERT_GT(w.View->GetItemRect(4).Top, 0);
  w.Start(w.Stranger.Get());
  w.Over(w.OnItem(5));
  // Halfway through the 300 ms slide, item 5 has moved 2 of its 4 pixels.
  w.TickAfter(150);
  EXPECT_EQ(w.ItemX(5), 2);
  w.TickAfter(150);
  // Four items fit in a row, so item 5 is in the second row, and only items 5 to 7 of that row
  // slide.
  for (int32_t i = 0; i < 8; ++i) EXPECT_EQ(w.ItemX(i), i >= 5 ? 4 : 0) << i;
  w.Over(w.OnItem(1));
  w.TickAfter(300);
  // With the gap in the first row, items 1 to 3 slide, and the second row returns to 0.
  for (int32_t i = 0; i < 8; ++i) EXPECT_EQ(w.ItemX(i), i >= 1 && i <= 3 ? 4 : 0) << i;
  // The items of the other row went home and let their helpers go.
  EXPECT_EQ(FindMoveHelper(w.View->GetItem(6)), nullptr);
  w.Manager->FinishDrag(nullptr, true);
}

TEST(SlideViewDropTarget, LeavingHalfWaySendsItemsBackInTheTimeTheyMoved) {
  TDropWindow w(false, 4);
  w.Start(w.Stranger.Get());
  w.Over(w.OnItem(1));
  w.TickAfter(150);
  // After 150 ms, item 1 is halfway to 4.
  EXPECT_EQ(w.ItemX(1), 2);
  w.Over({900, 700});
  EXPECT_EQ(w.Manager->CurrentTarget(), nullptr);
  EXPECT_EQ(w.Helper->Caret(), nullptr);
  w.TickAfter(75);
  // The return lasts as long as the 150 ms the item had moved, so 75 ms in it is at 1.
  EXPECT_EQ(w.ItemX(1), 1);
  w.TickAfter(75);
  for (int32_t i = 0; i < 4; ++i) {
    EXPECT_EQ(w.ItemX(i), 0) << i;
    EXPECT_EQ(FindMoveHelper(w.View->GetItem(i)), nullptr) << i;
  }
  w.Manager->FinishDrag(nullptr, true);
  EXPECT_EQ(w.Drops, 0);
}

TEST(SlideViewDropTarget, ItemsOutOfViewGoHomeAtOnce) {
  // Twelve cells of 64 overflow the 600-wide view: the last ones lie beyond
  // its right edge.
  TDropWindow w(false, 12);
  // Twelve cells of 64 pixels are wider than 600, so item 11 starts beyond the view's right edge.
  ASSERT_GE(w.View->GetItemRect(11).Left, 600);
  w.Start(w.Stranger.Get());
  w.Over(w.OnItem(1));
  w.TickAfter(150);
  ASSERT_EQ(w.ItemX(11), 2);
  w.Over({900, 700});
  // Item 11 is out of view, so it is placed home at once and its helper is gone, while item 1
  // still slides back.
  EXPECT_EQ(w.ItemX(11), 0);
  EXPECT_EQ(FindMoveHelper(w.View->GetItem(11)), nullptr);
  EXPECT_EQ(w.ItemX(1), 2) << "in view: back in the time it moved";
  w.Manager->FinishDrag(nullptr, true);
}

TEST(SlideViewDropTarget, ADropCallsOnDropOnceACancelNever) {
  TDropWindow w(false, 4);
  w.Start(w.Stranger.Get());
  w.Over(w.OnItem(1));
  w.TickAfter(300);
  // Passing false to `FinishDrag` completes the drop; passing true cancels it.
  w.Manager->FinishDrag(nullptr, false);
  EXPECT_EQ(w.Drops, 1);
  EXPECT_EQ(w.Helper->Caret(), nullptr);
  w.TickAfter(300);
  for (int32_t i = 0; i < 4; ++i) EXPECT_EQ(w.ItemX(i), 0) << i;
  w.Start(w.Stranger.Get());
  w.Over(w.OnItem(1));
  w.Manager->FinishDrag(nullptr, true);
  EXPECT_EQ(w.Drops, 1);
}

TEST(SlideViewDropTarget, OnlyAForeignDragAutoScrollsTheView) {
  const TPoint p{150, 40};
  {
    TDropWindow w(false, 4);
    // A drag that starts on one of the view's own items leaves `LastAutoScrollPoint` at
    // `INT32_MIN`, its unset value in this test.
    w.Start(w.View->GetItemContent(0));
    w.Over(p);
    EXPECT_EQ(w.View->LastAutoScrollPoint.X, INT32_MIN);
    w.Manager->FinishDrag(nullptr, true);
  }
  {
    TDropWindow w(false, 4);
    w.Start(w.Stranger.Get());
    w.Over(p);
    EXPECT_EQ(w.View->LastAutoScrollPoint, p);
    w.Manager->FinishDrag(nullptr, true);
  }
}

TEST(SlideViewDropTarget, BadInput) {
  // An empty view takes the drop but shows no caret.
  TDropWindow empty(false, 0);
  empty.Start(empty.Stranger.Get());
  // Over the view the target answers 1 (taken); outside it, 0.
  EXPECT_EQ(empty.Helper->DragOver(empty.Manager->DragData(), MouseAt({100, 50}).Get(), 0), 1);
  EXPECT_EQ(empty.Helper->Caret(), nullptr);
  // Outside the view nothing would be taken.
  EXPECT_EQ(empty.Helper->DragOver(empty.Manager->DragData(), MouseAt({700, 50}).Get(), 1), 0);
  empty.Manager->FinishDrag(nullptr, true);

  // Without OnCanAccept nothing is accepted; registering again reuses the
  // helper tagged on the view.
  TDropWindow w(false, 2);
  // A helper built without callbacks accepts nothing, and its slide distance is 4.
  auto bare = TRef<TDragDropHelper_SlideView>::Share(new TDragDropHelper_SlideView(nullptr, w.View));
  EXPECT_FALSE(bare->CanAccept(nullptr, MouseAt({10, 10}).Get()));
  EXPECT_EQ(bare->Shift, 4);
  // Registering again returns the helper already tagged on the view and takes the empty callbacks.
  // Although `Accept` is still true, `CanAccept` then answers false.
  EXPECT_EQ(RegisterSlideViewDropTarget(w.View, w.Manager.Get(), {}, {}), w.Helper);
  EXPECT_FALSE(w.Helper->CanAccept(nullptr, MouseAt({10, 10}).Get()));
}

}  // namespace
}  // namespace tamrel
