/*
 * Builds a page with three list views: a grid of twelve coloured items, a target of three, and a
 * single-row strip of ten whose items drag as a file list. A TTintTarget on the target tints it
 * while a file-list drag is over it. StartDragDropPageDrag feeds made-up mouse records. First a
 * press and a move in the grid leave a selection band. Then a press and a move on the strip's
 * third item are followed by a drag-over of the target's middle through the drag manager. It reads
 * the three view pointers the build sets, so the build must run first.
 */
#include "tools/controlswindow/DragDropPage.h"

#include <vector>

#include "controls/drag/kxDragDrop.h"
#include "controls/lists/kxListView3.h"
#include "imaging/bitmaps/kxBitmap.h"
#include "imaging/images/SysImage.h"
#include "imaging/images/kxImage.h"
#include "imaging/pixels/kxPixelFormat.h"
#include "ui/controls/kxCommFrameControls.h"

namespace tamrel {

namespace {

using kxDrawFrameUtils::TMouseData;

constexpr TColor kPageColor = 0xFFF0F0F0u;
constexpr TColor kViewColor = 0xFFFFFFFFu;
// The target's background while a drag it takes is over it.
constexpr TColor kAcceptColor = 0xFFDDF3DDu;

TByteString NameOf(const char16_t* text) { return TByteString::FromText(text); }

// Cycles through twelve colours, so index 13 gets the same colour as index 1.
TColor ContentColor(int32_t index) {
  static constexpr TColor kColors[] = {0xFFE6194Bu, 0xFF3CB44Bu, 0xFFFFE119u, 0xFF4363D8u, 0xFFF58231u, 0xFF911EB4u,
                                       0xFF46F0F0u, 0xFFF032E6u, 0xFFBCF60Cu, 0xFF008080u, 0xFF9A6324u, 0xFF800000u};
  return kColors[index % 12];
}

// Drags the names of its selected items as a file list; the picture is
// the pressed item's colour in a dark frame, where the item lies.
class TColorStripView : public TFrameListView {
public:
  using TFrameListView::TFrameListView;
  // Each selected item i becomes "clip", then the letter i places after 'a', then ".mp4": with
  // items 2 and 3 selected, the list is clipc.mp4 and clipd.mp4.
  bool FillDragData(TDragDropData* data) override {
    std::vector<UString> names;
    for (int32_t i = 0; i < GetCount(); ++i)
      if (IsItemSelected(i)) names.push_back(u"clip" + UString(1, static_cast<char16_t>(u'a' + i)) + u".mp4");
    return WriteStrings(data->AddFormat(DragDropFileListFormat(), 1), names) > 0;
  }
  // The picture has the item content's size, with a 2-pixel dark border around the item's colour,
  // and is anchored at the content's form position so it starts right over the item.
  void FillDragImage(TDragDropData* data, TMouseData* mouse) override {
    TListViewItem* item = ItemAtPoint(mouse->ScreenPos, true);
    if (!item || !item->Content()) return;
    TFrameControl* content = item->Content();
    auto bitmap = MakeRef<TDirectBitmap>(content->Width(), content->Height(), FormatA8R8G8B8);
    bitmap->FillRect(bitmap->Bounds(), 0xFF202020u);
    bitmap->FillRect(MakeRect(2, 2, content->Width() - 2, content->Height() - 2),
                     ContentColor(IndexOfItem(item)));
    data->SetDragImage(ImageFromBitmap(bitmap.Detach(), true, UString()),
                       TFrameControl::LocalToForm(content, 0, 0));
  }
};

// Tints its view while a file list is dragged over it.
class TTintTarget : public TDragDropHelper {
public:
  TTintTarget(TFrameListView* view) : TDragDropHelper(DragDropManager(), view), fView(view) {}
  bool CanAccept(TDragDropData* data, TMouseData*) override {
    return data->IndexOfFormat(DragDropFileListFormat(), 1) >= 0;
  }
  int32_t DragOver(TDragDropData*, TMouseData*, int32_t state) override {
    fView->SetColor(state == 2 ? kViewColor : kAcceptColor);
    return state == 2 ? 0 : 1;
  }
  // A drop also puts back the plain colour, so the tint does not outlast the drag.
  void Drop(TDragDropData*, TMouseData*, bool) override { fView->SetColor(kViewColor); }

private:
  TFrameListView* fView;
};

// Items are inserted between HoldLayout and ReleaseLayout; each gets a 48 × 32 coloured panel as
// content inside a 64 × 48 item, and a panel that cannot be made leaves its item empty.
template <class View>
View* AddView(TFrameControl* page, const char16_t* name, const TRect& bounds, bool multiRow, int32_t count) {
  auto* view = new View(page->NewChildFrame());
  // The page's list holds the view.
  TRefObject::DropReference(view);
  view->SetNameText(NameOf(name));
  view->SetColor(kViewColor);
  view->SetBoundsRect(bounds);
  view->SetMultiRow(multiRow);
  view->SetItemSize(64, 48);
  view->MultiSelect = true;
  view->HoldLayout();
  for (int32_t i = 0; i < count; ++i) {
    TFramePanel* content = NewFramePanel(view->InsertItem(i), NameOf(u"content"));
    if (!content) continue;
    TRefObject::DropReference(content);
    content->SetColor(ContentColor(i));
    content->SetSize(48, 32);
    view->GetItem(i)->SetContent(content);
  }
  view->ReleaseLayout();
  return view;
}

TFrameListView* gGrid = nullptr;
TColorStripView* gStrip = nullptr;
TFrameListView* gTarget = nullptr;

// A left-button mouse record at a point of control.
TRef<TMouseData> MouseAt(TFrameControl* control, TPoint at, uint8_t kind) {
  auto mouse = MakeRef<TMouseData>();
  mouse->Kind = kind;
  mouse->Button = kind == kxDrawFrameUtils::kMouseMove ? 0 : kMouseButtonLeft;
  mouse->Shift = kMouseLeftBit;
  mouse->Pos = at;
  mouse->ScreenPos = TFrameControl::LocalToForm(control, at.X, at.Y);
  return mouse;
}

}  // namespace

bool BuildDragDropPage(TFrameControl* content) {
  TFramePanel* page = NewFramePanel(content->NewChildFrame(), NameOf(u"dragdrop"));
  if (!page) return false;
  TRefObject::DropReference(page);
  page->SetBoundsRect(MakeRect(0, 0, content->Width(), content->Height()));
  page->SetColor(kPageColor);

  gGrid = AddView<TFrameListView>(page, u"grid", MakeRect(20, 20, 360, 300), true, 12);
  gTarget = AddView<TFrameListView>(page, u"target", MakeRect(400, 20, 740, 300), true, 3);
  gStrip = AddView<TColorStripView>(page, u"strip", MakeRect(20, 320, 740, 420), false, 10);
  new TTintTarget(gTarget);
  for (int32_t i : {2, 3}) gStrip->SelectItem(i, true);
  // The page counts as built only when the grid shows a vertical scroll bar and the strip a
  // horizontal one.
  return gGrid->VertScrollBar() && gStrip->HorzScrollBar();
}

void StartDragDropPageDrag() {
  if (!gGrid || !gStrip || !gTarget) return;
  // A band from the grid's empty corner across three items, as a user
  // holding the button would leave it.
  const TRect scroller = gGrid->Scroller()->GetBounds();
  const TPoint from = {scroller.Right - 4, scroller.Bottom - 4};
  TRef<TMouseData> press = MouseAt(gGrid, from, kxDrawFrameUtils::kMouseDown);
  gGrid->MouseEvent(press.Get());
  TRef<TMouseData> move = MouseAt(gGrid, {170, 60}, kxDrawFrameUtils::kMouseMove);
  gGrid->MouseEvent(move.Get());

  // The strip's third item dragged to the middle of the target.
  TListViewItem* item = gStrip->GetItem(2);
  // The centre of the item's 48 × 32 content, taken to form coordinates and back to the strip's,
  // since MouseAt wants points local to the control it is given.
  const TPoint at = TFrameControl::LocalToForm(item->Content(), 24, 16);
  const TPoint local = gStrip->FormToLocalPoint(at);
  gStrip->MouseEvent(MouseAt(gStrip, local, kxDrawFrameUtils::kMouseDown).Get());
  gStrip->MouseEvent(MouseAt(gStrip, {local.X + 10, local.Y}, kxDrawFrameUtils::kMouseMove).Get());
  // The target's point 170, 200 is likewise turned into strip coordinates, since every record of
  // this drag is the strip's.
  const TPoint over = gStrip->FormToLocalPoint(TFrameControl::LocalToForm(gTarget, 170, 200));
  DragDropManager()->DragOver(MouseAt(gStrip, over, kxDrawFrameUtils::kMouseMove).Get());
}

}  // namespace tamrel
