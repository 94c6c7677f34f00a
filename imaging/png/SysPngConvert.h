// The system's side of PNG decoding: the pixel format in which a decoded
// picture is kept, the copy of a decoded picture into a system bitmap, and
// the ICC profile of an iCCP chunk read straight from the file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "imaging/pixels/kxPixelFormat.h"

namespace tamrel {

class TPNGObject;
class TStream;
class TSysBitmap;

// Profiles larger than this are not inflated (the JPEG reader's limit too).
inline constexpr std::size_t kMaxPngIccProfileBytes = 104857600;

// "A8R8G8B8" for palette, grey-alpha and RGBA pictures and for grey and RGB
// pictures with a tRNS colour key; for other grey and RGB pictures
// "A8R8G8B8" with want32, else "R8G8B8". Nil for nil or an unread picture.
TPixelFormat* PngPixelFormat(const TPNGObject* png, bool want32);

// Copies the picture into a bitmap of its size and of exactly the format
// PngPixelFormat gives for it (want32: the bitmap has 32 bits per pixel).
// False, with nothing copied, for a mismatch; false, with the bitmap partly
// written, for an index beyond the palette. Never raises.
//  - grey: levels spread over 0..255; alpha 255 in 32-bit bitmaps, 0 on
//    the tRNS key's pixels;
//  - RGB: alpha 255 in 32-bit bitmaps, 0 on the tRNS key's pixels;
//  - palette: colours through the gamma table, alpha from tRNS; the last
//    entry of alpha 0 becomes transparent black;
//  - grey-alpha and RGBA: colours and alpha as stored.
bool ConvertPngToBitmap(const TPNGObject* png, TSysBitmap* bitmap);

// The inflated profile of the first usable iCCP chunk of the PNG at the
// stream's position, or empty: no PNG signature, no iCCP, another
// compression method, bad zlib data, or a profile beyond
// kMaxPngIccProfileBytes. The stream ends where it was; only the stream's
// own errors raise.
void ExtractPngIccProfile(std::vector<uint8_t>& bytes, TStream* stream);

}  // namespace tamrel
