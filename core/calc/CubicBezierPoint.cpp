#include "core/calc/CubicBezierPoint.h"

namespace tamrel {

double CubicBezierPoint(float a, float b, float c, float d, double t) noexcept {
  // The nested order of evaluation is part of the result: glyph outlines,
  // key frames and easing curves must land on the same doubles.
  const double s = 1.0 - t;
  return ((a * s + b * (3.0 * t)) * s + c * (3.0 * t * t)) * s + d * (t * t * t);
}

}  // namespace tamrel
