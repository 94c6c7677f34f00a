/*
 * Builds two single-row virtual list views, each holding five coloured panels. The first view is
 * registered as a slide-view drop target that accepts every drag and does nothing on a drop. The
 * second gets a drag caret placed by hand before its third item. BuildSlideViewDropPage stores the
 * page and the drop view in globals. HoldSlideViewDropPageDrag needs both: it starts a drag from
 * the page and moves it over the drop view's third item.
 */
#include "tools/controlswindow/SlideViewDropPage.h"

#include "controls/drag/kxDragDrop.h"
#include "controls/lists/kxDragDropSlideView2.h"
#include "controls/lists/kxListView2.h"
#include "ui/controls/kxCommFrameControls.h"

namespace tamrel {

namespace {

using kxDrawFrameUtils::TMouseData;

constexpr TColor kColors[] = {0xFFE6194Bu, 0xFF3CB44Bu, 0xFFFFE119u, 0xFF4363D8u, 0xFFF58231u};
constexpr int32_t kItemWidth = 90;

TByteString NameOf(const char16_t* text) { return TByteString::FromText(text); }

// The page (the drag's source) and the view the drag is held over.
TFramePanel* gPage = nullptr;
TVirtualListView* gDropView = nullptr;

// Accepts every drag; DropNothing ignores the drop itself.
bool AcceptAll(TDragDropData*, TMouseData*) { return true; }
void DropNothing(TDragDropData*, TMouseData*) {}

TVirtualListView* MakeView(TFramePanel* page, const char16_t* name, TRect bounds) {
  auto* view = new TVirtualListView(page->NewChildFrame());
  // The page's list holds the view.
  TRefObject::DropReference(view);
  view->SetNameText(NameOf(name));
  view->SetColor(0xFFFFFFFFu);
  view->SetBoundsRect(bounds);
  view->SetMultiRow(false);
  view->SetItemSize(64, 64);
  view->HoldLayout();
  for (TColor color : kColors) {
    TFramePanel* panel = NewFramePanel(view->NewChildFrame(), NameOf(u"content"));
    // A failed panel makes the whole view come back null, and the page build then reports false.
    if (!panel) return nullptr;
    TRefObject::DropReference(panel);
    panel->SetColor(color);
    panel->SetSize(kItemWidth, 56);
    // Each panel is appended at the current count, so the items follow kColors' order.
    view->InsertItemControl(view->GetCount(), panel);
  }
  view->ReleaseLayout();
  return view;
}

}  // namespace

bool BuildSlideViewDropPage(TFrameControl* content) {
  TFramePanel* page = NewFramePanel(content->NewChildFrame(), NameOf(u"slideviewdrop"));
  if (!page) return false;
  TRefObject::DropReference(page);
  page->SetBoundsRect(MakeRect(0, 0, content->Width(), content->Height()));
  page->SetColor(0xFFF0F0F0u);

  TVirtualListView* dropView = MakeView(page, u"dropview", MakeRect(20, 20, 520, 110));
  TVirtualListView* strip = MakeView(page, u"caretview", MakeRect(20, 140, 520, 230));
  if (!dropView || !strip) return false;
  RegisterSlideViewDropTarget(dropView, DragDropManager(), TSlideViewAcceptProc::Of<&AcceptAll>(),
                              TSlideViewDropProc::Of<&DropNothing>());

  // No neighbours: the caret stands at the point, in the gap before the
  // third item.
  auto* caret = new TFrameDragDropCaret(strip->Container()->NewChildFrame());
  TRefObject::DropReference(caret);
  // The caret is 1 pixel wide and as tall as an item.
  caret->SetSize(1, strip->ItemSize().Y);
  const TRect third = strip->GetItemRect(2);
  // The caret stands 2 pixels left of the third item's left edge, at that item's top.
  caret->SetNeighbours(nullptr, nullptr, {third.Left - 2, third.Top});

  gPage = page;
  gDropView = dropView;
  return true;
}

void HoldSlideViewDropPageDrag() {
  if (!gPage || !gDropView) return;
  auto mouse = MakeRef<TMouseData>();
  mouse->Kind = kxDrawFrameUtils::kMouseMove;
  // Over the left part of the third item: the gap opens before it.
  const TRect third = gDropView->GetItemRect(2);
  // The point is 10 pixels right of and 20 pixels below the third item's top-left corner,
  // converted from the container's coordinates to the form's. Pos and ScreenPos both get it.
  mouse->Pos = mouse->ScreenPos = TFrameControl::LocalToForm(gDropView->Container(), third.Left + 10, third.Top + 20);
  // If the manager refuses the drag, no DragOver is sent.
  if (!DragDropManager()->StartDrag(gPage, nullptr, mouse.Get(), {}, {})) return;
  DragDropManager()->DragOver(mouse.Get());
}

}  // namespace tamrel
