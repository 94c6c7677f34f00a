/*
 * Copies each built-in picture's static bytes into a byte string at start-up and hands out those
 * strings by picture. It clears them at shut-down, after which every lookup gives an empty string.
 */
#include "imaging/embedded/EmbeddedPictures.h"

#include <array>

namespace tamrel {

namespace {

// Read-only between the start-up and the shut-down.
std::array<TByteString, kEmbeddedPictureCount> gPictures;

}  // namespace

TByteString EmbeddedPicture(TEmbeddedPicture picture) {
  const auto index = static_cast<std::size_t>(picture);
  return index < gPictures.size() ? gPictures[index] : TByteString();
}

void InitializeEmbeddedPictures() {
  for (std::size_t i = 0; i < gPictures.size(); ++i) {
    const auto data = EmbeddedPictureData(static_cast<TEmbeddedPicture>(i));
    TByteString bytes;
    bytes.AssignBytes(TByteArray(data.data(), static_cast<int32_t>(data.size())));
    gPictures[i] = bytes;
  }
}

void FinalizeEmbeddedPictures() {
  for (auto& picture : gPictures) picture.Clear();
}

}  // namespace tamrel
