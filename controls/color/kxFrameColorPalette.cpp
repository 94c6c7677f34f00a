/*
 * Draws the colour field and the gradient strip from pictures that are rebuilt when size or
 * settings change. The field gets its picture from MakeColorFieldImage for its model, mode and bar
 * value; the strip computes its own pixels through ColorAt. When colour-managed, Paint draws a
 * display copy made lazily by DisplayCopyOfPicture. Any new picture or flag change drops that
 * copy, so the next paint remakes it. Setters coerce or reject modes against the model and fire
 * change events after rebuilding.
 */
#include "controls/color/kxFrameColorPalette.h"

#include <algorithm>
#include <cmath>

#include "imaging/bitmaps/kxBitmap.h"
#include "imaging/color/kxColorProfile.h"
#include "imaging/images/SysImage.h"
#include "imaging/pixels/kxPixelFormat.h"
#include "ui/controls/kxFrameControlStyles.h"
#include "ui/drawing/kxDrawSurface.h"

namespace tamrel {

namespace {

// Draws the picture from the top-left corner over the control's full size; nothing is drawn
// without a picture.
void DrawPicture(TFrameControl* control, TDrawSurface* surface, TImage* picture) {
  if (!picture) return;
  surface->DrawImage(picture, {0, 0}, {control->Width(), control->Height()}, 0, 0);
}

// The picture to draw: the display copy while colour-managed, made on demand.
TImage* PaintedPicture(TRef<TImage>& picture, TRef<TImage>& copy, bool colorManaged) {
  // Without colour management the picture itself is drawn. The copy stays cached in copy until a
  // rebuild or a flag change resets it.
  if (!picture || !colorManaged) return picture.Get();
  if (!copy) copy = DisplayCopyOfPicture(picture.Get());
  return copy.Get();
}

// The strip's coercion differs from the field's: it falls back to the
// first mode of the model.
int32_t CoercedStripMode(int32_t model, int32_t mode) {
  if (ColorModeAllowed(model, mode)) return mode;
  return model == kColorModelRGB ? kColorModeRed : kColorModeHue;
}

// The field falls back to blue, brightness or lightness for its model.
int32_t CoercedFieldMode(int32_t model, int32_t mode) {
  if (ColorModeAllowed(model, mode)) return mode;
  switch (model) {
    case kColorModelRGB: return kColorModeBlue;
    case kColorModelHSB: return kColorModeBrightness;
    default: return kColorModeLightness;
  }
}

// The strip's hue from a fraction: 1 and more wrap to 0, not 360.
double StripHue(double c) noexcept { return c < 0 ? -1 : c >= 1 ? 0 : c * 360; }

// A length at the window's horizontal scale, truncated like every length
// the colour page lays out (so the strip fits the bar frame made for it).
int32_t ScaledLength(TFrameControl* control, double value) {
  TControlStyles* styles = control->GetStyles();
  return static_cast<int32_t>(std::trunc(value * (styles ? styles->ScaleX : 1.0)));
}

}  // namespace

TRef<TImage> DisplayCopyOfPicture(TImage* picture) {
  TBitmap* source = picture ? picture->GetBitmap() : nullptr;
  // Shares the picture as it is when there is no bitmap or no transform is created.
  if (!source) return TRef<TImage>::Share(picture);
  TRef<TColorTransform> transform = CreateColorTransform(nullptr, nullptr);
  if (!transform) return TRef<TImage>::Share(picture);
  auto* copy = new TDirectBitmap(source->Width(), source->Height(), FormatR8G8B8);
  // The copy is converted in place, so the source picture is left unchanged.
  copy->CopyFromBitmap(source);
  transform->Apply(copy);
  return ImageFromBitmap(copy, true, u"colorcopy");
}

// --- Field ---

void TFrameColorPalette::Cleanup() {
  fPicture.Reset();
  fDisplayCopy.Reset();
  TFrameControl::Cleanup();
}

void TFrameColorPalette::Paint(TDrawSurface* surface) {
  DrawPicture(this, surface, PaintedPicture(fPicture, fDisplayCopy, ColorManaged()));
}

void TFrameColorPalette::ConstrainSize(int32_t& width, int32_t& height) {
  width = std::max(width, GetWidth());
  // The height is at least the width and at least 128, so the field is square or taller.
  height = std::max(height, std::max(width, 128));
}

void TFrameColorPalette::Resized() {
  TFrameControl::Resized();
  TImage* picture = fPicture.Get();
  TBitmap* bitmap = picture ? picture->GetBitmap() : nullptr;
  // A picture is made only when none exists or its size no longer matches, so a resize to the same
  // size keeps it.
  if (!bitmap || bitmap->Width() != Width() || bitmap->Height() != Height()) Rebuild();
}

bool TFrameColorPalette::ContainsPoint(int32_t x, int32_t y) {
  const int32_t reach = ScaledLength(this, 5);
  return x >= -reach && y >= -reach && x < Width() + reach && y < Height() + reach;
}

void TFrameColorPalette::Rebuild() {
  // Skips only when both width and height are zero or less.
  if (Width() <= 0 && Height() <= 0) return;
  fPicture = MakeColorFieldImage(Width(), Height(), fModel, fMode, fBarValue);
  // The display copy belonged to the old picture, so it is dropped here and remade on the next
  // paint.
  fDisplayCopy.Reset();
  ++fRebuildCount;
  RequestRedraw();
}

void TFrameColorPalette::SetModel(int32_t model) {
  if (model == fModel) return;
  fModel = model;
  // A mode the new model does not allow is replaced by CoercedFieldMode's fallback.
  fMode = CoercedFieldMode(model, fMode);
  Rebuild();
  Changed(nullptr);
}

void TFrameColorPalette::SetMode(int32_t mode) {
  if (mode == fMode || !ColorModeAllowed(fModel, mode)) return;
  fMode = mode;
  Rebuild();
  Changed(nullptr);
}

void TFrameColorPalette::SetBarValue(double value) {
  // The comparison is exact: any different double rebuilds the whole picture.
  if (value == fBarValue) return;
  fBarValue = value;
  Rebuild();
  Changed(this);
}

void TFrameColorPalette::SetColorManaged(bool value) {
  // Only the display copy is dropped; the sRGB picture stays, and the next paint makes a copy if
  // needed.
  if (value == ColorManaged()) return;
  fColorManaged = value ? 1 : 0;
  fDisplayCopy.Reset();
  RequestRedraw();
}

// --- Strip ---

void TFrameColorLineEx::Cleanup() {
  fPicture.Reset();
  fDisplayCopy.Reset();
  TFrameControl::Cleanup();
}

void TFrameColorLineEx::Paint(TDrawSurface* surface) {
  DrawPicture(this, surface, PaintedPicture(fPicture, fDisplayCopy, fColorManaged != 0));
}

// Vertical strips are 20 wide and 128 high at scale 1; horizontal strips are the other way round.
int32_t TFrameColorLineEx::GetWidth() { return ScaledLength(this, fOrientation == kColorStripVertical ? 20 : 128); }

int32_t TFrameColorLineEx::GetHeight() { return ScaledLength(this, fOrientation == kColorStripVertical ? 128 : 20); }

void TFrameColorLineEx::ConstrainSize(int32_t& width, int32_t& height) {
  width = std::max(width, GetWidth());
  height = std::max(height, GetHeight());
}

void TFrameColorLineEx::Resized() {
  TFrameControl::Resized();
  // Every resize rebuilds the strip, while the field first checks its size.
  RebuildImage();
}

TColor TFrameColorLineEx::ColorAt(double c) const noexcept {
  // The position and both fixed components are clamped to 0..1. Hue components go through
  // StripHue, so position 1 on a hue strip is hue 0 again.
  c = std::clamp(c, 0.0, 1.0);
  const double first = std::clamp(fFirst, 0.0, 1.0), second = std::clamp(fSecond, 0.0, 1.0);
  double a = 0, b = 0, d = 0;  // the three components in the model's order
  switch (fMode) {
    case kColorModeRed: a = c, b = first, d = second; break;
    case kColorModeGreen: a = first, b = c, d = second; break;
    case kColorModeBlue: a = first, b = second, d = c; break;
    case kColorModeHue: a = StripHue(c), b = first, d = second; break;
    case kColorModeSaturation: a = StripHue(first), b = c, d = second; break;
    default: a = StripHue(first), b = second, d = c; break;
  }
  TColor color;
  if (fModel == kColorModelRGB)
    color = MakeColor(FractionToByte(a), FractionToByte(b), FractionToByte(d), 0);
  else if (fModel == kColorModelHSB)
    color = HSBToColor(a, b, d);
  else
    color = HSLToColor(a, b, d);
  // Every strip colour gets its top byte forced on.
  return color | 0xFF000000u;
}

void TFrameColorLineEx::RebuildImage() {
  fPicture.Reset();
  fDisplayCopy.Reset();
  const int32_t w = Width(), h = Height();
  // A strip under 1 pixel in either direction is left with no picture.
  if (w < 1 || h < 1) return;
  auto* bitmap = new TDirectBitmap(w, h, FormatA8R8G8B8);
  // Components are passed blue first, then green, red and an opaque alpha.
  auto pixel = [](TColor c) { return TFColorA{ColorBlue(c), ColorGreen(c), ColorRed(c), 255}; };
  if (fOrientation == kColorStripVertical) {
    // Row i shows position 1 - i/h, so the top row is 1 and the bottom row stops one step short of
    // 0: with h = 128 it is 1/128.
    for (int32_t i = 0; i < h; ++i) std::fill_n(bitmap->Row32(i), w, pixel(ColorAt(1 - static_cast<double>(i) / h)));
  } else {
    TFColorA* first = bitmap->Row32(0);
    // Only the first row is computed, with column j at j/w, and the other rows copy it.
    for (int32_t j = 0; j < w; ++j) first[j] = pixel(ColorAt(static_cast<double>(j) / w));
    for (int32_t i = 1; i < h; ++i) std::copy_n(first, w, bitmap->Row32(i));
  }
  fPicture = ImageFromBitmap(bitmap, true, u"colorstrip");
  RequestRedraw();
}

void TFrameColorLineEx::RebuildAndNotify() {
  RebuildImage();
  Changed(nullptr);
}

void TFrameColorLineEx::SetOrientation(uint8_t orientation) {
  // There is no unchanged check: each call rebuilds and fires.
  fOrientation = orientation;
  RebuildAndNotify();
}

void TFrameColorLineEx::SetModel(int32_t model) {
  fModel = model;
  // A disallowed mode becomes red under RGB and hue under the other models.
  fMode = CoercedStripMode(model, fMode);
  RebuildAndNotify();
}

void TFrameColorLineEx::SetMode(int32_t mode) {
  if (!ColorModeAllowed(fModel, mode)) return;
  fMode = mode;
  RebuildAndNotify();
}

void TFrameColorLineEx::SetFirstComponent(double value) {
  fFirst = value;
  RebuildAndNotify();
}

void TFrameColorLineEx::SetSecondComponent(double value) {
  fSecond = value;
  RebuildAndNotify();
}

void TFrameColorLineEx::SetColorManaged(bool value) {
  // As on the field, only the display copy is dropped.
  if (value == (fColorManaged != 0)) return;
  fColorManaged = value ? 1 : 0;
  fDisplayCopy.Reset();
  RequestRedraw();
}

}  // namespace tamrel
