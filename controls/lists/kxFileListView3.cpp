/*
 * Supports a file panel's list and slide views with EXIF date parsing, per-file entry data,
 * dragging files out of the view, detail rows and a delayed selection notice. TFileItemData holds
 * one file's fields and binds to the control showing it. It follows that control's cleanup,
 * cancels its pending thumbnail when rebound, and loads EXIF at most once on demand.
 * TFrameFileListView lets only selected non-folder files be dragged, writes their paths into the
 * drag data and composes a stacked, semi-transparent drag image from their thumbnails.
 * TFrameFileListItem builds its name, size and date captions lazily and places them under a
 * header's column widths. TItemSelectHelper tells its parent about focus changes at once and again
 * after a quiet period of Delay milliseconds.
 */
#include "controls/lists/kxFileListView3.h"

#include <algorithm>
#include <charconv>
#include <exception>
#include <string>

#include "controls/drag/kxDragDrop.h"
#include "controls/lists/kxFrameHeader.h"
#include "controls/lists/kxSlideAnimation.h"
#include "controls/options/kxFrameListBox.h"
#include "core/files/kpFileUtils.h"
#include "core/text/kxStrings.h"
#include "core/time/kxDateTimeUtils.h"
#include "formats/local/kxLocal.h"
#include "imaging/bitmaps/kxBitmap.h"
#include "imaging/images/SysImage.h"
#include "imaging/images/kxImage.h"
#include "ui/controls/kxCommFrameControls.h"
#include "ui/controls/kxFrameCaption.h"
#include "ui/controls/kxFrameControlStyles.h"
#include "ui/controls/kxFrameList.h"
#include "ui/layout/kxFrameControlHelpers.h"
#include "ui/themes/kxFrameListTheme.h"

namespace tamrel {

namespace {

// A field of an EXIF text as a number; fallback for anything else.
uint16_t ParseField(std::string_view field, uint16_t fallback) {
  int32_t value = 0;
  const char* end = field.data() + field.size();
  auto [stop, error] = std::from_chars(field.data(), end, value);
  // The whole field must be digits forming a value in 0..65535; "8" gives 8, while "8a", "" or
  // "-1" give the fallback.
  if (field.empty() || error != std::errc() || stop != end || value < 0 || value > 0xFFFF) return fallback;
  return static_cast<uint16_t>(value);
}

// Up to three fields of part split at separator.
void SplitFields(std::string_view part, char separator, std::string_view (&fields)[3]) {
  // Each slot takes the text up to the next separator. "1:2" yields "1", "2" and an empty slot,
  // and in "1:2:3:4" the part after the third separator is dropped.
  for (std::string_view& field : fields) {
    const std::size_t at = part.find(separator);
    field = part.substr(0, at);
    part = at == std::string_view::npos ? std::string_view() : part.substr(at + 1);
  }
}

// EXIF texts are ASCII; other units cannot be part of a number.
std::string NarrowExifText(const UString& text) {
  // Length is preserved and each unit above 127 becomes '?', so a field holding one fails
  // ParseField and takes its fallback.
  std::string result(text.size(), '?');
  for (std::size_t i = 0; i < text.size(); ++i)
    if (text[i] < 128) result[i] = static_cast<char>(text[i]);
  return result;
}

}  // namespace

bool ParseExifDateTime(std::string_view text, TDateTime& date) {
  // The date is reset first, so a false return leaves the default date.
  date = TDateTime{};
  const std::size_t blank = text.find(' ');
  const std::string_view datePart = text.substr(0, blank);
  const std::string_view timePart = blank == std::string_view::npos ? std::string_view() : text.substr(blank + 1);
  // The split is at the first blank. The date part needs at least 5 characters and the time part
  // at least 3; otherwise the result is false.
  if (datePart.size() < 5 || timePart.size() < 3) return false;

  std::string_view fields[3];
  // The separator is whatever character sits at position 4 of the date part and position 2 of the
  // time part, so any punctuation works as long as it sits in those places.
  SplitFields(datePart, datePart[4], fields);
  date.Year = ParseField(fields[0], 1970);
  date.Month = ParseField(fields[1], 1);
  date.Day = ParseField(fields[2], 1);
  SplitFields(timePart, timePart[2], fields);
  date.Hour = ParseField(fields[0], 0);
  date.Minute = ParseField(fields[1], 0);
  date.Second = ParseField(fields[2], 0);
  // True once the two parts are long enough, even when every field fell back to 1970-1-1 0:0:0.
  return true;
}

TFrameSlideItem* SlideItemOfCell(TFrameControl* control) {
  // A list view cell yields its content, and any other control yields itself; nil when neither is
  // a slide item.
  if (auto* cell = dynamic_cast<TListViewItem*>(control)) return dynamic_cast<TFrameSlideItem*>(cell->Content());
  return dynamic_cast<TFrameSlideItem*>(control);
}

// --- TFileItemData ---

void TFileItemData::Cleanup() {
  fExif.reset();
  // Stops following the control's cleanup so a later cleanup no longer reaches this entry.
  if (fControl) TFrameControl::GetEvents(fControl)->Unsubscribe(kCtlCleanup, this);
  fControl = nullptr;
  TEventHandler::Cleanup();
}

void TFileItemData::HandleEvent(TRefObject* sender, int32_t eventId, TRefObject*) {
  // A cleanup only clears the pointer, since the control's event table goes with it.
  if (eventId == kCtlCleanup && fControl && sender == fControl) fControl = nullptr;
}

UString TFileItemData::ThumbnailKeyOf(TFrameControl* control) {
  // A detail row gives its path key and a slide cell gives its item's key; anything else gives an
  // empty key, which SetControl skips.
  if (auto* row = dynamic_cast<TFrameFileListItem*>(control)) return row->GetKey();
  TFrameSlideItem* item = SlideItemOfCell(control);
  return item ? item->GetKey() : UString();
}

void TFileItemData::SetControl(TFrameControl* control) {
  // Rebinding, including to the same control, cancels the panel's pending thumbnail for the old
  // control's key and drops the cleanup subscription.
  if (fControl) {
    const UString key = ThumbnailKeyOf(fControl);
    if (fPanel && !key.empty()) fPanel->CancelThumbnail(key);
    TFrameControl::GetEvents(fControl)->Unsubscribe(kCtlCleanup, this);
  }
  fControl = control;
  if (!control) return;
  TFrameControl::GetEvents(control)->Subscribe(kCtlCleanup, this);
  // The new control takes the visibility stored on the entry.
  control->SetVisible(fVisible);
}

void TFileItemData::SetVisible(bool visible) {
  // Stored even without a control, so a control bound later picks it up.
  fVisible = visible;
  if (fControl) fControl->SetVisible(visible);
}

void TFileItemData::CopyFrom(const TFileItemData& other) {
  // Copies visibility and the file fields only; the bound control, the panel and the EXIF state
  // stay as they are.
  fVisible = other.fVisible;
  Path = other.Path;
  Folder = other.Folder;
  DisplayName = other.DisplayName;
  Name = other.Name;
  Extension = other.Extension;
  IconKey = other.IconKey;
  Attributes = other.Attributes;
  Size = other.Size;
  Date = other.Date;
}

TExif* TFileItemData::GetExif() {
  // After the first call the answer is fixed: a non-image, a failed load or a loaded EXIF is
  // returned again as is.
  if (fExifTried) return fExif.get();
  // Set first: a reader that raises is not tried again.
  fExifTried = true;
  if (!IsImageExtension(Path)) return nullptr;
  auto exif = std::make_unique<TExif>();
  // fExif is assigned only after LoadFromFile returns, so a throwing load leaves nil, and with
  // fExifTried set it is not retried.
  exif->LoadFromFile(Path);
  fExif = std::move(exif);
  return fExif.get();
}

TDateTime TFileItemData::ExifDateTime() {
  try {
    if (TExif* exif = GetExif()) {
      TDateTime date;
      if (ParseExifDateTime(NarrowExifText(exif->DateTime), date)) return date;
    }
  } catch (const std::exception&) {
    // A damaged file sorts by its file date like one without EXIF.
  }
  // Reached when there is no EXIF, the text is too short to parse, or the read threw.
  return Date;
}

// --- TFrameFileListView ---

TFrameFileListView::TFrameFileListView(TDrawFrame* frame, TFileListPanel* panel)
    : TFrameListView(frame), fPanel(panel) {
  // The drop targets scroll during a drag; the source stays put.
  AutoScrollActions &= static_cast<uint8_t>(~(1u << static_cast<int>(TListViewAction::lvaDragDrop)));
}

int32_t TFrameFileListView::SelectedFileCount() {
  // Counts visible, selected entries that are not folders; 0 without a panel.
  if (!fPanel) return 0;
  int32_t count = 0;
  for (int32_t i = 0, n = fPanel->VisibleCount(); i < n; ++i) {
    TFileItemData* entry = fPanel->VisibleItemData(i);
    if (entry && !entry->Folder && fPanel->IsSelected(i)) ++count;
  }
  return count;
}

std::vector<TFileItemData*> TFrameFileListView::SelectedFileEntries() {
  std::vector<TFileItemData*> entries;
  if (!fPanel) return entries;
  for (int32_t i = 0, n = fPanel->VisibleCount(); i < n; ++i) {
    TFileItemData* entry = fPanel->VisibleItemData(i);
    // Also requires the entry's control to be a slide item or a cell holding one, so the list can
    // be shorter than SelectedFileCount.
    if (entry && !entry->Folder && fPanel->IsSelected(i) && SlideItemOfCell(entry->Control()))
      entries.push_back(entry);
  }
  return entries;
}

void TFrameFileListView::StartDrag(kxDrawFrameUtils::TMouseData* mouse) {
  // A selection made only of folders starts no drag.
  if (SelectedFileCount() == 0) return;
  TFrameListView::StartDrag(mouse);
}

bool TFrameFileListView::FillDragData(TDragDropData* data) {
  if (!data) return false;
  TStringList paths;
  for (int32_t i = 0; i < GetCount(); ++i) {
    if (!IsItemSelected(i)) continue;
    TFrameSlideItem* item = SlideItemOfCell(GetItem(i));
    if (!item) continue;
    const UString key = item->GetKey();
    // Folders are judged on disk by the item's key path, not by the entry's Folder flag.
    if (!PathIsFolder(key)) paths.AppendString(key);
  }
  if (paths.ItemCount() == 0) return false;
  bool allow = true;
  // OnFilterDrag may change the path list or veto the drag by clearing allow.
  if (OnFilterDrag) OnFilterDrag(this, &paths, allow);
  if (!allow) return false;
  WriteStringList(data->AddFormat(DragDropFileListFormat(), 1), &paths);
  return data->Count() > 0;
}

void TFrameFileListView::FillDragImage(TDragDropData* data, kxDrawFrameUtils::TMouseData* mouse) {
  if (!data || !mouse || !fPanel) return;
  TListViewItem* cell = ItemAtPoint(mouse->ScreenPos, false);
  TFrameSlideItem* front = SlideItemOfCell(cell);
  if (!front) return;

  const std::vector<TFileItemData*> files = SelectedFileEntries();
  // A folder cannot be dragged: the first selected file stands in for it.
  for (int32_t i = 0, n = fPanel->VisibleCount(); i < n; ++i) {
    TFileItemData* entry = fPanel->VisibleItemData(i);
    if (!entry || entry->Control() != cell) continue;
    // A folder under the mouse is swapped for the first selected file's item; with no files there
    // is no image.
    if (entry->Folder) front = files.empty() ? nullptr : SlideItemOfCell(files.front()->Control());
    break;
  }
  if (!front) return;

  TImage* frontImage = front->Thumbnail();
  TBitmap* frontBitmap = frontImage ? frontImage->GetBitmap() : nullptr;
  if (!frontBitmap || frontBitmap->Width() <= 0 || frontBitmap->Height() <= 0) return;
  const int32_t n = SelectedFileCount();
  if (n == 0) return;
  // k is the number of layers: one front layer plus up to k-1 back layers. The bitmap grows by
  // kDragLayerStep per back layer so each layer sits one step lower and further right.
  const int32_t k = std::min(n, kMaxDragLayers);
  const int32_t w = frontBitmap->Width();
  const int32_t h = frontBitmap->Height();
  const int32_t frontOffset = kDragLayerStep * (k - 1);

  auto bitmap = MakeRef<TDirectBitmap>(frontOffset + w, frontOffset + h, FormatA8R8G8B8);
  // Transparent white, so the uncovered corners of the layered stack show nothing.
  bitmap->FillRect(MakeRect(0, 0, bitmap->Width(), bitmap->Height()), 0x00FFFFFF);

  if (n > 1) {
    std::vector<TFrameSlideItem*> others;
    for (TFileItemData* entry : files)
      if (TFrameSlideItem* item = SlideItemOfCell(entry->Control()); item != front) others.push_back(item);
    // Back layers spread evenly over the other files, the first at the back.
    for (int32_t u = 0; u < k - 1; ++u) {
      // Back thumbnails are sampled evenly from the other files: with n 10 and k 3, the back
      // layers use others[0] and others[4]. k-1 is nonzero here because n > 1 gives k >= 2.
      const std::size_t c = static_cast<std::size_t>((n - 1) * u / (k - 1));
      TImage* image = c < others.size() ? others[c]->Thumbnail() : nullptr;
      TBitmap* source = image ? image->GetBitmap() : nullptr;
      if (!source) continue;
      const int32_t at = kDragLayerStep * u;
      // Each back thumbnail is scaled into the front thumbnail's w by h box.
      kxSlideAnimation::DrawThumbnailImage(bitmap.Get(), image, MakeRect(at, at, at + w, at + h),
                                           MakeRect(0, 0, source->Width(), source->Height()), true);
    }
  }
  kxSlideAnimation::DrawThumbnailImage(bitmap.Get(), frontImage,
                                       MakeRect(frontOffset, frontOffset, frontOffset + w, frontOffset + h),
                                       MakeRect(0, 0, w, h), true);
  for (int32_t y = 0; y < bitmap->Height(); ++y) {
    TFColorA* row = bitmap->Row32(y);
    // Every pixel's alpha is scaled by 5/8, so 255 becomes 159.
    for (int32_t x = 0; x < bitmap->Width(); ++x) row[x].A = static_cast<uint8_t>((row[x].A * 5) >> 3);
  }

  // The front thumbnail stays where the mouse picked it.
  const TPoint local = front->FormToLocalPoint(mouse->ScreenPos);
  const TRect picture = front->GetPictureRect();
  // The mouse's offset within the picture rectangle is subtracted, and then the front offset, so
  // the front layer lands exactly over the original picture.
  const TPoint position{mouse->ScreenPos.X - (local.X - picture.Left) - frontOffset,
                        mouse->ScreenPos.Y - (local.Y - picture.Top) - frontOffset};
  data->SetDragImage(ImageFromBitmap(bitmap.Detach(), true, UString()), position);
}

void TFrameFileListView::DragMoved(TFrameControl*, TDragDropData*, kxDrawFrameUtils::TMouseData* mouse,
                                   int32_t accept) {
  bool result = false;
  // The handler's result is ignored; this method always reports nothing back.
  if (OnDragMoved) OnDragMoved(this, result, mouse, accept);
}

void TFrameFileListView::DragFinished(TFrameControl*, TDragDropData*, kxDrawFrameUtils::TMouseData* mouse,
                                      bool cancelled) {
  // The second argument is true for a completed drop and false for a cancelled one.
  if (OnDragFinished) OnDragFinished(this, !cancelled, mouse, cancelled);
}

// --- TFrameSlideItemEx ---

TRef<TFrameSlideItem> TFrameSlideItemEx::Clone(TDrawFrame* frame) {
  // Adopt takes over the new object's initial reference; Assign then copies this item's state into
  // the clone.
  auto item = TRef<TFrameSlideItem>::Adopt(new TFrameSlideItemEx(OwnerView(), frame, ThemeFactory()));
  item->Assign(this);
  return item;
}

// --- TFrameFileListItem ---

namespace {

// The gap after the icon inside the name caption, and the icon's size.
constexpr double kIconGap = 5;
// Unscaled sizes, multiplied by the styles' ScaleX through Scaled.
constexpr double kIconSize = 16;
// The row height used when the list box has no list to supply its theme's height.
constexpr double kRowHeightWithoutList = 25;

}  // namespace

TFrameFileListItem::TFrameFileListItem(TFrameListBox* listBox, int32_t index, TFileItemData* data)
    : TFrameListBoxItem(listBox->List(), index), fListBox(listBox), fItemData(TRef<TFileItemData>::Share(data)) {
  // The row's own caption serves as the name column until ClearColumns releases it.
  fNameCaption = GetCaption();
  GetFontParams(fFont);
  // The placement laid the list out before the row's own height applied.
  InvalidateSizeCache();
  if (List()) List()->Changed(nullptr);
}

void TFrameFileListItem::Cleanup() {
  fIcon.Reset();
  // Stops following the header before the base cleanup; the item data reference is released last.
  if (fHeader) TFrameControl::GetEvents(fHeader)->UnsubscribeAll(this);
  fHeader = nullptr;
  TFrameListBoxItem::Cleanup();
  fItemData.Reset();
}

int32_t TFrameFileListItem::Scaled(double value) {
  TControlStyles* styles = GetStyles();
  // Truncates: 25 at ScaleX 1.5 gives 37. Without styles the value is used unscaled.
  return static_cast<int32_t>(value * (styles ? styles->ScaleX : 1.0));
}

UString TFrameFileListItem::GetKey() const { return fItemData ? fItemData->Path : UString(); }

void TFrameFileListItem::HandleEvent(TRefObject* sender, int32_t eventId, TRefObject* data) {
  // Header events are consumed here: a cleanup forgets the header, and a change of its columns
  // re-lays the captions.
  if (fHeader && sender == fHeader) {
    if (eventId == kCtlCleanup) fHeader = nullptr;
    if (eventId == kCtlChanged) LayoutColumns();
    return;
  }
  TFrameListBoxItem::HandleEvent(sender, eventId, data);
}

void TFrameFileListItem::MouseEvent(kxDrawFrameUtils::TMouseData* mouse) {
  // Keeps this row alive until OnMouse has run, even if the base handler releases the list's hold
  // on it.
  TRef<TFrameFileListItem> keep = TRef<TFrameFileListItem>::Share(this);
  TFrameListBoxItem::MouseEvent(mouse);
  if (OnMouse) OnMouse(this, mouse);
}

void TFrameFileListItem::MouseLeave() {
  TRef<TFrameFileListItem> keep = TRef<TFrameFileListItem>::Share(this);
  TFrameListBoxItem::MouseLeave();
  if (OnMouseLeave) OnMouseLeave(this);
}

void TFrameFileListItem::Resized() {
  TFrameListBoxItem::Resized();
  LayoutColumns();
}

bool TFrameFileListItem::ContainsPoint(int32_t x, int32_t y) {
  // With a header, an unselected row takes hits only inside the first column; a selected row takes
  // them anywhere.
  if (fHeader && x >= fHeader->GetColumnWidth(0) && !Selected()) return false;
  return TFrameListBoxItem::ContainsPoint(x, y);
}

int32_t TFrameFileListItem::GetHeightForWidth(int32_t) {
  if (fListBox && fListBox->List()) return TListTheme::GetItemHeight(fListBox->List()->Theme(), fListBox->List()->Frame());
  return Scaled(kRowHeightWithoutList);
}

bool TFrameFileListItem::IsInView() const {
  if (!fListBox || !fListBox->Viewport()) return false;
  // Compares rectangles in root coordinates; false without a list box or viewport.
  return RectsIntersect(RectInRoot(this), RectInRoot(fListBox->Viewport()));
}

TFrameCaption* TFrameFileListItem::NewColumnCaption() {
  auto* caption = new TFrameCaption(NewChildFrame());
  // The child list holds it.
  TRefObject::DropReference(caption);
  caption->SetFont(fFont, 0);
  return caption;
}

void TFrameFileListItem::ReleaseCaption(TFrameCaption*& caption) {
  TFrameCaption* released = std::exchange(caption, nullptr);
  // The field is always cleared, but the control is removed only when this item is its parent.
  if (released && released->Parent() == this) RemoveChildAt(released->IndexInParent()).Reset();
}

void TFrameFileListItem::ClearColumns() {
  ReleaseCaption(fNameCaption);
  ReleaseCaption(fSizeCaption);
  ReleaseCaption(fDateCaption);
  // Resetting fBuilt makes the next BuildRow recreate the captions.
  fBuilt = 0;
}

void TFrameFileListItem::SetHeader(TFrameHeader* header) {
  // The columns are cleared even when the header is unchanged, so the next BuildRow recreates
  // them.
  ClearColumns();
  if (header == fHeader) return;
  if (fHeader) TFrameControl::GetEvents(fHeader)->UnsubscribeAll(this);
  fHeader = header;
  if (!header) return;
  TEventsWithTags* events = TFrameControl::GetEvents(header);
  events->Subscribe(kCtlChanged, this);
  events->Subscribe(kCtlCleanup, this);
}

void TFrameFileListItem::SetFont(const TFontParams& font) {
  if (SameFontParams(font, fFont)) return;
  fFont = font;
  // Out of view only the rebuild flag is reset; BuildRow applies the new font when the row is
  // built again.
  if (!IsInView()) {
    fBuilt = 0;
    return;
  }
  for (TFrameCaption* caption : {fNameCaption, fSizeCaption, fDateCaption})
    if (caption) caption->SetFont(fFont, 0);
  LayoutColumns();
}

void TFrameFileListItem::SetIcon(TRef<TImage> icon) {
  fIcon = std::move(icon);
  // Without a name caption the icon waits for BuildRow, which calls ShowIcon.
  if (fNameCaption) ShowIcon();
}

void TFrameFileListItem::ShowIcon() {
  // The image is found by name inside the name caption, so it and the spacer after it are created
  // only once.
  auto* image = dynamic_cast<TFrameImage*>(FindControlByName(fNameCaption, TByteString::FromText(kIconName)));
  if (!image) {
    image = new TFrameImage(fNameCaption->NewChildFrame());
    TRefObject::DropReference(image);
    image->SetNameText(TByteString::FromText(kIconName));
    const int32_t side = Scaled(kIconSize);
    image->SetSize(side, side);
    auto* spacer = new TFrameControl(fNameCaption->NewChildFrame());
    TRefObject::DropReference(spacer);
    spacer->SetSize(Scaled(kIconGap), 1);
  }
  if (!fIcon) return;
  // One more reference is counted on the icon before the image control receives it; fIcon keeps
  // its own reference.
  TRefObject::AddReference(fIcon.Get());
  image->SetImage(fIcon.Get(), true, kImageSizeToImage);
}

void TFrameFileListItem::BuildRow() {
  // Built at most once until ClearColumns or an out-of-view SetFont resets fBuilt.
  if (fBuilt || !fItemData) return;
  const TFileItemData& entry = *fItemData;
  if (!fNameCaption) fNameCaption = GetCaption();
  fNameCaption->SetFont(fFont, 0);
  fNameCaption->SetText(entry.DisplayName.empty() ? entry.Name : entry.DisplayName);
  ShowIcon();
  if (fHeader) {
    if (!fSizeCaption) fSizeCaption = NewColumnCaption();
    // Files show their byte size. A folder with a dated entry shows "Folder", and one whose date
    // year is 0 shows "Up".
    if (!entry.Folder)
      fSizeCaption->SetText(FormatByteSize(entry.Size));
    else if (entry.Date.Year != 0)
      fSizeCaption->SetText(Translate(u"FilePanel", u"FileList_ItemFolder", u"Folder"));
    else
      fSizeCaption->SetText(Translate(u"FilePanel", u"FileList_ItemUp", u"Up"));
    // The ".." entry gets no date column.
    if (entry.Name != u"..") {
      if (!fDateCaption) fDateCaption = NewColumnCaption();
      fDateCaption->SetText(FormatDateTime(entry.Date, UString(), kTimeFormatHourMinute));
    }
  }
  fBuilt = 1;
  LayoutColumns();
  RequestRedraw();
}

void TFrameFileListItem::LayoutColumns() {
  // Nothing is placed until BuildRow has run. Each caption keeps its height and is centred in the
  // padded content height.
  if (!fBuilt) return;
  const TRect p = GetPadding();
  const int32_t content = Height() - p.Top - p.Bottom;
  const auto place = [&](TFrameCaption* caption, int32_t x, int32_t width) {
    if (!caption) return;
    caption->SetSize(std::max(width, 0), caption->GetHeight());
    caption->SetPosition(x, p.Top + (content - caption->Height()) / 2);
  };
  const int32_t w0 = fHeader ? fHeader->GetColumnWidth(0) : 0;
  const int32_t w1 = fHeader ? fHeader->GetColumnWidth(1) : 0;
  const int32_t w2 = fHeader ? fHeader->GetColumnWidth(2) : 0;
  const int32_t nameRoom = fHeader ? w0 - p.Left : Width() - p.Left - p.Right;
  // With header widths 200, 80 and 120, a row width of 350, padding 4 and scale 1: the name gets
  // 196 - 16 - 5 = 175 at x 4, the size gets 80 at x 200, and the date gets min(120, 66) = 66 at x
  // 280.
  place(fNameCaption, p.Left, nameRoom - Scaled(kIconSize) - Scaled(kIconGap));
  if (!fHeader) return;
  // Widths are clipped to the row's right padding, and negative widths become 0.
  place(fSizeCaption, w0, std::min(w1, Width() - (w0 + p.Right)));
  place(fDateCaption, w0 + w1, std::min(w2, Width() - (w0 + w1 + p.Right)));
}

// --- TItemSelectHelper ---

void TItemSelectHelper::Follow(bool follow) {
  // Subscribes to or unsubscribes from the watched control's focus-change-end and cleanup events;
  // nothing happens without a watched control.
  if (!fWatched) return;
  TEventsWithTags* events = GetEvents(fWatched);
  if (follow) {
    events->Subscribe(kCtlFocusChangeEnd, this);
    events->Subscribe(kCtlCleanup, this);
  } else {
    events->Unsubscribe(kCtlFocusChangeEnd, this);
    events->Unsubscribe(kCtlCleanup, this);
  }
}

void TItemSelectHelper::Attach(TFrameControl* control) {
  // Moves the subscriptions from the old control to the new one; re-attaching the same control
  // does nothing.
  if (control == fWatched) return;
  Follow(false);
  fWatched = control;
  Follow(true);
}

void TItemSelectHelper::NotifyPanel() {
  // Sends kFilePanelSelectionChanged to the parent control; nothing is sent without a parent.
  if (TFrameControl* panel = Parent()) panel->NotifyEvent(kFilePanelSelectionChanged, nullptr);
}

void TItemSelectHelper::HandleEvent(TRefObject* sender, int32_t eventId, TRefObject*) {
  if (!fWatched || sender != fWatched) return;
  if (eventId == kCtlCleanup) {
    // Ticking stops and the control is forgotten.
    fTickCount = 0;
    Follow(false);
    fWatched = nullptr;
  } else if (eventId == kCtlFocusChangeEnd) {
    if (Delay == 0) {
      fPending = false;
    } else {
      // Only the first change of a quiet period starts frame ticks; later ones just move
      // fChangeTime forward.
      if (!fPending && fTickCount++ == 0) RequestFrameTick();
      fChangeTime = kxListViewAnimation::NowMs();
      fPending = true;
    }
    // The panel is told about every focus change at once, delayed or not.
    NotifyPanel();
  }
}

void TItemSelectHelper::FrameTick() {
  TFrameControl::FrameTick();
  if (fTickCount <= 0) return;
  // With Delay 300 and changes at 0 and 200 ms, the first tick after 500 ms sends the second
  // notice and stops ticking.
  if (kxListViewAnimation::NowMs() - fChangeTime > Delay) {
    --fTickCount;
    fPending = false;
    NotifyPanel();
  }
  // Ticks continue until the count reaches zero.
  if (fTickCount > 0) RequestFrameTick();
}

}  // namespace tamrel
