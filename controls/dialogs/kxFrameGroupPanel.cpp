/*
 * Draws a dialog section header: a caption child across the top, inset by the border on both
 * sides, a one-pixel line after the caption's text, and an optional background fill. The border
 * width is stored unscaled, and ScaledBorder converts it each time the caption is laid out or the
 * line is measured; changing it relays out the caption and redraws. Setting the caption's text or
 * font resizes the caption and requests a redraw. Hit tests fail while fHitTest is zero.
 */
#include "controls/dialogs/kxFrameGroupPanel.h"

#include <algorithm>
#include <cmath>

#include "core/text/kxByteString.h"
#include "ui/controls/kxFrameCaption.h"
#include "ui/controls/kxFrameControlStyles.h"
#include "ui/drawing/kxDrawSurface.h"

namespace tamrel {

TFrameGroupPanel::TFrameGroupPanel(TDrawFrame* frame) : TFrameControl(frame) {
  fCaption = NewFrameCaption(NewChildFrame(), TByteString::FromText(u"caption"));
  // The reference is dropped only for a caption that was made; with no caption, each method checks
  // for nil and does nothing.
  if (fCaption) TRefObject::DropReference(fCaption);
}

TFrameGroupPanel* NewFrameGroupPanel(TDrawFrame* frame) { return new TFrameGroupPanel(frame); }

void TFrameGroupPanel::Cleanup() {
  // Only the pointer is cleared here; the caption belongs to the child list, which the inherited
  // cleanup handles.
  fCaption = nullptr;
  TFrameControl::Cleanup();
}

int32_t TFrameGroupPanel::ScaledBorder() {
  TControlStyles* styles = GetStyles();
  // Example: border 13 at scale 1.5 gives trunc(19.5) = 19; without styles the scale is 1.
  return static_cast<int32_t>(std::trunc(fBorderWidth * (styles ? styles->ScaleX : 1.0)));
}

void TFrameGroupPanel::LayoutCaption() {
  if (!fCaption) return;
  const int32_t border = ScaledBorder();
  fCaption->SetPosition(border, 0);
  // The width is clamped to 0 when the control is narrower than both borders together.
  fCaption->SetSize(std::max(Width() - 2 * border, 0), fCaption->Height());
}

void TFrameGroupPanel::Resized() {
  TFrameControl::Resized();
  LayoutCaption();
}

bool TFrameGroupPanel::ContainsPoint(int32_t x, int32_t y) {
  return fHitTest != 0 && TFrameControl::ContainsPoint(x, y);
}

void TFrameGroupPanel::GetLineSpan(int32_t& left, int32_t& right) {
  const int32_t border = ScaledBorder();
  left = border;
  right = Width() - border;
  if (fCaption && !fCaption->Text().empty()) {
    const int32_t captionLeft = fCaption->GetPosition().X;
    // With text, the line starts one border past the caption's end, using the smaller of its
    // measured width and its laid-out width. Raising right to left turns an over-long caption into
    // an empty span rather than a reversed one.
    left = std::min(captionLeft + fCaption->GetWidth() + border, captionLeft + fCaption->Width() + border);
    right = std::max(right, left);
  }
}

void TFrameGroupPanel::Paint(TDrawSurface* surface) {
  // The top byte is the alpha, so a fully transparent colour paints nothing.
  if (fFillColour >> 24) surface->FillRect({0, 0}, {Width(), Height()}, fFillColour);
  int32_t left = 0;
  int32_t right = 0;
  GetLineSpan(left, right);
  // The line sits just below the caption's middle: a caption 17 tall gives a top of 17 / 2 + 1 =
  // 9.
  const int32_t top = GetCaptionHeight() / 2 + 1;
  if (right > left) surface->FillRect({left, top}, {right, top + 1}, kGroupPanelLineColor);
}

void TFrameGroupPanel::SetCaption(const UString& text) {
  if (!fCaption) return;
  fCaption->SetText(text);
  // The caption's height is set to its measured height, since new text can change it.
  fCaption->SetSize(std::max(Width() - 2 * ScaledBorder(), 0), fCaption->GetHeight());
  RequestRedraw();
}

UString TFrameGroupPanel::GetCaptionText() const { return fCaption ? fCaption->Text() : UString(); }

int32_t TFrameGroupPanel::GetCaptionHeight() const { return fCaption ? fCaption->Height() : 0; }

void TFrameGroupPanel::SetFont(const TFontParams& font) {
  if (!fCaption) return;
  // Every part of the font becomes the caption's own.
  fCaption->SetFont(font, TFontParamSet{0});
  // Keeps the laid-out width and takes the height the new font measures.
  fCaption->SetSize(fCaption->Width(), fCaption->GetHeight());
  RequestRedraw();
}

TFontParams TFrameGroupPanel::GetFont() {
  if (fCaption) return fCaption->Font();
  TFontParams font;
  TFrameControl::GetFontParams(font);
  return font;
}

void TFrameGroupPanel::SetFillColour(TColor colour) {
  if (colour == fFillColour) return;
  const TColor old = std::exchange(fFillColour, colour);
  // The redraw is skipped only when both the old and the new colour are fully transparent, because
  // neither of them paints.
  if ((old >> 24) != 0 || (colour >> 24) != 0) RequestRedraw();
}

void TFrameGroupPanel::SetBorderWidth(int32_t width) {
  fBorderWidth = width;
  LayoutCaption();
  RequestRedraw();
}

}  // namespace tamrel
