// A section header of a dialog: a caption at the top left and a thin line
// from the end of the caption's text to the right edge. The section's
// controls are its siblings, laid out by the owner; the panel itself never
// takes the mouse, so clicks reach what lies beneath it.
//
// Main thread only.
#pragma once

#include <cstdint>

#include "ui/controls/kxFrameControls.h"

namespace tamrel {

class TFrameCaption;

// The colour of the header line.
inline constexpr TColor kGroupPanelLineColor = 0xFFD5DFE5u;
// The default border width, in 96-DPI units.
inline constexpr int32_t kGroupPanelBorderWidth = 13;

class TFrameGroupPanel : public TFrameControl {
public:
  explicit TFrameGroupPanel(TDrawFrame* frame);
  void Cleanup() override;
  void Paint(TDrawSurface* surface) override;
  // Lays the caption out after the inherited handling.
  void Resized() override;
  // False while the hit-test flag is off, which it always is.
  bool ContainsPoint(int32_t x, int32_t y) override;

  void SetCaption(const UString& text);
  UString GetCaptionText() const;
  int32_t GetCaptionHeight() const;
  void SetFont(const TFontParams& font);
  // The caption's font; the style's default font without a caption.
  TFontParams GetFont();
  // Redraws when the old or the new colour is not fully transparent.
  void SetFillColour(TColor colour);
  TColor GetFillColour() const noexcept { return fFillColour; }
  // In 96-DPI units.
  void SetBorderWidth(int32_t width);
  int32_t BorderWidth() const noexcept { return fBorderWidth; }
  bool IsMouseTransparent() const noexcept { return fHitTest == 0; }

  // The border width at the control's horizontal scale, truncated.
  int32_t ScaledBorder();
  // The header line's left and right ends.
  void GetLineSpan(int32_t& left, int32_t& right);
  TFrameCaption* Caption() const noexcept { return fCaption; }

private:
  void LayoutCaption();

  TFrameCaption* fCaption = nullptr;  // a child: the child list holds it
  TColor fFillColour = 0;
  uint8_t fHitTest = 0;
  int32_t fBorderWidth = kGroupPanelBorderWidth;
};

// A new panel on the frame (from the parent's NewChildFrame), with its
// birth reference for the caller.
TFrameGroupPanel* NewFrameGroupPanel(TDrawFrame* frame);

}  // namespace tamrel
