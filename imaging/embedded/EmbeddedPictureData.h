// Written by tools/gen_embedded_pictures.py; do not edit.
// The pictures built into the program, as the files they are read from.
#pragma once

#include <cstdint>
#include <span>

namespace tamrel {

enum class TEmbeddedPicture {
  AudioFileIcon,  // 256 x 256 PNG, 8-bit RGBA: the base picture of the audio-file icons (7363 bytes)
  PreviewStrip,  // 58 x 187 BMP, 32-bit: the film strip of the preview loader (43438 bytes)
};
inline constexpr int kEmbeddedPictureCount = 2;

// Static data, valid for the life of the program.
std::span<const uint8_t> EmbeddedPictureData(TEmbeddedPicture picture);

}  // namespace tamrel
