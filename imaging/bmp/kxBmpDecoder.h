// Decoders of Windows device-independent bitmaps into direct bitmaps: whole
// BMP files (every bit count, palettes, bit fields, RLE4 and RLE8) and the
// bitmaps of icon entries (colour rows followed by a transparency mask).
// Both answer nil for anything they cannot read, with the stream back where
// it was; an exception of the stream itself passes on after the same
// clean-up.
#pragma once

#include <cstdint>

#include "core/base/SysObj.h"
#include "imaging/bitmaps/kxBitmap.h"

namespace tamrel {

class TStream;

// Pictures of more pixels are refused before anything is allocated.
inline constexpr int64_t kMaxBmpPixels = int64_t{1} << 28;

// A BMP file from the stream's position: "R8G8B8" for palette and 24-bit
// pictures, "X1R5G5B5" or "R5G6B5" for 16-bit ones, "A8R8G8B8" for 32-bit
// and "A16R16G16B16" for 64-bit ones. With opaqueIfNoAlpha, a 32-bit
// picture whose alpha bytes are all 0 is made opaque.
TRef<TDirectBitmap> LoadBmpBitmap(TStream* stream, bool opaqueIfNoAlpha);

// The bitmap of an icon entry from the stream's position (an info header
// whose height counts the colour rows and the mask rows), in "A8R8G8B8":
// the mask sets the alpha unless a 32-bit picture carries its own.
TRef<TDirectBitmap> LoadIconDibBitmap(TStream* stream);

// Installs LoadIconDibBitmap as the formats library's IconDibReaderHook;
// the finalisation puts the hook before it back.
void InitializeBmpDecoder();
void FinalizeBmpDecoder();

}  // namespace tamrel
