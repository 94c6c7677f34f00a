/*
 * Two composite controls plus two text helpers. TFrameButtonTable keeps a row-major grid of child
 * buttons, listens to their clicks and sets their down states either as toggles (multi-select) or
 * so that only one is down; an optional "all" cell follows or sets every other button. Pictures
 * come from atlases: the atlas matching the window scale is cut into tiles, a tile map assigns
 * them to buttons, and each becomes a named picture control inside the button's caption.
 * TFrameCheckList stacks check boxes and radio buttons vertically and reports their changes as its
 * own, except while fQuiet is set during its own setters. LookupColonValue and MakeIdTypeKey read
 * "key:value" lists and build "id:…;type:…;…" keys.
 */
#include "controls/effects/kxEffectControls.h"

#include <algorithm>
#include <cmath>

#include "controls/effects/kxEffectPictures.h"
#include "controls/standard/kxStdFrameControls.h"
#include "core/text/kxCaseFolding.h"
#include "imaging/bitmaps/kxBitmap.h"
#include "imaging/images/SysImage.h"
#include "ui/controls/kxCommFrameControls.h"
#include "ui/controls/kxFrameControlStyles.h"

namespace tamrel {

namespace {

const TByteString& PictureName() {
  // Built once on first use; PictureOf finds a caption's picture control by this name, so
  // SetButtonPicture must give each picture control this name.
  static const TByteString name = TByteString::FromText(u"FrameImage");
  return name;
}

TPoint SizeOfImage(const TImage* image) { return image ? image->Params().Size : TPoint{0, 0}; }

double WindowScaleX(TFrameControl* control) {
  TControlStyles* styles = control->GetStyles();
  // A control without styles counts as scale 1.0.
  return styles ? styles->ScaleX : 1.0;
}

// Truncates toward zero, e.g. 15 at scale 1.5 gives 22.
int32_t Scaled(int32_t value, double scale) { return static_cast<int32_t>(value * scale); }

// The caption's picture control, nil when it shows none.
TFrameImage* PictureOf(const TFrameButton* button) {
  TFrameCaption* caption = button ? button->Caption() : nullptr;
  if (!caption) return nullptr;
  for (int32_t i = 0; i < caption->ChildCount(); ++i)
    if (caption->ChildAt(i)->Name() == PictureName()) return dynamic_cast<TFrameImage*>(caption->ChildAt(i));
  return nullptr;
}

// The tiles of an atlas cut row by row, each a new bitmap in the atlas's
// pixel format; none for an atlas without pixels or tiles below 1 pixel.
std::vector<TRef<TImage>> CutTiles(TImage* atlas, int32_t columns, int32_t rows) {
  std::vector<TRef<TImage>> tiles;
  TBitmap* source = atlas ? atlas->GetBitmap() : nullptr;
  if (!source || columns < 1 || rows < 1) return tiles;
  // Integer division drops leftover pixels: a 100-pixel-wide atlas in 3 columns gives 33-pixel
  // tiles, and its last pixel column is never used.
  const int32_t width = source->Width() / columns, height = source->Height() / rows;
  if (width < 1 || height < 1) return tiles;
  for (int32_t row = 0; row < rows; ++row)
    for (int32_t column = 0; column < columns; ++column) {
      auto* tile = new TDirectBitmap(width, height, source->PixelFormat());
      tile->CopyRect(MakeRect(0, 0, width, height), source, {column * width, row * height});
      // Tiles are appended row by row, so tile row * columns + column sits at that index, which is
      // what the tile map refers to.
      tiles.push_back(ImageFromBitmap(tile, true, u"tile"));
    }
  return tiles;
}

// Sets a byte flag for the life of the scope.
class TEffectFlagScope {
public:
  // Saves the flag and sets it to 1; the destructor puts the saved value back, so an inner scope
  // inside an outer one leaves the flag at 1.
  explicit TEffectFlagScope(uint8_t& flag) : fFlag(flag), fSaved(flag) { fFlag = 1; }
  ~TEffectFlagScope() { fFlag = fSaved; }
  TEffectFlagScope(const TEffectFlagScope&) = delete;
  TEffectFlagScope& operator=(const TEffectFlagScope&) = delete;

private:
  uint8_t& fFlag;
  uint8_t fSaved;
};

}  // namespace

// --- Button table ---

TFrameButtonTable::TFrameButtonTable(TDrawFrame* frame) : TFrameControl(frame) {
  // Cells start at 32 by 32 after ScaleX; ScaledCell adds only the scaled extra, not a second
  // scaling of this size.
  fCellSize = {ScaleX(32), ScaleX(32)};
  SetMultiSelect(true);
}

TFrameButtonTable* NewFrameButtonTable(TDrawFrame* frame) { return new TFrameButtonTable(frame); }

void TFrameButtonTable::Cleanup() {
  fAtlases.clear();
  fButtons.clear();
  TFrameControl::Cleanup();
}

TFrameButton* TFrameButtonTable::ButtonAt(int32_t index) const noexcept {
  // Nil for an index outside the list and also for a slot whose button could not be made.
  return index >= 0 && index < ButtonCount() ? fButtons[static_cast<std::size_t>(index)] : nullptr;
}

TFrameButton* TFrameButtonTable::ButtonAt(int32_t column, int32_t row) const noexcept {
  if (column < 0 || column >= fColumns || row < 0 || row >= fRows) return nullptr;
  // Row-major: with 4 columns, column 1 of row 2 is index 9.
  return ButtonAt(column + row * fColumns);
}

int32_t TFrameButtonTable::IndexOfButton(const TFrameControl* button) const noexcept {
  const auto found = std::find(fButtons.begin(), fButtons.end(), button);
  // A nil button answers -1 even though nil slots exist in the list.
  return button && found != fButtons.end() ? static_cast<int32_t>(found - fButtons.begin()) : -1;
}

TPoint TFrameButtonTable::CellOf(int32_t index) const noexcept {
  return fColumns > 0 ? TPoint{index % fColumns, index / fColumns} : TPoint{0, 0};
}

bool TFrameButtonTable::IsAllCell(int32_t column, int32_t row) const noexcept {
  // Only the column is range-checked; the row is covered because the combined index must equal
  // fAllCell, and -1 means there is no all cell.
  return fAllCell >= 0 && column >= 0 && column < fColumns && column + row * fColumns == fAllCell;
}

void TFrameButtonTable::SetGridSize(int32_t columns, int32_t rows) {
  columns = std::max(columns, 0);
  rows = std::max(rows, 0);
  if (columns == fColumns && rows == fRows) return;
  const auto count = static_cast<std::size_t>(columns * rows);
  // Shrinking drops buttons from the end, the last cells in row-major order, and unsubscribes each
  // so it sends no more clicks to the table; with a changed column count the kept buttons keep
  // their indices and move to new cells.
  while (fButtons.size() > count) {
    TFrameButton* surplus = fButtons.back();
    fButtons.pop_back();
    TFrameControl::GetEvents(surplus)->Unsubscribe(kCtlClick, this);
    // The list's reference goes with the returned holder.
    RemoveChildAt(surplus->IndexInParent());
  }
  // An all cell beyond the new count is forgotten.
  if (fAllCell >= static_cast<int32_t>(count)) fAllCell = -1;
  // New slots start nil and MakeButtons fills them.
  fButtons.resize(count, nullptr);
  fColumns = columns;
  fRows = rows;
  MakeButtons();
  Layout();
}

void TFrameButtonTable::MakeButtons() {
  for (TFrameButton*& slot : fButtons) {
    // Only nil slots get a button; when NewButton fails the slot stays nil and every loop over the
    // buttons skips it.
    if (slot) continue;
    TFrameButton* button = NewButton(NewChildFrame(), TByteString());
    if (!button) continue;
    // The table's list holds the button.
    TRefObject::DropReference(button);
    TFrameControl::GetEvents(button)->Subscribe(kCtlClick, this);
    button->SetTabStop(false);
    button->SetWidthMode(0);
    button->SetHeightMode(0);
    // The caption is emptied so the cell shows only the picture SetButtonPicture may add.
    button->GetCaption()->SetText(UString());
    slot = button;
  }
}

TPoint TFrameButtonTable::ScaledCell() {
  const double s = WindowScaleX(this);
  return {fCellSize.X + Scaled(fCellExtra.X, s), fCellSize.Y + Scaled(fCellExtra.Y, s)};
}

int32_t TFrameButtonTable::ScaledGap() { return Scaled(fSpacing, WindowScaleX(this)); }

void TFrameButtonTable::Layout() {
  const TPoint cell = ScaledCell();
  const int32_t gap = ScaledGap();
  for (int32_t i = 0; i < ButtonCount(); ++i) {
    TFrameButton* button = ButtonAt(i);
    if (!button) continue;
    const TPoint at = CellOf(i);
    // Each cell is one cell plus one gap further along: with cells of 47 and a gap of 4, column 2
    // starts at x 102.
    const int32_t x = at.X * (cell.X + gap), y = at.Y * (cell.Y + gap);
    button->SetBoundsRect(MakeRect(x, y, x + cell.X, y + cell.Y));
  }
}

void TFrameButtonTable::Resized() {
  TFrameControl::Resized();
  Layout();
}

int32_t TFrameButtonTable::GetWidth() {
  if (fColumns < 1) return 0;
  // Cells plus the gaps between them only: 3 columns of 47 with a gap of 4 give 149.
  return fColumns * ScaledCell().X + (fColumns - 1) * ScaledGap();
}

int32_t TFrameButtonTable::GetHeight() {
  if (fRows < 1) return 0;
  return fRows * ScaledCell().Y + (fRows - 1) * ScaledGap();
}

void TFrameButtonTable::SetSpacing(int32_t pixels) {
  if (pixels == fSpacing) return;
  fSpacing = pixels;
  Layout();
}

void TFrameButtonTable::SetCellSize(TPoint size, TPoint extra) {
  fCellSize = size;
  fCellExtra = extra;
  Layout();
}

void TFrameButtonTable::SetMultiSelect(bool value) {
  if (value == MultiSelect()) return;
  fMultiSelect = value ? 1 : 0;
  // The all cell is only visible in multi-select mode.
  if (TFrameButton* all = GetAllCellButton()) all->SetVisible(value);
}

void TFrameButtonTable::SetAllCell(int32_t column, int32_t row) {
  // A cell outside the grid or with no button gives -1 and removes the all cell.
  const int32_t index = ButtonAt(column, row) ? column + row * fColumns : -1;
  if (index == fAllCell) return;
  // The previous all cell becomes an ordinary, visible button again.
  if (TFrameButton* old = GetAllCellButton()) old->SetVisible(true);
  fAllCell = index;
  if (TFrameButton* all = GetAllCellButton()) {
    all->SetVisible(MultiSelect());
    // The all cell never shows a picture; ApplyImages skips it too.
    SetButtonPicture(all, nullptr);
  }
}

void TFrameButtonTable::SetImages(std::vector<TRef<TImage>> atlases, int32_t atlasColumns, int32_t atlasRows,
                                  std::span<const int32_t> tileMap) {
  fAtlases = std::move(atlases);
  fAtlasColumns = atlasColumns;
  fAtlasRows = atlasRows;
  fTileMap.assign(tileMap.begin(), tileMap.end());
  ApplyImages();
}

void TFrameButtonTable::ApplyImages() {
  if (fAtlases.empty()) return;
  // The atlas for the window's scale, clamped to the last atlas when fewer variants were given.
  const int32_t level = std::min(ScaleVariantIndex(WindowScaleX(this)), static_cast<int32_t>(fAtlases.size()) - 1);
  // The buttons' picture controls keep their own references to the tiles.
  const std::vector<TRef<TImage>> tiles = CutTiles(fAtlases[static_cast<std::size_t>(level)].Get(), fAtlasColumns,
                                                   fAtlasRows);
  const auto tileCount = static_cast<int32_t>(tiles.size());
  for (int32_t i = 0; i < ButtonCount(); ++i) {
    // Buttons beyond the tile map, negative entries and entries past the last tile show no
    // picture.
    const int32_t t = i < static_cast<int32_t>(fTileMap.size()) ? fTileMap[static_cast<std::size_t>(i)] : -1;
    const bool shows = t >= 0 && t < tileCount && i != fAllCell;
    SetButtonPicture(ButtonAt(i), shows ? tiles[static_cast<std::size_t>(t)].Get() : nullptr);
  }
  if (tiles.empty()) return;
  // Every tile has the same size, so the last one stands for all; the cell becomes a square on the
  // larger side plus 15 extra pixels (scaled in ScaledCell), e.g. 32 by 24 tiles give 32-pixel
  // sides.
  const TPoint tile = SizeOfImage(tiles.back().Get());
  const int32_t side = std::max(tile.X, tile.Y);
  SetCellSize({side, side}, {15, 15});
  SetWidth(GetWidth());
}

void TFrameButtonTable::SetButtonPicture(TFrameButton* button, TImage* picture) {
  if (!button) return;
  // Removes any existing picture first, so a button holds at most one and a nil picture only
  // clears it.
  if (TFrameImage* old = PictureOf(button)) old->Parent()->RemoveChildAt(old->IndexInParent());
  if (!picture) return;
  // The picture control holds a reference of its own.
  TFrameImage* view = NewFrameImageShowing(button->GetCaption(), TRef<TImage>::Share(picture).Detach(), true);
  if (!view) return;
  // The caption's list holds the picture control.
  TRefObject::DropReference(view);
  // Named so that PictureOf and GetCellImage find it again.
  view->SetNameText(PictureName());
}

void TFrameButtonTable::SetCellImages(std::span<TImage* const> pictures) {
  // Extra pictures or extra buttons beyond the shorter list are left untouched; a nil entry clears
  // that button's picture.
  const std::size_t n = std::min(pictures.size(), fButtons.size());
  for (std::size_t i = 0; i < n; ++i) SetButtonPicture(fButtons[i], pictures[i]);
}

TImage* TFrameButtonTable::GetCellImage(int32_t column, int32_t row) const {
  const TFrameImage* view = PictureOf(ButtonAt(column, row));
  return view ? view->Image() : nullptr;
}

void TFrameButtonTable::SetAllDown(bool value) {
  for (TFrameButton* button : fButtons)
    if (button) button->SetDown(value);
}

void TFrameButtonTable::HandleEvent(TRefObject* sender, int32_t eventId, TRefObject* data) {
  TFrameControl::HandleEvent(sender, eventId, data);
  if (eventId != kCtlClick) return;
  auto* button = dynamic_cast<TFrameButton*>(sender);
  // A sender that is not a button casts to nil and IndexOfButton answers -1 for it, so only
  // enabled buttons of this table count.
  if (IndexOfButton(button) >= 0 && button->IsEnabled()) ButtonClicked(button);
}

void TFrameButtonTable::ButtonClicked(TFrameButton* button) {
  TFrameButton* all = GetAllCellButton();
  if (button != all) {
    if (MultiSelect()) {
      button->SetDown(!button->Down());
    } else {
      // Single selection: the clicked button goes down and every other, the all cell included,
      // goes up.
      for (TFrameButton* other : fButtons)
        if (other) other->SetDown(other == button);
    }
    if (all) {
      // The all cell is down when every other enabled button is down; nil slots and disabled
      // buttons are ignored. With three buttons, two already down, a click on the third puts the
      // all cell down.
      const bool everyOtherDown = std::all_of(fButtons.begin(), fButtons.end(), [all](TFrameButton* other) {
        return !other || other == all || !other->IsEnabled() || other->Down();
      });
      all->SetDown(everyOtherDown);
    }
  } else if (MultiSelect()) {
    // In multi-select a click on the all cell sets every button, itself included, to the opposite
    // of its state; in single selection it changes nothing, but Changed still fires.
    SetAllDown(!all->Down());
  }
  Changed(nullptr);
}

// --- Check list ---

TFrameCheckList* NewFrameCheckList(TDrawFrame* frame) { return new TFrameCheckList(frame); }

void TFrameCheckList::Cleanup() {
  fItems.clear();
  TFrameControl::Cleanup();
}

TFrameCheckBox* TFrameCheckList::AddCheckBox(const TByteString& name) {
  TFrameCheckBox* box = NewCheckBox(NewChildFrame(), name);
  if (!box) return nullptr;
  // The list's child holds the box; the birth reference is dropped.
  TRefObject::DropReference(box);
  box->GetCaption()->SetText(UString());
  Append(box);
  return box;
}

TFrameRadioButton* TFrameCheckList::AddRadioButton(const TByteString& name) {
  TFrameRadioButton* radio = NewRadioButton(NewChildFrame(), name);
  if (!radio) return nullptr;
  TRefObject::DropReference(radio);
  radio->GetCaption()->SetText(UString());
  Append(radio);
  return radio;
}

void TFrameCheckList::Append(TFrameControl* item) {
  // Laid out before it is subscribed, so the item is placed at once and its later changes reach
  // the list.
  fItems.push_back(item);
  Layout();
  TFrameControl::GetEvents(item)->Subscribe(kCtlChanged, this);
}

TFrameControl* TFrameCheckList::ItemAt(int32_t index) const noexcept {
  return index >= 0 && index < Count() ? fItems[static_cast<std::size_t>(index)] : nullptr;
}

bool TFrameCheckList::IsChecked(int32_t index) const {
  TFrameControl* item = ItemAt(index);
  if (auto* box = dynamic_cast<TFrameCheckBox*>(item)) return box->IsChecked();
  if (auto* radio = dynamic_cast<TFrameRadioButton*>(item)) return radio->Checked();
  // Items of any other kind and indexes out of range answer false.
  return false;
}

UString TFrameCheckList::GetCaption(int32_t index) const {
  TFrameControl* item = ItemAt(index);
  if (auto* box = dynamic_cast<TFrameCheckBox*>(item)) return box->GetCaption()->Text();
  if (auto* radio = dynamic_cast<TFrameRadioButton*>(item)) return radio->GetCaption()->Text();
  return UString();
}

void TFrameCheckList::SetChecked(int32_t index, bool value) {
  // Quiet for the call, so the item's change event does not raise the list's own Changed.
  TEffectFlagScope quiet(fQuiet);
  TFrameControl* item = ItemAt(index);
  if (auto* box = dynamic_cast<TFrameCheckBox*>(item)) box->SetChecked(value);
  if (auto* radio = dynamic_cast<TFrameRadioButton*>(item)) radio->SetChecked(value);
}

void TFrameCheckList::SetCaption(int32_t index, const UString& text) {
  {
    TEffectFlagScope quiet(fQuiet);
    TFrameControl* item = ItemAt(index);
    if (auto* box = dynamic_cast<TFrameCheckBox*>(item)) box->GetCaption()->SetText(text);
    if (auto* radio = dynamic_cast<TFrameRadioButton*>(item)) radio->GetCaption()->SetText(text);
  }
  // The items do not follow their captions' size.
  Layout();
}

void TFrameCheckList::HandleEvent(TRefObject* sender, int32_t eventId, TRefObject* data) {
  TFrameControl::HandleEvent(sender, eventId, data);
  // Only changes not caused by the list's own setters, and only from check boxes or radio buttons.
  if (eventId != kCtlChanged || fQuiet) return;
  if (dynamic_cast<TFrameCheckBox*>(sender) || dynamic_cast<TFrameRadioButton*>(sender)) Changed(this);
}

int32_t TFrameCheckList::ItemGap() { return Scaled(10, WindowScaleX(this)); }

void TFrameCheckList::Layout() {
  const int32_t gap = ItemGap();
  int32_t y = 0;
  for (TFrameControl* item : fItems) {
    const int32_t height = item->GetHeight();
    // Each item is as wide as the list or as its own width, whichever is larger; with heights of
    // 20 and a gap of 10 the tops are 0, 30 and 60.
    item->SetBoundsRect(MakeRect(0, y, std::max(Width(), item->GetWidth()), y + height));
    y = item->GetBounds().Bottom + gap;
  }
}

void TFrameCheckList::Resized() {
  TFrameControl::Resized();
  Layout();
}

int32_t TFrameCheckList::GetWidth() {
  int32_t width = 0;
  // The widest item's own width.
  for (TFrameControl* item : fItems) width = std::max(width, item->GetWidth());
  return width;
}

int32_t TFrameCheckList::GetHeight() {
  if (fItems.empty()) return 0;
  // The height of a check box as the hook makes it.
  TFrameCheckBox* probe = NewCheckBox(NewChildFrame(), TByteString());
  if (!probe) return 0;
  TRefObject::DropReference(probe);
  const int32_t itemHeight = probe->GetHeight();
  RemoveChildAt(probe->IndexInParent());
  // Counts a gap after the last item too: three items of 20 with a gap of 10 give 90, while Layout
  // ends the last item at 80.
  return Count() * (ItemGap() + itemHeight);
}

// --- Text functions ---

UString LookupColonValue(const TCommaList& items, const UString& key) {
  TCommaList fields;
  // Each item is split at ':' and its first field compared with the key ignoring case; the first
  // match answers its second field, no match an empty string.
  for (int32_t k = 0; k < items.Count(); ++k) {
    fields.Split(items.ItemBytes(k), ':');
    if (SameTextIgnoreCase(fields.ItemText(0), key)) return fields.ItemText(1);
  }
  return UString();
}

TByteString MakeIdTypeKey(const TByteString& id, const TByteString& type, const TByteString& rest) {
  // Builds "id:<id>;type:<type>;<rest>", e.g. id "7", type "png" and rest "x" give
  // "id:7;type:png;x".
  TByteString key = ConcatByteStrings(TByteString::FromText(u"id:"), id);
  key = ConcatByteStrings(key, TByteString::FromText(u";type:"));
  key = ConcatByteStrings(key, type);
  key = ConcatByteStrings(key, TByteString::FromText(u";"));
  return ConcatByteStrings(key, rest);
}

}  // namespace tamrel
