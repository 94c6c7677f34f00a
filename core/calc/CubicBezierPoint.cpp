#include "core/calc/CubicBezierPoint.h"

namespace tamrel {

double CubicBezierPoint(float a, float b, float c, float d, double t) noexcept {
  const double s = 1.0 - t;
  return a * s * s * s + 3.0 * b * t * s * s + 3.0 * c * t * t * s + d * t * t * t;
}

}  // namespace tamrel
