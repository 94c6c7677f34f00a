// Bilinear resizing of pixel rows in 8.8 fixed point over a plain
// description of a bitmap (size, depth, row addresses), so that system
// bitmaps, direct bitmaps and buffers are stretched alike; plus the alpha
// recovery and un-premultiply routines over the same descriptions.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "core/base/kpTypes.h"

namespace tamrel {

class TBitmap;
class TSysBitmap;
class TDirectBitmap;

// A bitmap or a rectangle of one: row 0 is the top row; rows may lie
// anywhere, in any order.
struct TBitmapParams {
  int32_t Width = 0;
  int32_t Height = 0;
  int32_t BitsPerPixel = 0;
  std::vector<uint8_t*> Rows;
};

// One destination pixel of a horizontal stretch: the left source pixel and
// the weight of its right neighbour in 1/256.
struct TMap {
  uint16_t Index;
  uint16_t Weight;
};

// Produces one destination row of DstW pixels from one source row.
using TXResizeProc = void (*)(uint8_t* dst, const uint8_t* src, const TMap* maps, int32_t dstW);

// The state of one stretch call; the buffers only grow, and Maps is kept
// while the widths stay the same.
struct TBilinearParams {
  TXResizeProc XResize = nullptr;
  std::vector<uint8_t> LineBuffer;
  std::vector<TMap> Maps;
  int32_t CachedSrcW = 0;
  int32_t CachedDstW = 0;
  // The byte runs of a source row that the row callbacks read, kept with
  // Maps: when shrinking, only they are interpolated vertically. Each run
  // starts on a 4-byte group and ends on one or at the row's end, so the
  // packed blender gives the same bytes as over the whole row.
  std::vector<std::pair<int32_t, int32_t>> BlendRuns;
  int32_t CachedRowBytes = 0;
};

// Interpolates two rows byte by byte: Dst = Src2 + Alpha * (Src1 - Src2) / 256.
using TRowBlendProc = void (*)(uint8_t* dst, const uint8_t* src1, const uint8_t* src2, int32_t size, int32_t alpha);
// The vertical interpolation every stretch uses; BlendRowsPacked after start-up.
extern TRowBlendProc RowBlendHook;

constexpr int32_t BytesPerPixelOfBits(int32_t bits) noexcept { return (bits - 1) / 8 + 1; }

void GetBitmapParams(TBitmapParams& params, TSysBitmap* bitmap);
void GetDirectBitmapParams(TBitmapParams& params, TDirectBitmap* bitmap);
// False for a bitmap that is neither a system nor a direct bitmap.
bool GetAnyBitmapParams(TBitmapParams& params, TBitmap* bitmap);
// The rectangle (topLeft, bottomRight exclusive) clipped to the bitmap;
// nothing left gives a 0 x 0 description.
void GetSysBitmapRectParams(TBitmapParams& params, TSysBitmap* bitmap, TPoint topLeft, TPoint bottomRight);
void GetDirectBitmapRectParams(TBitmapParams& params, TDirectBitmap* bitmap, TPoint topLeft, TPoint bottomRight);
bool IsEmptyBitmapParams(const TBitmapParams& params);
// A description over a new zero-filled buffer that the caller keeps alive.
void InitBitmapParams(TBitmapParams& params, int32_t width, int32_t height, int32_t bits, std::vector<uint8_t>& buffer);

// The whole source onto the whole destination; false, changing nothing,
// unless both are system or direct bitmaps of one pixel format of 8, 24 or
// 32 bits.
bool StretchBitmap(TBitmap* dst, TBitmap* src);
// Destination first; the depths are the callers' promise.
void StretchBitmap8(const TBitmapParams& dst, const TBitmapParams& src);
void StretchBitmap24(const TBitmapParams& dst, const TBitmapParams& src);
void StretchBitmap32(const TBitmapParams& dst, const TBitmapParams& src);
// Into the first three bytes of each 32-bit pixel.
void StretchBitmap24To32(const TBitmapParams& dst, const TBitmapParams& src);

// Horizontal positions of a stretch from srcW to dstW pixels.
void FillStretchWeights(TMap* maps, int32_t srcW, int32_t dstW);
// The row engine behind the depth wrappers.
void StretchBitmapRows(const TBitmapParams& dst, const TBitmapParams& src, TBilinearParams& state);

// Row blenders: packed 32-bit lanes (the one installed) and byte by byte.
void BlendRowsPacked(uint8_t* dst, const uint8_t* src1, const uint8_t* src2, int32_t size, int32_t alpha);
void BlendRowsPlain(uint8_t* dst, const uint8_t* src1, const uint8_t* src2, int32_t size, int32_t alpha);

// Alpha from a 32-bit rendering on black and a 24-bit one on white.
void RecoverAlpha(const TBitmapParams& onBlack, const TBitmapParams& onWhite, int32_t width, int32_t height,
                  uint32_t fill);
void RecoverAlphaFull(const TBitmapParams& onBlack, const TBitmapParams& onWhite, uint32_t fill);
void RecoverAlphaOnly(const TBitmapParams& onBlack, const TBitmapParams& onWhite, int32_t width, int32_t height);
void RecoverAlphaOnlyFull(const TBitmapParams& onBlack, const TBitmapParams& onWhite);
// 256 entries: 0 -> 256, a -> 65280 div a.
const int32_t* UnpremultiplyTable();
void UnpremultiplyBitmap(TSysBitmap* bitmap, uint32_t fill);
// True at the first pixel that is not all zero and has alpha; allZero tells
// whether every pixel scanned was zero.
bool ScanAlpha(TSysBitmap* bitmap, bool& allZero);
// An all-zero bitmap is filled with the colour; one with alpha is
// un-premultiplied with it. True when either happened.
bool FixPremultipliedAlpha(TSysBitmap* bitmap, uint32_t color);

void InitializeSysBilinearUtils();

}  // namespace tamrel
