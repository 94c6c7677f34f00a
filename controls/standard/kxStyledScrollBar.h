// The style of the styled scroll bars: the "scroll" section's metrics at
// one scale and its arrow icons.
//
// Main thread only.
#pragma once

#include <cstdint>

#include "controls/standard/kxStyledControls.h"

namespace tamrel {

// Arrow directions and colour states.
inline constexpr int32_t kArrowLeft = 0;
inline constexpr int32_t kArrowUp = 1;
inline constexpr int32_t kArrowRight = 2;
inline constexpr int32_t kArrowDown = 3;

class TScrollStyle : public TCustomStyle {
public:
  static constexpr int32_t kThickness = 16;

  using TCustomStyle::TCustomStyle;
  void Cleanup() override;
  void ReadMetrics() override;

  // Borrowed, made on first use per direction (modulo 4) and colour state
  // (0 normal, 1 selected, 2 muted). The side is half the thickness, one
  // more when the parities differ, so the icon centres exactly.
  TImage* GetArrowIcon(int32_t direction, int32_t colorState);
  int32_t ArrowSide() const noexcept;

  // The width of a vertical bar, the height of a horizontal one and the
  // side of its arrow buttons.
  int32_t Thickness = 0;

private:
  TRef<TImage> fArrowIcons[4][3];
};

TScrollStyle* GetScrollStyle(TFrameControl* control);

}  // namespace tamrel
