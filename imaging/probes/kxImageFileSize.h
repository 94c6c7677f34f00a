// The pixel size of an image file without decoding its picture: PNG, GIF
// and BMP headers are read here, JPEG files and cached-image containers
// through their loaders' header readers, anything else through the loader
// registry.
#pragma once

#include <cstdint>

#include "core/base/kpTypes.h"

namespace tamrel {

class TStream;

// Width and height of the file's picture; 0 x 0 when the file is missing,
// unreadable, damaged or of an unknown kind. Never raises.
void GetImageFileSize(const UString& fileName, int32_t& width, int32_t& height);

// The header readers, from the stream's position. False (and 0 x 0) for a
// wrong signature, a short or damaged header (a side of 0 included); they
// never raise.
// PNG: the IHDR width and height.
bool ProbePngSize(TStream* stream, int32_t& width, int32_t& height);
// GIF: the first image descriptor's size (the frame the GIF loader shows),
// reached by walking the extension blocks by their sub-block lengths.
bool ProbeGifSize(TStream* stream, int32_t& width, int32_t& height);
// BMP: the info header's width and the absolute value of its height
// (negative for top-down rows).
bool ProbeBmpSize(TStream* stream, int32_t& width, int32_t& height);

}  // namespace tamrel
