// One coordinate of a cubic Bezier segment. The text renderer evaluates glyph
// and path segments with it; the easing curves of the calculator share it so
// both draw exactly the same curve.
#pragma once

namespace tamrel {

// a(1-t)^3 + 3b t(1-t)^2 + 3c t^2(1-t) + d t^3, in double, evaluated as
// ((a(1-t) + 3bt)(1-t) + 3ct^2)(1-t) + dt^3.
double CubicBezierPoint(float a, float b, float c, float d, double t) noexcept;

}  // namespace tamrel
