/*
 * Draws samples of selection visuals on a panel the size of the content. TThemeRows paints four
 * row backgrounds through the installed list theme, and a caption sits over each one. Four framed
 * items each combine the selected, focused-item and view-focus flags, and a rubber band and a
 * segment editor follow. Adopted hands each new control to its parent's list and sets its bounds.
 * kRows drives both the painted backgrounds and the captions, so row i's background and caption
 * both start at i * kRowStep.
 */
#include "tools/controlswindow/SelectionPage.h"

#include "controls/lists/kxFrameListThemeEx.h"
#include "controls/lists/kxSelectionCtrl.h"
#include "controls/options/kxFrameSegmentEditor.h"
#include "ui/controls/kxCommFrameControls.h"
#include "ui/controls/kxFrameCaption.h"
#include "ui/drawing/kxDrawSurface.h"
#include "ui/themes/kxFrameListTheme.h"

namespace tamrel {

namespace {

constexpr int32_t kRowWidth = 240;
constexpr int32_t kRowHeight = 22;
// Each row is 22 pixels high with a 4-pixel gap below it, so the rows start at 0, 26, 52 and 78.
constexpr int32_t kRowStep = 26;

// ListActive is passed as the first argument of DrawItemBackground, and State is a combination of
// the item flags.
struct TRowLook {
  const char16_t* Caption;
  bool ListActive;
  uint8_t State;
};
constexpr TRowLook kRows[] = {
    {u"Focused and selected", true, kItemSelected | kItemFocusedItem},
    {u"Selected", true, kItemSelected},
    {u"Focused", true, kItemFocusedItem},
    {u"Inactive list", false, kItemSelected | kItemFocusedItem},
};

// The rows' backgrounds through the installed list theme.
class TThemeRows : public TFrameControl {
public:
  using TFrameControl::TFrameControl;
  // Without a list theme nothing is painted, though the captions are still shown.
  void Paint(TDrawSurface* surface) override {
    TListTheme* theme = ListThemeOf(GetStyles());
    if (!theme) return;
    int32_t top = 0;
    for (const TRowLook& row : kRows) {
      theme->DrawItemBackground(row.ListActive, true, row.State, 0, surface,
                                MakeRect(0, top, kRowWidth, top + kRowHeight));
      top += kRowStep;
    }
  }
};

// Drops the creation reference and sets the bounds, for any control type that has SetBoundsRect.
template <class T>
T* Adopted(T* control, const TRect& bounds) {
  // The parent's list holds the control.
  TRefObject::DropReference(control);
  control->SetBoundsRect(bounds);
  return control;
}

TByteString NameOf(const char16_t* text) { return TByteString::FromText(text); }

void AddRows(TFrameControl* page, int32_t left, int32_t top) {
  auto* rows = Adopted(new TThemeRows(page->NewChildFrame()),
                       MakeRect(left, top, left + kRowWidth, top + kRowStep * 4));
  rows->SetNameText(NameOf(u"rows"));
  int32_t y = 0;
  for (const TRowLook& row : kRows) {
    TFrameCaption* caption =
        Adopted(NewFrameCaption(rows->NewChildFrame(), NameOf(row.Caption)), MakeRect(8, y, kRowWidth - 8, y + kRowHeight));
    caption->SetText(row.Caption);
    y += kRowStep;
  }
}

// Reports every query as the focused item; it is installed only on frames marked focusedItem.
bool AlwaysFocused(TVirtualSelection*) { return true; }

// An item covered by a frame from the installed factory.
void AddFramedItem(TFrameControl* page, const TRect& bounds, bool selected, bool focusedItem, bool viewFocused) {
  TFramePanel* item = Adopted(NewFramePanel(page->NewChildFrame(), NameOf(u"item")), bounds);
  item->SetColor(0xFFF4F4F4u);
  // The frame's position and size come from the item's bounds; for (290, 20, 346, 60) they are
  // 290,20 and 56 x 40.
  TRef<TVirtualSelection> frame =
      NewSelection(page->NewChildFrame(), {bounds.Left, bounds.Top}, {bounds.Right - bounds.Left, bounds.Bottom - bounds.Top});
  // If the frame cannot be made, the item panel stays without one and the page is still reported
  // as built.
  if (!frame) return;
  frame->SetSelected(selected);
  frame->SetViewFocused(viewFocused);
  if (focusedItem) frame->OnIsFocusedItem = TSelectionQuery::Of<&AlwaysFocused>();
}

}  // namespace

bool BuildSelectionPage(TFrameControl* content) {
  TFramePanel* page = Adopted(NewFramePanel(content->NewChildFrame(), NameOf(u"selection")),
                              MakeRect(0, 0, content->Width(), content->Height()));
  page->SetColor(0xFFFFFFFFu);
  AddRows(page, 20, 20);

  // Four items 56 pixels wide with 10-pixel gaps, at lefts 290, 356, 422 and 488. Their flags
  // follow kRows' order: all three, selected only, focused only, and selected and focused without
  // view focus.
  AddFramedItem(page, MakeRect(290, 20, 346, 60), true, true, true);
  AddFramedItem(page, MakeRect(356, 20, 412, 60), true, false, true);
  AddFramedItem(page, MakeRect(422, 20, 478, 60), false, true, true);
  AddFramedItem(page, MakeRect(488, 20, 544, 60), true, true, false);
  TRef<TVirtualSelection> band = NewMouseSelection(page->NewChildFrame(), {300, 75}, {200, 45});
  if (!band) return false;
  band->SetViewFocused(true);

  TRef<TFrameSegmentEditor> editor = NewFrameSegmentEditor(page->NewChildFrame(), {316, 24});
  if (!editor) return false;
  editor->SetPosition(20, 140);
  editor->SetBackgroundColor(0xFFFFFFFFu);
  editor->SetRange(2000, 7000, 10000);
  // The play position 4000 lies between the first two range values, 2000 and 7000.
  editor->SetPlayPosition(4000);
  return true;
}

}  // namespace tamrel
