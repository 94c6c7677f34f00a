// Writing bitmaps as BMP data (the payload of the cached-image container),
// and filling the colour of fully transparent pixels from their opaque
// surroundings, so that filtering and scaling later pull in no black or
// stray colours from them.
#pragma once

#include <cstdint>

#include "imaging/bitmaps/SysBitmap.h"

namespace tamrel {

class TStream;

// Writes a BMP file of a 16, 24, 32 or 64-bit bitmap: the 14-byte file
// header, the 40-byte info header, then the rows bottom row first, each
// padded with zeros to a multiple of 4 bytes, pixels as the bitmap stores
// them. 16-bit pixels are written in the file's layouts, red in the high
// bits ("X1R5G5B5", or "R5G6B5" as bit fields with their three masks between
// the headers and the rows); other 16-bit formats are converted to the one
// of their green depth. False, with nothing written, without a bitmap or a
// stream or for another depth; a failing stream raises.
bool SaveBitmapAsBmp(TBitmap* bitmap, TStream* stream);

// FillTransparentColorsOfSysBitmap over a 32-bit direct bitmap, which the
// fill does not take over.
void FillTransparentColors(TDirectBitmap* bitmap);
// Every pixel of alpha 0 takes the blue, green and red of the first of up to
// three reduced copies (half, quarter, eighth size) that is not transparent
// at its place; its alpha stays 0. Bitmaps below 2 x 2 pixels, and bitmaps
// whose pixels are not 4 bytes wide, are left alone.
void FillTransparentColorsOfSysBitmap(TSysBitmap* bitmap);

// Installs the BMP writer and the fill as the formats library's
// WriteBmpImageHook and FillTransparentColoursHook; the finalisation puts
// back the hooks before them.
void InitializeBitmapSaver();
void FinalizeBitmapSaver();

}  // namespace tamrel
