// Bezier segments of up to four control points: evaluation, the halving
// flattening that turns quadratic and cubic segments into line points for
// the rasteriser, and the other segment operations; and TSmoother, a
// trapezoidal time-to-value profile. Plain values; one thread at a time.
#pragma once

#include <cstdint>

#include "core/base/Hooks.h"
#include "core/base/SysObj.h"
#include "core/calc/CubicBezierPoint.h"
#include "core/calc/kxFloatTypes.h"

namespace tamrel {

// Count 1 is a point, 2 a line, 3 a quadratic (start, control, end), 4 a
// cubic (start, two controls, end).
struct T2DSplineParams {
  TFloatPoint Points[4];
  int32_t Count;
};

// The flatness test: true when the piece P1..P2, whose curve point in the
// middle of its parameter range is P, may be drawn as one line.
using TBarrierFunc = bool (*)(TFloatPoint p, TFloatPoint p1, TFloatPoint p2, float barrier);
using TAddPointProc = TMethod<void(TFloatPoint p)>;
using TAddPointTimeProc = TMethod<void(TFloatPoint p, double time)>;

struct T2DSplineDrawHelper {
  TBarrierFunc Barrier;
  TAddPointProc OnAddPoint;
  TAddPointTimeProc OnAddPointTime;
  float BarrierValue;
  T2DSplineParams Spline;
};

struct TSplineBounds {
  float MinX, MinY, MaxX, MaxY;
};

struct TSplineDistance {
  double T;
  double Distance;
};

struct TCubicInnerPoints {
  TFloatPoint C1, C2;
};

// Evaluation. Quadratic segments are computed in extended precision, cubic
// ones through CubicBezierPoint; Count outside 1..4 gives (0, 0).
TFloatPoint SplinePointAt(const T2DSplineParams& spline, double t) noexcept;
long double QuadraticBezierPointExt(long double a, long double b, long double c, long double t) noexcept;
long double CubicBezierPointExt(long double a, long double b, long double c, long double d, long double t) noexcept;
// (b - a)t + a.
double LinearInterpolate(double a, double b, double t) noexcept;

void SplineClear(T2DSplineParams& spline) noexcept;
// False when four points are already there.
bool SplineAddPoint(T2DSplineParams& spline, float x, float y) noexcept;

// Chord shorter than the tolerance in both axes and the curve's middle within
// half a pixel of the chord's middle in both axes.
bool DefaultBarrier(TFloatPoint p, TFloatPoint p1, TFloatPoint p2, float barrier) noexcept;
// Spline.Count = 0, Barrier = DefaultBarrier; the caller sets the handlers
// and the points.
void InitSplineDrawHelper(T2DSplineDrawHelper& helper, float barrierValue) noexcept;
// Flattens the segment into OnAddPoint calls; the start point is never
// emitted (the caller has moved or drawn to it). Nothing below two points.
void SplineDraw(const T2DSplineDrawHelper& helper);
// SplineDraw that stops dividing a piece once its control points all lie
// beyond one side of the area: such a piece becomes one line to its end. A
// closed outline keeps its coverage inside the area, and far-off curves cost
// no more than a few points.
void SplineDrawWithin(const T2DSplineDrawHelper& helper, const TFloatRect& area);
// Flattens the part t0..t1 into OnAddPointTime calls, each point with the
// parameter where it lies.
void SplineDrawTimed(const T2DSplineDrawHelper& helper, double t0, double t1);

// The further operations; none lies on the drawing road.
TSplineBounds SplineBounds(const T2DSplineParams& spline) noexcept;
// The parts 0..t and t..1 of a cubic (de Casteljau, in double).
T2DSplineParams SplineSplitLeft(const T2DSplineParams& spline, double t) noexcept;
T2DSplineParams SplineSplitRight(const T2DSplineParams& spline, double t) noexcept;
T2DSplineParams SplineSubSegment(const T2DSplineParams& spline, double t0, double t1) noexcept;
// Raises a line to a quadratic or a quadratic to a cubic; false otherwise.
bool SplineElevate(T2DSplineParams& spline) noexcept;
// The inner control points of the cubic through a, b, c, d at t = 0, 1/3, 2/3, 1.
TCubicInnerPoints CubicControlPoints(TFloatPoint a, TFloatPoint b, TFloatPoint c, TFloatPoint d) noexcept;
// The control point of the quadratic through a (t = 0), b (at t) and c (t = 1).
TFloatPoint QuadControlPoint(TFloatPoint a, TFloatPoint b, TFloatPoint c, double t) noexcept;
// The parameter and distance of the curve point nearest to p, searched over
// the flattening's pieces.
TSplineDistance SplineDistanceTo(const T2DSplineDrawHelper& helper, TFloatPoint p, double t0 = 0, double t1 = 1);

// Maps a time to a value with even acceleration, constant speed and even
// deceleration.
class TSmoother : public TRefObject {
public:
  void Init(float accelTime, float linearTime, float decelTime, float startValue, float endValue) noexcept;
  float ValueAt(float t) const noexcept;
  float ValueAt(int32_t t) const noexcept;

private:
  float fAccelTime = 0;
  float fLinearTime = 0;
  float fDecelTime = 0;
  float fAccelEnd = 0;
  float fDecelEnd = 0;
  float fStartValue = 0;
  float fEndValue = 0;
  float fG = 0;
  float fInvAccelTime = 0;
  float fInvDecelTime = 0;
};

}  // namespace tamrel
