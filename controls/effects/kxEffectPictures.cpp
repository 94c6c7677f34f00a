/*
 * Keeps a table of decoded pictures for each of the five embedded sets and decodes a picture into
 * its slot the first time it is asked for. InitializeEffectPictures sizes the tables and must run
 * before any lookup returns a picture. FinalizeEffectPictures turns lookups off and releases every
 * slot. The scale helpers pick one of four consecutive pictures by display scale.
 */
#include "controls/effects/kxEffectPictures.h"

#include <array>
#include <string_view>

namespace tamrel {

namespace {

constexpr std::array<TEmbeddedPictureSet, 5> kSets = {
    TEmbeddedPictureSet::EffectControlPictures, TEmbeddedPictureSet::EditorIconPictures,
    TEmbeddedPictureSet::EditorGlyphPictures, TEmbeddedPictureSet::EditorAtlasPictures,
    TEmbeddedPictureSet::PositionStripPictures};

// Decoded pictures per set, slots filled on first use; empty outside
// start-up and shut-down.
std::array<std::vector<TRef<TImage>>, kSets.size()> gPictures;
bool gInitialized = false;

// Nil for a set not in kSets, and for every set while the tables are not initialised.
std::vector<TRef<TImage>>* SlotsOf(TEmbeddedPictureSet set) {
  for (std::size_t i = 0; i < kSets.size(); ++i)
    if (kSets[i] == set) return gInitialized ? &gPictures[i] : nullptr;
  return nullptr;
}

}  // namespace

// A scale of 1.5 gives 2, since it is not below 1.5 but is below 2.
int32_t ScaleVariantIndex(double scale) noexcept {
  if (scale < 1.25) return 0;
  if (scale < 1.5) return 1;
  if (scale < 2) return 2;
  return 3;
}

int32_t EffectPictureCount(TEmbeddedPictureSet set) noexcept { return EmbeddedPictureSetCount(set); }

TImage* EffectPicture(TEmbeddedPictureSet set, int32_t index) {
  std::vector<TRef<TImage>>* slots = SlotsOf(set);
  if (!slots || index < 0 || index >= static_cast<int32_t>(slots->size())) return nullptr;
  TRef<TImage>& slot = (*slots)[static_cast<std::size_t>(index)];
  // A picture that fails to decode leaves the slot empty, so the next call tries again.
  if (!slot) {
    const auto data = EmbeddedPictureSetData(set, index);
    slot = LoadImageFromData(std::string_view(reinterpret_cast<const char*>(data.data()), data.size()), u"picture.png");
  }
  return slot.Get();
}

TImage* ScaledEffectPicture(TEmbeddedPictureSet set, int32_t first, double scale) {
  return EffectPicture(set, first + ScaleVariantIndex(scale));
}

namespace {

// Levels that come back nil are skipped, so the result can hold fewer than four pictures.
std::vector<TRef<TImage>> ScaleVariants(TEmbeddedPictureSet set) {
  std::vector<TRef<TImage>> variants;
  for (int32_t level = 0; level < kScaleVariantCount; ++level)
    if (TImage* picture = EffectPicture(set, level)) variants.push_back(TRef<TImage>::Share(picture));
  return variants;
}

}  // namespace

std::vector<TRef<TImage>> EditorAtlases() { return ScaleVariants(TEmbeddedPictureSet::EditorAtlasPictures); }

std::vector<TRef<TImage>> PositionStrips() { return ScaleVariants(TEmbeddedPictureSet::PositionStripPictures); }

void InitializeEffectPictures() {
  for (std::size_t i = 0; i < kSets.size(); ++i)
    gPictures[i].resize(static_cast<std::size_t>(EmbeddedPictureSetCount(kSets[i])));
  gInitialized = true;
}

// The flag goes off first, so lookups return nil while the slots are released.
void FinalizeEffectPictures() {
  gInitialized = false;
  for (auto& slots : gPictures) slots.clear();
}

}  // namespace tamrel
