// Effect routines that work directly on DIB memory: alpha drawing, grey and
// washed-out copies, rectangle fills and tints, alpha recovered from two
// renderings, alpha scaling, compositing through a table of the over
// operator, tiling, smoothing, bilinear resizing, halving, and filling fully
// transparent pixels from their neighbours. Rows are counted from the top
// of the picture (memory row RowCount - 1 - y) except in DibAlphaDraw24.
// Rectangles are a top-left and an exclusive bottom-right point. Routines
// for 24- and 32-bit DIBs do nothing for another depth or no DIB and answer
// false where they answer.
#pragma once

#include <cstdint>

#include "core/base/SysObj.h"
#include "core/base/kpTypes.h"
#include "imaging/ops/BitmapBlending.h"
#include "imaging/pixels/kxColorTypes.h"

namespace tamrel {

class TFastDIB;

// Clips a copy of w x h pixels from source (sx, sy) to destination (x, y)
// against both sizes, moving the opposite origin where one is negative;
// true when something remains.
bool ClipBlit(int32_t& x, int32_t& y, int32_t& w, int32_t& h, int32_t& sx, int32_t& sy, TPoint dstSize,
              TPoint srcSize);

// A 32-bit source over a 24-bit destination: alpha 0 skipped, 255 copied,
// else d + floor(a (s - d) / 256). The first counts rows in memory order,
// the second from the top.
void DibAlphaDraw24(TFastDIB* dst, int32_t x, int32_t y, int32_t w, int32_t h, TFastDIB* src, int32_t sx, int32_t sy);
void DibAlphaDraw24TopDown(TFastDIB* dst, int32_t x, int32_t y, int32_t w, int32_t h, TFastDIB* src, int32_t sx,
                           int32_t sy);

// New 32-bit copies of a 32-bit DIB with grey colours (b + g + r) div 3,
// div 5 + 100 and div 12 + 128, alpha copied; nil for another depth.
TRef<TFastDIB> DibGreyCopy(TFastDIB* src);
TRef<TFastDIB> DibFadedCopy(TFastDIB* src);
TRef<TFastDIB> DibWashedCopy(TFastDIB* src);
// In place on 24- or 32-bit DIBs; DibDisabled (32 bits) also divides the
// alpha by 4.
void DibGrey(TFastDIB* dib);
void DibWashed(TFastDIB* dib);
void DibDisabled(TFastDIB* dib);
// The washed copy of a 32-bit source drawn onto a 24-bit destination.
void DibDrawWashed(TFastDIB* dst, int32_t x, int32_t y, TFastDIB* src);

void DibFillRect24(TFastDIB* dib, TPoint topLeft, TPoint bottomRight, TColor color);
void DibFillRect32(TFastDIB* dib, TPoint topLeft, TPoint bottomRight, uint32_t value);
// Moves each byte c of a 24-bit rectangle towards the tint byte t:
// c - trunc((c - t) amount / 256).
void DibTintRect24(TFastDIB* dib, TPoint topLeft, TPoint bottomRight, TColor tint, int32_t amount);

// Colour and alpha of a picture from its renderings on white and on black
// (24- or 32-bit, all of the destination's size).
bool DibRecoverAlpha(TFastDIB* dst, TFastDIB* onWhite, TFastDIB* onBlack);
// Where a and b agree: that colour, opaque; elsewhere black with alpha
// 255 - a's red byte.
bool DibMaskFromPair(TFastDIB* dst, TFastDIB* a, TFastDIB* b);
// Alpha 0 becomes black; other colour bytes (c a) >> 8, also for 255.
void DibPremultiply(TFastDIB* dib);
void DibScaleAlpha(TFastDIB* dib, int32_t factor);
void DibScaleAlphaRect(TFastDIB* dib, TPoint topLeft, TPoint bottomRight, int32_t factor);
void DibSetAlphaRect(TFastDIB* dib, TPoint topLeft, TPoint bottomRight, uint8_t alpha);

// The over operator through this unit's own table, built on first use.
const TOverEntry* DibBuildBlendTable();
void DibCompositeRow(uint8_t* dst, const uint8_t* src, int32_t count);
bool DibCompositeOver(TFastDIB* dst, int32_t x, int32_t y, int32_t w, int32_t h, TFastDIB* src, int32_t sx,
                      int32_t sy);
// Nothing is drawn on a device here: the destination rectangle is made
// opaque.
bool DibDrawOpaque(TFastDIB* dst, int32_t x, int32_t y, int32_t w, int32_t h, TFastDIB* src, int32_t sx, int32_t sy);
// Copies of a 32-bit source composited over a rectangle on a grid of the
// source's size from the rectangle's top-left corner.
void DibTileOver(TFastDIB* dst, TPoint topLeft, TPoint bottomRight, TFastDIB* src);

// Each pixel averaged with its right neighbour, then each row with the one
// above it in memory.
void DibSmooth(TFastDIB* dib);
void DibSmoothRows24(TFastDIB* dib, bool twice);
// Bilinear in 16.16 fixed point between 32-bit DIBs.
void DibResizeBilinear32(TFastDIB* src, TFastDIB* dst);
// Halves a rectangle of a 24- or 32-bit source into one of the same depth
// with the [1 2 1] x [1 2 1] kernel, edges repeated; (sx, sy) is in the
// halved source's pixels.
bool DibHalve(TFastDIB* dst, int32_t x, int32_t y, int32_t w, int32_t h, TFastDIB* src, int32_t sx, int32_t sy);

// The blue, green and red bytes of two colour values agree.
bool SameColorBytes(TColor a, TColor b);
// Pixels of alpha 0 in a 32-bit DIB take the alpha-weighted colour of their
// 4 orthogonal neighbours, or of all 8 with the orthogonal ones counting
// twice; their alpha stays 0.
void DibFillTransparent4(TFastDIB* dib);
void DibFillTransparent8(TFastDIB* dib);

void FinalizeDibEffects();

}  // namespace tamrel
