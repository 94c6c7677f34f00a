// The flip, swap, clock and broom transitions: filters that build their own
// geometry and draw it through the controller's tiles. The clock and the
// broom take alpha triangles from their generators (value 0 swept, 255 not)
// and draw the texture with opacity 255 − value through the multi-tile.
//
// The flip and swap build 3D geometry. Both paint the whole area
// opaque black first. The flip turns the slide over like a card (the drawer
// gives it the previous slide in the first half, the current one in the
// second); the swap moves both slides apart in depth and exchanges them,
// drawn twice per frame, one slide each time.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "core/calc/kxFloatTypes.h"
#include "engine/transitions/ArrowGenerator.h"
#include "engine/transitions/BroomGenerator.h"
#include "engine/transitions/RollTriangles3.h"
#include "engine/transitions/kxDrawFilter.h"

namespace tamrel {

// 2t² below one half, 1 − 2(1 − t)² above.
float EaseInOut(float t) noexcept;

// Four corners in 3D: q0 and q1 one edge (top, bottom), q2 and q3 the other
// for the horizontal flip; q0 and q2 one edge (left, right), q1 and q3 the
// other for the vertical one.
using TFlipQuad = std::array<T3DPoint, 4>;

class TOverturnEffect : public TDrawFilter {
 public:
  // direction 1 .. 4 as the slide filter's; spin turns the card about its
  // centre line instead of about its nearer edge.
  TOverturnEffect(int32_t direction, bool spin, bool nonlinear, float volume) noexcept
      : Mode(spin ? direction + 4 : direction), Nonlinear(nonlinear), Volume(volume) {
    Moves = true;
  }

  void Draw(TEffController* controller) override;

  // The turn angle at the current position: π t, or π EaseInOut(t).
  float Angle() const noexcept;
  // The card over the area turned by angle (signed by the mode).
  TFlipQuad FlipQuadH(const TRect& area, bool spin, float angle) const noexcept;
  TFlipQuad FlipQuadV(const TRect& area, bool spin, float angle) const noexcept;

  // 1 .. 8: the direction, plus 4 when the card spins.
  int32_t Mode;
  bool Nonlinear;
  // Depth of the turn.
  float Volume;
};

// A corner of the area mapped into the quad.
T3DPoint MapCellH(const TFlipQuad& q, TFloatPoint corner, const TRect& area) noexcept;
T3DPoint MapCellV(const TFlipQuad& q, TFloatPoint corner, const TRect& area) noexcept;

class TTwoSlidesEffect : public TDrawFilter {
 public:
  TTwoSlidesEffect(int32_t direction, float depth, float distance, float angleDegrees) noexcept;

  // Odd calls are the first of a frame's two: they paint the background.
  void Draw(TEffController* controller) override;

  // The slide's corners moved by the step x (0 flat in place, 1 pushed back,
  // tilted) along the offset (ox, oy).
  void Transform(std::span<T3DPoint> targets, std::span<const TValuePoint> points, TFloatPoint offset,
                 float x) const noexcept;

  int32_t Direction;
  // Push-back as a share of the area's height.
  float Depth;
  // Sideways swing as a share of the area's width or height.
  float Distance;
  // Tilt at the end, radians.
  float Angle;
  int32_t DrawCount = 0;

 private:
  void DrawSlide(TEffController* controller, TFloatPoint offset, float x);
};

// A hand turning once about the reference point over the transition; the
// sector it has swept shows the texture.
class TClockEffect : public TDrawFilter {
 public:
  // mirrored: the hand turns counter-clockwise. centerX, centerY relative to
  // Rect.
  TClockEffect(bool mirrored, float centerX, float centerY) noexcept
      : CenterX(centerX), CenterY(centerY), Mirrored(mirrored) {}
  void Cleanup() override;

  // The arrow is made on the first call, for the rectangle of that moment.
  void Draw(TEffController* controller) override;
  void PutTriangle(const TValuePoint& v1, const TValuePoint& v2, const TValuePoint& v3);

  TRef<TArrow> Arrow;
  float CenterX, CenterY;
  bool Mirrored;
  TMultiTile* Tile = nullptr;  // only during Draw
};

// A straight edge turning about a pivot beyond a side or corner of the
// slide; what it has passed shows the texture.
class TBroomEffect : public TDrawFilter {
 public:
  // kind 1 .. 8: up, right, down, left, up right, down right, down left, up
  // left; 9 .. 16 the same run backwards. margin: the pivot's distance from
  // the rectangle in pixels.
  TBroomEffect(int32_t kind, float margin) noexcept;
  void Cleanup() override;

  // The broom is made on the first call; a kind outside 1 .. 16 draws nothing.
  void Draw(TEffController* controller) override;
  // Nothing before the broom exists.
  void PutTriangle(const TValuePoint& v1, const TValuePoint& v2, const TValuePoint& v3);

  TRef<TBroom> Broom;
  float Margin;
  int32_t BroomKind;
  float StartAngle = 0, AngleSpan = 0;
  TMultiTile* Tile = nullptr;  // only during Draw

 private:
  TRef<TBroom> MakeBroom() const;
};

// colour (0x00RRGGBB) darkened by shade: each channel × s >> 8 with s the
// shade rounded half to even; opaque.
uint32_t ShadedColour(uint32_t colour, float shade) noexcept;

// The slide rolled up like a sheet of paper: the roller's flat strips are
// cut into the cells of the controller's grid and each piece is drawn where
// the rolled sheet puts it, shaded; the back of the sheet shows the slide or
// a plain colour.
class TRollEffect2 : public TDrawFilter {
 public:
  // rollType 14 along an axis, 15 diagonally; direction 1 .. 8, 5 .. 8 the
  // reversed rolls. The factory sets the other fields.
  TRollEffect2(int32_t rollType, int32_t direction) noexcept : RollType(rollType), Direction(direction) {
    Moves = true;
    Reverse = direction > 4;
  }
  void Cleanup() override;

  void Draw(TEffController* controller) override;
  void PutTriangle(bool back, const TRollVertex& v1, const TRollVertex& v2, const TRollVertex& v3);

  // The roller's direction code; 0 (rolling nothing) outside the table.
  int32_t RollerDirection() const noexcept;

  int32_t RollType;
  int32_t Direction;
  TRef<TRoller3> Roller;
  TRef<T2DSeparator> BackSeparator, SheetSeparator;
  // Wraps a full turn instead of half a turn.
  bool Pipe = false;
  int32_t Radius = 0;
  bool UseColour = false;
  // 0x00RRGGBB.
  uint32_t Colour = 0;
  bool UseVolume = false;
  float Volume = 0;
  float StartPos = 0, EndPos = 0;
  // The controller's column and row of each separator column and row.
  std::vector<int32_t> ColumnMap, RowMap;
  TEffController* Controller = nullptr;

 private:
  void PrepareSeparators(TEffController* controller);
  void EnsureRoller(const TRect& bounds);
  void DrawSheetCell(int32_t i, int32_t j);
  void DrawBackCell(int32_t i, int32_t j);
  void DrawMappedTriangle(TEffTile* tile, std::span<const TValuePoint, 3> triangle) const;
  void DrawColouredTriangle(TEffTile* tile, std::span<const TValuePoint, 3> triangle) const;
};

}  // namespace tamrel
