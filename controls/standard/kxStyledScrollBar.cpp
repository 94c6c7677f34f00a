#include "controls/standard/kxStyledScrollBar.h"

#include <cmath>

namespace tamrel {

void TScrollStyle::Cleanup() {
  for (auto& row : fArrowIcons)
    for (TRef<TImage>& icon : row) icon.Reset();
  TCustomStyle::Cleanup();
}

void TScrollStyle::ReadMetrics() { Thickness = ScaledMetric(kThickness, Scale()); }

int32_t TScrollStyle::ArrowSide() const noexcept {
  auto side = static_cast<int32_t>(std::nearbyint(Thickness / 2.0));
  if ((side & 1) != (Thickness & 1)) ++side;
  return side;
}

TImage* TScrollStyle::GetArrowIcon(int32_t direction, int32_t colorState) {
  if (colorState < 0 || colorState > 2) return nullptr;
  direction &= 3;
  TRef<TImage>& icon = fArrowIcons[direction][colorState];
  if (icon) return icon.Get();
  TColor color = 0;
  switch (colorState) {
    case 1: color = Store()->GetColor(u"selcolor", MakeColor(128, 128, 128, 255)); break;
    case 2: color = Store()->RampColor(0.5f); break;
    default: color = Store()->RampColor(1); break;
  }
  const int32_t side = ArrowSide();
  // "Arrow" points right unrotated.
  icon = Store()->GetVectorIcon(u"Arrow", side, side, color, direction * 90 - 180);
  return icon.Get();
}

TScrollStyle* GetScrollStyle(TFrameControl* control) { return FindOrMakeStyle<TScrollStyle>(control, u"scroll"); }

}  // namespace tamrel
