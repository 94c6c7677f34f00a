/*
 * Drives a list view's mouse and keyboard handling through synthetic events and checks the
 * selection, anchor, focus, rubber band, drag-and-drop and edge scrolling that result.
 * TInputWindow lays out a multi-select grid and sends mouse events through the window's device. It
 * keeps a mask of held buttons, so moves and releases carry them like real input. Its manual clock
 * and frame ticks step the edge scrolling. TDraggingView reports what it drags and how its drags
 * end, and TFileTarget records what a second view receives, so each test can read both sides of a
 * drag.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "controls/drag/kxDragDrop.h"
#include "controls/lists/kxListView3.h"
#include "core/text/kxStrings.h"
#include "tests/controls/standard/StdControlsTestKit.h"
#include "tests/core/ManualClock.h"

namespace tamrel {
namespace {

using kxDrawFrameUtils::TMouseData;

// A view that drags the indexes of its selected items as a file list.
class TDraggingView : public TFrameListView {
public:
  using TFrameListView::TFrameListView;
  // Writes one file-list entry holding a name per selected item, in index order. The suffix is a
  // single character counted up from '0', so the names read as digits only for indexes below 10.
  bool FillDragData(TDragDropData* data) override {
    std::vector<UString> names;
    for (int32_t i = 0; i < GetCount(); ++i)
      if (IsItemSelected(i)) names.push_back(u"item" + UString(1, static_cast<char16_t>(u'0' + i)));
    WriteStrings(data->AddFormat(DragDropFileListFormat(), 1), names);
    return true;
  }
  // Logs the receiving control's name, or "none" when the drag ended over no target, followed by
  // the cancel flag as 0 or 1; a completed drop gives, for example, "other 0".
  void DragFinished(TFrameControl* target, TDragDropData*, TMouseData*, bool cancelled) override {
    Finished.push_back((target ? target->Name().ToAnsi() : std::string("none")) + " " + std::to_string(cancelled));
  }
  // Counts every request. With Decline set the base class is not called, so no drag session
  // begins, and the view stays in its drag action until the button is released.
  void StartDrag(TMouseData* mouse) override {
    ++DragStarts;
    if (!Decline) TFrameListView::StartDrag(mouse);
  }
  std::vector<std::string> Finished;
  int32_t DragStarts = 0;
  bool Decline = false;
};

// A drop target that keeps the file names of the last drop.
class TFileTarget : public TDragDropHelper {
public:
  using TDragDropHelper::TDragDropHelper;
  // Accepts data only when it carries the file-list format that FillDragData writes.
  bool CanAccept(TDragDropData* data, TMouseData*) override {
    return data->IndexOfFormat(DragDropFileListFormat(), 1) >= 0;
  }
  // Records the state passed on each move over the target, in order, and returns 1 for every one.
  int32_t DragOver(TDragDropData*, TMouseData*, int32_t state) override {
    States.push_back(state);
    return 1;
  }
  // Rewinds the stream so the read starts at the first name, and empties Files first so it holds
  // only the names of the latest drop.
  void Drop(TDragDropData* data, TMouseData*, bool cancelled) override {
    Cancelled = cancelled;
    Source = data->Source;
    TMemoryStream* stream = data->Stream(data->IndexOfFormat(DragDropFileListFormat(), 1));
    stream->SetPosition(0);
    Files.ReleaseItems();
    ReadStringList(stream, &Files);
  }
  std::vector<int32_t> States;
  // Starts true, so a test sees false only after Drop was called for an uncancelled drag.
  bool Cancelled = true;
  TRefObject* Source = nullptr;
  TStringList Files;
};

// A grid view of 376 x 300 at (0, 0): two columns of 120 x 80 cells at
// x 30 and 210, rows 84 apart (the first four rows show), each with a
// 60 x 40 content in its middle. (180, 40) lies between the columns, on
// no cell.
struct TInputWindow {
  TManualClock Clock{1000};
  TControlWindow Window;
  TDraggingView* View = nullptr;
  // Held buttons as modifier bits. Press and Release keep this mask, and Send ORs it into every
  // event, so a move between them reads as a move with the button down.
  uint8_t Buttons = 0;

  // Sizes the root well beyond the view so every bound fits, turns on multi-select and turns off
  // animated item scrolling. The items are added between HoldLayout and ReleaseLayout, so the
  // cells are laid out in one pass.
  explicit TInputWindow(int32_t count, bool multiRow = true, TRect bounds = MakeRect(0, 0, 376, 300)) {
    Window.Root->SetSize(1000, 800);
    View = Window.Add<TDraggingView>(Window.Root.Get(), "view", false, bounds);
    View->SetMultiRow(multiRow);
    View->MultiSelect = true;
    View->AnimatedScroll = false;
    View->HoldLayout();
    for (int32_t i = 0; i < count; ++i) Add(i);
    View->ReleaseLayout();
  }
  // Puts a 60 x 40 content into a new cell at index; in the 120 x 80 cell it is centred at (30,
  // 20).
  void Add(int32_t index) {
    auto* content = new TGroupControl(View->InsertItem(index));
    TRefObject::DropReference(content);
    content->SetSize(60, 40);
    View->GetItem(index)->SetContent(content);
  }
  // The middle of an item's content, in form coordinates.
  TPoint At(int32_t index) const {
    // (30, 20) is half of the content's 60 x 40, so the point lies inside the content rather than
    // on the cell's free area.
    return TFrameControl::LocalToForm(View->GetItem(index)->Content(), 30, 20);
  }
  void Send(uint8_t kind, TPoint p, uint8_t modifiers, int32_t button) {
    Window.Device->DispatchMouse(Window.Root->Frame(), p, p, static_cast<uint8_t>(modifiers | Buttons), kind, button,
                                 true);
  }
  // The bit is set before sending, so the press event already carries its own button; Release
  // clears it first, so the up event no longer does.
  void Press(TPoint p, uint8_t modifiers = 0, int32_t button = kMouseButtonLeft) {
    Buttons |= button == kMouseButtonLeft ? kMouseLeftBit : kMouseRightBit;
    Send(kxDrawFrameUtils::kMouseDown, p, modifiers, button);
  }
  void Move(TPoint p, uint8_t modifiers = 0) { Send(kxDrawFrameUtils::kMouseMove, p, modifiers, 0); }
  void Release(TPoint p, uint8_t modifiers = 0, int32_t button = kMouseButtonLeft) {
    Buttons &= button == kMouseButtonLeft ? ~kMouseLeftBit : ~kMouseRightBit;
    Send(kxDrawFrameUtils::kMouseUp, p, modifiers, button);
  }
  void Click(TPoint p, uint8_t modifiers = 0) {
    Press(p, modifiers);
    Release(p, modifiers);
  }
  // True when a handler marked the key as handled; the tests expect false for keys the view lets
  // pass on.
  bool Key(uint16_t code, uint8_t modifiers = 0) {
    TRef<TKeyboardData> key = KeyRecord(kKeyboardDown, code, modifiers);
    DeliverKey(Window.Root.Get(), key.Get());
    return key->Handled != 0;
  }
  void Select(std::initializer_list<int32_t> indexes) {
    View->DeselectAll();
    for (int32_t i : indexes) View->SelectItem(i, true);
  }
  // Selected indexes joined without separators in ascending order, e.g. "023"; an index of 10 or
  // more adds two digits, as in "11".
  std::string Selected() const {
    std::string text;
    for (int32_t i = 0; i < View->GetCount(); ++i)
      if (View->IsItemSelected(i)) text += std::to_string(i);
    return text;
  }
  void TickAfter(int64_t ms) {
    Clock.Advance(ms);
    Window.Device->RunFrameTicks();
  }
};

TPoint Offset(TPoint p, int32_t dx, int32_t dy) { return {p.X + dx, p.Y + dy}; }
// A point between the two cell columns, on no item, used to start rubber bands.
constexpr TPoint kEmpty{180, 40};

// Each case sets the selection, focus and anchor, presses and releases on one spot, and checks the
// selection both while the button is down and after. A plain or Ctrl press on an item leaves the
// selection alone until the release, while Shift ranges apply at the press. With Ctrl and Shift,
// the range from the anchor takes the focused item's state: focus 5 is unselected, so items 1 to 3
// are cleared from 01234, leaving 04.
TEST(ListViewInput, ClicksSelectByTheirModifiers) {
  struct TCase {
    const char* Name;
    std::initializer_list<int32_t> Before;
    int32_t Focused;
    int32_t Anchor;
    int32_t Clicked;
    uint8_t Modifiers;
    const char* WhileDown;
    const char* After;
  };
  const TCase cases[] = {
      {"plain on one of several selected", {0, 1, 2}, 0, 0, 1, 0, "012", "1"},
      {"plain on an unselected item", {0, 1}, 0, 0, 3, 0, "3", "3"},
      {"plain on empty room", {0, 1}, 0, 0, -1, 0, "", ""},
      {"ctrl adds on release", {0}, 0, 0, 3, kCtrl, "0", "03"},
      {"ctrl removes on release", {0, 3}, 0, 0, 3, kCtrl, "03", "0"},
      {"shift without an anchor starts at 0", {5}, 5, -1, 3, kShift, "0123", "0123"},
      {"shift from the anchor", {}, 4, 4, 2, kShift, "234", "234"},
      {"ctrl shift gives the range the focused state", {1}, 1, 1, 4, kCtrl | kShift, "1234", "1234"},
      {"ctrl shift clears with an unselected focus", {0, 1, 2, 3, 4}, 5, 1, 3, kCtrl | kShift, "01234", "04"},
  };
  for (const TCase& c : cases) {
    TInputWindow w(6);
    w.Select(c.Before);
    w.View->SetFocusedIndex(c.Focused);
    w.View->Anchor = c.Anchor;
    // A Clicked of -1 presses on empty room instead of an item.
    const TPoint p = c.Clicked >= 0 ? w.At(c.Clicked) : kEmpty;
    w.Press(p, c.Modifiers);
    EXPECT_EQ(w.Selected(), c.WhileDown) << c.Name;
    // Every press, on an item or not, puts the view into its captured action until the release.
    EXPECT_EQ(w.View->Action, TListViewAction::lvaCaptured) << c.Name;
    w.Release(p, c.Modifiers);
    EXPECT_EQ(w.Selected(), c.After) << c.Name;
    EXPECT_EQ(w.View->Action, TListViewAction::lvaNone) << c.Name;
    // Only a click on an item moves the focus to it.
    if (c.Clicked >= 0) { EXPECT_EQ(w.View->GetFocusedIndex(), c.Clicked) << c.Name; }
  }
}

// A plain or Ctrl click sets the anchor to the clicked item and Shift clicks keep it. The second
// Shift click from anchor 1 therefore replaces 1234 with the range 01.
TEST(ListViewInput, ShiftClicksKeepTheAnchorOthersMoveIt) {
  TInputWindow w(6);
  w.Click(w.At(1));
  EXPECT_EQ(w.View->Anchor, 1);
  w.Click(w.At(4), kShift);
  EXPECT_EQ(w.Selected(), "1234");
  EXPECT_EQ(w.View->Anchor, 1);
  w.Click(w.At(0), kShift);
  EXPECT_EQ(w.Selected(), "01");
  w.Click(w.At(5), kCtrl);
  EXPECT_EQ(w.View->Anchor, 5);
}

// With multi-select off, Shift still selects only the clicked item, and a Ctrl click on the
// selected item leaves nothing selected.
TEST(ListViewInput, SingleSelectKeepsOneAndCtrlDeselectsIt) {
  TInputWindow w(6);
  w.View->SetMultiSelect(false);
  w.Click(w.At(2));
  w.Click(w.At(4), kShift);
  EXPECT_EQ(w.Selected(), "4");
  w.Click(w.At(4), kCtrl);
  EXPECT_EQ(w.Selected(), "");

  // Turning multi-select off keeps only the focused item's state.
  w.View->SetMultiSelect(true);
  w.Select({0, 1, 3});
  w.View->SetFocusedIndex(1);
  w.View->SetMultiSelect(false);
  EXPECT_EQ(w.Selected(), "1");
}

// A 4 px move in each axis stays below the threshold: no drag starts from an item, no band from
// empty room, and the view keeps its captured action.
TEST(ListViewInput, SmallMovesStartNothing) {
  TInputWindow w(6);
  w.Press(w.At(1));
  w.Move(Offset(w.At(1), 4, -4));
  EXPECT_EQ(w.View->Action, TListViewAction::lvaCaptured);
  w.Release(Offset(w.At(1), 4, -4));
  EXPECT_EQ(w.View->DragStarts, 0);

  w.Press(kEmpty);
  w.Move(Offset(kEmpty, -4, 4));
  EXPECT_EQ(w.View->Action, TListViewAction::lvaCaptured);
  EXPECT_FALSE(w.View->RubberBand);
  w.Release(Offset(kEmpty, -4, 4));
}

// Pressing at (180, 40) and moving to (300, 130) makes a band whose bounds end one past the
// pointer, at (301, 131), and which covers the right-hand items of rows 0 and 1. The result is
// worked out against the selection at the press, {0, 1}: plain replaces it with 13, Ctrl flips 1
// off and 3 on, and Shift adds both. It is applied during the move and kept at the release, when
// the band frame goes.
TEST(ListViewInput, RubberBandsCombineWithThePressSnapshot) {
  struct TCase {
    const char* Name;
    uint8_t Modifiers;
    const char* Selected;
  };
  // Items 0 and 1 are selected; the band covers items 1 and 3.
  const TCase cases[] = {{"plain", 0, "13"}, {"ctrl toggles", kCtrl, "03"}, {"shift adds", kShift, "013"}};
  for (const TCase& c : cases) {
    TInputWindow w(6);
    w.Select({0, 1});
    w.Press(kEmpty, c.Modifiers);
    w.Move({300, 130}, c.Modifiers);
    EXPECT_EQ(w.View->Action, TListViewAction::lvaSelection) << c.Name;
    ASSERT_TRUE(w.View->RubberBand) << c.Name;
    EXPECT_EQ(w.View->RubberBand->Name().ToAnsi(), "MouseSelection");
    EXPECT_EQ(RectText(w.View->RubberBand->GetBounds()), RectText(MakeRect(180, 40, 301, 131))) << c.Name;
    EXPECT_EQ(w.Selected(), c.Selected) << c.Name;
    w.Release({300, 130}, c.Modifiers);
    EXPECT_EQ(w.Selected(), c.Selected) << c.Name;
    EXPECT_FALSE(w.View->RubberBand) << c.Name;
  }
}

// The band is clamped to the container: moving to (-50, -60) stops it at (0, 0), and it still
// reaches cell 0 at x 30.
TEST(ListViewInput, TheBandIsClampedToTheContent) {
  TInputWindow w(6);
  w.Press(kEmpty);
  w.Move({-50, -60});
  // The container starts at the scroller's origin: nothing left of or above 0.
  EXPECT_EQ(RectText(w.View->RubberBand->GetBounds()), RectText(MakeRect(0, 0, 181, 41)));
  EXPECT_EQ(w.Selected(), "0");
  w.Release({-50, -60});
}

// Escape is not reported as handled, yet it ends the band and puts back 05, the selection at the
// press; leaving the view does the same.
TEST(ListViewInput, EscapeOrLeavingRestoresTheSelectionOfThePress) {
  TInputWindow w(6);
  w.Select({0, 5});
  w.Press(kEmpty);
  w.Move({300, 130});
  EXPECT_EQ(w.Selected(), "13");
  EXPECT_FALSE(w.Key(kKeyEscape));
  EXPECT_EQ(w.Selected(), "05");
  EXPECT_EQ(w.View->Action, TListViewAction::lvaNone);
  EXPECT_FALSE(w.View->RubberBand);
  w.Release({300, 130});

  w.Press(kEmpty);
  w.Move({300, 130});
  w.View->MouseLeave();
  EXPECT_EQ(w.Selected(), "05");
  EXPECT_EQ(w.View->Action, TListViewAction::lvaNone);
}

// With Ctrl the band flips the press's selection {1}. At (300, 50) it covers only item 1, leaving
// nothing selected. Later it reaches rows 0 to 2 of the right column, items 1, 3 and 5: 1 flips
// off, 3 flips on, and 5, absent from the snapshot, counts as unselected and turns on.
TEST(ListViewInput, ItemsArrivingDuringABandCountAsUnselectedInTheSnapshot) {
  TInputWindow w(4);
  w.Select({1});
  w.Press(kEmpty, kCtrl);
  w.Move({300, 50}, kCtrl);
  EXPECT_EQ(w.Selected(), "");
  // A listing adds two items while the band is out; the band then covers
  // the new item 5 too.
  w.Add(4);
  w.Add(5);
  w.Move({300, 190}, kCtrl);
  EXPECT_EQ(w.Selected(), "35");
  // Escape brings back the press's selection, which had no new items.
  w.Key(kKeyEscape);
  EXPECT_EQ(w.Selected(), "1");
}

// A right press on an unselected item makes it the only selection and the focus.
TEST(ListViewInput, RightPressSelectsAnUnselectedItemAndEndsABand) {
  TInputWindow w(6);
  w.Select({0, 1});
  w.Press(w.At(3), 0, kMouseButtonRight);
  w.Release(w.At(3), 0, kMouseButtonRight);
  EXPECT_EQ(w.Selected(), "3");
  EXPECT_EQ(w.View->GetFocusedIndex(), 3);
  // A selected item keeps the selection for its context menu.
  w.Select({0, 3});
  w.Press(w.At(3), 0, kMouseButtonRight);
  w.Release(w.At(3), 0, kMouseButtonRight);
  EXPECT_EQ(w.Selected(), "03");
}

// A 5 px move from a selected item starts a drag of all three selected items. The target logs
// state 0 on the first move over it and 1 on the next, and it receives item0, item2 and item3 with
// the view as the source.
TEST(ListViewInput, DraggingASelectedItemDragsAllOfThem) {
  TInputWindow w(6);
  TFrameListView* other = w.Window.Add<TFrameListView>(w.Window.Root.Get(), "other", false, MakeRect(400, 0, 700, 200));
  auto* target = new TFileTarget(DragDropManager(), other);

  w.Select({0, 2, 3});
  w.Press(w.At(2));
  w.Move(Offset(w.At(2), 5, 0));
  EXPECT_EQ(w.View->Action, TListViewAction::lvaDragDrop);
  ASSERT_TRUE(DragDropManager()->Dragging());
  EXPECT_EQ(DragDropManager()->DragData()->Source, w.View);
  EXPECT_EQ(w.Selected(), "023");
  w.Move({450, 50});
  w.Move({460, 60});
  w.Release({460, 60});
  EXPECT_FALSE(DragDropManager()->Dragging());
  EXPECT_EQ(w.View->Action, TListViewAction::lvaNone);
  EXPECT_EQ(target->States, (std::vector<int32_t>{0, 1}));
  EXPECT_FALSE(target->Cancelled);
  EXPECT_EQ(target->Source, w.View);
  ASSERT_EQ(target->Files.ItemCount(), 3);
  EXPECT_EQ(target->Files.TextAt(2), u"item3");
  EXPECT_EQ(w.View->Finished, (std::vector<std::string>{"other 0"}));
  // The drag leaves the selection as it was.
  EXPECT_EQ(w.Selected(), "023");
}

// A Ctrl press on an unselected item does not select it, but a 6 px move that starts a drag adds
// it, so it is dragged together with item 0.
TEST(ListViewInput, CtrlPressThenDragAddsTheItemFirst) {
  TInputWindow w(6);
  w.Select({0});
  w.Press(w.At(4), kCtrl);
  EXPECT_EQ(w.Selected(), "0");
  w.Move(Offset(w.At(4), 0, 6), kCtrl);
  EXPECT_EQ(w.Selected(), "04");
  EXPECT_TRUE(DragDropManager()->Dragging());
  // Released without a further move: a cancel with no target.
  w.Release(Offset(w.At(4), 0, 6), kCtrl);
  EXPECT_EQ(w.View->Finished, (std::vector<std::string>{"none 1"}));
}

// StartDrag is asked once even though two moves pass the threshold. The view stays in its drag
// action even though the manager has no drag.
TEST(ListViewInput, ADeclinedDragKeepsTheDragStateUntilTheRelease) {
  TInputWindow w(6);
  w.View->Decline = true;
  w.Press(w.At(0));
  w.Move(Offset(w.At(0), 10, 10));
  w.Move(Offset(w.At(0), 20, 10));
  EXPECT_EQ(w.View->DragStarts, 1);
  EXPECT_FALSE(DragDropManager()->Dragging());
  EXPECT_EQ(w.View->Action, TListViewAction::lvaDragDrop);
  w.Release(Offset(w.At(0), 20, 10));
  EXPECT_EQ(w.View->Action, TListViewAction::lvaNone);
}

// Leaving the view ends the drag as cancelled over no target and returns the view to no action.
TEST(ListViewInput, LeavingTheViewCancelsADrag) {
  TInputWindow w(6);
  w.Press(w.At(0));
  w.Move(Offset(w.At(0), 10, 0));
  ASSERT_TRUE(DragDropManager()->Dragging());
  w.View->MouseLeave();
  EXPECT_FALSE(DragDropManager()->Dragging());
  EXPECT_EQ(w.View->Finished, (std::vector<std::string>{"none 1"}));
  EXPECT_EQ(w.View->Action, TListViewAction::lvaNone);
}

// The 300-high view holds 40 items in 20 rows. Pressing on empty room and moving to Inset px above
// the bottom edge starts an edge scroll whose speed depends on the zone. Each zone farther from
// the edge takes three times as long per page: 300, 900 and 2700 ms. After that time the bar has
// moved about one page.
TEST(ListViewInput, TheEdgeScrollsOnePagePerTimeOfItsZone) {
  struct TCase {
    const char* Name;
    int32_t Inset;
    int64_t PageTime;
  };
  const TCase cases[] = {{"innermost zone", 5, 300}, {"second zone", 15, 900}, {"outer zone", 25, 2700}};
  for (const TCase& c : cases) {
    TInputWindow w(40);
    TFrameScrollBar* bar = w.View->VertScrollBar();
    ASSERT_NE(bar, nullptr);
    const double page = bar->PageSize();
    w.Press(kEmpty);
    w.Move({180, 300 - c.Inset});
    ASSERT_NE(w.View->ScrollAnimation(), nullptr) << c.Name;
    w.TickAfter(c.PageTime);
    EXPECT_NEAR(bar->Position(), page, 0.002) << c.Name;
    // The band follows the content as it scrolls.
    const TRect band = w.View->RubberBand->GetBounds();
    // Band bounds end one past the pointer, so Bottom - 1 is the pointer's container y after the
    // scroll.
    EXPECT_EQ(band.Bottom - 1, w.View->Container()->FormToLocal(180, 300 - c.Inset).Y) << c.Name;
    // Back in the middle the scrolling stops where it is.
    w.Move({180, 100});
    const double stopped = bar->Position();
    w.TickAfter(1000);
    EXPECT_EQ(bar->Position(), stopped) << c.Name;
    w.Release({180, 100});
  }
}

// Each case starts with item 0 and the focused item selected and the anchor on the focus, so a
// plain key shows that it replaces the selection. With two columns, Left and Right step by 1 and
// Up and Down by 2, and a step past an end keeps the focus. Ctrl moves only the focus, Ctrl Space
// flips the focused item, and Shift selects from the anchor to the new focus.
TEST(ListViewInput, KeysMoveTheFocusAndTheSelection) {
  struct TCase {
    const char* Name;
    int32_t Focused;
    uint16_t Key;
    uint8_t Modifiers;
    int32_t NewFocus;
    const char* Selected;
  };
  // Twelve items in two columns, six rows; the scroller shows 300 px.
  const TCase cases[] = {
      {"right", 2, kKeyRight, 0, 3, "3"},
      {"left", 2, kKeyLeft, 0, 1, "1"},
      {"left at the start", 0, kKeyLeft, 0, 0, "0"},
      {"down", 2, kKeyDown, 0, 4, "4"},
      {"up", 2, kKeyUp, 0, 0, "0"},
      {"up on the top row keeps the focus", 1, kKeyUp, 0, 1, "1"},
      {"down on the last row keeps the focus", 11, kKeyDown, 0, 11, "11"},
      {"home", 5, kKeyHome, 0, 0, "0"},
      {"end", 5, kKeyEnd, 0, 11, "11"},
      // 300 px below the first item's middle lies row 4.
      {"page down", 0, kKeyPageDown, 0, 8, "8"},
      {"page up", 9, kKeyPageUp, 0, 1, "1"},
      {"ctrl moves the focus alone", 2, kKeyRight, kCtrl, 3, "02"},
      {"ctrl space toggles", 2, kKeySpace, kCtrl, 2, "0"},
      {"shift extends from the anchor", 2, kKeyDown, kShift, 4, "234"},
  };
  for (const TCase& c : cases) {
    TInputWindow w(12);
    w.View->TakeFocus();
    w.View->SetFocusedIndex(c.Focused);
    w.Select({0, c.Focused});
    w.View->Anchor = c.Focused;
    // Every key in the table is reported as handled, including moves that keep the focus where it
    // is.
    EXPECT_TRUE(w.Key(c.Key, c.Modifiers)) << c.Name;
    EXPECT_EQ(w.View->GetFocusedIndex(), c.NewFocus) << c.Name;
    std::string selected;
    for (int32_t i = 0; i < w.View->GetCount(); ++i)
      if (w.View->IsItemSelected(i)) selected += std::to_string(i);
    EXPECT_EQ(selected, c.Selected) << c.Name;
  }
}

// Space without Ctrl and a letter are not handled, and neither is End in an empty view.
TEST(ListViewInput, KeysThatAreNotTheViewsPassOn) {
  TInputWindow w(4);
  w.View->TakeFocus();
  w.View->SetFocusedIndex(1);
  EXPECT_FALSE(w.Key(kKeySpace));
  EXPECT_FALSE(w.Key('A'));
  // Without Shift the anchor is let go; the Shift key takes the focus as
  // the anchor again.
  w.Key(kKeyRight);
  EXPECT_EQ(w.View->Anchor, -1);
  EXPECT_FALSE(w.Key(kKeyShift, kShift));
  EXPECT_EQ(w.View->Anchor, 2);
  TInputWindow empty(0);
  empty.View->TakeFocus();
  EXPECT_FALSE(empty.Key(kKeyEnd));
}

TEST(ListViewInput, TheStripPagesWithUpAndDown) {
  TInputWindow w(10, false);
  w.View->TakeFocus();
  w.View->SetFocusedIndex(0);
  // One scroller width (376) from the first item's middle: item 3 of the
  // 120-wide cells.
  EXPECT_TRUE(w.Key(kKeyDown));
  EXPECT_EQ(w.View->GetFocusedIndex(), 3);
  EXPECT_EQ(w.Selected(), "3");
  // Up pages back by the same width, from item 3 to item 0.
  EXPECT_TRUE(w.Key(kKeyUp));
  EXPECT_EQ(w.View->GetFocusedIndex(), 0);
}

}  // namespace
}  // namespace tamrel
