// The style of the styled check boxes: the "checkbox" section's box and
// gap at one scale and the icons of the three check states.
//
// Main thread only.
#pragma once

#include <cstdint>

#include "controls/standard/kxStyledControls.h"

namespace tamrel {

class TCheckBoxStyle : public TCustomStyle {
public:
  static constexpr int32_t kBoxSide = 13;
  static constexpr int32_t kGap = 6;

  using TCustomStyle::TCustomStyle;
  void Cleanup() override;
  void ReadMetrics() override;
  // The icon of a check state: 1 "CheckNet", 2 "Check", else "CheckBox".
  virtual UString GetImageName(uint8_t state);

  // Borrowed, made on first use per (enabled, state).
  TImage* GetIcon(uint8_t state, bool enabled);
  // The box in a control of the size: at the left, or at the right edge
  // right to left.
  TRect BoxRectIn(const TPoint& size, bool rightToLeft) const noexcept;
  // Beside the box, as wide as the caption where the control leaves room.
  TRect CaptionRect(const TPoint& size, bool rightToLeft, int32_t captionWidth) const noexcept;
  TPoint ContentSize(int32_t captionWidth) const noexcept;

  TRect BoxRect{0, 0, 0, 0};
  int32_t Gap = 0;

private:
  TRef<TImage> fIcons[2][3];
};

TCheckBoxStyle* GetCheckBoxStyle(TFrameControl* control);

}  // namespace tamrel
