// The flip and swap transitions: filters that build their own 3D geometry
// and draw it through the controller's tiles. Both paint the whole area
// opaque black first. The flip turns the slide over like a card (the drawer
// gives it the previous slide in the first half, the current one in the
// second); the swap moves both slides apart in depth and exchanges them,
// drawn twice per frame, one slide each time.
#pragma once

#include <array>
#include <cstdint>

#include "core/calc/kxFloatTypes.h"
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

}  // namespace tamrel
