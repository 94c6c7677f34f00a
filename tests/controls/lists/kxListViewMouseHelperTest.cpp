/*
 * Tests the list box mouse helper. A press on free space becomes a rubber band once the mouse
 * moves 3 pixels, and a press on a row becomes a drag at 4 pixels. The checks cover the helper's
 * state, the shared drag-drop manager, the drag callbacks and how the band merges with the
 * press-time selection according to the press modifiers. They also cover what ends a band,
 * autoscroll when the band leaves the viewport, and the BandSelectRule table. TMouseWindow builds
 * the box, wires each row's mouse events to the helper and logs the drag callbacks, and each case
 * builds a fresh window so no state carries over.
 */
#include "controls/lists/kxListViewMouseHelper.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "controls/lists/kxAnimationHelper.h"
#include "controls/lists/kxSelectionCtrl.h"
#include "tests/controls/lists/ListBoxTestKit.h"

namespace tamrel {
namespace {

using kxDrawFrameUtils::TMouseData;

// Counts the drag callbacks so tests can check how often each fired; Cancelled keeps the flag of
// the most recent end.
struct TListBoxDragLog {
  int32_t Starts = 0;
  int32_t Steps = 0;
  int32_t Ends = 0;
  bool Cancelled = false;
  void Start(TDragDropData* data, TMouseData*) {
    ++Starts;
    EXPECT_NE(data, nullptr);
  }
  // Each step in these tests is expected to arrive with the flag false; a true value fails the
  // test.
  void Dragging(TFrameListBox*, bool& flag) {
    EXPECT_FALSE(flag);
    ++Steps;
  }
  void End(TFrameListBox*, bool cancelled) {
    ++Ends;
    Cancelled = cancelled;
  }
};

// Rows in a list box whose list is only as wide as its rows, so the
// viewport right of them is free space; the owner's part (forwarding the
// rows' mouse) is done here.
struct TMouseWindow : TListBoxWindow {
  TMouseListBoxHelper* Helper = nullptr;
  TListBoxDragLog Log;

  TMouseWindow(int32_t rows, int32_t height) : TListBoxWindow(rows, MakeRect(0, 0, 200, height)) {
    // With Fill off the list is only as wide as its rows, which leaves the viewport to their right
    // as free space for bands.
    Box->Fill = false;
    Box->LayoutList();
    Helper = new TMouseListBoxHelper(Box);
    // The tag list takes the birth reference.
    Box->GetTagList()->Append(Helper);
    // Subscribing each row's mouse and leave events does the owner's forwarding; without it,
    // presses on rows never reach the helper.
    for (int32_t i = 0; i < List->Count(); ++i) {
      TEventsWithTags* events = TFrameControl::GetEvents(Row(i));
      events->Subscribe(kCtlMouseEvent, Helper);
      events->Subscribe(kCtlMouseLeave, Helper);
    }
    // Binding the three callbacks to Log lets the tests count starts, steps and ends through the
    // helper.
    Helper->OnStartDrag = TListBoxStartDragProc::Bind<&TListBoxDragLog::Start>(&Log);
    Helper->OnDragging = TListBoxDraggingProc::Bind<&TListBoxDragLog::Dragging>(&Log);
    Helper->OnDragEnd = TListBoxDragEndProc::Bind<&TListBoxDragLog::End>(&Log);
  }
  // The drag-drop manager is shared, so any drag still open is finished here to keep it from
  // reaching the next window.
  ~TMouseWindow() { DragDropManager()->FinishDrag(nullptr, true); }
  // Free viewport space right of the rows, at form y.
  TPoint Free(int32_t y) const { return TPoint{List->Width() + 60, y}; }
  TPoint RowLeft(int32_t i) const { return RowPoint(i, 10); }
};

// Below the threshold the state stays Pressed with no band and no drag. Release returns to Idle
// from every case.
TEST(ListBoxMouse, ABandNeedsThreePixelsAndAnItemDragFour) {
  struct TCase {
    const char* Name;
    bool OnItem;
    int32_t Distance;
    uint8_t State;
  };
  const std::vector<TCase> cases{
      {"free space, 2 px", false, 2, TMouseListBoxHelper::kPressed},
      {"free space, 3 px", false, 3, TMouseListBoxHelper::kSelecting},
      {"item, 3 px", true, 3, TMouseListBoxHelper::kPressed},
      {"item, 4 px", true, 4, TMouseListBoxHelper::kDragging},
  };
  for (const TCase& c : cases) {
    TMouseWindow w(4, 200);
    const TPoint press = c.OnItem ? w.RowLeft(1) : w.Free(150);
    w.Press(press);
    EXPECT_EQ(w.Helper->State(), TMouseListBoxHelper::kPressed) << c.Name;
    // Moving straight up by Distance: 3 px on free space starts a band, while 3 px on a row is
    // still one short of a drag.
    w.Move(Shifted(press, 0, -c.Distance));
    EXPECT_EQ(w.Helper->State(), c.State) << c.Name;
    EXPECT_EQ(w.Helper->Band() != nullptr, c.State == TMouseListBoxHelper::kSelecting) << c.Name;
    EXPECT_EQ(DragDropManager()->Dragging(), c.State == TMouseListBoxHelper::kDragging) << c.Name;
    w.Release(press);
    EXPECT_EQ(w.Helper->State(), TMouseListBoxHelper::kIdle) << c.Name;
    EXPECT_EQ(w.Helper->Band(), nullptr) << c.Name;
    EXPECT_FALSE(DragDropManager()->Dragging()) << c.Name;
  }
}

TEST(ListBoxMouse, AnItemDragGoesThroughTheManagerAndTheCallbacks) {
  TMouseWindow w(4, 200);
  w.Press(w.RowLeft(1));
  // 5 px to the right passes the 4 px threshold, so this one move both starts the drag and counts
  // its first step.
  w.Move(Shifted(w.RowLeft(1), 5, 0));
  EXPECT_EQ(w.Log.Starts, 1);
  EXPECT_EQ(w.Log.Steps, 1);
  ASSERT_TRUE(DragDropManager()->Dragging());
  EXPECT_EQ(DragDropManager()->DragData()->Source, w.Box);
  // Later moves only add steps; the start callback stays at one.
  w.Move(Shifted(w.RowLeft(3), 5, 0));
  EXPECT_EQ(w.Log.Starts, 1);
  EXPECT_EQ(w.Log.Steps, 2);
  w.Release(w.RowLeft(3));
  EXPECT_EQ(w.Log.Ends, 1);
  EXPECT_FALSE(w.Log.Cancelled);
  EXPECT_FALSE(DragDropManager()->Dragging());
  // Escape cancels; it is taken also when nothing runs.
  w.List->TakeFocus();
  w.Press(w.RowLeft(2));
  w.Move(Shifted(w.RowLeft(2), 0, 6));
  // Escape during a drag ends it with Cancelled set and returns the helper to Idle.
  EXPECT_TRUE(w.Escape());
  EXPECT_EQ(w.Log.Ends, 2);
  EXPECT_TRUE(w.Log.Cancelled);
  EXPECT_EQ(w.Helper->State(), TMouseListBoxHelper::kIdle);
  EXPECT_FALSE(DragDropManager()->Dragging());
  w.Release(w.RowLeft(2));
  // With nothing running, Escape is still reported as taken.
  EXPECT_TRUE(w.Escape());
  // A right press does nothing in Idle.
  w.Send(kxDrawFrameUtils::kMouseDown, w.Free(150), 0, kMouseButtonRight);
  EXPECT_EQ(w.Helper->State(), TMouseListBoxHelper::kIdle);
}

// Rows 0 and 1 selected at the press; the band sweeps rows 1 to 3 from free
// space below them, the keys already released.
TEST(ListBoxMouse, TheBandCombinesWithThePressSelectionByThePressModifiers) {
  struct TCase {
    const char* Name;
    uint8_t Modifiers;
    std::vector<int32_t> Swept;
    std::vector<int32_t> OffTheRows;
  };
  // Worked Ctrl case: the snapshot {0, 1} meets the sweep {1, 2, 3}. Row 0 is kept, hit row 1
  // toggles off, and rows 2 and 3 toggle on, giving {0, 2, 3}. Alt and Super act as no modifier
  // here.
  const std::vector<TCase> cases{
      {"none", 0, {1, 2, 3}, {}},
      {"Shift", kModifierShift, {0, 1, 2, 3}, {0, 1}},
      {"Ctrl", kModifierCtrl, {0, 2, 3}, {0, 1}},
      {"Ctrl+Shift", kModifierCtrl | kModifierShift, {1}, {}},
      {"Alt", kModifierAlt, {1, 2, 3}, {}},
      {"Super", kModifierCmd, {1, 2, 3}, {}},
  };
  for (const TCase& c : cases) {
    TMouseWindow w(6, 300);
    w.Select({0, 1});
    // Right of row 3, near its bottom.
    const TPoint press{w.List->Width() + 20, TFrameControl::LocalToForm(w.Row(4), 0, 0).Y - 3};
    w.Press(press, c.Modifiers);
    w.Move(w.RowLeft(1));
    ASSERT_EQ(w.Helper->State(), TMouseListBoxHelper::kSelecting) << c.Name;
    EXPECT_EQ(w.Selected(), c.Swept) << c.Name;
    // Back off the rows: the rule applies to the press snapshot again.
    w.Move(Shifted(press, 0, -1));
    EXPECT_EQ(w.Selected(), c.OffTheRows) << c.Name;
    w.Move(w.RowLeft(1));
    // Move and release carry no modifiers, yet the result still follows the press modifiers.
    w.Release(w.RowLeft(1));
    EXPECT_EQ(w.Selected(), c.Swept) << c.Name;
  }
}

// Only a release commits the band; every other ending restores the selection taken at the press,
// here {4}.
TEST(ListBoxMouse, EndingABandKeepsItsSelectionOnlyOnRelease) {
  struct TCase {
    const char* Name;
    std::function<void(TMouseWindow&)> End;
    bool Keeps;
  };
  const std::vector<TCase> cases{
      {"release", [](TMouseWindow& w) { w.Release(w.RowLeft(1)); }, true},
      {"escape", [](TMouseWindow& w) { EXPECT_TRUE(w.Escape()); }, false},
      {"second press",
       [](TMouseWindow& w) { w.Send(kxDrawFrameUtils::kMouseDown, w.RowLeft(1), 0, kMouseButtonRight); }, false},
      {"double click", [](TMouseWindow& w) { w.Send(kxDrawFrameUtils::kMouseDoubleClick, w.RowLeft(1)); }, false},
      {"mouse leave", [](TMouseWindow& w) { w.Helper->MouseLeave(); }, false},
      {"focus loss", [](TMouseWindow& w) { w.Window.Add(w.Window.Root.Get(), "other", true)->TakeFocus(); }, false},
  };
  for (const TCase& c : cases) {
    TMouseWindow w(6, 300);
    w.List->TakeFocus();
    ASSERT_TRUE(w.Box->Focused()) << c.Name;
    w.Select({4});
    // 30 px below the top of row 5 on free space, so a band swept up to row 1 covers rows 1 to 5
    // and, with no modifier, selects exactly those.
    const TPoint press{w.List->Width() + 20, TFrameControl::LocalToForm(w.Row(5), 0, 0).Y + 30};
    w.Press(press);
    w.Move(w.RowLeft(1));
    ASSERT_EQ(w.Selected(), (std::vector<int32_t>{1, 2, 3, 4, 5})) << c.Name;
    c.End(w);
    EXPECT_EQ(w.Helper->State(), TMouseListBoxHelper::kIdle) << c.Name;
    EXPECT_EQ(w.Helper->Band(), nullptr) << c.Name;
    const std::vector<int32_t> expected = c.Keeps ? std::vector<int32_t>{1, 2, 3, 4, 5} : std::vector<int32_t>{4};
    EXPECT_EQ(w.Selected(), expected) << c.Name;
  }
}

TEST(ListBoxMouse, ABandAboveTheListStopsAtTheTopAndGrowsAsTheListScrolls) {
  // 40 rows in a 100 px viewport. Moving the content to y -200 scrolls the list 200 px down.
  TMouseWindow w(40, 100);
  TFramePanel* content = w.Box->Content();
  content->SetPosition(0, -200);
  const TPoint press = w.Free(50);
  w.Press(press);
  w.Move(TPoint{10, -30});
  ASSERT_EQ(w.Helper->State(), TMouseListBoxHelper::kSelecting);
  TVirtualSelection* band = w.Helper->Band();
  // BandStart is in content coordinates: form y 50 plus the 200 px scroll gives 250.
  EXPECT_EQ(w.Helper->BandStart(), (TPoint{press.X, 250}));
  // Clamped to the viewport's top edge: content y 200.
  EXPECT_EQ(band->GetPosition(), (TPoint{10, 200}));
  // The band runs from content y 200 down to the press at 250, so it is 50 px high.
  EXPECT_EQ(band->Height(), 50);
  kxAnimationHelper::TMoveHelper* mover = kxAnimationHelper::FindMoveHelper(w.Box);
  ASSERT_NE(mover, nullptr);
  EXPECT_TRUE(mover->Running());
  // With the mouse above the viewport, the mover heads for content position 0, the list's top.
  EXPECT_EQ(mover->To(), (TPoint{0, 0}));
  // 270 pixels per 100 ms above the viewport: the top within 75 ms.
  w.TickAfter(40);
  // Two 40 ms ticks give 80 ms, past the 75 ms that the 200 px needs.
  w.TickAfter(40);
  EXPECT_EQ(content->GetPosition().Y, 0);
  // The band followed the re-sent mouse to the list's new top.
  EXPECT_EQ(band->GetPosition(), (TPoint{10, 0}));
  // The band now spans content y 0 to the press at 250.
  EXPECT_EQ(band->Height(), 250);
  // The last selected row is the one holding band pixel 249. With 20 px rows, for example, that is
  // row 12 (240–259), and row 13 stays unselected.
  const int32_t lastHit = (250 - 1) / w.RowHeight();
  EXPECT_TRUE(w.Row(lastHit)->Selected());
  EXPECT_FALSE(w.Row(lastHit + 1)->Selected());
  EXPECT_TRUE(w.Row(0)->Selected());
  w.Release(TPoint{10, -30});
  // Releasing the band also stops the autoscroll.
  EXPECT_FALSE(mover->Running());
}

// y 95 sits in the lower edge zone of the 100 px viewport. A 2 px move stays under the 3 px band
// threshold, so no band or autoscroll starts and the content stays at 0.
TEST(ListBoxMouse, AClickThatStaysBelowTheBandThresholdNearAnEdgeScrollsNothing) {
  TMouseWindow w(40, 100);
  // Inside the lower zone of the viewport, on free space.
  const TPoint press = w.Free(95);
  w.Press(press);
  w.Move(TPoint{press.X, press.Y + 2});
  EXPECT_EQ(w.Helper->State(), TMouseListBoxHelper::kPressed);
  w.Release(TPoint{press.X, press.Y + 2});
  kxAnimationHelper::TMoveHelper* mover = kxAnimationHelper::FindMoveHelper(w.Box);
  EXPECT_TRUE(mover == nullptr || !mover->Running());
  w.TickAfter(100);
  EXPECT_EQ(w.Box->Content()->GetPosition().Y, 0);
}

// Arguments are modifiers, selected at press, and hit. The rows read: plain drops an unhit row;
// Shift keeps it; Ctrl toggles a hit row; Ctrl+Shift keeps a hit row only if it was selected at
// the press; Alt with Shift no longer keeps an unhit row.
TEST(BandSelectRule, Table) {
  struct TCase {
    uint8_t Modifiers;
    bool Snapshot;
    bool Hit;
    bool Selected;
  };
  const std::vector<TCase> cases{
      {0, true, false, false},
      {kModifierShift, true, false, true},
      {kModifierShift, false, false, false},
      {kModifierCtrl, true, true, false},
      {kModifierCtrl, false, true, true},
      {kModifierCtrl | kModifierShift, true, true, true},
      {kModifierCtrl | kModifierShift, false, true, false},
      {kModifierShift | kModifierAlt, true, false, false},
  };
  for (const TCase& c : cases)
    EXPECT_EQ(BandSelectRule(c.Modifiers, c.Snapshot, c.Hit), c.Selected)
        << int(c.Modifiers) << " " << c.Snapshot << " " << c.Hit;
}

}  // namespace
}  // namespace tamrel
