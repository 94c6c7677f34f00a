// Broom geometry: a straight edge turns about a pivot outside the slide, and
// what it has passed shows the new slide. For one angle the generator emits
// a fan of triangles about the pivot whose vertices carry a value from 0
// (swept) to 255 (not swept), eased across a soft band just ahead of the
// edge. The eight direction classes differ only in their pivot and range.
#pragma once

#include "core/base/Hooks.h"
#include "core/base/SysObj.h"
#include "engine/transitions/kxTriangler2.h"

namespace tamrel {

// Receives the generated triangles: each vertex is x, y and a value of 0 to
// 255.
using TValueTriangleEvent = TMethod<void(const TValuePoint&, const TValuePoint&, const TValuePoint&)>;

// Angles are those of rays from the pivot in the direction (sin a, −cos a),
// y growing downwards: 0 up, π/2 right, π down, 3π/2 left.
class TBroom : public TRefObject {
 public:
  void GetRange(float& startAngle, float& endAngle) const noexcept {
    startAngle = StartAngle;
    endAngle = EndAngle;
  }
  // Emits the whole turn about the pivot for the edge at angle: fine steps
  // across the band and just before it, coarse ones elsewhere.
  void SetAngle(float angle);
  // The pivot relative to the rectangle's size (where the owner maps the
  // fan about); 0 for an empty rectangle.
  float PivotXRatio() const noexcept { return Width != 0 ? PivotX / Width : 0; }
  float PivotYRatio() const noexcept { return Height != 0 ? PivotY / Height : 0; }

  float Top, Height;
  float Left, Width;
  float PivotX = 0, PivotY = 0;
  // The soft band's angular width.
  float BandAngle = 0;
  float Angle = 0;
  float StartAngle = 0, EndAngle = 0;
  // The pivot's distance from the rectangle.
  float Margin;
  TValueTriangleEvent OnTriangle;

 protected:
  TBroom(float top, float height, float left, float width, float margin) noexcept
      : Top(top), Height(height), Left(left), Width(width), Margin(margin) {}
  float Right() const noexcept { return Left + Width; }
  float Bottom() const noexcept { return Top + Height; }
  // The band for a pivot beyond a corner, and beyond the middle of an edge
  // whose half-length is halfSide: bandWidth pixels at the slide's centre.
  void SetCornerBand(float bandWidth) noexcept;
  void SetEdgeBand(float bandWidth, float halfSide) noexcept;
  // Set by the class whose sweep crosses angle 2π: rays below π count as 2π
  // larger.
  bool fWraps = false;
};

// Named after the side or corner of the grid cell that chose them; the pivot
// lies beyond that side or corner.
class TBroomRight : public TBroom {
 public:
  TBroomRight(float top, float height, float left, float width, float margin, float bandWidth) noexcept;
};
class TBroomLeft : public TBroom {
 public:
  TBroomLeft(float top, float height, float left, float width, float margin, float bandWidth) noexcept;
};
class TBroomUp : public TBroom {
 public:
  TBroomUp(float top, float height, float left, float width, float margin, float bandWidth) noexcept;
};
class TBroomDown : public TBroom {
 public:
  TBroomDown(float top, float height, float left, float width, float margin, float bandWidth) noexcept;
};
class TBroomDownRight : public TBroom {
 public:
  TBroomDownRight(float top, float height, float left, float width, float margin, float bandWidth) noexcept;
};
class TBroomUpRight : public TBroom {
 public:
  TBroomUpRight(float top, float height, float left, float width, float margin, float bandWidth) noexcept;
};
class TBroomDownLeft : public TBroom {
 public:
  TBroomDownLeft(float top, float height, float left, float width, float margin, float bandWidth) noexcept;
};
class TBroomUpLeft : public TBroom {
 public:
  TBroomUpLeft(float top, float height, float left, float width, float margin, float bandWidth) noexcept;
};

}  // namespace tamrel
