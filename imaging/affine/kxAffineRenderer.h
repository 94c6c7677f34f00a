// Software drawing of a bitmap (or a solid colour) through an affine
// transform into a system bitmap: set up once per source size and transform,
// then draw bilinear into 32- or 24-bit targets, nearest-neighbour into 24-bit
// ones, or fill the transformed rectangle. Inner loops step 16.16 source
// positions with 16-bit weights; the float transform is evaluated once per
// span start and once per border pixel.
#pragma once

#include <cstdint>

#include "core/base/kpTypes.h"
#include "core/calc/kxFloatTypes.h"
#include "imaging/pixels/kxColorTypes.h"

namespace tamrel {

class TSysBitmap;

// One side of the transformed source rectangle.
struct AffineEdge {
  TFloatPoint Top;  // the end point with the smaller y
  float Slope;      // dx / dy; 0 for a horizontal edge
  int32_t MinX, MinY, MaxX, MaxY;  // floor of the smaller, ceil of the larger coordinates
};

struct TAffineRenderer {
  int32_t SourceWidth = 0;
  int32_t SourceHeight = 0;
  // Source point (u, v) lies at Origin + u * AxisX + v * AxisY.
  TBasis Basis{};
  // Edge k joins corner k to corner k + 1 of (0, 0), (w, 0), (w, h), (0, h).
  AffineEdge Edges[4]{};
  TRect Box{};  // the union of the edges' boxes
};

// False when the axes cannot be inverted; the renderer is then not to be used.
bool AffineRendererInit(TAffineRenderer& r, int32_t sourceWidth, int32_t sourceHeight, TFloatPoint origin,
                        TFlatVector axisX, TFlatVector axisY);
void AffineEdgeInit(AffineEdge& e, TFloatPoint a, TFloatPoint b);
// The columns [left, right] that the transformed rectangle touches in pixel
// row y (the band y .. y + 1); false when none.
bool AffineRowSpan(const TAffineRenderer& r, int32_t y, int32_t& left, int32_t& right);

// A single s as a 16.16 value: nearest(65536 s - 0.5) in single precision,
// halves to even; kept inside the 32-bit range.
int32_t AffineFixed(float s);

// Sources are 24-bit, or 32-bit with straight or premultiplied alpha as their
// pixel format says (a 32-bit format without alpha counts as opaque). The
// clip rectangle is in target pixels, right and bottom exclusive, and is
// limited to the target. Opacity below 1 draws nothing; 255 is opaque.
// A premultiplied source below opacity 255 on a 32-bit target, and a source
// with alpha below 255 on a 24-bit target, are scaled by the opacity like
// the border samples and then composited source-over as at opacity 255.
void AffineDraw32(const TAffineRenderer& r, TSysBitmap* target, TSysBitmap* source, const TRect& clip,
                  int32_t opacity);
void AffineDraw24(const TAffineRenderer& r, TSysBitmap* target, TSysBitmap* source, const TRect& clip,
                  int32_t opacity);
void AffineDraw24Nearest(const TAffineRenderer& r, TSysBitmap* target, TSysBitmap* source, const TRect& clip,
                         int32_t opacity);
// A 32-bit target stores the colour; a 24-bit one stores its blue, green and
// red at alpha 255, blends them below it and draws nothing at alpha 0.
void AffineFill(const TAffineRenderer& r, TSysBitmap* target, const TRect& clip, TColor color);

}  // namespace tamrel
