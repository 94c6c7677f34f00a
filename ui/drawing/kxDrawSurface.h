// The painting interface handed to every control: fill integer and
// fractional rectangles, tile, draw images and text elements, and ask
// whether a rectangle can be seen. The window's surface draws through the
// GPU device; this unit fixes the interface, the two operations built on the
// others (tiling and fractional fills) and the record that places an image
// (offset, 2 x 2 matrix, opacity).
#pragma once

#include <cstdint>

#include "core/base/SysObj.h"
#include "core/base/kpTypes.h"
#include "core/calc/kxFloatTypes.h"
#include "imaging/pixels/kxColorTypes.h"

namespace tamrel {

class TImage;
class TTextElement;

// (M11, M12): where the image's x axis goes; (M21, M22): its y axis.
struct TDrawMatrix {
  float M11, M12, M21, M22;
};

enum TDrawTransformKind : uint8_t { dtk_Identity = 0, dtk_Scale = 1, dtk_General = 2 };

// How an image is placed: image point (u, v) lands at
// (Offset.X + M11 u + M21 v, Offset.Y + M12 u + M22 v).
struct TDrawTransform {
  TFloatPoint Offset{0, 0};
  TDrawMatrix Matrix{1, 0, 0, 1};
  uint8_t Kind = dtk_Identity;
  // Travels unchanged to the device's drawer, which alone gives it meaning.
  TRef<TRefObject> Attachment;
  float Opacity = 1.0f;
  uint8_t ParamFlag = 0;
};

void InitDrawTransform(TDrawTransform& params);
// Identity matrix and kind 0; the other fields stay.
void ResetDrawTransformMatrix(TDrawTransform& params);
void ReleaseDrawTransform(TDrawTransform& params);
// Stores the matrix and classifies it with the tolerance of IsNearZero.
void SetDrawTransformMatrix(TDrawTransform& params, TFloatPoint axisX, TFloatPoint axisY);
void TranslateDrawTransform(TDrawTransform& params, float dx, float dy);
// The smallest integer rectangle covering the placed image.
TRect ImageBounds(const TDrawTransform& params, int32_t width, int32_t height);
TFloatPoint TransformPointF(const TDrawTransform& params, float x, float y);
bool IsNearZero(float value) noexcept;
// Coverage below 256 scales the alpha byte by coverage / 256, rounded down.
TColor MulAlpha(TColor color, int32_t coverage) noexcept;

class TDrawSurface : public TRefObject {
public:
  // The rectangle, in the surface's current coordinates, can show anything.
  virtual bool IsRectVisible(const TPoint& topLeft, const TPoint& bottomRight);
  // An ARGB colour, blended by its alpha.
  virtual void FillRect(const TPoint& topLeft, const TPoint& bottomRight, TColor color) = 0;
  // Repeats the image over the rectangle, the tile grid anchored at origin.
  virtual void DrawTiled(const TPoint& topLeft, const TPoint& bottomRight, TImage* image, const TPoint& origin);
  // Fractional edges: partly covered edge pixels get proportional alpha.
  virtual void FillRectF(TColor color, const TFloatPoint& topLeft, const TFloatPoint& bottomRight);
  // The element's pen origin at position; the bounds are its own rectangle
  // there.
  virtual void DrawTextElement(TTextElement* element, const TPoint& position, const TPoint& boundsTopLeft,
                               const TPoint& boundsBottomRight) = 0;
  // Unscaled, top-left at (x, y), limited to the clip rectangle.
  virtual void DrawImage(TImage* image, const TPoint& clipTopLeft, const TPoint& clipBottomRight, int32_t x,
                         int32_t y) = 0;
  // Placed by the record; the bounds are its ImageBounds.
  virtual void DrawImageEx(TImage* image, const TPoint& boundsTopLeft, const TPoint& boundsBottomRight,
                           const TDrawTransform& params) = 0;
};

// The state the paint walk sets and restores around each control.
class TDrawSurfaceEx : public TDrawSurface {
public:
  // Local coordinates of every operation are relative to it.
  TPoint Origin{0, 0};
  // Window coordinates; nothing is drawn outside.
  TRect ClipRect{0, 0, 0, 0};
};

}  // namespace tamrel
