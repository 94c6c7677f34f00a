/*
 * Tests the drag-to-reorder helper attached to a frame list inside a list box. `TReorderWindow`
 * attaches the helper and binds its `OnDropped`, `OnCanDropAt` and `OnCanDrag` callbacks to a
 * `TDropLog`. Tests press, move and release the mouse through the test kit, then check the
 * helper's state (`kIdle`, `kPressed`, `kDragging`), its drop index, the row layout, and the final
 * order and selection. A drag hides the selected rows, shows a floating copy and opens a gap at
 * the drop index. A drop moves the selection there, and every cancel puts the layout back.
 */
#include "controls/lists/kxDragDropFrameList.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/controls/lists/ListBoxTestKit.h"

namespace tamrel {
namespace {

using kxDragDropFrameList::TDragDropFrameListHelper;

// Records the helper's callbacks.
struct TDropLog {
  int32_t Calls = 0;
  TFrameListItem* Item = nullptr;
  bool Cancelled = false;
  // The default -2 is refused by no test, so every slot is allowed unless a test sets it.
  int32_t RefusedIndex = -2;  // OnCanDropAt refuses this index
  bool CanDrag = true;

  // Keeps only the last call. The item is null when the dragged row was destroyed.
  void Dropped(TFrameListItem* item, bool cancelled) {
    ++Calls;
    Item = item;
    Cancelled = cancelled;
  }
  bool CanDropAt(TFrameListItem*, int32_t index) { return index != RefusedIndex; }
  bool CanDragItem(TFrameListItem*, int32_t) { return CanDrag; }
};

struct TReorderWindow : TListBoxWindow {
  TDragDropFrameListHelper* Helper = nullptr;
  TDropLog Log;

  explicit TReorderWindow(int32_t rows = 8, int32_t height = 400) : TListBoxWindow(rows, MakeRect(0, 0, 200, height)) {
    Helper = kxDragDropFrameList::AttachDragDropFrameList(List, Box);
    Helper->OnDropped = kxDragDropFrameList::TDroppedProc::Bind<&TDropLog::Dropped>(&Log);
    Helper->OnCanDropAt = kxDragDropFrameList::TCanDropAtProc::Bind<&TDropLog::CanDropAt>(&Log);
    Helper->OnCanDrag = kxDragDropFrameList::TCanDragProc::Bind<&TDropLog::CanDragItem>(&Log);
  }
  // Presses row i and moves 5 pixels down: the drag starts.
  void StartDragOf(int32_t i) {
    Press(RowPoint(i));
    Move(Shifted(RowPoint(i), 0, 5));
  }
  // The mouse a little above row i's centre in the current layout, until
  // the gap stays put.
  void DragAbove(int32_t i) {
    // Each move reads row i's position again, because the gap that the previous move opened may
    // have shifted that row.
    for (int32_t round = 0; round < 4; ++round) Move(Shifted(RowPoint(i), 0, -2));
  }
  // Every row shown and stacked in list order.
  bool PlainLayout() const {
    int32_t y = 0;
    for (int32_t i = 0; i < List->Count(); ++i) {
      if (!Row(i)->IsVisible() || Row(i)->GetPosition().Y != y) return false;
      y += Row(i)->Height();
    }
    return true;
  }
  static std::vector<std::string> Rows(std::initializer_list<int32_t> numbers) {
    std::vector<std::string> rows;
    for (int32_t n : numbers) rows.push_back("Row " + std::to_string(n));
    return rows;
  }
};

TEST(ListReorder, ItemAtPointStacksRowsAndSkipsDisabledOnes) {
  TReorderWindow w(4);
  const int32_t h = w.RowHeight();
  // h + 1 lies inside row 1. 4h + 1 lies past the last of four rows, and x = -1 lies left of the
  // list; both give null.
  EXPECT_EQ(kxDragDropFrameList::ItemAtPoint(w.List, TPoint{10, h + 1}, false), w.Row(1));
  EXPECT_EQ(kxDragDropFrameList::ItemAtPoint(w.List, TPoint{10, 4 * h + 1}, false), nullptr);
  EXPECT_EQ(kxDragDropFrameList::ItemAtPoint(w.List, TPoint{-1, 1}, false), nullptr);
  // Selected rows take no room when skipped: row 2 stands where row 1 was.
  w.Select({1});
  // When selected rows are skipped, row 1 takes no room, so the same point falls on row 2.
  EXPECT_EQ(kxDragDropFrameList::ItemAtPoint(w.List, TPoint{10, h + 1}, true), w.Row(2));
  w.Row(1)->SetEnabled(false);
  // A disabled row under the point gives null rather than the row after it.
  EXPECT_EQ(kxDragDropFrameList::ItemAtPoint(w.List, TPoint{10, h + 1}, false), nullptr);
  // Attaching a second time returns the helper already attached.
  EXPECT_EQ(kxDragDropFrameList::AttachDragDropFrameList(w.List, w.Box), w.Helper);
}

TEST(ListReorder, SelectedRowsDroppedBeforeRowFiveLandAtThreeAndFour) {
  TReorderWindow w;
  w.Select({2, 3});
  w.StartDragOf(2);
  ASSERT_EQ(w.Helper->State(), TDragDropFrameListHelper::kDragging);
  ASSERT_NE(w.Helper->DragControl(), nullptr);
  EXPECT_TRUE(w.Helper->DragControl()->IsVisible());
  EXPECT_FALSE(w.Row(2)->IsVisible());
  EXPECT_FALSE(w.Row(3)->IsVisible());
  // `DraggedItems` is indexed by list position, with null where the row is not dragged.
  EXPECT_EQ(w.Helper->DraggedItems()[2], w.Row(2));
  EXPECT_EQ(w.Helper->DraggedItems()[1], nullptr);
  // The floating copy follows the mouse vertically only.
  const TPoint origin = w.Helper->DragOrigin();
  w.Move(Shifted(w.RowPoint(0), 40, 0));
  EXPECT_EQ(w.Helper->DragControl()->GetPosition().X, origin.X);
  w.DragAbove(5);
  EXPECT_EQ(w.Helper->DropIndex(), 5);
  // The gap: row 5 stands one row below row 4.
  EXPECT_EQ(w.Row(5)->GetPosition().Y - w.Row(4)->GetPosition().Y, 2 * w.RowHeight());
  TFrameListItem* pressed = w.Row(2);
  w.Release(w.RowPoint(5));
  // Rows 2 and 3 go before row 5. Only rows 0, 1 and 4 stay ahead of them, so they land at 3 and
  // 4.
  EXPECT_EQ(w.Order(), TReorderWindow::Rows({0, 1, 4, 2, 3, 5, 6, 7}));
  EXPECT_EQ(w.Selected(), (std::vector<int32_t>{3, 4}));
  // Focus follows the row that was pressed, not the first dragged row.
  EXPECT_EQ(w.List->FocusedChild(), pressed);
  EXPECT_TRUE(w.PlainLayout());
  EXPECT_EQ(w.Helper->DragControl(), nullptr);
  EXPECT_EQ(w.Log.Calls, 1);
  EXPECT_EQ(w.Log.Item, pressed);
  EXPECT_FALSE(w.Log.Cancelled);
  EXPECT_EQ(w.Helper->State(), TDragDropFrameListHelper::kIdle);
}

TEST(ListReorder, DroppingOnTheirOwnPlaceChangesNothing) {
  TReorderWindow w;
  w.Select({2, 3});
  const std::vector<std::string> before = w.Order();
  w.StartDragOf(2);
  // Back where the press was: the gap sits right after row 1 (slot 2 or,
  // past the hidden rows, slot 4).
  w.Move(Shifted(w.RowPoint(1), 0, w.RowHeight()));
  // Rows 2 and 3 are hidden and take no room, so row 4 standing two rows below row 1 means the gap
  // is one row high.
  EXPECT_EQ(w.Row(4)->GetPosition().Y - w.Row(1)->GetPosition().Y, 2 * w.RowHeight());
  w.Release(w.RowPoint(2));
  EXPECT_EQ(w.Order(), before);
  EXPECT_EQ(w.Selected(), (std::vector<int32_t>{2, 3}));
  EXPECT_TRUE(w.PlainLayout());
}

TEST(ListReorder, TheEndSlotOnlyWhenTheCallbackAllowsCount) {
  for (bool allowEnd : {true, false}) {
    TReorderWindow w(6);
    // With six rows, refusing index 6 refuses the end slot.
    w.Log.RefusedIndex = allowEnd ? -2 : 6;
    w.Select({1});
    w.StartDragOf(1);
    // Nearer the last row's bottom than its centre.
    TFrameListItem* last = w.Row(5);
    const int32_t bottom = TFrameControl::LocalToForm(last, 0, 0).Y + last->Height();
    // When the end slot is refused, the nearest allowed slot is the last row, 5.
    EXPECT_EQ(w.Helper->NearestDropIndex(TPoint{100, bottom - 2}, false), allowEnd ? 6 : 5) << allowEnd;
    // Nearer its centre: the last row either way.
    EXPECT_EQ(w.Helper->NearestDropIndex(TPoint{100, bottom - last->Height() / 2}, false), 5) << allowEnd;
    // Selected rows count only when asked.
    EXPECT_EQ(w.Helper->NearestDropIndex(w.RowPoint(1), true), 1);
    w.Escape();
  }
}

TEST(ListReorder, CancellingRestoresTheLayoutAndReportsOnlyBegunDrags) {
  struct TCase {
    const char* Name;
    std::function<void(TReorderWindow&)> Cancel;
    bool ItemGone;
  };
  // Each way of ending the drag early must count as one `OnDropped` call with `cancelled` set.
  const std::vector<TCase> cases{
      {"escape", [](TReorderWindow& w) { EXPECT_TRUE(w.Escape()); }, false},
      {"second press",
       [](TReorderWindow& w) { w.Send(kxDrawFrameUtils::kMouseDown, w.RowPoint(6), 0, kMouseButtonRight); }, false},
      {"double click", [](TReorderWindow& w) { w.Send(kxDrawFrameUtils::kMouseDoubleClick, w.RowPoint(6)); }, false},
      {"dragged row destroyed", [](TReorderWindow& w) { w.List->DeleteItem(w.Helper->DraggedItem()); }, true},
      {"drag control destroyed",
       [](TReorderWindow& w) {
         TFrameControl* control = w.Helper->DragControl();
         control->Parent()->RemoveChildAt(control->IndexInParent()).Reset();
       },
       false},
  };
  for (const TCase& c : cases) {
    TReorderWindow w;
    w.List->TakeFocus();
    w.Select({2, 3});
    w.StartDragOf(2);
    w.DragAbove(6);
    ASSERT_EQ(w.Helper->DropIndex(), 6) << c.Name;
    c.Cancel(w);
    EXPECT_EQ(w.Helper->State(), TDragDropFrameListHelper::kIdle) << c.Name;
    EXPECT_TRUE(w.PlainLayout()) << c.Name;
    EXPECT_EQ(w.Helper->DragControl(), nullptr) << c.Name;
    EXPECT_EQ(w.Log.Calls, 1) << c.Name;
    EXPECT_TRUE(w.Log.Cancelled) << c.Name;
    if (c.ItemGone) {
      EXPECT_EQ(w.Log.Item, nullptr) << c.Name;
      // One of the eight rows was deleted during the drag.
      EXPECT_EQ(w.List->Count(), 7) << c.Name;
    } else {
      EXPECT_EQ(w.Order(), TReorderWindow::Rows({0, 1, 2, 3, 4, 5, 6, 7})) << c.Name;
    }
    // The release that follows does nothing more.
    w.Release(w.RowPoint(0));
    EXPECT_EQ(w.Log.Calls, 1) << c.Name;
  }
}

TEST(ListReorder, PressesThatNeverBecomeADragChangeNothing) {
  TReorderWindow w;
  w.Select({2});
  // A click, and moves of 3 pixels at most.
  w.Press(w.RowPoint(2));
  // Three pixels each way keeps the helper in `kPressed`.
  w.Move(Shifted(w.RowPoint(2), 3, 3));
  EXPECT_EQ(w.Helper->State(), TDragDropFrameListHelper::kPressed);
  w.Release(w.RowPoint(2));
  EXPECT_EQ(w.Helper->State(), TDragDropFrameListHelper::kIdle);
  // A row that may not be dragged.
  w.Log.CanDrag = false;
  w.StartDragOf(2);
  EXPECT_EQ(w.Helper->State(), TDragDropFrameListHelper::kIdle);
  EXPECT_EQ(w.Helper->DragControl(), nullptr);
  EXPECT_TRUE(w.PlainLayout());
  w.Release(w.RowPoint(2));
  // A right press is not a drag's press.
  w.Log.CanDrag = true;
  // A right press neither starts a press nor calls any callback.
  w.Send(kxDrawFrameUtils::kMouseDown, w.RowPoint(2), 0, kMouseButtonRight);
  EXPECT_EQ(w.Helper->State(), TDragDropFrameListHelper::kIdle);
  EXPECT_EQ(w.Log.Calls, 0);
  EXPECT_EQ(w.Order(), TReorderWindow::Rows({0, 1, 2, 3, 4, 5, 6, 7}));
}

TEST(ListReorder, ScrollingDuringADragMovesTheGap) {
  // Thirty rows in a 120-pixel box leave room to scroll.
  TReorderWindow w(30, 120);
  w.Select({1});
  w.StartDragOf(1);
  const TPoint mouse = Shifted(w.RowPoint(3), 0, -2);
  for (int32_t round = 0; round < 3; ++round) w.Move(mouse);
  const int32_t before = w.Helper->DropIndex();
  // The drag's own auto-scroll is stopped, so only the manual scroll below changes the offset.
  kxDragDropFrameList::StopListAutoScroll(w.Box);
  // Scrolling the content up by three rows moves the drop index three slots on with no mouse move.
  w.Box->Content()->SetPosition(0, -3 * w.RowHeight());
  EXPECT_EQ(w.Helper->DropIndex(), before + 3);
  w.Release(mouse);
  // Row 1 sat above the slot, so taking it out shifts its landing place one slot back.
  EXPECT_EQ(w.Row(before + 3 - 1)->GetCaption()->Text(), u"Row 1");
}

TEST(ListReorder, WithoutAMakerTheCopyShowsTheRowCaption) {
  TReorderWindow w;
  // Puts the floating copy in the viewport, which the parent check below relies on.
  w.Helper->UseViewport = true;
  w.Select({4});
  w.StartDragOf(4);
  TFrameControl* copy = w.Helper->DragControl();
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->Parent(), w.Box->Viewport());
  // With no control maker set, the copy holds a caption with the row's text and the row's width.
  auto* caption = dynamic_cast<TFrameCaption*>(copy->FirstChild());
  ASSERT_NE(caption, nullptr);
  EXPECT_EQ(caption->Text(), u"Row 4");
  EXPECT_EQ(caption->Width(), w.Row(4)->Width());
  w.Escape();
}

}  // namespace
}  // namespace tamrel
