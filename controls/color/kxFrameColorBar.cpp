/*
 * Makes a slider without a track of its own that lies over its parent, enlarged by its margins,
 * and marks a value along the parent's length. The constructor subscribes to the parent's resize,
 * so FollowParent keeps the bar's size in step with it. Paint builds the marker picture on first
 * use through the virtual CreateIndicatorImage and caches it. DropMarker discards the cache
 * whenever the size, orientation or arrow changes, so the next paint builds it again. A left press
 * or a left drag maps the pointer back to 0..1 and passes it to SetValue, which notifies
 * listeners. TFrameZYLColorBar replaces the line picture with an arrow copied to the left half and
 * mirrored into the right half.
 */
#include "controls/color/kxFrameColorBar.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "controls/color/kxColorPictures.h"
#include "imaging/bitmaps/kxBitmap.h"
#include "imaging/images/SysImage.h"
#include "imaging/pixels/kxPixelFormat.h"
#include "ui/drawing/kxDrawSurface.h"
#include "ui/controls/kxFrameControlStyles.h"

namespace tamrel {

TFrameColorBar::TFrameColorBar(TDrawFrame* frame) : TFrameControl(frame) {
  if (TFrameControl* parent = Parent()) {
    // Subscribing first means every later resize of the parent reaches HandleEvent, which calls
    // FollowParent again.
    GetEvents(parent)->Subscribe(kCtlResized, this);
    FollowParent();
  }
}

TFrameColorBar* NewHorizontalColorBar(TDrawFrame* frame, const TByteString& name) {
  auto* bar = new TFrameColorBar(frame);
  bar->SetNameText(name);
  bar->SetOrientation(kColorBarHorizontal);
  return bar;
}

TFrameColorBar* NewVerticalColorBar(TDrawFrame* frame, const TByteString& name) {
  auto* bar = new TFrameColorBar(frame);
  bar->SetNameText(name);
  bar->SetOrientation(kColorBarVertical);
  return bar;
}

void TFrameColorBar::Cleanup() {
  fMarker.Reset();
  TFrameControl::Cleanup();
}

void TFrameColorBar::FollowParent() {
  TFrameControl* parent = Parent();
  if (!parent) return;
  // The bar is the parent plus a margin on each side; for example, a 200x20 parent with margins 13
  // and 5 gives a 226x30 bar.
  SetSize(parent->Width() + 2 * fHorizontalMargin, parent->Height() + 2 * fVerticalMargin);
  RequestRedraw();
}

void TFrameColorBar::HandleEvent(TRefObject* sender, int32_t eventId, TRefObject* data) {
  // Only a resize of the parent itself triggers a refit, and the base handler still sees every
  // event.
  if (eventId == kCtlResized && sender == Parent()) FollowParent();
  TFrameControl::HandleEvent(sender, eventId, data);
}

void TFrameColorBar::ConstrainSize(int32_t& width, int32_t& height) {
  // Keeps both sides at least one pixel, so a sized bar always has a marker side of at least 1.
  width = std::max(width, 1);
  height = std::max(height, 1);
}

void TFrameColorBar::Resized() {
  TFrameControl::Resized();
  // The marker is square with the bar's cross extent as its side, so after a resize the cached
  // picture has the wrong size.
  DropMarker();
}

void TFrameColorBar::DropMarker() {
  fMarker.Reset();
  RequestRedraw();
}

void TFrameColorBar::SetMargins(int32_t horizontal, int32_t vertical) {
  horizontal = std::max(horizontal, 0);
  vertical = std::max(vertical, 0);
  if (horizontal == fHorizontalMargin && vertical == fVerticalMargin) return;
  fHorizontalMargin = horizontal;
  fVerticalMargin = vertical;
  // The negative offset places the parent's origin at (margin, margin) in the bar's coordinates,
  // which MarkerPosition and MouseEvent rely on.
  SetPosition(-horizontal, -vertical);
  FollowParent();
}

void TFrameColorBar::SetOrientation(uint8_t orientation) {
  if (orientation == fOrientation) return;
  fOrientation = orientation;
  DropMarker();
}

void TFrameColorBar::SetValue(double value) {
  fValue = value;
  // Listeners are notified even when the value is unchanged, and the value is not clamped.
  Changed(nullptr);
  RequestRedraw();
}

int32_t TFrameColorBar::MarkerSize() const noexcept {
  return fOrientation == kColorBarHorizontal ? Height() : Width();
}

TPoint TFrameColorBar::MarkerPosition() const noexcept {
  const TFrameControl* parent = Parent();
  const int32_t s = MarkerSize();
  if (fOrientation == kColorBarHorizontal) {
    // Example: parent width 200, value 0.25, margin 13 and bar height 30 give along = 50 and x =
    // 13 + 50 - 15 = 48, so the marker's centre sits at the parent's x = 50. Without a parent the
    // position is 0.
    const int32_t along = parent ? static_cast<int32_t>(std::trunc(parent->Width() * fValue)) : 0;
    return {fHorizontalMargin + along - s / 2, 0};
  }
  const int32_t along = parent ? static_cast<int32_t>(std::trunc(parent->Height() * fValue)) : 0;
  return {0, fVerticalMargin + along - s / 2};
}

void TFrameColorBar::Paint(TDrawSurface* surface) {
  const int32_t s = MarkerSize();
  if (s < 1) return;
  // Built once and reused until DropMarker or Cleanup resets it; a failed build leaves nothing
  // drawn.
  if (!fMarker) fMarker = CreateIndicatorImage(s, s);
  if (!fMarker) return;
  const TPoint at = MarkerPosition();
  surface->DrawImage(fMarker.Get(), {0, 0}, {Width(), Height()}, at.X, at.Y);
}

void TFrameColorBar::MouseEvent(kxDrawFrameUtils::TMouseData* mouse) {
  TFrameControl::MouseEvent(mouse);
  const bool leftHeld = (MouseButtonsOf(*mouse) & kMouseLeftBit) != 0;
  // A press counts only as a left-button down; a move counts only while the left button is held.
  const bool press = mouse->Kind == kxDrawFrameUtils::kMouseDown && mouse->Button == kMouseButtonLeft;
  const bool drag = mouse->Kind == kxDrawFrameUtils::kMouseMove && leftHeld;
  TFrameControl* parent = Parent();
  if (!(press || drag) || !parent) return;
  const bool vertical = fOrientation == kColorBarVertical;
  const int32_t length = vertical ? parent->Height() : parent->Width();
  if (length <= 0) return;
  // The margin is subtracted to get a parent coordinate, then clamped to 0..length. Vertical
  // example: parent height 256, margin 5, Y = 133 gives p = 128 and value 0.5; Y = 2 gives -3,
  // which clamps to 0.
  const int32_t p = vertical ? mouse->Pos.Y - fVerticalMargin : mouse->Pos.X - fHorizontalMargin;
  SetValue(static_cast<double>(std::clamp(p, 0, length)) / length);
}

TRef<TImage> TFrameColorBar::CreateIndicatorImage(int32_t width, int32_t height) {
  // Returns an empty reference, which makes Paint skip drawing.
  if (width < 1 || height < 1) return {};
  auto* bitmap = new TDirectBitmap(width, height, FormatA8R8G8B8);
  // Only the middle row is written, in opaque black across the full width; for height 30 that is
  // row 15.
  std::fill_n(bitmap->Row32(height / 2), width, TFColorA{0, 0, 0, 255});
  return ImageFromBitmap(bitmap, true, u"colorbarline");
}

// --- Arrows ---

TFrameZYLColorBar::TFrameZYLColorBar(TDrawFrame* frame) : TFrameColorBar(frame) {
  // Changing the orientation also drops any marker.
  SetOrientation(kColorBarVertical);
  TControlStyles* styles = GetStyles();
  // The arrow is loaded at the window's horizontal scale, or at 1.0 when there are no styles.
  fArrow = LoadColorChooserPicture(TColorChooserPicture::BarArrow, styles ? styles->ScaleX : 1.0);
  TBitmap* arrow = fArrow ? fArrow->GetBitmap() : nullptr;
  // The horizontal margin lets the arrows stand fully outside the parent on both sides. Half the
  // arrow's height keeps the arrow whole when the value is at either end. Without an arrow bitmap
  // the margins stay 0.
  if (arrow) SetMargins(arrow->Width() + 3, arrow->Height() / 2);
}

void TFrameZYLColorBar::Cleanup() {
  fArrow.Reset();
  TFrameColorBar::Cleanup();
}

void TFrameZYLColorBar::SetArrow(TRef<TImage> arrow) {
  fArrow = std::move(arrow);
  // A null arrow makes the next paint use the line marker.
  DropMarker();
}

TRef<TImage> TFrameZYLColorBar::CreateIndicatorImage(int32_t width, int32_t height) {
  TDirectBitmap* arrow = fArrow ? fArrow->DirectBitmap() : nullptr;
  if (!arrow || width < 1 || height < 1) return TFrameColorBar::CreateIndicatorImage(width, height);
  auto* bitmap = new TDirectBitmap(width, height, FormatA8R8G8B8);
  // A taller arrow gives its middle part.
  const int32_t top = std::max((height - arrow->Height()) / 2, 0);
  const int32_t skip = std::max((arrow->Height() - height) / 2, 0);
  // Copies into the left side, at most the arrow's width wide.
  bitmap->CopyRect(MakeRect(0, top, std::min(width, arrow->Width()), height), arrow, {0, skip});
  for (int32_t y = 0; y < height; ++y) {
    TFColorA* row = bitmap->Row32(y);
    // Each column in the right half takes its mirror column. With width 30, column 15 takes 14 and
    // column 29 takes 0. With an odd width of 31, column 15 copies itself, so the middle column is
    // kept.
    for (int32_t k = width / 2; k < width; ++k) row[k] = row[width - 1 - k];
  }
  return ImageFromBitmap(bitmap, true, u"colorbararrows");
}

}  // namespace tamrel
