/*
 * Implements the preset colour grid and the panel that compares a new colour with an old one. The
 * grid makes a cell the first time SetCellColor names its index and subscribes to that cell's
 * clicks and focused keys. It lays the cells out centred in the control and rebuilds a one-pixel
 * caret over the focused cell after every layout or focus change. Cells keep a 24-bit sRGB value
 * in CellColor and show an opaque copy, converted when colour-managed, so GetCellColor never
 * returns the converted value. In the comparison panel, a click on the old swatch copies its
 * colour into the new swatch and reports a change.
 */
#include "controls/color/kxFrameColorSamplePanel.h"

#include <algorithm>
#include <cmath>

#include "controls/bevels/kxFrameBevel.h"
#include "formats/local/kxLocal.h"
#include "imaging/color/kxColorProfile.h"
#include "ui/controls/kxFrameControlStyles.h"
#include "ui/drawing/kxDrawSurface.h"
#include "ui/styles/kxControlStyles.h"

namespace tamrel {

namespace {

// Used for CreateBevel by both the grid cells and the comparison panel's frame.
inline constexpr int32_t kSampleBevelStyle = 15;

// Without styles the scale is 1.0, so design sizes pass through unchanged.
double SampleScaleOf(TFrameControl* control) {
  TControlStyles* styles = control->GetStyles();
  return styles ? styles->ScaleX : 1.0;
}

// Truncates toward zero after scaling: 10 at scale 1.25 gives 12, not 13.
int32_t Truncated(TFrameControl* control, double value) {
  return static_cast<int32_t>(std::trunc(value * SampleScaleOf(control)));
}

}  // namespace

// --- Grid caret ---

void TFrameColorSamplePanelCaret::Paint(TDrawSurface* surface) {
  TControlStyles* styles = GetStyles();
  // The outline is ramp entry 1 of the style store made opaque, or opaque black when there are no
  // styles or no store.
  const TColor color = styles && styles->Store() ? styles->Store()->RampColor(1) | 0xFF000000u : 0xFF000000u;
  const int32_t w = Width(), h = Height();
  if (w < 1 || h < 1) return;
  // Rectangles are corner pairs; these four strips are the top, right, bottom and left edges, and
  // the corners are drawn twice.
  surface->FillRect({0, 0}, {w, 1}, color);
  surface->FillRect({w - 1, 0}, {w, h}, color);
  surface->FillRect({0, h - 1}, {w, h}, color);
  surface->FillRect({0, 0}, {1, h}, color);
}

// --- Grid ---

TFrameColorSamplePanel::TFrameColorSamplePanel(TDrawFrame* frame)
    : TFrameControl(frame), fCellWidth(ScaleX(22)), fCellHeight(ScaleX(20)), fSpacing(ScaleX(11)) {
  SetTabStop(true);
}

// Only the plain links are dropped here; they must not outlive the children they point to.
void TFrameColorSamplePanel::Cleanup() {
  fCells.clear();
  fCaret = nullptr;
  TFrameControl::Cleanup();
}

// Negative indexes (FocusedIndex's -1), indexes past the vector and slots never filled all give
// nil.
TColorPanel* TFrameColorSamplePanel::Cell(int32_t index) const noexcept {
  return index >= 0 && index < static_cast<int32_t>(fCells.size()) ? fCells[static_cast<std::size_t>(index)] : nullptr;
}

// Existing cells keep their flat index, so a new column count moves cell i to column i % count,
// row i / count.
void TFrameColorSamplePanel::SetColumns(int32_t count) {
  if (count == fColumns) return;
  fColumns = count;
  LayoutCells();
}

void TFrameColorSamplePanel::SetRows(int32_t count) {
  if (count == fRows) return;
  fRows = count;
  LayoutCells();
}

void TFrameColorSamplePanel::ShowCellColor(TColorPanel* cell) {
  TColor shown = cell->CellColor;
  // Conversion needs all three: this grid colour-managed, the global switch on and an output
  // profile other than sRGB.
  if (fColorManaged && ColorManagementEnabled.load() && GetOutputColorProfile() != ProfileSRGB)
    shown = ConvertColorToProfile(nullptr, shown);
  // Only the shown colour is forced opaque; CellColor keeps its 24 bits.
  cell->SetColor((shown & 0x00FFFFFFu) | 0xFF000000u);
}

void TFrameColorSamplePanel::SetCellColor(int32_t column, int32_t row, TColor color) {
  // With 8 columns, column 3 row 2 is index 19; a column past the last wraps, so column 9 row 0 is
  // index 9, the cell at column 1 row 1.
  const int32_t index = column + row * fColumns;
  if (index < 0 || index >= fRows * fColumns) return;
  TColorPanel* cell = Cell(index);
  if (!cell) {
    // The first colour for an index makes its cell, so the grid can have gaps and cells may be set
    // in any order.
    cell = new TColorPanel(NewChildFrame());
    TRefObject::DropReference(cell);
    cell->SetSize(fCellWidth, fCellHeight);
    cell->HitMode = kPanelHitClick;
    TEventsWithTags* events = GetEvents(cell);
    events->Subscribe(kCtlClick, this);
    events->Subscribe(kCtlKeyToFocused, this);
    // The bevel starts hidden and reaches two pixels past the cell on every side.
    if (TFrameBevel* bevel = CreateBevel(cell->NewChildFrame(), kSampleBevelStyle)) {
      bevel->SetVisible(false);
      bevel->SetBoundsRect(MakeRect(-2, -2, fCellWidth + 2, fCellHeight + 2));
    }
    // Grows the vector with nil placeholders up to this index.
    if (index >= static_cast<int32_t>(fCells.size())) fCells.resize(static_cast<std::size_t>(index) + 1, nullptr);
    fCells[static_cast<std::size_t>(index)] = cell;
    // Places the new cell and rebuilds the caret.
    LayoutCells();
  }
  // The alpha byte is dropped before storing.
  cell->CellColor = color & 0x00FFFFFFu;
  ShowCellColor(cell);
}

TColor TFrameColorSamplePanel::GetCellColor(int32_t column, int32_t row) const {
  // The flat index is not checked against the grid here; Cell's bounds check gives black for
  // anything out of range.
  const TColorPanel* cell = Cell(column + row * fColumns);
  return cell ? cell->CellColor : 0;
}

// -1 when nothing has the focus or the focused child is not a cell.
int32_t TFrameColorSamplePanel::FocusedIndex() const {
  TFrameControl* focused = FocusedChild();
  if (!focused) return -1;
  for (std::size_t i = 0; i < fCells.size(); ++i)
    if (fCells[i] == focused) return static_cast<int32_t>(i);
  return -1;
}

bool TFrameColorSamplePanel::GetFocusedColor(TColor& color) const {
  const TColorPanel* cell = Cell(FocusedIndex());
  color = cell ? cell->CellColor : 0;
  return cell != nullptr;
}

void TFrameColorSamplePanel::FocusCell(int32_t index) {
  if (TColorPanel* cell = Cell(index)) cell->TakeFocus();
}

void TFrameColorSamplePanel::SetColorManaged(bool value) {
  // Does nothing when the flag is unchanged; otherwise every existing cell is shown again.
  if (value == (fColorManaged != 0)) return;
  fColorManaged = value ? 1 : 0;
  for (TColorPanel* cell : fCells)
    if (cell) ShowCellColor(cell);
}

void TFrameColorSamplePanel::Resized() {
  TFrameControl::Resized();
  LayoutCells();
}

void TFrameColorSamplePanel::LayoutCells() {
  const int32_t W = Width(), H = Height();
  // Half a spacing sits on each side of the block. Example: W 300, spacing 11, cell 22 and 8
  // columns give (300 - 264) / 2 + 5 = 23.
  const int32_t left = (W - (fSpacing + fCellWidth) * fColumns) / 2 + fSpacing / 2;
  const int32_t top = fSpacing / 2 + (H - (fSpacing + fCellHeight) * fRows) / 2;
  for (std::size_t i = 0; i < fCells.size(); ++i) {
    TColorPanel* cell = fCells[i];
    // Skipping zero columns avoids a division by zero in % and /.
    if (!cell || fColumns <= 0) continue;
    const auto index = static_cast<int32_t>(i);
    cell->SetPosition(left + (index % fColumns) * (fSpacing + fCellWidth),
                      top + (index / fColumns) * (fSpacing + fCellHeight));
  }
  RebuildCaret();
}

void TFrameColorSamplePanel::RebuildCaret() {
  // The caret is released and made again, never moved; without a focused cell none remains.
  ReleaseColorChild(std::exchange(fCaret, nullptr));
  TColorPanel* cell = Cell(FocusedIndex());
  if (!cell) return;
  fCaret = new TFrameColorSamplePanelCaret(NewChildFrame());
  TRefObject::DropReference(fCaret);
  const TPoint at = cell->GetPosition();
  fCaret->SetBoundsRect(MakeRect(at.X, at.Y, at.X + fCellWidth, at.Y + fCellHeight));
}

void TFrameColorSamplePanel::FocusChangeEnd() {
  TFrameControl::FocusChangeEnd();
  RebuildCaret();
}

bool TFrameColorSamplePanel::NavigateByKey(uint16_t key) {
  // last may name a slot without a cell, in which case FocusCell does nothing.
  const int32_t last = fRows * fColumns - 1;
  const int32_t index = FocusedIndex();
  int32_t next;
  switch (key) {
    case kKeyEnd: next = last; break;
    case kKeyHome: next = 0; break;
    case kKeyLeft: next = index - 1; break;
    case kKeyUp: next = index - fColumns; break;
    case kKeyRight: next = index + 1; break;
    case kKeyDown: next = index + fColumns; break;
    default: return false;
  }
  // Moves by flat index, so Left from column 0 goes to the end of the previous row. From no focus
  // (-1), Right reaches 0. max keeps the clamp range valid when the grid is empty.
  FocusCell(std::clamp(next, 0, std::max(last, 0)));
  return true;
}

// Navigation keys are consumed here; Space reports a change and still reaches the base with
// Handled set.
void TFrameColorSamplePanel::KeyToFocused(TKeyboardData* key) {
  if (key && key->Kind == kKeyboardDown) {
    if (NavigateByKey(key->Key)) {
      key->Handled = 1;
      return;
    }
    if (key->Key == kKeySpace) {
      Changed(nullptr);
      key->Handled = 1;
    }
  }
  TFrameControl::KeyToFocused(key);
}

void TFrameColorSamplePanel::HandleEvent(TRefObject* sender, int32_t eventId, TRefObject* data) {
  // After the base, only events from this grid's own cells are acted on.
  TFrameControl::HandleEvent(sender, eventId, data);
  auto* cell = dynamic_cast<TColorPanel*>(sender);
  if (!cell || std::find(fCells.begin(), fCells.end(), cell) == fCells.end()) return;
  if (eventId == kCtlClick) {
    // A click focuses the cell first, so listeners that read GetFocusedColor in Changed get the
    // clicked colour.
    cell->TakeFocus();
    Changed(nullptr);
  } else if (eventId == kCtlKeyToFocused) {
    auto* key = dynamic_cast<TKeyboardData*>(data);
    // Keys already handled, or not key-down, are left alone.
    if (!key || key->Handled || key->Kind != kKeyboardDown) return;
    if (NavigateByKey(key->Key)) {
      key->Handled = 1;
    } else if (key->Key == kKeySpace) {
      Changed(nullptr);
      key->Handled = 1;
    }
  }
}

// --- New and old colour ---

TColorSamplePanel::TColorSamplePanel(TDrawFrame* frame, TColor color, TFrameColorPanelReg* registry)
    : TFrameControl(frame) {
  // Made first, so it is the first child, before the captions and swatches.
  fBevel = CreateBevel(NewChildFrame(), kSampleBevelStyle);
  auto caption = [this](const char16_t* text) {
    TFrameCaption* c = NewFrameCaption(NewChildFrame(), TByteString());
    TRefObject::DropReference(c);
    c->SetShowEllipsis(true);
    c->SetText(text);
    return c;
  };
  fNewCaption = caption(u"New color:");
  fOldCaption = caption(u"Old color:");
  // Both swatches start with the same colour and registry; the passive new swatch lets clicks
  // through, and only the old one is subscribed.
  auto swatch = [this, color, registry](bool passive) {
    auto* s = new TFrameColorPanel(NewChildFrame(), registry);
    TRefObject::DropReference(s);
    s->SetPassive(passive);
    s->SetColor(color);
    return s;
  };
  fNewSwatch = swatch(true);
  fOldSwatch = swatch(false);
  GetEvents(fOldSwatch)->Subscribe(kCtlClick, this);
}

void TColorSamplePanel::Cleanup() {
  fNewCaption = fOldCaption = nullptr;
  fNewSwatch = fOldSwatch = nullptr;
  fBevel = nullptr;
  TFrameControl::Cleanup();
}

void TColorSamplePanel::SetNewColor(TColor color) { fNewSwatch->SetColor(color); }
void TColorSamplePanel::SetOldColor(TColor color) { fOldSwatch->SetColor(color); }
TColor TColorSamplePanel::GetOldColor() const { return fOldSwatch->GetColor(); }
TColor TColorSamplePanel::GetNewColor() const { return fNewSwatch->GetColor(); }

void TColorSamplePanel::Translate() {
  fNewCaption->SetText(::tamrel::Translate(u"ColorForm", u"curcolor", u"New color:"));
  fOldCaption->SetText(::tamrel::Translate(u"ColorForm", u"oldcolor", u"Old color:"));
  // The captions' widths change with the text, so the layout is done again.
  Resized();
}

void TColorSamplePanel::HandleEvent(TRefObject* sender, int32_t eventId, TRefObject* data) {
  TFrameControl::HandleEvent(sender, eventId, data);
  if (sender != fOldSwatch || eventId != kCtlClick) return;
  // A click on the old swatch takes its colour back into the new swatch.
  fNewSwatch->SetColor(fOldSwatch->GetColor());
  Changed(nullptr);
}

int32_t TColorSamplePanel::GetWidth() {
  // m is the margin, l is four gaps and e is the swatch height. At scale 1 with a 70-pixel
  // caption: 70 + 20 + 40 + 8 = 138.
  const int32_t m = Truncated(this, 10), l = 4 * Truncated(this, 2), e = Truncated(this, 80);
  return std::max(fNewCaption->GetWidth(), fOldCaption->GetWidth()) + 2 * m + e / 2 + l;
}

int32_t TColorSamplePanel::GetHeight() {
  // Two swatches, four gaps and two margins: 160 + 8 + 20 = 188 at scale 1.
  return Truncated(this, 80) * 2 + Truncated(this, 2) * 4 + Truncated(this, 10) * 2;
}

void TColorSamplePanel::Resized() {
  TFrameControl::Resized();
  const int32_t m = Truncated(this, 10), g = Truncated(this, 2), l = 4 * g, e = Truncated(this, 80);
  const int32_t W = Width();
  const int32_t c = std::max(fNewCaption->GetWidth(), fOldCaption->GetWidth());
  const int32_t d = W - c - 2 * m;
  int32_t k = e / 2 + l;
  // k, the swatch width, is e/2 + l at least and l + e at most. Example at scale 1, W 200, caption
  // 70: d = 110, so k = min(88, 110) = 88.
  if (d >= e / 2 + l) k = std::min(l + e, d);
  const int32_t captionWidth = std::min(c, W - k - 2 * m);
  // Continuing the example: the caption width is min(70, 92) = 70 and bevelX = max(90, 46) = 90,
  // so the bevel spans 90 to 186.
  const int32_t bevelX = std::max(2 * m + captionWidth, (W - 2 * m - k) / 2);
  if (fBevel) fBevel->SetBoundsRect(MakeRect(bevelX, m, bevelX + l + k, m + l + 2 * e));
  // The swatches sit two gaps inside the bevel, the old one directly below the new one.
  const int32_t swatchX = bevelX + 2 * g, newY = m + 2 * g;
  fNewSwatch->SetBoundsRect(MakeRect(swatchX, newY, swatchX + k, newY + e));
  fOldSwatch->SetBoundsRect(MakeRect(swatchX, newY + e, swatchX + k, newY + 2 * e));
  // Each caption ends one margin left of the swatches and is centred vertically on its swatch.
  auto place = [&](TFrameCaption* caption, int32_t swatchTop) {
    const int32_t h = caption->GetHeight();
    caption->SetBoundsRect(MakeRect(swatchX - m - captionWidth, swatchTop + (e - h) / 2, swatchX - m,
                                    swatchTop + (e - h) / 2 + h));
  };
  place(fNewCaption, newY);
  place(fOldCaption, newY + e);
}

}  // namespace tamrel
