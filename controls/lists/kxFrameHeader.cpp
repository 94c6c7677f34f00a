#include "controls/lists/kxFrameHeader.h"

#include <algorithm>
#include <cmath>

#include "imaging/bitmaps/kxBitmap.h"
#include "imaging/drawing/kxBitmapUtils.h"
#include "imaging/images/SysImage.h"
#include "imaging/images/kxImage.h"
#include "imaging/pixels/kxPixelFormat.h"
#include "ui/controls/kxFrameCaption.h"
#include "ui/controls/kxFrameControlStyles.h"
#include "ui/drawing/kxDrawSurface.h"
#include "ui/styles/kxControlStyles.h"

namespace tamrel {

TFrameHeaderFactory FrameHeaderFactory;

TColor BlendColor(TColor c, TColor d, int32_t k, int32_t n) noexcept {
  TColor out = 0;
  for (int shift = 0; shift < 32; shift += 8) {
    const auto from = static_cast<int32_t>((c >> shift) & 0xFF);
    const auto to = static_cast<int32_t>((d >> shift) & 0xFF);
    const int32_t channel = from + k * (to - from) / n;
    out |= static_cast<TColor>(channel & 0xFF) << shift;
  }
  return out;
}

// --- THeaderTheme ---

THeaderTheme::THeaderTheme(TControlStyles* styles, TStyleItem* item)
    : fStyles(TRef<TControlStyles>::Share(styles)), fStyleItem(item) {
  // The item's list takes the birth reference.
  if (item) item->GetAttachedList()->Append(this);
}

TColor THeaderTheme::Background() const { return fStyles ? fStyles->DefaultBackground : 0; }
TColor THeaderTheme::HiLight() const { return fStyles ? fStyles->HiLight3D : 0; }
TColor THeaderTheme::Shadow() const { return fStyles ? fStyles->Shadow3D : 0; }

TPoint THeaderTheme::GetDefaultSize(TDrawFrame* frame) {
  const TFrameDevice* device = frame ? frame->Device() : nullptr;
  const double dpiX = device ? device->DpiX() : 96.0;
  const double dpiY = device ? device->DpiY() : 96.0;
  return TPoint{static_cast<int32_t>(std::nearbyint(100 * dpiX / 96)),
                static_cast<int32_t>(std::nearbyint(20 * dpiY / 96))};
}

TRect THeaderTheme::GetTextRect(TDrawFrame* frame, int32_t left, int32_t right, bool, bool pressed) {
  const int32_t height = GetDefaultSize(frame).Y;
  TRect rect = MakeRect(left + 8, 1, right - 8, height - 2);
  if (pressed) OffsetRect(rect, 1, 1);
  return rect;
}

void THeaderTheme::DrawCell(TDirectBitmap* bitmap, int32_t x, int32_t w, int32_t height, bool hot, bool pressed,
                            bool separator) const {
  const TRect clip = MakeRect(0, 0, bitmap->Width(), bitmap->Height());
  const TRect cell = MakeRect(x, 0, x + w, height);
  const TColor fill = pressed ? AverageColorsWithAlpha(Shadow(), HiLight())
                      : hot   ? AverageColorsWithAlpha(HiLight(), Background())
                              : Background();
  FillRectClipped(bitmap, cell, fill, clip);
  if (pressed) {
    DrawBevelFrame(bitmap, cell, Shadow(), Shadow(), clip);
  } else {
    // A soft shadow fading upward over the bottom three lines.
    for (int32_t k = 1; k <= 3; ++k)
      FillRectClipped(bitmap, MakeRect(x, height - k, x + w, height - k + 1),
                      BlendColor(Shadow(), Background(), k + 1, 5), clip);
  }
  if (!separator || hot || pressed) return;
  FillRectClipped(bitmap, MakeRect(x + w - 2, 3, x + w - 1, height - 4), AverageColorsWithAlpha(Shadow(), Background()),
                  clip);
  FillRectClipped(bitmap, MakeRect(x + w - 1, 3, x + w, height - 4), HiLight(), clip);
}

TRef<TImage> THeaderTheme::BuildImage(std::span<const int32_t> widths, int32_t pressed, int32_t hot, int32_t offset,
                                      int32_t width, int32_t height) {
  if (width <= 0 || height <= 0) return nullptr;
  auto bitmap = MakeRef<TDirectBitmap>(width, height, FormatA8R8G8B8);
  bitmap->FillRect(MakeRect(0, 0, width, height), Background());
  if (offset < 0) DrawCell(bitmap.Get(), 0, std::min(-offset, width), height, false, false, false);
  int32_t x = offset;
  for (size_t i = 0; i < widths.size(); ++i) {
    const auto column = static_cast<int32_t>(i);
    DrawCell(bitmap.Get(), x, widths[i], height, column == hot, column == pressed, true);
    x += widths[i];
  }
  if (x < width) DrawCell(bitmap.Get(), x, width - x, height, false, false, false);
  return ImageFromBitmap(bitmap.Detach(), true, u"header");
}

// --- TFrameHeader ---

// The theme carries the styles the header paints with.
TFrameHeader::TFrameHeader(TDrawFrame* frame, TControlStyles* /*styles*/, THeaderTheme* theme)
    : TFrameControl(frame), fTheme(theme) {}

void TFrameHeader::Cleanup() {
  fPicture.Reset();
  fCaptions.clear();
  TFrameControl::Cleanup();
}

void TFrameHeader::ConstrainSize(int32_t& width, int32_t& height) {
  if (fTheme) height = fTheme->GetDefaultSize(Frame()).Y;
  TFrameControl::ConstrainSize(width, height);
}

void TFrameHeader::Resized() {
  RebuildImage();
  TDrawFrame::SetClip(Frame(), MakeRect(0, 0, Width(), Height()), true);
  TFrameControl::Resized();
}

void TFrameHeader::RebuildImage() {
  fPicture.Reset();
  if (!fTheme || Width() <= 0 || Height() <= 0) return;
  fPicture = fTheme->BuildImage(fWidths, fResizing ? -1 : fPressedColumn, fHotColumn, 0, Width(), Height());
}

void TFrameHeader::Relayout() {
  RebuildImage();
  int32_t left = 0;
  for (int32_t i = 0; i < Count(); ++i) {
    const int32_t right = left + fWidths[static_cast<size_t>(i)];
    if (TFrameCaption* caption = fCaptions[static_cast<size_t>(i)]; caption && fTheme) {
      const TRect rect =
          fTheme->GetTextRect(Frame(), left, right, i == fHotColumn, i == fPressedColumn && !fResizing);
      caption->SetSize(rect.Right - rect.Left, rect.Bottom - rect.Top);
      caption->SetPosition(rect.Left, rect.Top);
    }
    left = right;
  }
  RequestRedraw();
}

void TFrameHeader::Paint(TDrawSurface* surface) {
  if (fPicture) surface->DrawImage(fPicture.Get(), TPoint{0, 0}, TPoint{Width(), Height()}, 0, 0);
}

TFrameCaption* TFrameHeader::InsertColumn(int32_t index, int32_t width) {
  if (index < 0 || index > Count()) return nullptr;
  auto* caption = new TFrameCaption(NewChildFrame());
  // The child list holds the caption.
  TRefObject::DropReference(caption);
  fWidths.insert(fWidths.begin() + index, std::max(width, 0));
  fCaptions.insert(fCaptions.begin() + index, caption);
  Changed(nullptr);
  Relayout();
  return caption;
}

bool TFrameHeader::DeleteColumn(int32_t index) {
  if (index < 0 || index >= Count()) return false;
  TFrameCaption* caption = fCaptions[static_cast<size_t>(index)];
  fWidths.erase(fWidths.begin() + index);
  fCaptions.erase(fCaptions.begin() + index);
  if (fPressedColumn >= Count()) fPressedColumn = -1;
  if (fHotColumn >= Count()) fHotColumn = -1;
  Changed(nullptr);
  if (caption && caption->Parent() == this) RemoveChildAt(caption->IndexInParent()).Reset();
  Relayout();
  return true;
}

TFrameCaption* TFrameHeader::GetColumnCaption(int32_t index) const noexcept {
  return index >= 0 && index < Count() ? fCaptions[static_cast<size_t>(index)] : nullptr;
}

int32_t TFrameHeader::GetColumnWidth(int32_t index) const noexcept {
  return index >= 0 && index < Count() ? fWidths[static_cast<size_t>(index)] : 0;
}

void TFrameHeader::SetColumnWidth(int32_t index, int32_t width) {
  if (index < 0 || index >= Count() || width == fWidths[static_cast<size_t>(index)]) return;
  fWidths[static_cast<size_t>(index)] = std::max(width, 0);
  Relayout();
  Changed(nullptr);
}

void TFrameHeader::SetWidths(std::span<const int32_t> widths) {
  const size_t n = std::min(widths.size(), fWidths.size());
  for (size_t i = 0; i < n; ++i) fWidths[i] = std::max(widths[i], 0);
  Relayout();
  Changed(nullptr);
}

int32_t TFrameHeader::ColumnsWidth(int32_t n) const noexcept {
  int32_t sum = 0;
  for (int32_t i = 0; i < std::min(n, Count()); ++i) sum += fWidths[static_cast<size_t>(i)];
  return sum;
}

THeaderHit TFrameHeader::HitColumn(int32_t x, int32_t y) const noexcept {
  if (y < 0 || y >= Height()) return {};
  int32_t left = 0;
  for (int32_t i = 0; i < Count(); ++i) {
    const int32_t right = left + fWidths[static_cast<size_t>(i)];
    const int32_t end = i == Count() - 1 ? right + HeaderGripWidth : right;
    if (x >= left && x < end) {
      if (x >= right - HeaderGripWidth) return {i, true};
      if (i > 0 && x - left < HeaderGripWidth) return {i - 1, true};
      return {i, false};
    }
    left = right;
  }
  return {};
}

void TFrameHeader::MouseEvent(kxDrawFrameUtils::TMouseData* mouse) {
  using namespace kxDrawFrameUtils;
  const TPoint p = mouse->Pos;
  bool widthsChanged = false;
  bool relayout = false;
  if (fPressedColumn >= 0 && fResizing && mouse->Kind == kMouseMove) {
    // Every move of a resize reports Changed, also one that keeps the width.
    fWidths[static_cast<size_t>(fPressedColumn)] = std::max(0, p.X + fResizeOffset);
    widthsChanged = relayout = true;
  }
  const int32_t oldHot = fHotColumn;
  THeaderHit hit;
  if (p.X >= 0 && p.X < Width() && p.Y >= 0 && p.Y < Height()) hit = HitColumn(p.X, p.Y);
  fHotColumn = hit.Column;
  if (mouse->Kind == kMouseDown && mouse->Button == kMouseButtonLeft && !mouse->Captured) {
    fPressedColumn = fHotColumn;
    fResizing = hit.OnGrip ? 1 : 0;
    if (fPressedColumn >= 0) fResizeOffset = fWidths[static_cast<size_t>(fPressedColumn)] - p.X;
    relayout = true;
  }
  if (mouse->Kind == kMouseUp && mouse->Button == kMouseButtonLeft && fPressedColumn >= 0) {
    if (!hit.OnGrip && !fResizing && fHotColumn == fPressedColumn) Click();
    fPressedColumn = -1;
    fResizing = 0;
    relayout = true;
  }
  if (hit.OnGrip) mouse->Result = GripCursor;
  if (relayout || fHotColumn != oldHot) Relayout();
  if (widthsChanged) Changed(nullptr);
  TFrameControl::MouseEvent(mouse);
}

void TFrameHeader::MouseLeave() {
  fHotColumn = -1;
  RebuildImage();
  RequestRedraw();
  TFrameControl::MouseLeave();
}

// --- Factory ---

TFrameHeader* NewFrameHeader(TDrawFrame* parent) {
  TControlStyles* styles = nullptr;
  for (TDrawFrame* frame = parent; frame && !styles; frame = frame->Parent())
    if (auto* control = dynamic_cast<TFrameControl*>(frame->Handler())) styles = control->GetStyles();
  TStyleItem* item = styles && styles->Store() ? styles->Store()->GetStyleItem(u"HeaderTheme") : nullptr;
  THeaderTheme* theme = nullptr;
  if (item) {
    TList* attached = item->GetAttachedList();
    for (int32_t i = 0; i < attached->Count() && !theme; ++i) {
      auto* each = dynamic_cast<THeaderTheme*>(static_cast<TRefObject*>(attached->ItemAt(i)));
      if (each && each->Styles() == styles) theme = each;
    }
    if (!theme) theme = new THeaderTheme(styles, item);
  }
  return new TFrameHeader(parent, styles, theme);
}

void InitializeFrameHeader() { FrameHeaderFactory = TFrameHeaderFactory::Of<&NewFrameHeader>(); }

void FinalizeFrameHeader() { FrameHeaderFactory = {}; }

}  // namespace tamrel
