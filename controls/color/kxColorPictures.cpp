/*
 * Finds the embedded PNG at index picture * kScaleVariantCount + ScaleVariantIndex(scale), so each
 * picture's scale variants sit side by side, and decodes it. Empty data gives a nil image.
 */
#include "controls/color/kxColorPictures.h"

#include <string_view>

#include "controls/effects/kxEffectPictures.h"
#include "imaging/embedded/EmbeddedPictureData.h"

namespace tamrel {

TRef<TImage> LoadColorChooserPicture(TColorChooserPicture picture, double scale) {
  const int32_t index = static_cast<int32_t>(picture) * kScaleVariantCount + ScaleVariantIndex(scale);
  const auto data = EmbeddedPictureSetData(TEmbeddedPictureSet::ColorChooserPictures, index);
  if (data.empty()) return {};
  return LoadImageFromData(std::string_view(reinterpret_cast<const char*>(data.data()), data.size()), u".png");
}

}  // namespace tamrel
