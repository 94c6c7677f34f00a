/*
 * Tests TFrameList, the list control whose rows are TFrameListItem children. It covers batched
 * updates through HoldUpdates, ReleaseUpdates and the TUpdateHold guard, index placement and
 * removal, keyboard and mouse selection, the tab-stop flag, row and divider sizes with their
 * measurement caches, painting through the theme, and column alignment. TListWindow wraps a window
 * holding one list, 200 pixels wide, with rows named "Row A", "Row B" and so on. Its helpers
 * render indices and selection as strings, so each expectation reads as one comparison. Small
 * subclasses count events and measurements or force particular heights and failures.
 */
#include "ui/controls/kxFrameList.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "tests/fakeplatform/RecordingDrawSurface.h"
#include "tests/ui/controls/ControlTestKit.h"
#include "ui/controls/kxFrameCaption.h"
#include "ui/styles/kxControlStyles.h"

namespace tamrel {
namespace {

// Counts the events of one code a control fires.
class TEventCounter : public TEventHandler {
public:
  // Subscribes at construction and keeps a running count, along with the sender and data of the
  // latest event only.
  TEventCounter(TFrameControl* control, int32_t code) { TFrameControl::GetEvents(control)->Subscribe(code, this); }
  // Lives on the stack: its subscriptions go with it.
  ~TEventCounter() override { TEventHandler::Cleanup(); }
  void HandleEvent(TRefObject* sender, int32_t, TRefObject* data) override {
    ++Count;
    Sender = sender;
    Data = data;
  }
  int32_t Count = 0;
  TRefObject* Sender = nullptr;
  TRefObject* Data = nullptr;
};

// A caption that counts how often it is measured.
class TCountingCaption : public TFrameCaption {
public:
  using TFrameCaption::TFrameCaption;
  // Every measurement call counts, so a test can prove that a cached size was used.
  int32_t GetWidth() override {
    ++Measures;
    return TFrameCaption::GetWidth();
  }
  int32_t GetHeight() override {
    ++Measures;
    return TFrameCaption::GetHeight();
  }
  int32_t Measures = 0;
};

// A row whose height depends on the width, so a resize can change the total.
class TWidthDependentItem : public TFrameListItem {
public:
  using TFrameListItem::TFrameListItem;
  // Width 100 gives a height of 20 and width 200 gives 10; a width of zero or less gives 0 instead
  // of dividing by zero.
  int32_t GetHeightForWidth(int32_t width) override { return width > 0 ? 2000 / width : 0; }
};

// A row whose selection fails, for the release-on-exception paths.
class TFailingItem : public TFrameListItem {
public:
  using TFrameListItem::TFrameListItem;
  // Throws on every call, so any operation that selects this row fails part-way through.
  void SetSelected(bool) override { throw std::runtime_error("select failed"); }
};

struct TListWindow {
  TControlWindow Window;
  TFrameList* List = nullptr;

  // The list fills the window's height at 200 of its 400 pixels; row names add i to 'A', so they
  // stay letters only while count stays within the alphabet.
  explicit TListWindow(int32_t count = 0) {
    Window.Root->SetSize(400, 600);
    List = Window.Add<TFrameList>(Window.Root.Get(), "list", false, {0, 0, 200, 600});
    for (int32_t i = 0; i < count; ++i) List->InsertItem(i, u"Row " + UString(1, static_cast<char16_t>('A' + i)));
  }
  TFrameListItem* Item(int32_t index) const { return List->ItemAt(index); }
  // Indices of the items in array order, as "0 1 2".
  std::string Indices() const {
    std::string text;
    // Prints each row's own stored index in array order, so "0 1 2" shows that stored indices
    // match positions.
    for (int32_t i = 0; i < List->Count(); ++i) text += (i ? " " : "") + std::to_string(List->ItemAt(i)->Index());
    return text;
  }
  std::string Selection() const {
    std::string text;
    // One character per row, '1' for selected, for example "01100".
    for (int32_t i = 0; i < List->Count(); ++i) text += List->ItemAt(i)->Selected() ? '1' : '0';
    return text;
  }
  void Key(uint8_t kind, uint16_t key, uint8_t shift = 0) {
    TRef<TKeyboardData> record = KeyRecord(kind, key, shift);
    DeliverKey(Window.Root.Get(), record.Get());
    // True when some control marked the key handled on its way.
    LastHandled = record->Handled != 0;
  }
  void Mouse(uint8_t kind, TPoint at, int32_t button = kMouseButtonLeft, uint8_t shift = 0) {
    // Moves carry no button.
    Window.Device->DispatchMouse(Window.Root->Frame(), at, at, shift, kind,
                                 kind == kxDrawFrameUtils::kMouseMove ? 0 : button, true);
  }
  // The middle of a row in window coordinates (the list sits at 0, 0).
  TPoint RowPoint(int32_t index) const {
    const TRect r = Item(index)->GetBounds();
    // With the list at the origin, a row's bounds are already window coordinates.
    return {(r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2};
  }
  bool LastHandled = false;
};

TEST(FrameListUpdates, TenInsertionsInOneHoldLayOutOnceAndFireOnce) {
  TListWindow w;
  TEventCounter changed(w.List, kCtlChanged);
  w.List->HoldUpdates();
  for (int32_t i = 0; i < 10; ++i) ASSERT_NE(w.List->InsertItem(i, u"Row"), nullptr);
  // While held, neither the change event nor the layout runs, so the total height stays 0.
  EXPECT_EQ(changed.Count, 0);
  EXPECT_EQ(w.List->TotalHeight(), 0);
  w.List->ReleaseUpdates();
  // The release fires one change carrying no data for all ten insertions and lays the rows out
  // once.
  EXPECT_EQ(changed.Count, 1);
  EXPECT_EQ(changed.Data, nullptr);
  EXPECT_EQ(w.List->UpdateLock(), 0);
  const int32_t rowHeight = w.Item(0)->Height();
  ASSERT_GT(rowHeight, 0);
  EXPECT_EQ(w.List->TotalHeight(), 10 * rowHeight);
  // Rows are stacked, so row 9 starts at 9 times the row height and spans the list's full width.
  EXPECT_EQ(w.Item(9)->GetBounds().Top, 9 * rowHeight);
  EXPECT_EQ(w.Item(9)->Width(), 200);
  EXPECT_EQ(w.Indices(), "0 1 2 3 4 5 6 7 8 9");
}

TEST(FrameListUpdates, AHeldResizeFiresOnlyWhenTheTotalHeightChanged) {
  TListWindow w(3);
  TEventCounter changed(w.List, kCtlChanged);
  w.List->HoldUpdates();
  w.List->SetSize(300, 600);
  w.List->ReleaseUpdates();
  // The layout ran on release, but caption rows keep their height, so the total is unchanged and
  // no event fires.
  EXPECT_EQ(changed.Count, 0) << "caption rows keep their height";
  EXPECT_EQ(w.Item(2)->Width(), 300) << "but the layout ran";

  // Building an item with the list and an index places it in the list; the construction reference
  // is then dropped.
  auto* wide = new TWidthDependentItem(w.List, 3);
  TRefObject::DropReference(wide);
  changed.Count = 0;
  w.List->HoldUpdates();
  w.List->SetSize(100, 600);
  w.List->ReleaseUpdates();
  // At width 100 the row's height becomes 2000 / 100 = 20, the total changes, and one event fires.
  EXPECT_EQ(changed.Count, 1);
  EXPECT_EQ(wide->Height(), 20);
}

TEST(FrameListUpdates, HeldOperationsReleaseWhenAnExceptionPasses) {
  TListWindow w(2);
  TEventCounter changed(w.List, kCtlChanged);
  // Leaving the block by exception still ends the hold, and the pending insertion's change fires.
  EXPECT_THROW(
      {
        TFrameList::TUpdateHold hold(w.List);
        w.List->InsertItem(2, u"Late");
        throw std::runtime_error("inside the hold");
      },
      std::runtime_error);
  EXPECT_EQ(w.List->UpdateLock(), 0);
  EXPECT_EQ(changed.Count, 1) << "the pending change still ran";

  auto* failing = new TFailingItem(w.List, 0);
  TRefObject::DropReference(failing);
  // SelectAll fails on the throwing row yet leaves no hold behind.
  EXPECT_THROW(w.List->SelectAll(), std::runtime_error);
  EXPECT_EQ(w.List->UpdateLock(), 0);
}

TEST(FrameListPlacement, MovesKeepIndicesDense) {
  struct Case {
    int32_t from, to;
    std::string order;  // names of the rows afterwards
    int32_t events;
  };
  // The cases run one after another on the same list: 2 to 4 moves C behind E, 4 to 0 brings C to
  // the front, 0 to 0 changes nothing and fires nothing, and 9 is past the end so A goes last.
  const Case cases[] = {{2, 4, "ABDEC", 1}, {4, 0, "CABDE", 1}, {0, 0, "CABDE", 0}, {1, 9, "CBDEA", 1}};
  TListWindow w(5);
  TEventCounter changed(w.List, kCtlChanged);
  for (const Case& c : cases) {
    changed.Count = 0;
    EXPECT_TRUE(w.Item(c.from)->SetIndex(c.to));
    std::string order;
    for (int32_t i = 0; i < w.List->Count(); ++i)
      order += static_cast<char>(w.Item(i)->FindCaption()->Text().back());
    EXPECT_EQ(order, c.order) << c.from << "->" << c.to;
    EXPECT_EQ(w.Indices(), "0 1 2 3 4");
    EXPECT_EQ(changed.Count, c.events) << c.from << "->" << c.to;
  }
}

TEST(FrameListPlacement, InsertionOutsideTheRangeMakesNothing) {
  TListWindow w(2);
  const int32_t children = w.List->ChildCount();
  // With two rows the valid positions are 0 to 2, so 3 and -1 make nothing and no child is added.
  EXPECT_EQ(w.List->InsertItem(3, u"Far"), nullptr);
  EXPECT_EQ(w.List->InsertItem(-1, u"Before"), nullptr);
  EXPECT_EQ(w.List->InsertDivider(4, 5), nullptr);
  EXPECT_EQ(w.List->ChildCount(), children);
  EXPECT_NE(w.List->InsertItem(2, u"End"), nullptr);
  EXPECT_EQ(w.Indices(), "0 1 2");
  // A negative index takes an item out; it then answers sizes on its own.
  TFrameListItem* out = w.Item(1);
  EXPECT_TRUE(out->SetIndex(-1));
  EXPECT_EQ(out->Index(), -1);
  EXPECT_EQ(out->List(), nullptr);
  EXPECT_EQ(w.Indices(), "0 1");
  EXPECT_TRUE(out->SetIndex(0)) << "it joins its parent list again";
  EXPECT_EQ(w.Item(0), out);
}

TEST(FrameListPlacement, RemovingTheFocusedRowMovesTheFocus) {
  TListWindow w(4);
  // Deleting the focused last row moves the focus to the row before it.
  w.List->FocusItem(w.Item(3));
  TFrameListItem* before = w.Item(2);
  w.List->DeleteItem(w.Item(3));
  EXPECT_EQ(w.List->FocusedItem(), before);

  // Deleting the focused first row moves the focus to the row that takes its place.
  w.List->FocusItem(w.Item(0));
  TFrameListItem* second = w.Item(1);
  w.List->DeleteItem(w.Item(0));
  EXPECT_EQ(w.List->FocusedItem(), second);
  EXPECT_EQ(w.Item(0), second);
  EXPECT_EQ(w.Indices(), "0 1");
}

TEST(FrameListPlacement, DeleteSelectedFreesTheSelectionAndSelectsTheNewFocus) {
  TListWindow w(5);
  w.List->MultiSelect = true;
  w.List->TakeFocus();
  w.List->FocusItem(w.Item(1));
  // Shift+Down twice from row 1 extends the selection to rows 1 to 3.
  w.Key(kKeyboardDown, kKeyDown, kModifierShift);
  w.Key(kKeyboardDown, kKeyDown, kModifierShift);
  EXPECT_EQ(w.Selection(), "01110");
  // Returns the three rows removed; the focus moves to the old row 4, now at index 1, and selects
  // it.
  EXPECT_EQ(w.List->DeleteSelected(), 3);
  EXPECT_EQ(w.List->Count(), 2);
  EXPECT_EQ(w.Selection(), "01");
  EXPECT_EQ(w.List->FocusedItem(), w.Item(1));
  EXPECT_TRUE(w.List->SelectFollowsFocus);
  EXPECT_EQ(w.List->SelectionMode, kListSelectPlain);
}

TEST(FrameListKeys, UpAndDownWalkSelectableRowsAndWrapOnlyWhenAsked) {
  TListWindow w(3);
  // Rows 0 to 2 are captions, 3 a line (-1), 4 disabled, 5 "Last" and 6 a 4-pixel spacer, seven in
  // all.
  w.List->InsertDivider(3, -1);
  w.List->InsertItem(4, u"Disabled")->SetEnabled(false);
  w.List->InsertItem(5, u"Last");
  w.List->InsertDivider(6, 4);
  w.List->TakeFocus();
  w.List->FocusItem(w.Item(0));
  // Up on the first row without Wrap stays put but still counts as handled.
  w.Key(kKeyboardDown, kKeyUp);
  EXPECT_TRUE(w.LastHandled);
  EXPECT_EQ(w.List->FocusedItem(), w.Item(0)) << "no wrap";
  w.List->Wrap = true;
  w.Key(kKeyboardDown, kKeyUp);
  EXPECT_EQ(w.List->FocusedItem(), w.Item(5)) << "the last selectable row, past the divider";
  w.Key(kKeyboardDown, kKeyUp);
  EXPECT_EQ(w.List->FocusedItem(), w.Item(2)) << "the disabled row and the line are skipped";
  w.Key(kKeyboardDown, kKeyDown);
  EXPECT_EQ(w.List->FocusedItem(), w.Item(5));
  w.Key(kKeyboardDown, kKeyDown);
  EXPECT_EQ(w.List->FocusedItem(), w.Item(0)) << "wraps to the first";
  w.Key(kKeyboardDown, kKeyEnd);
  EXPECT_EQ(w.List->FocusedItem(), w.Item(5));
  w.Key(kKeyboardDown, kKeyHome);
  EXPECT_EQ(w.List->FocusedItem(), w.Item(0));
  // Each move selected the new row alone, leaving only row 0 selected at the end.
  EXPECT_EQ(w.Selection(), "1000000") << "the selection follows the focus";
  // Left and Right are handled without moving the focus.
  for (uint16_t key : {kKeyLeft, kKeyRight}) {
    w.Key(kKeyboardDown, key);
    EXPECT_TRUE(w.LastHandled) << key;
    EXPECT_EQ(w.List->FocusedItem(), w.Item(0));
  }
  EXPECT_EQ(w.List->SelectionMode, kListSelectPlain);
}

TEST(FrameListKeys, MultiSelectionGestures) {
  TListWindow w(5);
  w.List->MultiSelect = true;
  w.List->TakeFocus();
  w.List->FocusItem(w.Item(1));
  // FocusItem also sets the anchor.
  EXPECT_EQ(w.List->Anchor(), w.Item(1));
  // Shift+Down selects from the anchor, row 1, to the new focus, row 2.
  w.Key(kKeyboardDown, kKeyDown, kModifierShift);
  EXPECT_EQ(w.Selection(), "01100");
  EXPECT_EQ(w.List->Anchor(), w.Item(1));

  // Ctrl moves without changing the selection; Ctrl+Space toggles and anchors.
  w.Key(kKeyboardDown, kKeyDown, kModifierCtrl);
  w.Key(kKeyboardDown, kKeyDown, kModifierCtrl);
  EXPECT_EQ(w.List->FocusedItem(), w.Item(4));
  EXPECT_EQ(w.Selection(), "01100");
  w.Key(kKeyboardDown, kKeySpace, kModifierCtrl);
  EXPECT_FALSE(w.LastHandled) << "the toggle travels on";
  EXPECT_EQ(w.Selection(), "01101");
  EXPECT_EQ(w.List->Anchor(), w.Item(4));
  w.Key(kKeyboardDown, kKeySpace, kModifierCtrl);
  EXPECT_EQ(w.Selection(), "01100");

  // Shift+Ctrl extends with the anchor's (now cleared) state.
  w.Key(kKeyboardDown, kKeyUp, kModifierShift | kModifierCtrl);
  w.Key(kKeyboardDown, kKeyUp, kModifierShift | kModifierCtrl);
  EXPECT_EQ(w.Selection(), "01000");

  // Without multi-select the modifiers are plain moves.
  w.List->MultiSelect = false;
  // Without multi-select, Shift+Down from row 2 is a plain move that selects row 3 alone.
  w.Key(kKeyboardDown, kKeyDown, kModifierShift);
  EXPECT_EQ(w.Selection(), "00010");
}

TEST(FrameListKeys, EnterClicksTheFocusedRow) {
  TListWindow w(3);
  w.List->TakeFocus();
  w.List->FocusItem(w.Item(2));
  TEventCounter clicks(w.Item(2), kCtlClick);
  // Enter is handled and fires one click on the focused row.
  w.Key(kKeyboardChar, kKeyEnter);
  EXPECT_TRUE(w.LastHandled);
  EXPECT_EQ(clicks.Count, 1);
}

TEST(FrameListFocus, TheTabStopWishLivesOnTheFocusedRow) {
  TListWindow w(3);
  w.List->SetTabStop(true);
  EXPECT_TRUE(w.List->TabStop());
  w.List->FocusItem(w.Item(1));
  // Once a row is focused the flag moves to it: the list reports false while GetTabStop still
  // returns the wish.
  EXPECT_FALSE(w.List->TabStop());
  EXPECT_TRUE(w.List->GetTabStop());
  EXPECT_TRUE(w.Item(1)->TabStop());
  w.List->FocusItem(w.Item(2));
  EXPECT_FALSE(w.Item(1)->TabStop());
  EXPECT_TRUE(w.Item(2)->TabStop());
  // Clearing the wish on the list clears the focused row's flag too.
  w.List->SetTabStop(false);
  EXPECT_FALSE(w.Item(2)->TabStop());
  EXPECT_FALSE(w.List->ContainsPoint(5, 5));
}

TEST(FrameListMouse, APressOnASelectedUnfocusedRowWaitsForTheRelease) {
  TListWindow w(4);
  w.List->MultiSelect = true;
  w.Mouse(kxDrawFrameUtils::kMouseDown, w.RowPoint(0));
  w.Mouse(kxDrawFrameUtils::kMouseUp, w.RowPoint(0));
  // Shift+click extends from the anchor at row 0 to row 2.
  w.Mouse(kxDrawFrameUtils::kMouseDown, w.RowPoint(2), kMouseButtonLeft, kModifierShift);
  w.Mouse(kxDrawFrameUtils::kMouseUp, w.RowPoint(2), kMouseButtonLeft, kModifierShift);
  EXPECT_EQ(w.Selection(), "1110");
  EXPECT_TRUE(w.List->Focused()) << "a press focuses the list";

  TEventCounter clicks(w.Item(1), kCtlClick);
  // A plain press on a selected but unfocused row is deferred, so that a drag of the selection
  // could still start.
  w.Mouse(kxDrawFrameUtils::kMouseDown, w.RowPoint(1));
  EXPECT_TRUE(w.Item(1)->DeferredSelect());
  EXPECT_EQ(w.Selection(), "1110") << "nothing changes on the press";
  EXPECT_EQ(w.List->FocusedItem(), w.Item(2));
  // The release applies the deferred plain click: row 1 alone is selected and focused, and it
  // fires one click.
  w.Mouse(kxDrawFrameUtils::kMouseUp, w.RowPoint(1));
  EXPECT_FALSE(w.Item(1)->DeferredSelect());
  EXPECT_EQ(w.Selection(), "0100");
  EXPECT_EQ(w.List->FocusedItem(), w.Item(1));
  EXPECT_EQ(clicks.Count, 1);

  // Ctrl+click toggles without losing the rest.
  w.Mouse(kxDrawFrameUtils::kMouseDown, w.RowPoint(3), kMouseButtonLeft, kModifierCtrl);
  w.Mouse(kxDrawFrameUtils::kMouseUp, w.RowPoint(3), kMouseButtonLeft, kModifierCtrl);
  EXPECT_EQ(w.Selection(), "0101");
}

TEST(FrameListMouse, WheelAndDoubleClickReachTheList) {
  TListWindow w(3);
  TEventCounter mouse(w.List, kCtlMouseEvent);
  TEventCounter listClicks(w.List, kCtlClick);
  // The move puts the pointer over the list so that the wheel is routed to it.
  w.Mouse(kxDrawFrameUtils::kMouseMove, w.RowPoint(1));
  TMouseWheelRecord wheel;
  InitWheelRecord(wheel, -1, 0, nullptr);
  w.Window.Device->DispatchWheel(w.Window.Root->Frame(), 0, wheel);
  ASSERT_EQ(mouse.Count, 1);
  auto* record = dynamic_cast<kxDrawFrameUtils::TMouseData*>(mouse.Data);
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->Kind, kxDrawFrameUtils::kMouseWheel);
  EXPECT_EQ(w.List->FocusedItem(), nullptr) << "a wheel selects nothing";

  // A double-click on a row reaches the list's own click event.
  w.Mouse(kxDrawFrameUtils::kMouseDoubleClick, w.RowPoint(1));
  EXPECT_EQ(listClicks.Count, 1);
}

TEST(FrameListMouse, HoverTrackingFollowsTheMouse) {
  TListWindow w(3);
  w.List->HoverTracking = true;
  // With hover tracking a move focuses the row under the pointer.
  w.Mouse(kxDrawFrameUtils::kMouseMove, w.RowPoint(1));
  EXPECT_EQ(w.List->FocusedItem(), w.Item(1));
  EXPECT_FALSE(w.List->HoverFocus());
  w.Mouse(kxDrawFrameUtils::kMouseMove, w.RowPoint(2));
  EXPECT_EQ(w.List->FocusedItem(), w.Item(2));
  // The point 300, 500 lies right of the 200-wide list, so the focus is cleared.
  w.Mouse(kxDrawFrameUtils::kMouseMove, {300, 500});
  EXPECT_EQ(w.List->FocusedItem(), nullptr) << "the highlight leaves with the mouse";
}

TEST(FrameListSizes, DividerHeights) {
  TListWindow w;
  TDivItem* line = w.List->InsertDivider(0, -1);
  TDivItem* spacer = w.List->InsertDivider(1, 5);
  EXPECT_EQ(line->GetPadding().Top, 3);
  // A line is 3 + 3 + 2 = 8 high; a spacer takes exactly the height given, 5, so the total is 13.
  EXPECT_EQ(line->Height(), 8);
  EXPECT_EQ(spacer->Height(), 5);
  EXPECT_FALSE(line->IsSelectable());
  // A divider cannot be selected, so the request is ignored.
  line->SetSelected(true);
  EXPECT_FALSE(line->Selected());
  EXPECT_EQ(w.List->TotalHeight(), 13);
  // Scaled padding at 144 DPI: round(3 x 1.5) = 4 (ties to even) each side.
  TControlWindow scaled(144);
  auto* list = scaled.Add<TFrameList>(scaled.Root.Get(), "list", false, {0, 0, 200, 100});
  EXPECT_EQ(list->InsertDivider(0, -1)->Height(), 4 + 4 + 2);
}

TEST(FrameListSizes, ASecondLayoutAtTheSameWidthMeasuresNoCaption) {
  TListWindow w;
  std::vector<TCountingCaption*> captions;
  for (int32_t i = 0; i < 3; ++i) {
    auto* item = new TFrameListItem(w.List, i);
    TRefObject::DropReference(item);
    auto* caption = new TCountingCaption(item->NewChildFrame());
    TRefObject::DropReference(caption);
    caption->SetText(u"Text");
    captions.push_back(caption);
  }
  const int32_t width = w.List->GetWidth();
  // The expected widths work out to 10 pixels per character: "Text" gives 40, plus 6 of padding on
  // each side.
  EXPECT_EQ(width, 6 + 6 + 40);
  w.List->LayoutItems();
  // Counts are reset after the first layout, so anything counted afterwards would mean a cache
  // miss.
  for (TCountingCaption* caption : captions) caption->Measures = 0;
  EXPECT_EQ(w.List->GetWidth(), width);
  w.List->LayoutItems();
  EXPECT_EQ(w.List->GetHeightForWidth(200), w.List->TotalHeight());
  for (TCountingCaption* caption : captions) EXPECT_EQ(caption->Measures, 0);
  // A new child marks the row's caches stale.
  captions[0]->SetText(u"Longer text");
  // "Longer text" has 11 characters and gives 110.
  EXPECT_EQ(w.List->GetWidth(), 6 + 6 + 110);
}

TEST(FrameListSizes, AFreshWidthNeverServesAStaleHeight) {
  TListWindow w(1);
  TFrameCaption* caption = w.Item(0)->FindCaption();
  w.List->GetWidth();
  const int32_t before = w.List->GetHeightForWidth(200);
  TFontParams font = caption->Font();
  font.Size = font.Size + 10;
  caption->SetFont(font, 0);
  // The width is asked first, as the list box does.
  w.List->GetWidth();
  // Raising the font by 10 adds 10 to the height, because asking for the width first refreshes the
  // row.
  EXPECT_EQ(w.List->GetHeightForWidth(200), before + 10);
  // A new generation makes every row measure again.
  w.List->AdvanceLayoutGeneration();
  font.Size = font.Size + 5;
  caption->SetFont(font, 0);
  w.List->GetWidth();
  EXPECT_EQ(w.List->GetHeightForWidth(200), before + 15);
}

TEST(FrameListSizes, HiddenRowsTakeNoRoomButCountForTheWidth) {
  TListWindow w(3);
  w.List->ItemAt(1)->FindCaption()->SetText(u"A much longer caption");
  const int32_t row = w.Item(0)->Height();
  w.Item(1)->SetVisible(false);
  // The hidden row takes no height, so row 2 moves up to the second slot.
  EXPECT_EQ(w.List->TotalHeight(), 2 * row);
  EXPECT_EQ(w.Item(2)->GetBounds().Top, row);
  // The hidden caption, 21 characters at 210, still sets the width, plus 12 of padding.
  EXPECT_EQ(w.List->GetWidth(), 12 + 210);
}

TEST(FrameListPaint, RowsAndLinesPaintThroughTheTheme) {
  TListWindow w(2);
  w.List->SetBackgroundColor(0xFF102030u);
  TDivItem* line = w.List->InsertDivider(1, -1);
  auto surface = MakeRef<TRecordingDrawSurface>(200, 100);
  w.List->Paint(surface.Get());
  EXPECT_EQ(surface->Pixel(100, 50), 0xFF102030u);
  line->Paint(surface.Get());
  TStylesStore* store = w.Window.Store.Get();
  // The line's two pixel rows start at the left padding 6, below the top padding 3, in two ramp
  // colours.
  EXPECT_EQ(surface->Pixel(6, 3), SetColorAlpha(store->RampColor(0.4f), 255));
  EXPECT_EQ(surface->Pixel(6, 4), SetColorAlpha(store->RampColor(-0.1f), 255));
  // x = 194 is 200 less the right padding of 6, so the list background shows there.
  EXPECT_EQ(surface->Pixel(194, 3), 0xFF102030u) << "the line stops at the right padding";

  // A plain row paints no background; an item outside a list nothing at all.
  auto blank = MakeRef<TRecordingDrawSurface>(200, 30);
  w.Item(0)->Paint(blank.Get());
  EXPECT_TRUE(blank->Calls.empty()) << "unselected rows have no background in the plain theme";
  // Focusing the row also selects it, so it now paints a background.
  w.List->FocusItem(w.Item(0));
  w.Item(0)->Paint(blank.Get());
  EXPECT_FALSE(blank->Calls.empty());
  blank->Calls.clear();
  // A Plain list paints no row background even for the focused row.
  w.List->Plain = true;
  w.Item(0)->Paint(blank.Get());
  EXPECT_TRUE(blank->Calls.empty());
  // A row outside any list paints nothing even when selected and forwards no keys.
  auto* loose = w.Window.Add<TFrameListItem>(w.Window.Root.Get(), "loose");
  loose->SetSelected(true);
  loose->Paint(blank.Get());
  EXPECT_TRUE(blank->Calls.empty());
  TRef<TKeyboardData> key = KeyRecord(kKeyboardDown, kKeyDown);
  loose->KeyToFocused(key.Get());
  EXPECT_FALSE(key->Handled) << "a loose item forwards no keys";
}

TEST(FrameListColumns, AlignColumnsPlacesGroupsAtTheirColumns) {
  TListWindow w;
  auto* item = new TFrameListItem(w.List, 0);
  TRefObject::DropReference(item);
  auto* first = w.Window.Add<TFrameCaption>(item, "first", false, {0, 0, 0, 0});
  first->SetText(u"Name");
  auto* icon = w.Window.Add<TGroupControl>(item, "icon", false, {0, 0, 16, 16});
  auto* second = w.Window.Add<TFrameCaption>(item, "second", false, {0, 0, 0, 0});
  second->SetText(u"A very long size text");
  const int32_t widths[] = {100, 80};
  // Each caption opens a group that starts at its column; a control that is not a caption joins
  // the group before it.
  w.List->AlignColumns(widths, 2);
  // The first group starts at the padding 6; "Name" is 40 wide, so the icon follows at 46.
  EXPECT_EQ(first->GetPosition().X, 6);
  EXPECT_EQ(first->Width(), 40);
  EXPECT_EQ(icon->GetPosition().X, 46);
  // The second column starts at 6 + 100 = 106, and its caption is cut to 80 - 6 = 74, giving the
  // item a width of 106 + 74 = 180.
  EXPECT_EQ(second->GetPosition().X, 106);
  EXPECT_EQ(second->Width(), 80 - 6) << "cut at the column's end less the right padding";
  EXPECT_EQ(item->Width(), 106 + 74);
  EXPECT_GE(item->Height(), 16);
}

}  // namespace
}  // namespace tamrel
