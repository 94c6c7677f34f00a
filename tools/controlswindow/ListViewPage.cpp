/*
 * Builds the "listview" page: two list views of coloured panels on a grey page. One is a multi-row
 * grid of 40 items with a selection and a focused item; the other is a single-row strip of 12
 * items with its first selected. AddView fills each view while its layout is held. The page
 * succeeds when the grid has a vertical scroll bar and the strip a horizontal one.
 */
#include "tools/controlswindow/ListViewPage.h"

#include "controls/lists/kxListView3.h"
#include "ui/controls/kxCommFrameControls.h"

namespace tamrel {

namespace {

constexpr int32_t kGridCount = 40;
constexpr int32_t kStripCount = 12;

TByteString NameOf(const char16_t* text) { return TByteString::FromText(text); }

// Twelve hues around the colour wheel, opaque.
TColor ContentColor(int32_t index) {
  static constexpr TColor kColors[] = {0xFFE6194Bu, 0xFF3CB44Bu, 0xFFFFE119u, 0xFF4363D8u, 0xFFF58231u, 0xFF911EB4u,
                                       0xFF46F0F0u, 0xFFF032E6u, 0xFFBCF60Cu, 0xFF008080u, 0xFF9A6324u, 0xFF800000u};
  // Indices wrap, so item 13 gets kColors[1], the same colour as item 1.
  return kColors[index % 12];
}

TFrameListView* AddView(TFrameControl* page, const TRect& bounds, bool multiRow, int32_t count) {
  auto* view = new TFrameListView(page->NewChildFrame());
  // The page's list holds the view.
  TRefObject::DropReference(view);
  view->SetNameText(NameOf(multiRow ? u"grid" : u"strip"));
  view->SetColor(0xFFFFFFFFu);
  view->SetBoundsRect(bounds);
  view->SetMultiRow(multiRow);
  view->SetItemSize(64, 48);
  view->HoldLayout();
  for (int32_t i = 0; i < count; ++i) {
    TDrawFrame* frame = view->InsertItem(i);
    TFramePanel* content = NewFramePanel(frame, NameOf(u"content"));
    // If a panel cannot be made, that cell simply stays empty.
    if (!content) continue;
    TRefObject::DropReference(content);
    content->SetColor(ContentColor(i));
    // The 48×32 content sits inside the 64×48 item.
    content->SetSize(48, 32);
    view->GetItem(i)->SetContent(content);
  }
  view->ReleaseLayout();
  return view;
}

}  // namespace

bool BuildListViewPage(TFrameControl* content) {
  TFramePanel* page = NewFramePanel(content->NewChildFrame(), NameOf(u"listview"));
  if (!page) return false;
  TRefObject::DropReference(page);
  page->SetBoundsRect(MakeRect(0, 0, content->Width(), content->Height()));
  page->SetColor(0xFFF0F0F0u);

  TFrameListView* grid = AddView(page, MakeRect(20, 20, 640, 240), true, kGridCount);
  for (int32_t i : {1, 2, 3, 9, 14}) grid->GetItem(i)->SetSelected(true);
  // The focused item, 2, is also one of the selected ones.
  grid->SetFocusedIndex(2);
  grid->TakeFocus();

  TFrameListView* strip = AddView(page, MakeRect(20, 260, 640, 340), false, kStripCount);
  strip->GetItem(0)->SetSelected(true);
  // The strip's 12 items of 64 px span 768 px, more than its 620 px width, so it needs a
  // horizontal bar.
  return grid->VertScrollBar() && strip->HorzScrollBar();
}

}  // namespace tamrel
