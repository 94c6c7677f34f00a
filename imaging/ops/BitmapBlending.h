// Pixel operations on system bitmaps in place: alpha blending of one bitmap
// onto another, alpha tests and alpha-making conversions, colour
// conversions and tints, tiling. The destination comes first. Rectangles are
// a top-left and an exclusive bottom-right point; copies clip the rectangle
// and the source position against both bitmaps. 24-bit pixels are 3 bytes,
// 32-bit pixels 4 with alpha last; the colour bytes are handled alike.
// "Progress" below: one report before each row through the bitmap's
// OnProgress, fractions accumulated in single precision, a false answer
// returning at once, and 1.0 after a complete run unless stated otherwise.
#pragma once

#include <cstdint>

#include "core/base/kpTypes.h"

namespace tamrel {

class TBitmap;
class TImage;
class TSysBitmap;

// Each colour byte d of the 24-bit destination becomes d + trunc(a (s - d) /
// 256) for source alpha a; alpha 0 leaves it, alpha 255 copies the source
// colour. False when nothing remains after clipping.
bool BlendBitmap32On24(TSysBitmap* dst, TSysBitmap* src, TPoint topLeft, TPoint bottomRight, TPoint srcPos);
// The rule of BlendBitmap32On24 over count pixels of one row (3-byte
// destination pixels, 4-byte source pixels); every other unit that blends a
// 32-bit picture onto a 24-bit one goes through it.
void BlendRow32On24(uint8_t* dst, const uint8_t* src, int32_t count);
// False for no bitmap; true without looking at pixels when the format has no
// alpha; else whether every alpha byte is 255.
bool IsOpaqueBitmap(TSysBitmap* bitmap);
// Alpha becomes the brightest colour byte and the colour is lightened
// towards white by how grey it is (pure greys become white). Progress.
void LuminanceToAlpha(TSysBitmap* bitmap);

// A premultiplied 32-bit source over a 24-bit destination.
bool BlendPremultipliedOn24(TSysBitmap* dst, TSysBitmap* src, TPoint topLeft, TPoint bottomRight, TPoint srcPos);
// BlendBitmap32On24 with the source alpha scaled by an opacity (0..256;
// above 255 the plain blend).
bool BlendBitmap32On24Opacity(TSysBitmap* dst, TSysBitmap* src, TPoint topLeft, TPoint bottomRight, TPoint srcPos,
                              int32_t opacity);
// Like BlendBitmap32On24, rounding toward minus infinity.
bool OverlayBitmap32On24(TSysBitmap* dst, TSysBitmap* src, TPoint topLeft, TPoint bottomRight, TPoint srcPos);
// A straight 32-bit source over a straight 32-bit destination.
bool BlendBitmap32On32(TSysBitmap* dst, TSysBitmap* src, TPoint topLeft, TPoint bottomRight, TPoint srcPos);
// One straight pixel over another whose alpha is neither 0 nor 255.
void CompositePixelOver(uint8_t* dst, const uint8_t* src);
// The over operator through OverTable.
bool CompositeBitmapOver(TSysBitmap* dst, TSysBitmap* src, TPoint topLeft, TPoint bottomRight, TPoint srcPos);
void CompositeRowOver(uint8_t* dst, const uint8_t* src, int32_t count);

// One entry of the over operator for a destination and a source alpha.
struct TOverEntry {
  int32_t Alpha;       // result alpha
  int32_t DstWeight;   // weight of the destination colour
  float Inverse;       // 1 / result alpha (not used by the blending)
  int32_t Reciprocal;  // 2^20 / result alpha
};
// 256 x 256 entries indexed by destination alpha * 256 + source alpha, built
// on first use.
const TOverEntry* OverTable();
// Fills 256 x 256 entries with the over operator (units that keep a table
// of their own build it with this).
void FillOverTable(TOverEntry* table);
// CompositeRowOver through a given table.
void CompositeRowOverWith(const TOverEntry* table, uint8_t* dst, const uint8_t* src, int32_t count);

// Format conversions between bitmaps of one size (clipped to both).
void Convert24To32Opaque(TSysBitmap* dst, TSysBitmap* src);
void Convert565To24(TSysBitmap* dst, TSysBitmap* src);
// Each 8-bit pixel through a table of 256 16-bit values. Progress, but a
// cancel makes no final report.
void MapBitmap8To16(TSysBitmap* dst, TSysBitmap* src, const uint16_t* table);

// In-place colour operations on 32-bit bitmaps.
void GreyscaleBitmap32(TSysBitmap* bitmap);  // weighted grey; progress
void SepiaBitmap32(TSysBitmap* bitmap);      // progress
void GreyscaleBitmap(TSysBitmap* bitmap);    // plain average of the colour bytes
void DisabledLookBitmap(TSysBitmap* bitmap); // average, alpha divided by 4
void FillColorKeepAlpha(TSysBitmap* bitmap); // colour white, alpha kept; progress

// Alpha from brightness: from a 24-bit source into a 32-bit destination
// (white colour when the whole picture is grey), or in place with the
// choice of white given.
void AlphaFromBrightness24(TSysBitmap* dst, TSysBitmap* src);
void AlphaFromBrightness32(TSysBitmap* bitmap, bool white);

// False at the first alpha strictly between 0 and 255, else whether the
// alphas are all 255 or all 0; grey tells whether every pixel is grey.
bool AnalyseAlpha(TSysBitmap* bitmap, bool& grey);
// Every pixel with alpha has the same colour bytes (false on cancel).
bool IsSingleColor(TSysBitmap* bitmap);
void SetAlphaRect(TSysBitmap* bitmap, TPoint topLeft, TPoint bottomRight, uint8_t alpha);
// Makes a fully transparent rectangle opaque.
void FixAlphaRect(TSysBitmap* bitmap, TPoint topLeft, TPoint bottomRight);
void FixAlpha(TSysBitmap* bitmap);
// Averages each pixel with its right neighbour, then with the one below.
void SoftenRect32(TSysBitmap* bitmap, TPoint topLeft, TPoint bottomRight);
void SoftenRect24(TSysBitmap* bitmap, TPoint topLeft, TPoint bottomRight);
// Moves each 24-bit pixel towards its right neighbour by alpha / 256.
void ShiftBlend24(TSysBitmap* bitmap, int32_t alpha);

// Fills the rectangle with copies of the source on a grid of the source's
// size anchored at origin; the second first intersects with a clip rectangle.
void TileBitmapRect(TSysBitmap* dst, TBitmap* src, TPoint topLeft, TPoint bottomRight, TPoint origin);
void TileBitmapClipped(TSysBitmap* dst, TBitmap* src, TPoint topLeft, TPoint bottomRight, TPoint origin,
                       TPoint clipTopLeft, TPoint clipBottomRight);
// Tiles an image's full-size picture like TileBitmapRect: a plain copy when
// the image has no alpha or plainCopy is set, else its straight 32-bit
// bitmap is blended in (BlendBitmap32On32 on destinations with alpha,
// BlendBitmap32On24 on others, through a copy in "A8R8G8B8" or "R8G8B8"
// when the destination is in another format).
void TileImageRect(TSysBitmap* dst, TImage* image, TPoint topLeft, TPoint bottomRight, TPoint origin,
                   bool plainCopy = false);
// TileImageRect on the four one-pixel edges of rect (top, left, right,
// bottom), each cut to bounds, tiled from rect's top-left corner.
// The bitmap drawing helpers have a TileImageFrame of their own
// (kxBitmapUtils::TileImageFrame), so this one is named by its unit.
namespace BitmapBlending {
void TileImageFrame(TSysBitmap* dst, TImage* image, const TRect& rect, const TRect& bounds, bool plainCopy = false);
}  // namespace BitmapBlending

void FinalizeBitmapBlending();

}  // namespace tamrel
