#include "controls/lists/kxFileListView3.h"

#include <algorithm>
#include <charconv>
#include <exception>
#include <string>

#include "controls/drag/kxDragDrop.h"
#include "controls/lists/kxSlideAnimation.h"
#include "core/files/kpFileUtils.h"
#include "core/text/kxStrings.h"
#include "imaging/bitmaps/kxBitmap.h"
#include "imaging/images/SysImage.h"
#include "imaging/images/kxImage.h"

namespace tamrel {

namespace {

// A field of an EXIF text as a number; fallback for anything else.
uint16_t ParseField(std::string_view field, uint16_t fallback) {
  int32_t value = 0;
  const char* end = field.data() + field.size();
  auto [stop, error] = std::from_chars(field.data(), end, value);
  if (field.empty() || error != std::errc() || stop != end || value < 0 || value > 0xFFFF) return fallback;
  return static_cast<uint16_t>(value);
}

// Up to three fields of part split at separator.
void SplitFields(std::string_view part, char separator, std::string_view (&fields)[3]) {
  for (std::string_view& field : fields) {
    const std::size_t at = part.find(separator);
    field = part.substr(0, at);
    part = at == std::string_view::npos ? std::string_view() : part.substr(at + 1);
  }
}

// EXIF texts are ASCII; other units cannot be part of a number.
std::string NarrowExifText(const UString& text) {
  std::string result(text.size(), '?');
  for (std::size_t i = 0; i < text.size(); ++i)
    if (text[i] < 128) result[i] = static_cast<char>(text[i]);
  return result;
}

}  // namespace

bool ParseExifDateTime(std::string_view text, TDateTime& date) {
  date = TDateTime{};
  const std::size_t blank = text.find(' ');
  const std::string_view datePart = text.substr(0, blank);
  const std::string_view timePart = blank == std::string_view::npos ? std::string_view() : text.substr(blank + 1);
  if (datePart.size() < 5 || timePart.size() < 3) return false;

  std::string_view fields[3];
  SplitFields(datePart, datePart[4], fields);
  date.Year = ParseField(fields[0], 1970);
  date.Month = ParseField(fields[1], 1);
  date.Day = ParseField(fields[2], 1);
  SplitFields(timePart, timePart[2], fields);
  date.Hour = ParseField(fields[0], 0);
  date.Minute = ParseField(fields[1], 0);
  date.Second = ParseField(fields[2], 0);
  return true;
}

TFrameSlideItem* SlideItemOfCell(TFrameControl* control) {
  if (auto* cell = dynamic_cast<TListViewItem*>(control)) return dynamic_cast<TFrameSlideItem*>(cell->Content());
  return dynamic_cast<TFrameSlideItem*>(control);
}

// --- TFileItemData ---

void TFileItemData::Cleanup() {
  fExif.reset();
  if (fControl) TFrameControl::GetEvents(fControl)->Unsubscribe(kCtlCleanup, this);
  fControl = nullptr;
  TEventHandler::Cleanup();
}

void TFileItemData::HandleEvent(TRefObject* sender, int32_t eventId, TRefObject*) {
  if (eventId == kCtlCleanup && fControl && sender == fControl) fControl = nullptr;
}

UString TFileItemData::ThumbnailKeyOf(TFrameControl* control) {
  TFrameSlideItem* item = SlideItemOfCell(control);
  return item ? item->GetKey() : UString();
}

void TFileItemData::SetControl(TFrameControl* control) {
  if (fControl) {
    const UString key = ThumbnailKeyOf(fControl);
    if (fPanel && !key.empty()) fPanel->CancelThumbnail(key);
    TFrameControl::GetEvents(fControl)->Unsubscribe(kCtlCleanup, this);
  }
  fControl = control;
  if (!control) return;
  TFrameControl::GetEvents(control)->Subscribe(kCtlCleanup, this);
  control->SetVisible(fVisible);
}

void TFileItemData::SetVisible(bool visible) {
  fVisible = visible;
  if (fControl) fControl->SetVisible(visible);
}

void TFileItemData::CopyFrom(const TFileItemData& other) {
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
  if (fExifTried) return fExif.get();
  // Set first: a reader that raises is not tried again.
  fExifTried = true;
  if (!IsImageExtension(Path)) return nullptr;
  auto exif = std::make_unique<TExif>();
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
  return Date;
}

// --- TFrameFileListView ---

TFrameFileListView::TFrameFileListView(TDrawFrame* frame, TFileListPanel* panel)
    : TFrameListView(frame), fPanel(panel) {
  // The drop targets scroll during a drag; the source stays put.
  AutoScrollActions &= static_cast<uint8_t>(~(1u << static_cast<int>(TListViewAction::lvaDragDrop)));
}

int32_t TFrameFileListView::SelectedFileCount() {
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
    if (entry && !entry->Folder && fPanel->IsSelected(i) && SlideItemOfCell(entry->Control()))
      entries.push_back(entry);
  }
  return entries;
}

void TFrameFileListView::StartDrag(kxDrawFrameUtils::TMouseData* mouse) {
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
    if (!PathIsFolder(key)) paths.AppendString(key);
  }
  if (paths.ItemCount() == 0) return false;
  bool allow = true;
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
    if (entry->Folder) front = files.empty() ? nullptr : SlideItemOfCell(files.front()->Control());
    break;
  }
  if (!front) return;

  TImage* frontImage = front->Thumbnail();
  TBitmap* frontBitmap = frontImage ? frontImage->GetBitmap() : nullptr;
  if (!frontBitmap || frontBitmap->Width() <= 0 || frontBitmap->Height() <= 0) return;
  const int32_t n = SelectedFileCount();
  if (n == 0) return;
  const int32_t k = std::min(n, kMaxDragLayers);
  const int32_t w = frontBitmap->Width();
  const int32_t h = frontBitmap->Height();
  const int32_t frontOffset = kDragLayerStep * (k - 1);

  auto bitmap = MakeRef<TDirectBitmap>(frontOffset + w, frontOffset + h, FormatA8R8G8B8);
  bitmap->FillRect(MakeRect(0, 0, bitmap->Width(), bitmap->Height()), 0x00FFFFFF);

  if (n > 1) {
    std::vector<TFrameSlideItem*> others;
    for (TFileItemData* entry : files)
      if (TFrameSlideItem* item = SlideItemOfCell(entry->Control()); item != front) others.push_back(item);
    // Back layers spread evenly over the other files, the first at the back.
    for (int32_t u = 0; u < k - 1; ++u) {
      const std::size_t c = static_cast<std::size_t>((n - 1) * u / (k - 1));
      TImage* image = c < others.size() ? others[c]->Thumbnail() : nullptr;
      TBitmap* source = image ? image->GetBitmap() : nullptr;
      if (!source) continue;
      const int32_t at = kDragLayerStep * u;
      kxSlideAnimation::DrawThumbnailImage(bitmap.Get(), image, MakeRect(at, at, at + w, at + h),
                                           MakeRect(0, 0, source->Width(), source->Height()), true);
    }
  }
  kxSlideAnimation::DrawThumbnailImage(bitmap.Get(), frontImage,
                                       MakeRect(frontOffset, frontOffset, frontOffset + w, frontOffset + h),
                                       MakeRect(0, 0, w, h), true);
  for (int32_t y = 0; y < bitmap->Height(); ++y) {
    TFColorA* row = bitmap->Row32(y);
    for (int32_t x = 0; x < bitmap->Width(); ++x) row[x].A = static_cast<uint8_t>((row[x].A * 5) >> 3);
  }

  // The front thumbnail stays where the mouse picked it.
  const TPoint local = front->FormToLocalPoint(mouse->ScreenPos);
  const TRect picture = front->GetPictureRect();
  const TPoint position{mouse->ScreenPos.X - (local.X - picture.Left) - frontOffset,
                        mouse->ScreenPos.Y - (local.Y - picture.Top) - frontOffset};
  data->SetDragImage(ImageFromBitmap(bitmap.Detach(), true, UString()), position);
}

void TFrameFileListView::DragMoved(TFrameControl*, TDragDropData*, kxDrawFrameUtils::TMouseData* mouse,
                                   int32_t accept) {
  bool result = false;
  if (OnDragMoved) OnDragMoved(this, result, mouse, accept);
}

void TFrameFileListView::DragFinished(TFrameControl*, TDragDropData*, kxDrawFrameUtils::TMouseData* mouse,
                                      bool cancelled) {
  if (OnDragFinished) OnDragFinished(this, !cancelled, mouse, cancelled);
}

// --- TFrameSlideItemEx ---

TRef<TFrameSlideItem> TFrameSlideItemEx::Clone(TDrawFrame* frame) {
  auto item = TRef<TFrameSlideItem>::Adopt(new TFrameSlideItemEx(OwnerView(), frame, ThemeFactory()));
  item->Assign(this);
  return item;
}

// --- TItemSelectHelper ---

void TItemSelectHelper::Follow(bool follow) {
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
  if (control == fWatched) return;
  Follow(false);
  fWatched = control;
  Follow(true);
}

void TItemSelectHelper::NotifyPanel() {
  if (TFrameControl* panel = Parent()) panel->NotifyEvent(kFilePanelSelectionChanged, nullptr);
}

void TItemSelectHelper::HandleEvent(TRefObject* sender, int32_t eventId, TRefObject*) {
  if (!fWatched || sender != fWatched) return;
  if (eventId == kCtlCleanup) {
    fTickCount = 0;
    Follow(false);
    fWatched = nullptr;
  } else if (eventId == kCtlFocusChangeEnd) {
    if (Delay == 0) {
      fPending = false;
    } else {
      if (!fPending && fTickCount++ == 0) RequestFrameTick();
      fChangeTime = kxListViewAnimation::NowMs();
      fPending = true;
    }
    NotifyPanel();
  }
}

void TItemSelectHelper::FrameTick() {
  TFrameControl::FrameTick();
  if (fTickCount <= 0) return;
  if (kxListViewAnimation::NowMs() - fChangeTime > Delay) {
    --fTickCount;
    fPending = false;
    NotifyPanel();
  }
  if (fTickCount > 0) RequestFrameTick();
}

}  // namespace tamrel
