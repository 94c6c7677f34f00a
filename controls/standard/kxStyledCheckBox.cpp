#include "controls/standard/kxStyledCheckBox.h"

#include <algorithm>

namespace tamrel {

void TCheckBoxStyle::Cleanup() {
  for (auto& row : fIcons)
    for (TRef<TImage>& icon : row) icon.Reset();
  TCustomStyle::Cleanup();
}

void TCheckBoxStyle::ReadMetrics() {
  const int32_t side = ScaledMetric(kBoxSide, Scale());
  BoxRect = MakeRect(0, 0, side, side);
  Gap = ScaledMetric(kGap, Scale());
}

UString TCheckBoxStyle::GetImageName(uint8_t state) {
  switch (state) {
    case 1: return u"CheckNet";
    case 2: return u"Check";
    default: return u"CheckBox";
  }
}

TImage* TCheckBoxStyle::GetIcon(uint8_t state, bool enabled) {
  const int32_t column = state <= 2 ? state : 0;
  TRef<TImage>& icon = fIcons[enabled ? 1 : 0][column];
  if (!icon)
    icon = Store()->GetVectorIcon(GetImageName(state), BoxRect.Right - BoxRect.Left, BoxRect.Bottom - BoxRect.Top,
                                  Store()->RampColor(enabled ? 1.0f : 0.5f), 0);
  return icon.Get();
}

TRect TCheckBoxStyle::BoxRectIn(const TPoint& size, bool rightToLeft) const noexcept {
  if (!rightToLeft) return BoxRect;
  return MakeRect(size.X - BoxRect.Right, BoxRect.Top, size.X - BoxRect.Left, BoxRect.Bottom);
}

TRect TCheckBoxStyle::CaptionRect(const TPoint& size, bool rightToLeft, int32_t captionWidth) const noexcept {
  const TRect box = BoxRectIn(size, rightToLeft);
  if (!rightToLeft)
    return MakeRect(box.Right + Gap, box.Top, std::min(size.X, box.Right + Gap + captionWidth), box.Bottom);
  return MakeRect(std::max(0, box.Left - Gap - captionWidth), box.Top, box.Left - Gap, box.Bottom);
}

TPoint TCheckBoxStyle::ContentSize(int32_t captionWidth) const noexcept {
  return TPoint{BoxRect.Right - BoxRect.Left + Gap + captionWidth, BoxRect.Bottom - BoxRect.Top};
}

TCheckBoxStyle* GetCheckBoxStyle(TFrameControl* control) {
  return FindOrMakeStyle<TCheckBoxStyle>(control, u"checkbox");
}

}  // namespace tamrel
