/*
 * Implements the plain scroll bar. SetParams stores position and page as clamped floats, and
 * LayoutBar turns them into a thumb rectangle whenever the size, enabled state or parameters
 * change. Paint fills the track and the thumb. A left press on the thumb starts a drag; a press
 * elsewhere on the track pages by the large step, and the user's moves go back through SetParams
 * with notify set. The global factory and its plain fallback decide which bar a scrolling
 * container builds.
 */
#include "ui/controls/kxFrameScrollBar.h"

#include <algorithm>
#include <cmath>

#include "ui/controls/kxFrameControlStyles.h"
#include "ui/drawing/kxDrawSurface.h"

namespace tamrel {

// Unset until a styled bar maker is installed.
TScrollBarFactory ScrollBarFactory;

namespace {

float Clamp01(double value) noexcept {
  // NaN counts as 0, so a bad range never reaches the layout.
  if (!(value > 0)) return 0;
  // Values above 1 become 1.
  return value > 1 ? 1.0f : static_cast<float>(value);
}

// The thumb is never shorter than this (96-DPI pixels) while it fits.
constexpr int32_t kMinThumb = 8;

// Track and thumb colours used when the control has no styles.
constexpr TColor kFallbackTrack = 0xFFE8E8E8u;
constexpr TColor kFallbackThumb = 0xFF969696u;

}  // namespace

TFrameScrollBar* NewPlainScrollBar(TDrawFrame* frame, int32_t kind, const TByteString& name) {
  auto* bar = new TFrameScrollBar(frame, kind);
  bar->SetNameText(name);
  return bar;
}

TScrollBarFactory CurrentScrollBarFactory() noexcept {
  // Falls back to the plain maker whenever no factory is installed.
  return ScrollBarFactory ? ScrollBarFactory : TScrollBarFactory::Of<&NewPlainScrollBar>();
}

TFrameScrollBar::TFrameScrollBar(TDrawFrame* frame, int32_t kind)
    : TFrameControl(frame), fKind(kind) {
  // The wheel goes past the bar to the control it scrolls.
  SetAcceptsWheel(false);
  // The thickness lies across the axis, so a vertical bar scales it horizontally and a horizontal
  // bar vertically.
  const int32_t thickness = Vertical() ? ScaleX(kThickness) : ScaleY(kThickness);
  if (Vertical())
    SetSize(thickness, 0);
  else
    SetSize(0, thickness);
}

void TFrameScrollBar::SetParams(bool notify, double position, double page) {
  const float newPosition = Clamp01(position);
  const float newPage = Clamp01(page);
  // A change that vanishes after clamping does nothing: no layout and no event.
  if (newPosition == fPosition && newPage == fPageSize) return;
  fPosition = newPosition;
  fPageSize = newPage;
  LayoutBar();
  if (notify) Changed(nullptr);
}

void TFrameScrollBar::SetSmallStep(double value) {
  const auto step = static_cast<float>(value);
  if (step == fSmallStep) return;
  fSmallStep = step;
  RequestRedraw();
  Changed(nullptr);
}

void TFrameScrollBar::SetLargeStep(double value) {
  const auto step = static_cast<float>(value);
  if (step == fLargeStep) return;
  fLargeStep = step;
  RequestRedraw();
  Changed(nullptr);
}

void TFrameScrollBar::LayoutBar() {
  RequestRedraw();
  const int32_t length = Length();
  // No thumb while disabled, at zero length, or when the page covers the whole range.
  if (!IsEnabled() || length <= 0 || fPageSize >= 1) {
    fThumb = kZeroRect;
    return;
  }
  const int32_t minimum = std::min(length, Vertical() ? ScaleY(kMinThumb) : ScaleX(kMinThumb));
  // With length 200 and page 0.25, the thumb is 50. It never drops below the scaled minimum, and
  // never grows past the length.
  const int32_t thumb = std::clamp(static_cast<int32_t>(std::nearbyint(length * fPageSize)), minimum, length);
  // The thumb's start is the free room scaled by the position: (200 - 50) * 0.5 = 75.
  const int32_t start = static_cast<int32_t>(std::nearbyint((length - thumb) * fPosition));
  fThumb = Vertical() ? MakeRect(0, start, Width(), start + thumb) : MakeRect(start, 0, start + thumb, Height());
}

void TFrameScrollBar::Resized() {
  LayoutBar();
  TFrameControl::Resized();
}

void TFrameScrollBar::EnabledChanged() {
  // Any drag ends when the enabled state changes.
  fDragging = 0;
  LayoutBar();
  TFrameControl::EnabledChanged();
}

void TFrameScrollBar::GetPaintRect(TRect& rect) { ExtendRect(rect, MakeRect(0, 0, Width(), Height())); }

void TFrameScrollBar::Paint(TDrawSurface* surface) {
  if (!surface) return;
  TColor track = kFallbackTrack;
  TColor thumb = kFallbackThumb;
  if (TControlStyles* styles = GetStyles()) {
    track = SetColorAlpha(styles->DefaultBackground, 255);
    thumb = SetColorAlpha(styles->Shadow3D, 255);
  }
  surface->FillRect({0, 0}, {Width(), Height()}, track);
  if (!IsRectEmpty(fThumb)) surface->FillRect({fThumb.Left, fThumb.Top}, {fThumb.Right, fThumb.Bottom}, thumb);
}

void TFrameScrollBar::MouseEvent(kxDrawFrameUtils::TMouseData* mouse) {
  TFrameControl::MouseEvent(mouse);
  // The base sees every event, but without a thumb the bar does not react.
  if (!mouse || !IsEnabled() || IsRectEmpty(fThumb)) return;
  const int32_t at = Along(mouse->Pos);
  const int32_t room = Length() - ThumbLength();
  switch (mouse->Kind) {
    case kxDrawFrameUtils::kMouseDown:
      if (mouse->Button != kMouseButtonLeft) break;
      if (at >= ThumbStart() && at < ThumbStart() + ThumbLength()) {
        fDragging = 1;
        // Keeps the press offset inside the thumb, so the thumb does not jump to the pointer.
        fGrab = at - ThumbStart();
      } else {
        // Paging through the track toward the press.
        const double step = at < ThumbStart() ? -fLargeStep : fLargeStep;
        SetParams(true, fPosition + step, fPageSize);
      }
      break;
    case kxDrawFrameUtils::kMouseMove:
      // With room 150, the pointer at 100 and a grab of 10, the position becomes 0.6. SetParams
      // clamps positions beyond the ends.
      if (fDragging && room > 0) SetParams(true, static_cast<double>(at - fGrab) / room, fPageSize);
      break;
    case kxDrawFrameUtils::kMouseUp:
      if (mouse->Button == kMouseButtonLeft) fDragging = 0;
      break;
    default:
      break;
  }
}

}  // namespace tamrel
