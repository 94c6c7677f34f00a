#include "tools/controlswindow/VirtualListPage.h"

#include <iterator>

#include "controls/lists/kxListView2.h"
#include "ui/controls/kxCommFrameControls.h"

namespace tamrel {

namespace {

TByteString NameOf(const char16_t* text) { return TByteString::FromText(text); }

struct TPageItem {
  int32_t Width;
  TColor Color;
};

// Rows of 360 px: the widths wrap after the second, fourth and sixth item;
// the 420-wide one stands alone and overflows the view.
constexpr TPageItem kItems[] = {
    {150, 0xFFE6194Bu}, {120, 0xFF3CB44Bu}, {90, 0xFFFFE119u}, {200, 0xFF4363D8u}, {170, 0xFFF58231u},
    {130, 0xFF911EB4u}, {420, 0xFF46F0F0u}, {80, 0xFFF032E6u}, {110, 0xFF008080u}, {100, 0xFF9A6324u},
};

}  // namespace

bool BuildVirtualListPage(TFrameControl* content) {
  TFramePanel* page = NewFramePanel(content->NewChildFrame(), NameOf(u"virtuallist"));
  if (!page) return false;
  TRefObject::DropReference(page);
  page->SetBoundsRect(MakeRect(0, 0, content->Width(), content->Height()));
  page->SetColor(0xFFF0F0F0u);

  auto* view = new TVirtualListView(page->NewChildFrame());
  // The page's list holds the view.
  TRefObject::DropReference(view);
  view->SetNameText(NameOf(u"virtuallist"));
  view->SetColor(0xFFFFFFFFu);
  view->SetBoundsRect(MakeRect(20, 20, 400, 240));
  view->SetMultiRow(true);
  view->SetMultiSelect(true);
  view->SetItemSize(64, 64);
  view->HoldLayout();
  for (const TPageItem& item : kItems) {
    // A clear rim of 4 px around the colour lets the selection tint and
    // the focus outline show.
    TFramePanel* panel = NewFramePanel(view->NewChildFrame(), NameOf(u"content"));
    if (!panel) return false;
    TRefObject::DropReference(panel);
    panel->SetColor(0);
    panel->SetSize(item.Width, 48);
    TFramePanel* face = NewFramePanel(panel->NewChildFrame(), NameOf(u"face"));
    if (!face) return false;
    TRefObject::DropReference(face);
    face->SetColor(item.Color);
    face->SetBoundsRect(MakeRect(4, 4, item.Width - 4, 44));
    view->InsertItemControl(view->GetCount(), panel);
  }
  view->ReleaseLayout();
  for (int32_t i : {1, 4}) view->SelectItem(i, true);
  view->SetFocusedIndex(1);
  view->TakeFocus();
  return view->GetCount() == static_cast<int32_t>(std::size(kItems)) && view->HorzScrollBar() &&
         view->VertScrollBar() && view->HorzScrollBar()->IsEnabled() && view->VertScrollBar()->IsEnabled();
}

}  // namespace tamrel
