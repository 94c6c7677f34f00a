/*
 * Checks the list box that hosts a frame list inside a scrolling viewport. A fixture builds a box
 * with a given number of rows in a 400 x 400 root and adds helpers for keys, wheel steps and row
 * visibility. The tests cover how the list is laid out on the content panel (plain, fill and fit
 * width) and how highlighted rows share divider lines when painted. They also cover wheel and
 * page-key scrolling with their clamping, Ctrl+A selection, focus from clicks in free space,
 * scroll steps taken from the rows, and the bordered list-box frame.
 */
#include "controls/options/kxFrameListBox.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/controls/standard/StdControlsTestKit.h"
#include "tests/fakeplatform/RecordingDrawSurface.h"

namespace tamrel {
namespace {

struct TBoxWindow {
  TControlWindow Window;
  TFrameListBox* Box = nullptr;
  TFrameList* List = nullptr;

  explicit TBoxWindow(int32_t rows, TRect bounds = MakeRect(0, 0, 200, 100)) {
    Window.Root->SetSize(400, 400);
    Box = NewFrameListBox(Window.Root->NewChildFrame(), NameOf("box"));
    TRefObject::DropReference(Box);
    Box->SetBoundsRect(bounds);
    List = Box->List();
    Fill(rows);
  }
  void Fill(int32_t rows) {
    TFrameList::TUpdateHold hold(List);
    // Each row is inserted at the current end, so rows keep their insertion order. The hold spans
    // all the insertions.
    for (int32_t i = 0; i < rows; ++i) List->InsertItem(List->Count(), u"Row");
  }
  // Zero when unscrolled and negative once the content has scrolled down, which is why tests
  // compare against -row.
  int32_t ContentY() const { return Box->Content()->GetPosition().Y; }
  int32_t RowHeight() const { return List->ItemAt(0)->Height(); }
  bool Key(uint16_t key, uint8_t shift = 0) {
    TRef<TKeyboardData> record = KeyRecord(kKeyboardDown, key, shift);
    DeliverKey(Window.Root.Get(), record.Get());
    // True only when some handler marked the key as handled.
    return record->Handled != 0;
  }
  void Wheel(int32_t steps) {
    // Puts the pointer at (20, 20), inside the box, before the wheel record is dispatched to the
    // window.
    Window.Device->DispatchMouse(Window.Root->Frame(), {20, 20}, {20, 20}, 0, kxDrawFrameUtils::kMouseMove, 0, true);
    TMouseWheelRecord wheel;
    InitWheelRecord(wheel, steps, 0, nullptr);
    Window.Device->DispatchWheel(Window.Root->Frame(), 0, wheel);
  }
  // Rows whose bounds lie wholly inside the viewport.
  int32_t LastFullyVisible() const {
    int32_t last = -1;
    for (int32_t i = 0; i < List->Count(); ++i) {
      const TRect r = List->ItemAt(i)->GetBounds();
      // Adds the content offset to move each row into viewport coordinates; a row at 40..60 with
      // content Y of -30 sits at 10..30.
      if (r.Top + ContentY() >= 0 && r.Bottom + ContentY() <= Box->Viewport()->Height()) last = i;
    }
    return last;
  }
};

TEST(FrameListBox, BuildsItsListOnTheContentPanel) {
  TBoxWindow w(3);
  ASSERT_NE(w.List, nullptr);
  EXPECT_EQ(w.List->Name().ToAnsi(), "list");
  EXPECT_EQ(w.List->Parent(), w.Box->Content());
  EXPECT_EQ(w.List->BackgroundColor(), 0u);
  EXPECT_EQ(w.Box->Options, 0u);
  EXPECT_FALSE(w.Box->ClickFocuses || w.Box->Fill || w.Box->FitWidth || w.Box->CapWidth);
  // Without ClickFocuses the box does not claim a point, even one inside it.
  EXPECT_FALSE(w.Box->ContainsPoint(5, 5));
  w.Box->ClickFocuses = true;
  EXPECT_TRUE(w.Box->ContainsPoint(5, 5));
}

// Between two highlighted rows exactly one line is drawn: a focused row
// frames itself whole, so the row below draws no top line; a row that is
// only selected leaves the line to the selected row below it.
TEST(FrameListBox, HighlightedRowsShareOneLineWithTheRowAbove) {
  TBoxWindow w(3);
  w.List->SelectFollowsFocus = false;
  TFrameListItem* row = w.List->ItemAt(1);
  w.List->FocusItem(w.List->ItemAt(0));
  w.List->ItemAt(0)->SetSelected(true);
  row->SetSelected(true);
  // Paints row 1 onto a recording surface and looks for a FillRect call whose arguments start at x
  // 1, y 0, which is the row's top line. The rfind with position 0 is a prefix test.
  auto topLineDrawn = [&] {
    auto surface = MakeRef<TRecordingDrawSurface>(row->Width(), row->Height());
    row->Paint(surface.Get());
    for (const std::string& call : surface->CallsOf("FillRect"))
      if (call.rfind("FillRect 1,0 ", 0) == 0) return true;
    return false;
  };
  EXPECT_FALSE(topLineDrawn()) << "the focused row above already drew its bottom line";
  // SelectFollowsFocus is off, so moving the focus to row 2 leaves row 0 selected but no longer
  // focused.
  w.List->FocusItem(w.List->ItemAt(2));
  ASSERT_TRUE(w.List->ItemAt(0)->Selected());
  EXPECT_TRUE(topLineDrawn()) << "a row above that is only selected draws no bottom line";
}

TEST(FrameListBox, ANarrowListIsWidenedToTheViewport) {
  TBoxWindow w(3);
  // The list is narrower than the viewport, yet the content panel still takes the viewport's
  // width.
  EXPECT_LT(w.List->GetWidth(), w.Box->Viewport()->Width());
  EXPECT_EQ(w.Box->Content()->Width(), w.Box->Viewport()->Width());
  EXPECT_EQ(w.List->Width(), w.List->GetWidth()) << "without fill the list keeps its own width";
  w.Box->Fill = true;
  w.Box->LayoutList();
  EXPECT_EQ(w.List->Width(), w.Box->Viewport()->Width());
  EXPECT_EQ(w.List->ItemAt(2)->Width(), w.Box->Viewport()->Width()) << "the rows get the full width";
}

TEST(FrameListBox, FitAndCapWidthKeepWideListsInTheViewport) {
  TBoxWindow w(0);
  w.List->InsertItem(0, u"A caption far wider than the two hundred pixels of the box");
  ASSERT_GT(w.List->GetWidth(), 200);
  EXPECT_GT(w.Box->Content()->Width(), w.Box->Viewport()->Width());
  w.Box->FitWidth = true;
  w.Box->LayoutList();
  EXPECT_EQ(w.Box->Content()->Width(), w.Box->Viewport()->Width());
  EXPECT_EQ(w.List->Width(), w.Box->Viewport()->Width());
}

TEST(FrameListBox, AShortListSitsAtTheTopWhateverTheScroll) {
  TBoxWindow w(60);
  // Sixty rows give room to scroll 300 pixels. After the list shrinks to two rows, the content is
  // placed back at the top.
  w.Box->Content()->SetPosition(0, -300);
  EXPECT_EQ(w.ContentY(), -300);
  w.List->Clear();
  w.Fill(2);
  EXPECT_EQ(w.ContentY(), 0);
}

TEST(FrameListBox, OneWheelStepScrollsOneRowAndStopsAtBothEnds) {
  TBoxWindow w(20);
  // The row height comes from the list theme, so the test does not depend on a fixed number.
  const int32_t row = TListTheme::GetItemHeight(w.List->Theme(), w.List->Frame());
  ASSERT_GT(row, 0);
  // A negative step scrolls down, moving the content up by one row.
  w.Wheel(-1);
  EXPECT_EQ(w.ContentY(), -row);
  w.Wheel(5);
  EXPECT_EQ(w.ContentY(), 0) << "clamped at the top";
  w.Wheel(-1000);
  // The lowest content position is the viewport height minus the content height, a negative
  // number.
  EXPECT_EQ(w.ContentY(), w.Box->Viewport()->Height() - w.Box->Content()->Height()) << "clamped at the end";

  w.Box->Options = kListBoxWheelByLineStep;
  // With the line-step option, one wheel step moves by the vertical line step set here (7) instead
  // of by one row.
  w.Box->SetVertSteps(7, 50);
  w.Wheel(1);
  EXPECT_EQ(w.ContentY(), w.Box->Viewport()->Height() - w.Box->Content()->Height() + 7);

  // Two rows fit inside the viewport, so the wheel leaves the content at 0.
  TBoxWindow shortBox(2);
  shortBox.Wheel(-1);
  EXPECT_EQ(shortBox.ContentY(), 0);
}

TEST(FrameListBox, PageKeysWalkAboutOneViewport) {
  TBoxWindow w(40);
  w.List->TakeFocus();
  const int32_t row = w.RowHeight();
  const int32_t view = w.Box->Viewport()->Height();
  // Page Down starts from the last fully visible row, so the walk has to scroll.
  const int32_t last = w.LastFullyVisible();
  ASSERT_GT(last, 0);
  w.List->FocusItem(w.List->ItemAt(last));
  EXPECT_TRUE(w.Key(kKeyPageDown));
  const int32_t moved = w.List->FocusedItem()->Index() - last;
  // The walk covers between one viewport less two rows and one full viewport.
  EXPECT_GE(moved * row, view - 2 * row);
  EXPECT_LE(moved * row, view);
  EXPECT_EQ(w.LastFullyVisible(), w.List->FocusedItem()->Index()) << "scrolled into view at the bottom";

  const int32_t before = w.List->FocusedItem()->Index();
  EXPECT_TRUE(w.Key(kKeyPageUp));
  const int32_t top = w.List->FocusedItem()->Index();
  EXPECT_LT(top, before);
  EXPECT_EQ(w.List->FocusedItem()->GetBounds().Top + w.ContentY() >= 0, true);
  EXPECT_TRUE(w.Key(kKeyPageUp));
  EXPECT_LT(w.List->FocusedItem()->Index(), top) << "one page further up";
  // Ctrl+Page Down is left unhandled.
  EXPECT_FALSE(w.Key(kKeyPageDown, kModifierCtrl)) << "Ctrl+Page Down is not a page walk";
}

TEST(FrameListBox, PageUpWithoutFocusFocusesTheFirstSelectableRow) {
  TBoxWindow w(0);
  // A divider at index 0 is skipped, so Page Up focuses row 1.
  w.List->InsertDivider(0, -1);
  w.Fill(10);
  w.List->TakeFocus();
  ASSERT_EQ(w.List->FocusedItem(), nullptr);
  EXPECT_TRUE(w.Key(kKeyPageUp));
  EXPECT_EQ(w.List->FocusedItem(), w.List->ItemAt(1));
}

TEST(FrameListBox, CtrlASelectsAllOnlyInMultiSelectLists) {
  TBoxWindow w(5);
  w.List->TakeFocus();
  // In a single-select list the key is not handled and no row becomes selected.
  EXPECT_FALSE(w.Key('A', kModifierCtrl)) << "single-select: the key travels on";
  for (int32_t i = 0; i < 5; ++i) EXPECT_FALSE(w.List->ItemAt(i)->Selected());
  w.List->MultiSelect = true;
  // Ctrl+Shift+A is rejected; only Ctrl alone selects every row.
  EXPECT_FALSE(w.Key('A', kModifierCtrl | kModifierShift)) << "exactly Ctrl";
  EXPECT_TRUE(w.Key('A', kModifierCtrl));
  for (int32_t i = 0; i < 5; ++i) EXPECT_TRUE(w.List->ItemAt(i)->Selected());
}

TEST(FrameListBox, ClickFocusesGivesTheListTheFocusFromFreeSpace) {
  TBoxWindow w(2);
  w.List->SetTabStop(true);
  TMouseDriver mouse{w.Window};
  // (100, 90) is inside the box but below the two rows.
  mouse.Press(100, 90);
  mouse.Release(100, 90);
  EXPECT_FALSE(w.List->Focused()) << "free space passes clicks through";
  w.Box->ClickFocuses = true;
  mouse.Press(100, 90);
  mouse.Release(100, 90);
  EXPECT_TRUE(w.List->Focused());
  // The list takes the focus, but no row becomes the focused item.
  EXPECT_EQ(w.List->FocusedItem(), nullptr) << "no row is chosen";
}

TEST(FrameListBox, OptionOneTakesTheStepsFromTheRows) {
  TBoxWindow w(10);
  w.Box->Options = kListBoxStepsFromItems;
  w.Box->LayoutList();
  // The line step is the content height divided by the 10 rows, and the page step is the viewport
  // height.
  EXPECT_EQ(w.Box->VertSteps().Line, w.Box->Content()->Height() / 10);
  EXPECT_EQ(w.Box->VertSteps().Page, w.Box->Viewport()->Height());
  // The preferred width is the list's width plus the box's own chrome, which is the box width
  // minus the viewport width.
  EXPECT_EQ(w.Box->GetWidth(), w.List->GetWidth() + (w.Box->Width() - w.Box->Viewport()->Width()));
}

TEST(ListBoxFrame, LaysOutItsChildAndPaintsItsBorder) {
  TControlWindow window;
  auto* frame = NewListBoxFrame(window.Root->NewChildFrame(), NameOf("frame"));
  TRefObject::DropReference(frame);
  frame->SetBoundsRect(MakeRect(0, 0, 50, 40));
  auto* child = window.Add(frame, "child", false, {0, 0, 5, 5});
  frame->SetSize(60, 40);
  // The child's own bounds are ignored; it fills the 60 x 40 frame inset by 2 pixels, giving
  // 2,2,58,38.
  EXPECT_EQ(RectText(child->GetBounds()), "2,2,58,38");

  auto surface = MakeRef<TRecordingDrawSurface>(80, 60);
  frame->SetBackgroundColor(0xFF00FF00u);
  frame->Paint(surface.Get());
  EXPECT_EQ(surface->Pixel(30, 20), 0xFF00FF00u);
  EXPECT_NE(surface->Pixel(0, 0), 0xFF00FF00u);
  // Pixel (60, 10) lies just outside the 60-pixel frame, where the highlight is drawn.
  EXPECT_NE(surface->Pixel(60, 10), 0u) << "the highlight outside the right edge";
  frame->SetFrameColor(0xFFFF0000u);
  EXPECT_TRUE(frame->CustomFrameColor());
  auto custom = MakeRef<TRecordingDrawSurface>(80, 60);
  frame->Paint(custom.Get());
  EXPECT_EQ(custom->Pixel(0, 20), 0xFFFF0000u);
  // A custom frame colour paints the border in that colour and drops the outside highlight.
  EXPECT_EQ(custom->Pixel(60, 10), 0u) << "no highlight with a custom frame colour";
}

}  // namespace
}  // namespace tamrel
