/*
 * Two controls built on TFrameControl: TFramePanel, which fills itself with a tiled picture or a
 * colour and may lay out one line of text, and TFrameImage, which draws one picture through a
 * TDrawTransform placement. The panel rebuilds its text element through LayoutText whenever the
 * text, font, alignment or size changes, and passes its fill colour to its text and children as
 * the font background. The image keeps an anchor, a basis and an offset in step through
 * UpdateOffset, and uses the same mapping in reverse to hit-test by pixel alpha. Both hold their
 * pictures by reference count, and the ownership flags decide which reference is dropped on
 * release.
 */
#include "ui/controls/kxCommFrameControls.h"

#include <cmath>

#include "imaging/bitmaps/kxBitmap.h"
#include "imaging/images/SysImage.h"
#include "imaging/images/kxImage.h"
#include "imaging/pixels/kxPixelFormat.h"
#include "text/elements/kxTextElement.h"
#include "ui/controls/kxFrameControlStyles.h"
#include "ui/styles/kxControlStyles.h"

namespace tamrel {

namespace {

// A colour with a zero alpha byte counts as absent: it is neither painted nor offered as a text
// background.
bool HasAlphaByte(TColor color) noexcept { return ColorAlpha(color) != 0; }

// Font colours without a transparent background ask for one.
bool AsksForBackground(const TFontParams& font) noexcept { return font.Colors.Flag == 0; }

// Gives (0,0) for a null image or one without a store, so callers can size and hit-test without
// checking first.
TPoint ImageSize(TImage* image) {
  return image && image->Store() ? image->Store()->Params().Size : kZeroPoint;
}

// std::nearbyint uses the current rounding mode, which by default sends a tie to the even
// neighbour: 2.5 gives 2 and 3.5 gives 4.
int32_t RoundedHalfEven(double value) { return static_cast<int32_t>(std::nearbyint(value)); }

// Clears the pointer before the reference is dropped, so the field never points at a released
// image.
void DropImage(TImage*& image) {
  if (TImage* held = std::exchange(image, nullptr)) TRefObject::DropReference(held);
}

}  // namespace

// --- Panel ---

TFramePanel::TFramePanel(TDrawFrame* frame) : TFrameControl(frame) {}

// The caller gets the new panel; it is not attached anywhere beyond the frame passed in.
TFramePanel* NewFramePanel(TDrawFrame* frame, const TByteString& name) {
  auto* panel = new TFramePanel(frame);
  panel->SetNameText(name);
  return panel;
}

// The text element and picture go first, before the base class tears the frame down.
void TFramePanel::Cleanup() {
  fTextElement.Reset();
  DropImage(fBackgroundImage);
  TFrameControl::Cleanup();
}

// Only the parts that Paint draws widen the rectangle: the whole control for a picture or visible
// colour, and the text's bounds at its laid-out position.
void TFramePanel::GetPaintRect(TRect& rect) {
  if (fBackgroundImage || HasAlphaByte(fColor)) ExtendRect(rect, MakeRect(0, 0, Width(), Height()));
  if (fTextElement) ExtendRect(rect, fTextElement->GetBoundsRect(fTextPos.X, fTextPos.Y));
}

void TFramePanel::Paint(TDrawSurface* surface) {
  // A background picture takes precedence, and the fill colour is then not painted at all.
  if (fBackgroundImage)
    surface->DrawTiled({0, 0}, {Width(), Height()}, fBackgroundImage, {0, 0});
  else if (HasAlphaByte(fColor))
    surface->FillRect({0, 0}, {Width(), Height()}, fColor);
  if (fTextElement) {
    const TRect bounds = fTextElement->GetBoundsRect(fTextPos.X, fTextPos.Y);
    surface->DrawTextElement(fTextElement.Get(), fTextPos, {bounds.Left, bounds.Top}, {bounds.Right, bounds.Bottom});
  }
}

// In click mode a left press that no other control holds captured fires Click, and the base class
// still receives the event afterwards.
void TFramePanel::MouseEvent(kxDrawFrameUtils::TMouseData* mouse) {
  if (mouse && HitMode == kPanelHitClick && mouse->Kind == kxDrawFrameUtils::kMouseDown &&
      mouse->Button == kMouseButtonLeft && !mouse->Captured)
    Click();
  TFrameControl::MouseEvent(mouse);
}

// Only an inherited font depends on the enabled state; the children are told to re-read it, and
// the existing text element gets just its new foreground colour instead of being laid out again.
void TFramePanel::EnabledChanged() {
  if (!fOwnFont) {
    BroadcastStyleChange();
    if (fTextElement) {
      TFontParams font;
      GetFontParams(font);
      fTextElement->Font().Colors.Color1 = font.Colors.Color1;
      RequestRedraw();
    }
  }
  TFrameControl::EnabledChanged();
}

// The clip rectangle tracks the new size, and the text is laid out again because its position
// depends on Width and Height.
void TFramePanel::Resized() {
  TFrameControl::Resized();
  if (fClipChildren) TDrawFrame::SetClipRect(Frame(), MakeRect(0, 0, Width(), Height()));
  if (fTextElement) LayoutText();
}

// An explicit font is returned unchanged, with no disabled colour and no panel background added.
void TFramePanel::GetFontParams(TFontParams& font) {
  if (fOwnFont) {
    font = fFont;
    return;
  }
  TFrameControl::GetFontParams(font);
  // While disabled, the styles' disabled text colour replaces the foreground, when the styles
  // define that state.
  if (!IsEnabled()) {
    if (TControlStyles* styles = GetStyles())
      if (TStyleState* disabled = styles->GetState(u"default", u"disabled"))
        font.Colors.Color1 = ColorToFColor(disabled->TextColor());
  }
  // Text that wants a background gets the panel's visible fill colour as its Color2.
  if (HasAlphaByte(fColor) && AsksForBackground(font)) font.Colors.Color2 = ColorToFColor(fColor);
}

bool TFramePanel::ContainsPoint(int32_t x, int32_t y) {
  return HitMode != kPanelHitNever && TFrameControl::ContainsPoint(x, y);
}

// With text, the size is the text's own measure; without it, the control's current size.
int32_t TFramePanel::GetWidth() { return fTextElement ? fTextElement->GetTextWidth() : Width(); }

int32_t TFramePanel::GetHeight() { return fTextElement ? fTextElement->GetFontSize().Height : Height(); }

// Redraws before the change while the old colour was visible, so its area is repainted.
void TFramePanel::SetColor(TColor color) {
  // Returns early while a background picture is set, because Paint would not show the colour
  // anyway.
  if (SameColor(color, fColor, true) || fBackgroundImage) return;
  const bool wasVisible = HasAlphaByte(fColor);
  if (wasVisible) RequestRedraw();
  fColor = color;
  // Going from invisible to visible changes what GetFontParams reports, so inheriting children are
  // told.
  if (!wasVisible && HasAlphaByte(color)) {
    // Text drawn on the panel may now use its colour as background.
    if (!fOwnFont) BroadcastStyleChange();
    RequestRedraw();
  }
}

// Without a frame, only the flag is stored and Resized applies the clip later.
void TFramePanel::SetClipChildren(bool on) {
  fClipChildren = on ? 1 : 0;
  if (!Frame()) return;
  if (on) TDrawFrame::SetClipRect(Frame(), MakeRect(0, 0, Width(), Height()));
  TDrawFrame::SetClipping(Frame(), on);
}

// With takeOwnership false the panel takes a reference of its own, so it always holds exactly one
// reference to release.
void TFramePanel::SetBackgroundImage(TImage* image, bool takeOwnership) {
  const bool hadImage = fBackgroundImage != nullptr;
  // The redraw comes before the drop so the old picture's area is marked while it still exists;
  // when there was none, the redraw after the assignment covers the new one.
  if (hadImage) {
    RequestRedraw();
    DropImage(fBackgroundImage);
  }
  if (image && !takeOwnership) TRefObject::AddReference(image);
  fBackgroundImage = image;
  if (!hadImage) RequestRedraw();
}

void TFramePanel::SetText(const UString& text) {
  if (text == fText) return;
  fText = text;
  LayoutText();
}

void TFramePanel::SetFont(const TFontParams& font) {
  fFont = font;
  fOwnFont = 1;
  BroadcastStyleChange();
  LayoutText();
}

void TFramePanel::SetTextAlign(uint8_t align) {
  if (align == fTextAlign) return;
  fTextAlign = align;
  LayoutText();
}

// Any old element's area is marked for redraw before the element is released.
void TFramePanel::LayoutText() {
  if (fTextElement) {
    RequestRedraw();
    fTextElement.Reset();
  }
  // Without a frame or text the panel keeps no text element, so GetWidth and GetHeight fall back
  // to the control size.
  if (!Frame() || fText.empty()) return;
  TFontParams font;
  GetFontParams(font);
  // The requested background is blended with the panel colour by the panel's alpha, so
  // half-transparent fills tint the text background.
  if (AsksForBackground(font))
    font.Colors.Color2 = ColorToFColor(MixColors(MakeRGB(font.Colors.Color2.R, font.Colors.Color2.G, font.Colors.Color2.B), fColor, ColorAlpha(fColor)));
  fTextElement =
      TDrawFrame::CreateTextElement(Frame(), fText, 0, static_cast<int32_t>(fText.size()), font, 0);
  if (!fTextElement) return;
  const int32_t textWidth = fTextElement->GetTextWidth();
  const kxTextElement::TFontSize size = fTextElement->GetFontSize();
  int32_t x = 0;
  // For Width 100 and text 40 wide: right gives x 60 and centre gives x 30; left, and any other
  // value, stays at 0. Text wider than the panel is clamped to x 0 rather than pushed left.
  if (fTextAlign == kPanelTextRight)
    x = std::max(Width() - textWidth, 0);
  else if (fTextAlign == kPanelTextCentre)
    x = std::max((Width() - textWidth) / 2, 0);
  // Centred vertically without clamping: Height 20 and font height 14 give y 3, and a taller font
  // gives a negative y.
  const int32_t y = (Height() - size.Height) / 2;
  fTextPos = {x, y};
  // Baseline lets a parent line this panel up with text in neighbouring controls.
  Baseline = y + size.Ascent;
  RequestRedraw();
}

// --- Image ---

TFrameImage::TFrameImage(TDrawFrame* frame) : TFrameControl(frame) { InitDrawTransform(fParams); }

TFrameImage* NewFrameImage(TDrawFrame* frame) { return new TFrameImage(frame); }

// Without a control nothing can show the picture, so a reference passed in is dropped here rather
// than lost.
TFrameImage* NewFrameImageShowing(TFrameControl* control, TImage* image, bool takeOwnership) {
  if (!control) {
    if (image && takeOwnership) TRefObject::DropReference(image);
    return nullptr;
  }
  // The view lives on a new child frame of the control and is sized to the picture.
  auto* view = new TFrameImage(control->NewChildFrame());
  view->SetImage(image, takeOwnership, kImageSizeToImage);
  return view;
}

// The picture's reference is dropped only when this control owns it; the half-alpha copy always
// goes.
void TFrameImage::ReleaseImage() {
  fDisabledImage.Reset();
  TImage* old = std::exchange(fImage, nullptr);
  if (old && fOwnsImage) TRefObject::DropReference(old);
  fOwnsImage = 0;
}

void TFrameImage::Cleanup() {
  ReleaseImage();
  ReleaseDrawTransform(fParams);
  TFrameControl::Cleanup();
}

// Returns null when the image has no direct bitmap. The copy is in A8R8G8B8 so Row32 can address
// each pixel's alpha, and halving by shift turns 255 into 127 and 1 into 0.
TRef<TImage> HalfAlphaImage(TImage* image) {
  if (!image) return nullptr;
  TDirectBitmap* source = image->DirectBitmap();
  if (!source) return nullptr;
  auto* copy = new TDirectBitmap(source->Width(), source->Height(), FormatA8R8G8B8);
  copy->CopyFromBitmap(source);
  for (int32_t y = 0; y < copy->Height(); ++y) {
    TFColorA* row = copy->Row32(y);
    for (int32_t x = 0; x < copy->Width(); ++x) row[x].A = static_cast<uint8_t>(row[x].A >> 1);
  }
  return ImageFromBitmap(copy, true, UString());
}

void TFrameImage::SetImage(TImage* image, bool takeOwnership, int32_t sizeMode) {
  // A new picture replaces the old one, and the disabled copy is made at once only while disabled;
  // otherwise ImageToDraw makes it on demand.
  if (image != fImage) {
    ReleaseImage();
    fImage = image;
    if (image && !IsEnabled()) fDisabledImage = HalfAlphaImage(image);
  } else if (image && fOwnsImage) {
    // The same picture again: one reference is enough, and a caller that
    // keeps its own now answers for the picture's life.
    TRefObject::DropReference(image);
  }
  // The flag follows the latest call, so passing the same picture again can change who owns it.
  fOwnsImage = image && takeOwnership ? 1 : 0;
  // Mode 0 resets the placement and sizes the control to the picture, mode 1 resets it and keeps
  // the size, and higher modes leave both.
  if (sizeMode <= kImageKeepSize) {
    ResetPlacement();
    if (sizeMode == kImageSizeToImage) SetSizePoint(ImageSize(image));
  }
  RequestRedraw();
}

void TFrameImage::ResetPlacement() {
  fTransformed = 0;
  fBasisValid = 0;
  fAnchor = {0, 0};
  fBasis.Origin = {0, 0};
  fParams.Offset = {0, 0};
  ResetDrawTransformMatrix(fParams);
  RequestRedraw();
}

// A non-identity transform is drawable only once InitBasis has accepted its axes.
bool TFrameImage::PlacementUsable() const noexcept { return fParams.Kind == dtk_Identity || fBasisValid; }

// Offset is where the image's origin lands in the control. Identity example: origin (10,5) and
// anchor (2,1) give offset (8,4), so fTransformed is set; an anchor equal to the origin gives
// (0,0) and plain drawing.
void TFrameImage::UpdateOffset() {
  if (fParams.Kind == dtk_Identity) {
    fParams.Offset = {fBasis.Origin.X - fAnchor.X, fBasis.Origin.Y - fAnchor.Y};
    fTransformed = fParams.Offset.X != 0 || fParams.Offset.Y != 0 ? 1 : 0;
  } else if (fBasisValid) {
    fParams.Offset = BasisToPoint(fBasis, -fAnchor.X, -fAnchor.Y);
    fTransformed = 1;
  } else {
    fParams.Offset = {0, 0};
    fTransformed = 1;
  }
}

void TFrameImage::SetDrawParams(TFloatPoint origin, TFloatPoint anchor, TFlatVector axisX, TFlatVector axisY) {
  fAnchor = anchor;
  SetDrawTransformMatrix(fParams, {axisX.X, axisX.Y}, {axisY.X, axisY.Y});
  // An identity matrix needs no basis, only its origin for the offset.
  if (fParams.Kind == dtk_Identity) {
    fBasis.Origin = origin;
    fBasisValid = 0;
  } else {
    fBasisValid = InitBasis(fBasis, origin, axisX, axisY) ? 1 : 0;
  }
  UpdateOffset();
  RequestRedraw();
}

void TFrameImage::SetScaleAligned(float scale, float fx, float fy) {
  // Both points use the same fractions: image 40x20 in a control 80x40 at fx = fy = 0.5 puts the
  // image point (20,10) on the control point (40,20). Without a picture the anchor is (0,0).
  const TPoint size = ImageSize(fImage);
  const TFloatPoint anchor =
      fImage ? TFloatPoint{static_cast<float>(size.X) * fx, static_cast<float>(size.Y) * fy} : TFloatPoint{0, 0};
  SetDrawParams({static_cast<float>(Width()) * fx, static_cast<float>(Height()) * fy}, anchor, {scale, 0},
                {0, scale});
}

// No picture sizes the control to zero. A window scale within 1e-4 of 1 is skipped unless forced;
// otherwise scale 1.5 turns a 11x7 picture into a 17x11 control, rounding up, and centres the
// scaled picture in it.
void TFrameImage::AutoSizeToScale(bool force) {
  if (!fImage) {
    SetSize(0, 0);
    return;
  }
  TControlStyles* styles = GetStyles();
  const double u = styles ? styles->ScaleX : 1.0;
  if (!force && std::fabs(u - 1.0) < 1e-4) return;
  const TPoint size = ImageSize(fImage);
  SetSize(static_cast<int32_t>(std::ceil(size.X * u)), static_cast<int32_t>(std::ceil(size.Y * u)));
  SetScaleAligned(static_cast<float>(u), 0.5f, 0.5f);
}

// Each setter returns early on an unchanged value, so repeated calls cause no redraw.
void TFrameImage::SetAnchor(TFloatPoint anchor) {
  if (anchor.X == fAnchor.X && anchor.Y == fAnchor.Y) return;
  fAnchor = anchor;
  UpdateOffset();
  RequestRedraw();
}

void TFrameImage::SetOrigin(TFloatPoint origin) {
  if (origin.X == fBasis.Origin.X && origin.Y == fBasis.Origin.Y) return;
  fBasis.Origin = origin;
  UpdateOffset();
  RequestRedraw();
}

void TFrameImage::SetOpacity(float opacity) {
  if (opacity == fParams.Opacity) return;
  fParams.Opacity = opacity;
  RequestRedraw();
}

void TFrameImage::SetParamFlag(uint8_t value) {
  if (value == fParams.ParamFlag) return;
  fParams.ParamFlag = value;
  RequestRedraw();
}

void TFrameImage::SetBackColor(TColor color) {
  if (color == fBackColor) return;
  fBackColor = color;
  RequestRedraw();
}

// Opacity at or below zero counts as invisible, as it does in Paint.
bool TFrameImage::HasVisibleImage() const noexcept {
  return Frame() && fImage && PlacementUsable() && fParams.Opacity > 0;
}

TRect TFrameImage::ImageRect() const {
  if (!fImage || !PlacementUsable()) return kZeroRect;
  const TPoint size = ImageSize(fImage);
  // Untransformed pictures sit at the control's origin at their natural size.
  if (fTransformed) return ImageBounds(fParams, size.X, size.Y);
  return MakeRect(0, 0, size.X, size.Y);
}

// With DisabledLook 1, or while enabled, the original is drawn; otherwise the half-alpha copy is
// made on first use and kept.
TImage* TFrameImage::ImageToDraw() {
  if (DisabledLook == 1 || IsEnabled()) return fImage;
  if (!fDisabledImage) fDisabledImage = HalfAlphaImage(fImage);
  return fDisabledImage.Get();
}

// The back colour fills the whole control before the picture and is drawn even without one.
void TFrameImage::Paint(TDrawSurface* surface) {
  if (HasAlphaByte(fBackColor)) surface->FillRect({0, 0}, {Width(), Height()}, fBackColor);
  if (!fImage || !PlacementUsable() || fParams.Opacity <= 0) return;
  TImage* image = ImageToDraw();
  if (!image) return;
  const TPoint size = ImageSize(fImage);
  // Only an identity matrix at zero offset and full opacity takes the plain DrawImage path;
  // anything else goes through DrawImageEx with the full parameters.
  if (fParams.Kind == dtk_Identity && !fTransformed && fParams.Opacity >= 1) {
    surface->DrawImage(image, {0, 0}, {size.X, size.Y}, 0, 0);
  } else {
    const TRect bounds = ImageBounds(fParams, size.X, size.Y);
    surface->DrawImageEx(image, {bounds.Left, bounds.Top}, {bounds.Right, bounds.Bottom}, fParams);
  }
}

// Opacity gates only the picture's share; a visible back colour still claims the whole control.
void TFrameImage::GetPaintRect(TRect& rect) {
  TRect own = HasAlphaByte(fBackColor) ? MakeRect(0, 0, Width(), Height()) : kZeroRect;
  if (fParams.Opacity > 0) ExtendRect(own, ImageRect());
  ExtendRect(rect, own);
}

// With DisabledLook 1 the look does not change, so no redraw is needed.
void TFrameImage::EnabledChanged() {
  TFrameControl::EnabledChanged();
  if (DisabledLook != 1) RequestRedraw();
}

// HitAlpha 0 or less uses the plain rectangle test and 256 or more never hits.
bool TFrameImage::ContainsPoint(int32_t x, int32_t y) {
  if (HitAlpha <= 0) return TFrameControl::ContainsPoint(x, y);
  if (HitAlpha >= 256) return false;
  const bool inside = TFrameControl::ContainsPoint(x, y);
  // A back colour at least as opaque as the threshold makes the whole control hit.
  if (inside && ColorAlpha(fBackColor) != 0 && ColorAlpha(fBackColor) >= HitAlpha) return true;
  if (!fImage) return false;
  TFloatPoint p{static_cast<float>(x), static_cast<float>(y)};
  // The point is taken back into image pixels by undoing UpdateOffset: with origin (10,5) and
  // anchor (2,1), the point (12,7) becomes pixel (4,3).
  if (fTransformed || fBasisValid) {
    if (fParams.Kind == dtk_Identity) {
      p = {p.X - fBasis.Origin.X + fAnchor.X, p.Y - fBasis.Origin.Y + fAnchor.Y};
    } else if (fBasisValid) {
      const TFloatPoint b = PointToBasis(fBasis, p);
      p = {b.X + fAnchor.X, b.Y + fAnchor.Y};
    } else {
      p = {0, 0};
    }
  }
  const int32_t ix = RoundedHalfEven(p.X);
  const int32_t iy = RoundedHalfEven(p.Y);
  const TPoint size = ImageSize(fImage);
  int32_t alpha = 0;
  // Points outside the picture keep alpha 0 and so never hit, since the threshold here is at least
  // 1. A bitmap without an alpha channel counts as fully opaque.
  if (ix >= 0 && iy >= 0 && ix < size.X && iy < size.Y) {
    TDirectBitmap* bitmap = fImage->DirectBitmap();
    if (!bitmap || !bitmap->HasAlpha())
      alpha = 255;
    else if (const TFColorA* row = bitmap->Row32(iy))
      alpha = row[ix].A;
  }
  // Opacity scales the pixel's alpha: 200 at opacity 0.5 gives 100, which hits for thresholds up
  // to 100.
  return RoundedHalfEven(alpha * static_cast<double>(fParams.Opacity)) >= HitAlpha;
}

}  // namespace tamrel
