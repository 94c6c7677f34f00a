// Roll geometry: the slide rolled up like a sheet on a cylinder that moves
// across it. For one position the roller cuts the flat slide into strips
// across the roll direction and hands each strip on as two triangles whose
// vertices carry a shade and whose strip is marked front or back; it maps
// any point of the flat slide onto the rolled sheet, as a top view or in 3D
// with depth. It draws nothing itself.
#pragma once

#include <cstdint>

#include "core/base/Hooks.h"
#include "core/base/SysObj.h"
#include "core/calc/kxFloatTypes.h"
#include "engine/transitions/kxTriangler2.h"

namespace tamrel {

// X, Y on the flat slide; V the shade, 0 .. 255.
using TRollVertex = TValuePoint;
// (back, v1, v2, v3): back marks a strip past the silhouette, where the
// sheet shows its reverse side.
using TRollTriangleEvent = TMethod<void(bool, const TRollVertex&, const TRollVertex&, const TRollVertex&)>;

class TRoller3 : public TRefObject {
 public:
  // direction 1 .. 8: left to right, right to left, bottom to top, top to
  // bottom, then towards bottom right, top right, bottom left, top left; any
  // other code rolls nothing. depthFactor is the slide's height over the
  // viewer's distance; at 0 the 3D mapping would divide by it, so the roller
  // then maps flat.
  TRoller3(int32_t direction, bool use3D, float left, float top, float right, float bottom, float depthFactor) noexcept;

  void SetRadius(float radius) noexcept { Radius = radius; }
  // The positions with the roll just outside the slide and past it.
  void GetRange(float& startPos, float& endPos) const noexcept;
  // Emits every strip for the position through OnTriangle.
  void SetPosition(float position);
  // Where the rolled sheet puts a point of the flat slide; valid after
  // SetPosition. A point not yet reached is returned with z = 0.
  T3DPoint MapPoint(TFloatPoint point) const noexcept;
  // proc(i, j) for every cell, from the side where the roll starts: i the
  // outer loop, descending when the roll moves left, j descending when it
  // moves up.
  template <class TProc>
  void ForEachCell(TProc&& proc, int32_t count1, int32_t count2) const {
    for (int32_t a = 0; a < count1; ++a) {
      const int32_t i = DirX < 0 ? count1 - 1 - a : a;
      for (int32_t b = 0; b < count2; ++b) proc(i, DirY < 0 ? count2 - 1 - b : b);
    }
  }

  bool Straight() const noexcept { return DirX * DirY == 0; }
  // The silhouette's wrap angle for the current position: π/2 in the top
  // view, where the view line grazes the cylinder in 3D.
  float SilhouetteTheta() const noexcept;

  float DirX = 0, DirY = 0;
  float Position = 0;
  float StartX, StartY;
  float Width, Height;
  float EndX, EndY;
  // Work values of the walks.
  float CornerC1 = 0, CornerC2 = 0, LineC = 0;
  float AxisSign = 0;
  float Radius = 0;
  bool Use3D;
  float DepthFactor;
  float MaxAngle = 0;
  float LightMax = 255, LightMin = 50;
  int32_t CurveStep = 8;
  TRollTriangleEvent OnTriangle;

 private:
  struct TChord {
    TRollVertex A, B;
  };
  float Clamp(float theta) const noexcept;
  float LightOf(float theta) const noexcept;
  TChord StraightChord(float c) const noexcept;
  TChord DiagonalChord(float c) const noexcept;
  void StraightWalk();
  void DiagonalWalk();
  void Emit(bool back, const TRollVertex& a, const TRollVertex& b, const TRollVertex& c) const;
  // The wrapped coordinate along the roll for distance d past the pivot.
  float Wrap(float pivot, float dir, float d, float& theta) const noexcept;
  T3DPoint MapStraight(float x, float y) const noexcept;
  T3DPoint MapDiagonal(float x, float y) const noexcept;
  // x, y of the diagonal line coordinate c with the offset m along it.
  TFloatPoint DiagonalPointOf(float c, float m) const noexcept;
};

// The smaller wrap angle at which a view line grazes a cylinder of radius r
// seen from distance d at lateral offset x; π/2 when none does.
float SilhouetteAngle(float r, float d, float x) noexcept;

}  // namespace tamrel
