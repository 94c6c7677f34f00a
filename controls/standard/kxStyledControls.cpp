#include "controls/standard/kxStyledControls.h"

#include <cmath>

#include "core/text/kxStringUtils.h"
#include "formats/objtext/kxIni.h"
#include "ui/controls/kxFrameControlStyles.h"
#include "ui/controls/kxFrameControls.h"

namespace tamrel {

TStyleState* TCustomStyle::GetState(const UString& name) { return fItem->GetState(name, fScale); }

TRef<TStageView> TCustomStyle::GetBoxImage(const UString& name, int32_t width, int32_t height) {
  TStyleState* state = GetState(name);
  return state ? state->GetBoxImage(width, height) : TRef<TStageView>();
}

bool TCustomStyle::ReplaceBoxImage(TRef<TStageView>& view, const UString& name, int32_t width, int32_t height) {
  TRef<TStageView> image = GetBoxImage(name, width, height);
  if (image && image.Get() == view.Get()) return false;
  view = std::move(image);
  return true;
}

int32_t ScaledMetric(double value, float scale) noexcept {
  return static_cast<int32_t>(std::nearbyint(value * static_cast<double>(scale)));
}

double ReadSectionNumber(TStyleItem* item, const UString& key, int32_t index, double defaultValue) {
  const UString text = item ? IniReadString(item->Section(), key, UString()) : UString();
  std::size_t start = 0;
  for (int32_t i = 0; i < index; ++i) {
    start = text.find(u',', start);
    if (start == UString::npos) return defaultValue;
    ++start;
  }
  const std::size_t end = text.find(u',', start);
  const UString field = text.substr(start, end == UString::npos ? UString::npos : end - start);
  double value = 0;
  if (field.empty() || TryTextToFloat(field, value) != 0 || !std::isfinite(value)) return defaultValue;
  return value;
}

bool StyleSectionOf(TFrameControl* control, const UString& sectionName, TStyleItem*& item, float& scale) {
  TControlStyles* styles = control ? control->GetStyles() : nullptr;
  if (!styles) return false;
  item = styles->GetStyleItem(sectionName);
  scale = static_cast<float>(styles->ScaleX);
  return item != nullptr;
}

}  // namespace tamrel
