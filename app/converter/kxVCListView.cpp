/*
 * Builds and runs the converter's single-row strip of file thumbnails on a host panel. The
 * constructor creates the list view, drag caret and drop hint as children, subscribes to the
 * host's resize and cleanup events, and binds the list view's item-size and drag callbacks to the
 * helper. SetFiles reconciles the items against the path-keyed item cache, and the thumbnail pool
 * fills their pictures through ThumbnailsReady. A drag runs StartDragStep, then DragImageStep and
 * DragOverStep, then DragEndStep, sliding items aside through their move helpers. Either Cleanup
 * or the host's cleanup event nulls the control pointers, and the methods that check them then do
 * nothing.
 */
#include "app/converter/kxVCListView.h"

#include <algorithm>
#include <cmath>

#include "controls/drag/kxDragDrop.h"
#include "controls/lists/SlideCtrls2.h"
#include "controls/lists/kxSlideAnimation.h"
#include "core/files/kpFileUtils.h"
#include "core/text/kxStrings.h"
#include "formats/local/kxLocal.h"
#include "imaging/bitmaps/kxBitmap.h"
#include "imaging/images/SysImage.h"
#include "imaging/images/kxImage.h"
#include "text/fonts/kxTextServices.h"
#include "ui/controls/kxFrameCaption.h"
#include "ui/controls/kxFrameControlStyles.h"
#include "ui/drawing/kxDrawSurface.h"

namespace tamrel {

using kxSlideAnimation::FindMoveHelper;
using kxSlideAnimation::GetMoveHelper;

namespace {

// The hint's look: the caption font, not bold, 15 points, grey 100.
constexpr float kHintFontSize = 15;
constexpr TColor kHintColor = MakeColor(100, 100, 100, 255);

// The control's bounds in form coordinates: its local origin mapped through LocalToForm, with its
// own width and height. The drag code compares these bounds with mouse positions.
TRect FormRect(const TFrameControl* control) {
  const TPoint at = TFrameControl::LocalToForm(control, 0, 0);
  return RectFromBounds(at.X, at.Y, control->Width(), control->Height());
}

// Keeps the colour's red, green and blue and forces alpha to 255.
TColor Opaque(const TFColor& c) noexcept { return MakeColor(c.R, c.G, c.B, 255); }

// A null image gives a zero size, so the callers' size checks reject it.
TPoint ImageSizeOf(TImage* image) { return image ? image->Params().Size : kZeroPoint; }

}  // namespace

// --- The list view ---

void kxVCListView::TFrameFileListView::FillDragImage(TDragDropData* data, TVCMouseData* mouse) {
  // Without a callback the drag gets no picture.
  if (OnDragImage) OnDragImage(data, mouse);
}

void kxVCListView::TFrameFileListView::StartDrag(TVCMouseData* mouse) {
  // The base drag starts when no callback is set, or when the callback answers true.
  if (OnStartDrag && !OnStartDrag(mouse)) return;
  TFrameListView::StartDrag(mouse);
}

void kxVCListView::TFrameFileListView::DragMoved(TFrameControl*, TDragDropData* data, TVCMouseData* mouse, int32_t) {
  if (OnDragOver) OnDragOver(data, mouse);
}

void kxVCListView::TFrameFileListView::DragFinished(TFrameControl*, TDragDropData* data, TVCMouseData* mouse, bool cancelled) {
  // The callback receives "dropped", the inverse of cancelled.
  if (OnDragEnd) OnDragEnd(data, mouse, !cancelled);
}

// --- The file-list drop target ---

bool TDragDropHelper_FileList::CanAccept(TDragDropData* data, TVCMouseData*) {
  if (!data) return false;
  const TByteString format = DragDropFileListFormat();
  for (int32_t i = 0; i < data->Count(); ++i) {
    const uint8_t kind = data->Kind(i);
    // One matching item is enough to accept the data; the format is compared by its name.
    if ((kind == 1 || kind == 4) && data->FormatName(i) == format) return true;
  }
  return false;
}

int32_t TDragDropHelper_FileList::DragOver(TDragDropData* data, TVCMouseData* mouse, int32_t state) {
  // Without a callback every position answers 1.
  return OnDragOver ? OnDragOver(data, mouse, state) : 1;
}

void TDragDropHelper_FileList::Drop(TDragDropData* data, TVCMouseData* mouse, bool cancelled) {
  if (OnDrop) OnDrop(data, mouse, cancelled);
}

// --- The helper ---

TVCListViewHelper::TVCListViewHelper(TFrameControl* host) : fHost(host) {
  TFrameControl::GetEvents(host)->Subscribe(kCtlResized, this);
  TFrameControl::GetEvents(host)->Subscribe(kCtlCleanup, this);
  auto* view = new kxVCListView::TFrameFileListView(host->NewChildFrame());
  TRefObject::DropReference(view);  // the host's child list holds it
  fListView = view;
  // Item sizes are computed by ItemSize, which only scales the base size by the zoom.
  fListView->OnGetItemSize = TItemSizeProc::Bind<&TVCListViewHelper::ItemSize>(this);
  // FitItems and Relayout lay the items out as one row.
  fListView->SetMultiRow(false);
  fListView->OnStartDrag = decltype(fListView->OnStartDrag)::Bind<&TVCListViewHelper::StartDragStep>(this);
  fListView->OnDragOver = decltype(fListView->OnDragOver)::Bind<&TVCListViewHelper::DragOverStep>(this);
  fListView->OnDragEnd = decltype(fListView->OnDragEnd)::Bind<&TVCListViewHelper::DragEndStep>(this);
  fListView->OnDragImage = decltype(fListView->OnDragImage)::Bind<&TVCListViewHelper::DragImageStep>(this);
  TFrameControl::GetEvents(fListView)->Subscribe(kCtlMouseEvent, this);
  // The caret lives in the list view's container, so the positions it is given are in item
  // coordinates.
  fCaret = new TFrameDragDropCaret(fListView->Container()->NewChildFrame());
  TRefObject::DropReference(fCaret);
  fCaret->SetVisible(false);
  // Finished thumbnails come back to ThumbnailsReady.
  fPool = NewThumbnailPool(TThumbnailResultProc::Bind<&TVCListViewHelper::ThumbnailsReady>(this));
  // Callers can replace the factory; CreateItem reads it each time an item is made.
  ItemFactory = TVCItemFactory::Bind<&TVCListViewHelper::DefaultItemFactory>(this);
  fDropHint = new TFrameCaption(host->NewChildFrame());
  TRefObject::DropReference(fDropHint);
  TFontParams font;
  fDropHint->GetParentFontParams(font);
  // Only the bold bit is cleared, so other style bits inherited from the parent stay.
  font.Style = static_cast<TFontStyleSet>(font.Style & ~FontStyleBit(fs_Bold));
  font.Size = kHintFontSize;
  font.Colors.Color1 = ColorToFColor(kHintColor);
  // The name keeps following the parent; size, style and colour are own.
  fDropHint->SetFont(font, FontParamBit(fp_Name));
  // The text must be set before Relayout, because Relayout sizes the hint from its current width
  // and height.
  UpdateTexts();
  Relayout();
}

void TVCListViewHelper::Cleanup() {
  // The cache holds no references, so clearing it only forgets the pointers.
  fItemCache.clear();
  fPool.Reset();
  if (fListView) {
    for (int32_t i = 0; i < fListView->GetCount(); ++i) {
      // The snap (time 0) ends any slide in progress before the callbacks are cut.
      if (auto* helper = FindMoveHelper(fListView->GetItem(i))) helper->ReturnHome(true, 0);
      // The items may outlive the helper (the host releases them).
      if (TFrameSlideItem* slide = SlideItemAt(i)) {
        slide->OnRequestThumbnail = {};
        slide->OnCancelThumbnail = {};
      }
    }
    // The list view's callbacks are cleared so a surviving list view cannot call back into this
    // helper.
    TFrameControl::GetEvents(fListView)->Unsubscribe(kCtlMouseEvent, this);
    fListView->OnGetItemSize = {};
    fListView->OnStartDrag = {};
    fListView->OnDragOver = {};
    fListView->OnDragEnd = {};
    fListView->OnDragImage = {};
  }
  if (fHost) {
    TFrameControl::GetEvents(fHost)->Unsubscribe(kCtlResized, this);
    TFrameControl::GetEvents(fHost)->Unsubscribe(kCtlCleanup, this);
  }
  // With these pointers null, later Relayout and SetFiles calls return early.
  fListView = nullptr;
  fCaret = nullptr;
  fDropHint = nullptr;
  fHost = nullptr;
  fDraggedNames.Reset();
  TEventHandler::Cleanup();
}

void TVCListViewHelper::HandleEvent(TRefObject* sender, int32_t eventId, TRefObject* data) {
  // The pointers are dropped without unsubscribing; fHost becomes null, so a later Cleanup skips
  // the host unsubscription.
  if (eventId == kCtlCleanup && sender == fHost) {
    // The host takes the list view, caret and hint with it.
    fItemCache.clear();
    fListView = nullptr;
    fCaret = nullptr;
    fDropHint = nullptr;
    fHost = nullptr;
  } else if (eventId == kCtlResized && sender == fHost) {
    Relayout();
  } else if (eventId == kCtlMouseEvent && fListView && sender == fListView) {
    auto* mouse = dynamic_cast<TVCMouseData*>(data);
    // Only a release of the right button raises OnContextMenu; presses and other buttons are
    // ignored.
    if (mouse && mouse->Kind == kxDrawFrameUtils::kMouseUp && mouse->Button == kMouseButtonRight && OnContextMenu)
      OnContextMenu(fListView, mouse);
  }
}

// --- Items ---

TRef<TFrameSlideItem> TVCListViewHelper::DefaultItemFactory(TDrawFrame* frame) {
  // Adopt takes the birth reference, which the returned TRef hands to the caller.
  auto item = TRef<TFrameSlideItem>::Adopt(new TFrameSlideItem(fListView, frame));
  item->OnRequestThumbnail = TThumbnailRequestProc::Bind<&TVCListViewHelper::RequestThumbnail>(this);
  item->OnCancelThumbnail = TThumbnailRequestProc::Bind<&TVCListViewHelper::CancelThumbnail>(this);
  return item;
}

TListViewItem* TVCListViewHelper::CreateItem(const UString& path, int32_t index) {
  // An out-of-range index is clamped, so with 3 items an index of 9 appends at 3 and -2 inserts at
  // 0.
  index = std::clamp(index, 0, fListView->GetCount());
  TDrawFrame* frame = fListView->InsertItem(index);
  TListViewItem* cell = fListView->GetItem(index);
  // With no factory, or a factory that returns null, the cell stays without content.
  TRef<TFrameSlideItem> content = ItemFactory ? ItemFactory(frame) : nullptr;
  if (content) {
    content->SetKey(path);
    // The key stays the full path; the caption is the name part with its extension replaced by an
    // empty string.
    content->SetCaption(ReplaceExtension(ExtractNamePart(path), UString()));
    cell->SetContent(content.Get());
  }
  return cell;
}

TFrameSlideItem* TVCListViewHelper::SlideItemAt(int32_t index) const {
  // Nil when there is no list view, no cell at index, or the cell's content is not a slide item.
  TListViewItem* cell = fListView ? fListView->GetItem(index) : nullptr;
  return cell ? dynamic_cast<TFrameSlideItem*>(cell->Content()) : nullptr;
}

std::vector<TListViewItem*> TVCListViewHelper::ItemsOf(const UString& path) const {
  const auto found = fItemCache.find(path);
  // Returns a copy, so the caller may change the list view while iterating it.
  return found == fItemCache.end() ? std::vector<TListViewItem*>{} : found->second;
}

int32_t TVCListViewHelper::SetFiles(TStringList* names) {
  const int32_t count = names ? names->ItemCount() : 0;
  // Without a list view the count is returned and nothing changes.
  if (!fListView) return count;
  // Items of paths that stay listed move over, first occurrence first; the
  // cache then holds only items that leave.
  TItemCache kept;
  // Example: the cache holds a:[A1,A2] and b:[B1], and names are a, c, a. Then kept becomes
  // a:[A1,A2] and the cache keeps b:[B1], which is deleted below.
  for (int32_t i = 0; i < count; ++i) {
    const UString& path = names->TextAt(i);
    const auto found = fItemCache.find(path);
    if (found == fItemCache.end()) continue;
    kept[path].push_back(found->second.front());
    found->second.erase(found->second.begin());
    if (found->second.empty()) fItemCache.erase(found);
  }
  // Layout is held so deletions, moves and inserts are laid out once, on release.
  fListView->HoldLayout();
  try {
    std::vector<TListViewItem*> leaving;
    for (const auto& entry : fItemCache) leaving.insert(leaving.end(), entry.second.begin(), entry.second.end());
    fItemCache.clear();
    // Leaving items go first, so the indexes set below count only items that stay.
    for (TListViewItem* item : leaving) fListView->DeleteItem(fListView->IndexOfItem(item));
    for (int32_t j = 0; j < count; ++j) {
      const UString& path = names->TextAt(j);
      const auto found = kept.find(path);
      if (found != kept.end()) {
        TListViewItem* item = found->second.front();
        found->second.erase(found->second.begin());
        if (found->second.empty()) kept.erase(found);
        // Indexes are assigned in ascending order, so slots 0 .. j-1 already hold their final
        // items. In the example A1 takes 0, a new item for c takes 1, and A2 takes 2.
        item->SetIndex(j);
        fItemCache[path].push_back(item);
      } else {
        fItemCache[path].push_back(CreateItem(path, j));
      }
    }
    // Newly created items get the fitted size.
    FitItems();
  } catch (...) {
    // On failure the layout is released without animation, and the exception then propagates.
    fListView->ReleaseLayout(0);
    throw;
  }
  fListView->ReleaseLayout(kMoveTime);
  // The hint shows only while the strip is empty.
  fDropHint->SetVisible(count == 0);
  return count;
}

TPoint TVCListViewHelper::ItemSize(TPoint base, double zoom) {
  // Truncates toward zero: a base of 160x120 at zoom 1.5 gives 240x180.
  return {static_cast<int32_t>(base.X * zoom), static_cast<int32_t>(base.Y * zoom)};
}

void TVCListViewHelper::FitItems() {
  TControlStyles* styles = fListView->GetStyles();
  const double scaleY = styles ? styles->ScaleY : 1.0;
  // The scroller's height less 3 pixels scaled by ScaleY.
  const int32_t h = fListView->Scroller()->Height() - static_cast<int32_t>(std::floor(3 * scaleY));
  // A 4:3 cell from the height, with the width rounded down to a multiple of 4. An h of 120 or 121
  // both give 160 wide. A negative h becomes 0x0.
  const TPoint size{std::max(0, h) / 3 * 4, std::max(0, h)};
  fListView->HoldLayout();
  // With zoom at 1.0, ItemSize returns the size set here unchanged.
  fListView->SetZoom(1.0);
  fListView->SetItemSize(size.X, size.Y);
  fListView->ReleaseLayout(0);
  for (int32_t i = 0; i < fListView->GetCount(); ++i)
    if (TFrameControl* content = fListView->GetItem(i)->Content()) content->SetSizePoint(size);
}

TPoint TVCListViewHelper::SlotPosition(int32_t index) {
  const TPoint size = fListView->GetItemSize();
  // Items sit side by side and are centred vertically. A container height of 130 with items 120
  // high gives y 5; a short container gives 0.
  return {index * size.X, std::max(0, (fListView->Container()->Height() - size.Y) / 2)};
}

void TVCListViewHelper::UpdateTexts() {
  if (fDropHint) fDropHint->SetText(Translate(kHintSection, kHintKey, kHintDefault));
}

void TVCListViewHelper::Relayout() {
  if (!fHost || !fListView) return;
  fListView->SetBoundsRect(RectFromBounds(0, 0, fHost->Width(), fHost->Height()));
  // A multi-row list keeps its own item size.
  if (!fListView->MultiRow()) FitItems();
  // The hint keeps its own size but is never wider than the host.
  const int32_t width = std::min(fDropHint->GetWidth(), fHost->Width());
  const int32_t height = fDropHint->GetHeight();
  fDropHint->SetBoundsRect(
      RectFromBounds((fHost->Width() - width) / 2, (fHost->Height() - height) / 2, width, height));
}

// --- Thumbnails ---

void TVCListViewHelper::RequestThumbnail(TFrameSlideItem*, const UString& key, TPoint size) {
  // The path serves as both the task key and the file to load; an empty key is ignored.
  if (fPool && !key.empty()) fPool->AddTask(key, key, size, true, false);
}

void TVCListViewHelper::CancelThumbnail(TFrameSlideItem* item, const UString& key, TPoint) {
  if (!fPool || key.empty()) return;
  // Another item of the same path still waits for the one task.
  for (TListViewItem* other : ItemsOf(key))
    if (other->Content() != item) return;
  fPool->RemoveTask(key);
}

void TVCListViewHelper::ThumbnailsReady(int32_t, TThumbnailResults& results) {
  for (const TRef<TThreadImageData>& result : results) {
    // The worker answers a file it could not read with a solid stand-in and
    // no picture size: the item keeps its empty picture instead.
    if (!result->Image || result->PictureSize.X <= 0 || result->PictureSize.Y <= 0) continue;
    const std::vector<TListViewItem*> items = ItemsOf(result->Key);
    for (std::size_t i = 0; i < items.size(); ++i) {
      auto* slide = dynamic_cast<TFrameSlideItem*>(items[i]->Content());
      if (!slide) continue;
      // Each item but the last gets a clone and the last gets the result's own image. With 3
      // items, items 0 and 1 get clones.
      TRef<TImage> image = i + 1 < items.size() ? result->Image->Clone() : result->Image;
      slide->SetThumbnail(image, result->Size, result->PictureSize, false);
    }
  }
}

// --- Dragging ---

bool TVCListViewHelper::StartDragStep(TVCMouseData*) {
  // The list is made on first use and emptied for each drag.
  if (!fDraggedNames) fDraggedNames = MakeRef<TStringList>();
  fDraggedNames->ReleaseItems();
  // With no callback, or a count of 0 or less, the base drag is skipped and the caret stays
  // hidden.
  if (!OnDragFiles || OnDragFiles(fDraggedNames.Get()) <= 0) return false;
  // The caret is one scaled pixel wide (at least 1) and as tall as an item.
  fCaret->SetSize(std::max(1, fListView->ScaleX(1.0)), fListView->GetItemSize().Y);
  fCaret->SetVisible(true);
  return true;
}

bool TVCListViewHelper::PointerInView(TVCMouseData* mouse) const {
  // Null mouse data counts as outside.
  return mouse && PointInRect(FormRect(fListView), mouse->ScreenPos);
}

int32_t TVCListViewHelper::DropIndexAt(int32_t x) {
  const int32_t count = fListView->GetCount();
  // An empty list gives gap 0.
  if (count == 0) return 0;
  const TRect first = fListView->GetItemRect(0);
  // The probe uses the vertical middle of the first item, so only x matters; a miss is clamped
  // into 0 .. count-1.
  const int32_t b = std::clamp(fListView->IndexAtPoint({x, (first.Top + first.Bottom) / 2}), 0, count - 1);
  const int32_t c = fListView->GetItemRect(b).Left;
  const int32_t d = b + 1 < count ? fListView->GetItemRect(b + 1).Left : fListView->GetItemRect(b).Right;
  // Example: items are 160 wide at 0, 160 and 320. At x 250, b is 1, c is 160 and d is 320; 70 <
  // 90 gives gap 2. At x 240, 80 < 80 fails and the gap is 1.
  return d - x < x - c ? b + 1 : b;
}

void TVCListViewHelper::DragOverStep(TDragDropData*, TVCMouseData* mouse) {
  const int32_t count = fListView->GetCount();
  // Nothing happens when no drag is started here or every item is dragged, since there is then
  // nothing to reorder.
  if (!fDraggedNames || fDraggedNames->ItemCount() >= count) return;
  if (!PointerInView(mouse)) {
    MoveItemsBack(false);
    return;
  }
  const int32_t gap = DropIndexAt(mouse->ScreenPos.X);
  for (int32_t i = 0; i < count; ++i) {
    const TPoint slot = SlotPosition(i);
    // Items before the gap shift left by kGapShift and the rest shift right, which opens the gap.
    const int32_t shift = i < gap ? -kGapShift : kGapShift;
    GetMoveHelper(fListView->GetItem(i))->MoveTo(fListView->AutoScrollTime, false, {slot.X + shift, slot.Y});
  }
  // No anchors: the caret stands where the gap's item is now.
  if (TListViewItem* item = fListView->GetItem(gap)) {
    fCaret->SetNeighbours(nullptr, nullptr, item->GetPosition());
  } else {
    const TPoint last = SlotPosition(count - 1);
    fCaret->SetNeighbours(nullptr, nullptr, {last.X + fListView->GetItemSize().X, last.Y});
  }
}

void TVCListViewHelper::MoveItemsBack(bool snap) {
  // The scroller's bounds in form coordinates, the part of the strip that is visible.
  const TRect visible = FormRect(fListView->Scroller());
  for (int32_t i = 0; i < fListView->GetCount(); ++i) {
    TListViewItem* item = fListView->GetItem(i);
    kxSlideAnimation::TItemMoveHelper* helper = FindMoveHelper(item);
    if (!helper) continue;
    // Off-screen items jump home, since an animation there would not be seen.
    if (snap || !RectsIntersect(visible, FormRect(item)))
      helper->ReturnHome(true, 0);
    else
      helper->ReturnHome(true, -1);
  }
}

void TVCListViewHelper::DragEndStep(TDragDropData* data, TVCMouseData* mouse, bool dropped) {
  // A drop outside the strip counts as no drop.
  if (dropped && PointerInView(mouse)) {
    // The gap is taken before the items move back, while the pointer still maps onto the shifted
    // layout.
    const int32_t gap = DropIndexAt(mouse->ScreenPos.X);
    MoveItemsBack(true);
    if (OnDrop) OnDrop(gap, data, mouse);
    // The count is read after OnDrop because the callback may change the list. The focus index is
    // clamped, so gap 3 with 3 items focuses 2.
    if (fListView->GetCount() > 0) fListView->SetFocusedIndex(std::min(gap, fListView->GetCount() - 1));
  } else {
    MoveItemsBack(false);
  }
  fCaret->SetVisible(false);
}

void TVCListViewHelper::DragImageStep(TDragDropData* data, TVCMouseData* mouse) {
  if (!data || !mouse) return;
  TPoint anchor{};
  // The anchor is filled only when a picture is made.
  TRef<TImage> picture = MakeDragPicture(mouse->ScreenPos, &anchor);
  if (picture) data->SetDragImage(std::move(picture), anchor);
}

TRef<TImage> TVCListViewHelper::MakeDragPicture(TPoint formPoint, TPoint* anchor) {
  TListViewItem* grabbed = fListView->ItemAtPoint(formPoint, false);
  auto* grabbedSlide = grabbed ? dynamic_cast<TFrameSlideItem*>(grabbed->Content()) : nullptr;
  const TPoint size = grabbedSlide ? ImageSizeOf(grabbedSlide->Thumbnail()) : kZeroPoint;
  // Without a grabbed item that has a thumbnail, the drag has no picture.
  if (size.X <= 0 || size.Y <= 0) return nullptr;
  const int32_t dragged = fDraggedNames ? fDraggedNames->ItemCount() : 0;
  // The stack shows between 1 and kDragStackMax layers.
  const int32_t n = std::clamp(dragged, 1, kDragStackMax);
  // Each extra layer adds 5 pixels: 3 dragged files give an offset of 10 and a bitmap 10 pixels
  // larger each way.
  const int32_t offset = 5 * n - 5;
  auto bitmap = MakeRef<TDirectBitmap>(size.X + offset, size.Y + offset, FormatA8R8G8B8);
  // Starts fully transparent.
  bitmap->FillRect(RectFromBounds(0, 0, bitmap->Width(), bitmap->Height()), 0);
  const TRect whole = RectFromBounds(0, 0, size.X, size.Y);
  // The first n dragged files that the strip shows, in its order.
  int32_t k = 0, drawn = 0;
  // k advances through the dragged names only on a match, so a name matches only if it appears in
  // the strip in the same order. drawn counts only items that have a thumbnail.
  for (int32_t i = 0; i < fListView->GetCount() && k < n; ++i) {
    TFrameSlideItem* slide = SlideItemAt(i);
    if (!slide || !fDraggedNames || !PathsEqual(slide->GetKey(), fDraggedNames->TextAt(k))) continue;
    if (TImage* thumbnail = slide->Thumbnail()) {
      const TPoint own = ImageSizeOf(thumbnail);
      // Each layer is scaled to the grabbed thumbnail's size and stepped 5 pixels down and right.
      const TRect target = RectFromBounds(5 * drawn, 5 * drawn, size.X, size.Y);
      kxSlideAnimation::DrawThumbnailImage(bitmap.Get(), thumbnail, target, RectFromBounds(0, 0, own.X, own.Y), true);
      ++drawn;
    }
    ++k;
  }
  // The grabbed thumbnail is drawn last, on top at the full offset.
  kxSlideAnimation::DrawThumbnailImage(bitmap.Get(), grabbedSlide->Thumbnail(),
                                       RectFromBounds(offset, offset, size.X, size.Y), whole, true);
  for (int32_t y = 0; y < bitmap->Height(); ++y) {
    TFColorA* row = bitmap->Row32(y);
    // Every pixel keeps 5/8 of its alpha, so 255 becomes 159.
    for (int32_t x = 0; x < bitmap->Width(); ++x) row[x].A = static_cast<uint8_t>(row[x].A * 5 / 8);
  }
  // A count badge appears only when more than one file is dragged.
  if (dragged > 1) DrawBadge(bitmap.Get(), dragged);
  if (anchor) {
    const TRect picture = grabbedSlide->GetPictureRect();
    *anchor = TFrameControl::LocalToForm(grabbedSlide, picture.Left, picture.Top);
  }
  return ImageFromBitmap(bitmap.Detach(), true, UString());
}

void TVCListViewHelper::DrawBadge(TDirectBitmap* bitmap, int32_t count) {
  TControlStyles* styles = fListView->GetStyles();
  // Without styles there is no badge.
  if (!styles) return;
  TFontParams font = styles->TextFont;
  font.Size = 12;
  font.Colors.Flag = 0;  // drawn on its second colour
  TPoint offset{};
  const UString text = IntegerToText(count);
  TRef<TImage> label = DrawTextImage(font, text, 1, static_cast<int32_t>(text.size()), offset);
  const TPoint t = ImageSizeOf(label.Get());
  if (t.X <= 0 || t.Y <= 0) return;
  // The badge is at least as wide as it is tall. Text 10x16 gives max(14, 16) + 4 = 20 wide and 20
  // high.
  const int32_t width = std::max(t.X + 4, t.Y) + 4, height = t.Y + 4;
  const TRect badge = RectFromBounds((bitmap->Width() - width) / 2, (bitmap->Height() - height) / 2, width, height);
  // A 2-pixel frame in the selection colour surrounds an inner fill of the font's second colour.
  bitmap->FillRect(badge, SetColorAlpha(styles->SelectionBackground, 255));
  bitmap->FillRect({badge.Left + 2, badge.Top + 2, badge.Right - 2, badge.Bottom - 2},
                   Opaque(font.Colors.Color2));
  // The label's bottom 2 rows are cut off before it is centred in the badge.
  const TPoint shown{t.X, t.Y - 2};
  const TRect target = RectFromBounds(badge.Left + (width - shown.X) / 2, badge.Top + (height - shown.Y) / 2, shown.X,
                                      shown.Y);
  kxSlideAnimation::DrawThumbnailImage(bitmap, label.Get(), target, RectFromBounds(0, 0, shown.X, shown.Y), false);
}

}  // namespace tamrel
