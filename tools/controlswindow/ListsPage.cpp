/*
 * Builds two list boxes on the given content. The first is a long multi-select list of numbered
 * clip rows, with an etched divider after each tenth row. The second is a short list with a spacer
 * and a disabled row. AddListBox makes each box, hands it to the content's list and sets its
 * bounds, fill and fit-width. The long list's selection comes from focusing rows while the
 * selection mode is switched, so those calls must run in the order shown. The result is true only
 * when the long box's content overflows its viewport and the short box's content fits.
 */
#include "tools/controlswindow/ListsPage.h"

#include <string>

#include "controls/options/kxFrameListBox.h"

namespace tamrel {

namespace {

constexpr TRect kLongBounds = {20, 20, 260, 340};
constexpr TRect kShortBounds = {300, 20, 540, 240};
constexpr int32_t kLongRows = 60;
// Every tenth row is followed by an etched line.
constexpr int32_t kDividerEvery = 10;

TByteString NameOf(const char16_t* text) { return TByteString::FromText(text); }

// Builds "Clip <n>.mp4" by widening each ASCII digit from std::to_string to char16_t; for example,
// 12 gives "Clip 12.mp4".
UString RowText(int32_t number) {
  UString text = u"Clip ";
  for (char c : std::to_string(number)) text.push_back(static_cast<char16_t>(c));
  return text + u".mp4";
}

TFrameListBox* AddListBox(TFrameControl* content, const char16_t* name, const TRect& bounds) {
  TFrameListBox* box = NewFrameListBox(content->NewChildFrame(), NameOf(name));
  // A failed creation returns null before anything touches the box, and the caller then reports
  // false.
  if (!box) return nullptr;
  // The content's list holds the box.
  TRefObject::DropReference(box);
  box->SetBoundsRect(bounds);
  box->Fill = true;
  box->FitWidth = true;
  return box;
}

}  // namespace

bool BuildListsPage(TFrameControl* content) {
  TFrameListBox* longBox = AddListBox(content, u"long", kLongBounds);
  TFrameListBox* shortBox = AddListBox(content, u"short", kShortBounds);
  if (!longBox || !shortBox || !longBox->List() || !shortBox->List()) return false;

  TFrameList* list = longBox->List();
  list->MultiSelect = true;
  {
    // The hold lasts only until the end of this block, so all 60 rows and the dividers are
    // inserted under one hold.
    TFrameList::TUpdateHold hold(list);
    for (int32_t i = 1; i <= kLongRows; ++i) {
      list->InsertItem(list->Count(), RowText(i));
      // Both inserts use Count() as the position, so everything is appended. The i < kLongRows
      // test drops the divider after the last row, which leaves five dividers, after rows 10, 20,
      // 30, 40 and 50.
      if (i % kDividerEvery == 0 && i < kLongRows) list->InsertDivider(list->Count(), -1);
    }
  }
  // Rows 2 to 4 selected, the focus on row 4, and a single row 7 added.
  list->TakeFocus();
  // Indices 0 to 9 are rows 1 to 10, because no divider comes before row 10. So ItemAt(1),
  // ItemAt(3) and ItemAt(6) are rows 2, 4 and 7.
  list->FocusItem(list->ItemAt(1));
  // In range mode, the next focus change selects from the focused row 2 through row 4.
  list->SelectionMode = kListSelectRange;
  list->FocusItem(list->ItemAt(3));
  // Plain mode is restored before row 7 is selected on its own.
  list->SelectionMode = kListSelectPlain;
  list->ItemAt(6)->SetSelected(true);

  TFrameList* shortList = shortBox->List();
  {
    TFrameList::TUpdateHold hold(shortList);
    shortList->InsertItem(0, u"Original size");
    shortList->InsertItem(1, u"Fit to window");
    // The divider at index 2 sits between "Fit to window" and "Fill the window".
    shortList->InsertDivider(2, 8);
    shortList->InsertItem(3, u"Fill the window");
    // InsertItem returns the new item, so the row is disabled as soon as it is inserted.
    shortList->InsertItem(4, u"Stretch (disabled)")->SetEnabled(false);
  }
  shortList->FocusItem(shortList->ItemAt(1));
  return longBox->Content()->Height() > longBox->Viewport()->Height() &&
         shortBox->Content()->Height() <= shortBox->Viewport()->Height();
}

}  // namespace tamrel
