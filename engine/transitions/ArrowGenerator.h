// Clock hand geometry: a hand turns clockwise about a centre from straight
// up, and the sector it has swept shows the new slide. For one angle the
// generator covers the rectangle with triangles whose vertices carry a value
// from 0 (swept) to 255 (not swept). Both edges of the sector are soft bands
// eased across ten slices each; where the bands cross, their ramps are
// blended so that the sector's tip looks like an arrow head.
#pragma once

#include <array>
#include <cstddef>

#include "core/base/SysObj.h"
#include "engine/transitions/BroomGenerator.h"
#include "engine/transitions/kxTriangler2.h"

namespace tamrel {

// y grows downwards; the hand at angle θ points along (sin θ, −cos θ). The
// start band is the vertical strip of width BandWidth about the centre; the
// hand band the strip of that width about the whole line through the centre
// along the hand; the junction is where the two cross.
class TArrow : public TRefObject {
 public:
  // A band width of 0 becomes 0.001: hard edges.
  TArrow(float top, float height, float left, float width, float centerX, float centerY, float bandWidth) noexcept;

  // Stores the angle and emits the covering of the rectangle for it: nothing
  // at 0 (or below), two triangles of value 0 at 2π (or beyond); π is taken
  // as π − 1e−6, where the two bands would be parallel.
  void SetAngle(float angle);
  // The value of a junction point for the current angle: the two bands'
  // eased positions blended by how wide the sector is.
  float JunctionValue(float x, float y) const noexcept;

  float Top, Height;
  float Left, Width;
  float CenterX, CenterY;
  float BandWidth;
  float Angle = 0;
  float TanAngle = 0;
  // Where the hand band's edges cross the bottom line, the right one first.
  float HandEdge1 = 0, HandEdge2 = 0;
  TValueTriangleEvent OnTriangle;

 private:
  // A point given by its place across the start band (u: 0 on the band's
  // 255-edge, 1 on its 0-edge) and across the hand band (w, likewise).
  struct TPlace {
    double U, W;
  };
  // Geometry is laid out in double precision and cut to the rectangle
  // before it is handed on as singles: near 0 and π the bands are almost
  // parallel, their crossing runs far outside the rectangle, and singles
  // that far out would lose the band's position.
  struct TPoint {
    double X, Y, V;
  };
  // A convex piece: at most four corners cut by up to eight lines.
  struct TPolygon {
    std::array<TPoint, 12> Points;
    std::size_t Count = 0;
    void Add(const TPoint& p) noexcept { Points[Count++] = p; }
  };
  TPoint At(TPlace p) const noexcept;
  TPlace PlaceOf(double x, double y) const noexcept;
  float ValueOf(TPlace p) const noexcept;
  // Emits the part of a convex polygon inside the rectangle (one pixel
  // wider), fanned from its first corner.
  void EmitClipped(const TPolygon& polygon) const;
  // A triangle, cut only when it reaches past the rectangle.
  void EmitTriangle(const TPoint& a, const TPoint& b, const TPoint& c) const;
  // The part of the rectangle with u0 <= u <= u1 and w0 <= w <= w1 (an
  // infinite bound is no bound), each corner valued by its place.
  template <typename TValueFn>
  void EmitRegion(double u0, double u1, double w0, double w1, TValueFn value) const;
  void EmitJunctionStrip(TPlace a0, TPlace b0, TPlace a1, TPlace b1) const;
  void EmitCovering() const;

  // Of the current angle.
  double fCos = 1, fSin = 0;
};

}  // namespace tamrel
