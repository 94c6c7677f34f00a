#include "text/paths/kxSplines.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <cmath>

namespace tamrel {

namespace {

// Deep enough for any segment of the clamped coordinate range to shrink
// below a pixel.
constexpr int32_t kFlattenDepth = 32;

float HalfParameter(double t0, double t1) noexcept { return static_cast<float>((t0 + t1) * 0.5); }

double SquaredDistance(TFloatPoint a, TFloatPoint b) noexcept {
  const double dx = static_cast<double>(a.X) - b.X;
  const double dy = static_cast<double>(a.Y) - b.Y;
  return dx * dx + dy * dy;
}

struct TDoublePoint {
  double X, Y;
};

TDoublePoint LerpD(TDoublePoint a, TDoublePoint b, double t) noexcept {
  return TDoublePoint{a.X + (b.X - a.X) * t, a.Y + (b.Y - a.Y) * t};
}

// The control points of a piece of the segment: the piece lies in their
// convex hull.
struct TPieceHull {
  TDoublePoint P[4];
  int32_t Count;
};

TPieceHull HullOf(const T2DSplineParams& spline) noexcept {
  TPieceHull hull{};
  hull.Count = spline.Count;
  for (int32_t i = 0; i < spline.Count; ++i) hull.P[i] = TDoublePoint{spline.Points[i].X, spline.Points[i].Y};
  return hull;
}

// De Casteljau: the hulls of the two parts at local parameter u.
void SplitHull(const TPieceHull& hull, double u, TPieceHull& left, TPieceHull& right) noexcept {
  TDoublePoint row[4];
  const int32_t n = hull.Count;
  std::copy(hull.P, hull.P + n, row);
  left.Count = right.Count = n;
  for (int32_t level = 0; level < n; ++level) {
    left.P[level] = row[0];
    right.P[n - 1 - level] = row[n - 1 - level];
    for (int32_t i = 0; i + 1 < n - level; ++i) row[i] = LerpD(row[i], row[i + 1], u);
  }
}

bool HullOutside(const TPieceHull& hull, const TFloatRect& area) noexcept {
  bool left = true, right = true, above = true, below = true;
  for (int32_t i = 0; i < hull.Count; ++i) {
    left = left && hull.P[i].X < area.Left;
    right = right && hull.P[i].X > area.Right;
    above = above && hull.P[i].Y < area.Top;
    below = below && hull.P[i].Y > area.Bottom;
  }
  return left || right || above || below;
}

TFloatPoint Lerp(TFloatPoint a, TFloatPoint b, double t) noexcept {
  return TFloatPoint{static_cast<float>(a.X + (static_cast<double>(b.X) - a.X) * t),
                     static_cast<float>(a.Y + (static_cast<double>(b.Y) - a.Y) * t)};
}

// SplinePointAt, here where the halving can inline it.
inline TFloatPoint PointAt(const T2DSplineParams& spline, double t) noexcept {
  const TFloatPoint* p = spline.Points;
  switch (spline.Count) {
    case 1:
      return p[0];
    case 2:
      return Lerp(p[0], p[1], t);
    case 3:
      return TFloatPoint{static_cast<float>(QuadraticBezierPointExt(p[0].X, p[1].X, p[2].X, t)),
                         static_cast<float>(QuadraticBezierPointExt(p[0].Y, p[1].Y, p[2].Y, t))};
    case 4:
      return TFloatPoint{static_cast<float>(CubicBezierPoint(p[0].X, p[1].X, p[2].X, p[3].X, t)),
                         static_cast<float>(CubicBezierPoint(p[0].Y, p[1].Y, p[2].Y, p[3].Y, t))};
    default:
      return TFloatPoint{0, 0};
  }
}

// True when every point lies inside the area by a margin that the rounding
// of de Casteljau splits (convex combinations) cannot cross: then no piece's
// hull can leave the area, and the pieces need no hulls.
// Read from the curve's own points, the hull's before they are converted.
bool HullWellInside(const T2DSplineParams& spline, const TFloatRect& area) noexcept {
  constexpr double kMargin = 1.0 / 64;
  constexpr double kMagnitude = 16777216.0;  // split errors stay far below the margin
  for (int32_t i = 0; i < spline.Count; ++i) {
    const TDoublePoint p{spline.Points[i].X, spline.Points[i].Y};
    if (!(std::fabs(p.X) <= kMagnitude && std::fabs(p.Y) <= kMagnitude && p.X >= area.Left + kMargin &&
          p.X <= area.Right - kMargin && p.Y >= area.Top + kMargin && p.Y <= area.Bottom - kMargin))
      return false;
  }
  return true;
}

// The lowest and highest power of two in a finite non-zero float: x is a
// multiple of 2^Low and |x| < 2^High.
struct TBitSpan {
  int32_t Low, High;
};

TBitSpan BitSpanOf(float x) noexcept {
  const auto bits = std::bit_cast<uint32_t>(x);
  const auto biased = static_cast<int32_t>((bits >> 23) & 0xFFu);
  uint32_t significand = bits & 0x7FFFFFu;
  if (biased != 0) significand |= 0x800000u;
  const int32_t unit = (biased != 0 ? biased : 1) - 150;  // the value of the significand's lowest bit
  return TBitSpan{unit + std::countr_zero(significand), unit + static_cast<int32_t>(std::bit_width(significand))};
}

// SplinePointAt with a quadratic's coefficients worked out once per curve:
// the same extended-precision operations in the same order, fewer per point
// (their coefficients only once a point needs them). When the
// points span W bits (multiples of 2^Low below 2^High, W = High - Low) and
// the parameter lies in -1..1 with d fraction bits, every coefficient,
// product and sum of the formula is a multiple of 2^(Low - 2d) below
// 2^(High + 4): with W + 4 + 2d <= 53 each is exact in double as in extended
// precision, so both round the same exact value once, to single precision,
// and the double path is taken.
class TPointEvaluator {
public:
  explicit TPointEvaluator(const T2DSplineParams& spline) noexcept : fSpline(spline) {
    if (spline.Count != 3) return;
    const int32_t fractionBits = ExactFractionBits(spline.Points);
    if (fractionBits < 0) return;
    fHasExactPath = true;
    fFractionBits = fractionBits;
    fExactScale = std::bit_cast<double>(static_cast<uint64_t>(1023 + fractionBits) << 52);
    const TFloatPoint* p = spline.Points;
    for (int32_t axis = 0; axis < 2; ++axis) {
      // Exact, as the extended-precision coefficients are.
      const double a = axis == 0 ? p[0].X : p[0].Y, b = axis == 0 ? p[1].X : p[1].Y, c = axis == 0 ? p[2].X : p[2].Y;
      fSquareD[axis] = a - 2 * b + c;
      fLinearD[axis] = 2 * (a - b);
      fConstantD[axis] = a;
    }
  }
  TFloatPoint operator()(double t) const noexcept {
    if (fSpline.Count != 3) return PointAt(fSpline, t);
    return IsExactParameter(t) ? ExactPoint(t) : ExtendedPoint(t);
  }
  // The point at the midpoint of a halving `level` deep from 0..1: an odd
  // multiple of 2^-level (exact in single precision up to the limit), so its
  // fraction bits are known without testing them.
  [[gnu::always_inline]] TFloatPoint AtHalving(double t, int32_t level) const noexcept {
    if (fSpline.Count != 3 || level > kMaxFractionBits) return (*this)(t);
    return level <= fFractionBits ? ExactPoint(t) : ExtendedPoint(t);
  }

private:
  static constexpr int32_t kMaxFractionBits = 24;  // also keeps t * fExactScale an exact integer test

  // The fraction bits a parameter may have for the double path, or -1
  // (infinite or NaN points, or too wide a span).
  static int32_t ExactFractionBits(const TFloatPoint* p) noexcept {
    int32_t low = INT32_MAX, high = INT32_MIN;
    // The six coordinates read straight from the points, unrolled.
#pragma GCC unroll 6
    for (int32_t k = 0; k < 6; ++k) {
      const float x = (k & 1) == 0 ? p[k >> 1].X : p[k >> 1].Y;
      if (!std::isfinite(x)) return -1;
      if (x == 0) continue;
      const TBitSpan span = BitSpanOf(x);
      low = std::min(low, span.Low);
      high = std::max(high, span.High);
    }
    if (low > high) return kMaxFractionBits;  // all zero
    const int32_t spare = 53 - 4 - (high - low);
    return spare < 0 ? -1 : std::min(spare / 2, kMaxFractionBits);
  }
  [[gnu::always_inline]] TFloatPoint ExactPoint(double t) const noexcept {
    return TFloatPoint{static_cast<float>(fSquareD[0] * t * t - fLinearD[0] * t + fConstantD[0]),
                       static_cast<float>(fSquareD[1] * t * t - fLinearD[1] * t + fConstantD[1])};
  }
  [[gnu::noinline]] TFloatPoint ExtendedPoint(double t) const noexcept {
    if (!fExtendedReady) PrepareExtended();
    const long double u = t;
    return TFloatPoint{static_cast<float>(fSquare[0] * u * u - fLinear[0] * u + fConstant[0]),
                       static_cast<float>(fSquare[1] * u * u - fLinear[1] * u + fConstant[1])};
  }
  // The extended-precision coefficients, worked out when first needed.
  void PrepareExtended() const noexcept {
    const TFloatPoint* p = fSpline.Points;
    for (int32_t axis = 0; axis < 2; ++axis) {
      const long double a = axis == 0 ? p[0].X : p[0].Y, b = axis == 0 ? p[1].X : p[1].Y;
      const long double c = axis == 0 ? p[2].X : p[2].Y;
      fSquare[axis] = a - 2 * b + c;
      fLinear[axis] = 2 * (a - b);
      fConstant[axis] = a;
    }
    fExtendedReady = true;
  }
  bool IsExactParameter(double t) const noexcept {
    const double scaled = t * fExactScale;
    return fHasExactPath && std::fabs(t) <= 1 && scaled == static_cast<double>(static_cast<int64_t>(scaled));
  }

  const T2DSplineParams& fSpline;
  mutable bool fExtendedReady = false;
  mutable long double fSquare[2], fLinear[2], fConstant[2];
  double fSquareD[2]{}, fLinearD[2]{}, fConstantD[2]{};
  bool fHasExactPath = false;
  int32_t fFractionBits = -1;  // -1 without the double path
  double fExactScale = 1;      // 2^(fraction bits)
};

// The halving shared by the drawing and the distance search: each piece
// whose parameter range is empty, whose depth is spent or that passes the
// barrier reaches `leaf` with its end point, in curve order. With an area, a
// piece whose control points all lie beyond one of its sides is not divided
// further either. Depth first, left halves first: the right halves wait on
// a stack (each level adds at most one).
template <class Leaf, class Barrier>
void HalvePieces(const T2DSplineDrawHelper& helper, const TPointEvaluator& pointAt, const Barrier& barrier,
                 int32_t depth, TFloatPoint a, TFloatPoint b, double t0, double t1, Leaf& leaf, const TFloatRect* area,
                 const TPieceHull* hull) {
  struct TPiece {
    TFloatPoint A, B;
    double T0, T1;
    int32_t Depth;
  };
  TPiece pending[kFlattenDepth];
  TPieceHull pendingHulls[kFlattenDepth];  // written only with an area
  int32_t count = 0;
  TPiece piece{a, b, t0, t1, std::min(depth, kFlattenDepth)};
  // From 0..1 a midpoint's depth tells its fraction bits.
  const int32_t levelBase = t0 == 0 && t1 == 1 ? piece.Depth + 1 : 0;
  TPieceHull pieceHull;
  if (area) pieceHull = *hull;
  for (;;) {
    bool whole = piece.Depth < 1 || piece.T1 - piece.T0 <= 0 || (area && HullOutside(pieceHull, *area));
    if (!whole) {
      const double tm = HalfParameter(piece.T0, piece.T1);
      const TFloatPoint m = levelBase > 0 ? pointAt.AtHalving(tm, levelBase - piece.Depth) : pointAt(tm);
      whole = barrier(m, piece.A, piece.B, helper.BarrierValue);
      if (!whole) {
        if (area) {
          TPieceHull leftHull;
          SplitHull(pieceHull, (tm - piece.T0) / (piece.T1 - piece.T0), leftHull, pendingHulls[count]);
          pieceHull = leftHull;
        }
        pending[count++] = TPiece{m, piece.B, tm, piece.T1, piece.Depth - 1};
        piece = TPiece{piece.A, m, piece.T0, tm, piece.Depth - 1};
        continue;
      }
    }
    leaf(piece.B, piece.T1);
    if (count == 0) return;
    --count;
    piece = pending[count];
    if (area) pieceHull = pendingHulls[count];
  }
}

// The default barrier is called directly, where it can be inlined.
template <class Leaf>
void FlattenPieces(const T2DSplineDrawHelper& helper, int32_t depth, TFloatPoint a, TFloatPoint b, double t0, double t1,
                   Leaf& leaf, const TFloatRect* area = nullptr, const TPieceHull* hull = nullptr) {
  const TPointEvaluator pointAt(helper.Spline);
  if (helper.Barrier == &DefaultBarrier)
    HalvePieces(helper, pointAt, DefaultBarrier, depth, a, b, t0, t1, leaf, area, hull);
  else
    HalvePieces(helper, pointAt, helper.Barrier, depth, a, b, t0, t1, leaf, area, hull);
}

TFloatPoint ToSingle(TDoublePoint p) noexcept { return TFloatPoint{static_cast<float>(p.X), static_cast<float>(p.Y)}; }

// The de Casteljau construction of a cubic at t: the left part's points are
// p0, l1, l2, mid and the right part's mid, r1, r2, p3.
struct TCubicSplit {
  TDoublePoint L1, L2, Mid, R1, R2;
};

TCubicSplit SplitCubic(const TFloatPoint (&p)[4], double t) noexcept {
  const TDoublePoint p0{p[0].X, p[0].Y}, p1{p[1].X, p[1].Y}, p2{p[2].X, p[2].Y}, p3{p[3].X, p[3].Y};
  const TDoublePoint a = LerpD(p0, p1, t), b = LerpD(p1, p2, t), c = LerpD(p2, p3, t);
  const TDoublePoint ab = LerpD(a, b, t), bc = LerpD(b, c, t);
  return TCubicSplit{a, ab, LerpD(ab, bc, t), bc, c};
}

// Splitting reads four points: lower degrees are raised first, which keeps
// the curve.
T2DSplineParams AsCubic(const T2DSplineParams& spline) noexcept {
  T2DSplineParams cubic = spline;
  while (cubic.Count >= 2 && cubic.Count < 4) SplineElevate(cubic);
  return cubic;
}

}  // namespace

// --- Evaluation ---

long double QuadraticBezierPointExt(long double a, long double b, long double c, long double t) noexcept {
  return (a - 2 * b + c) * t * t - 2 * (a - b) * t + a;
}

long double CubicBezierPointExt(long double a, long double b, long double c, long double d, long double t) noexcept {
  const long double s = 1 - t;
  return ((a * s + b * (3 * t)) * s + c * (3 * t * t)) * s + d * (t * t * t);
}

double LinearInterpolate(double a, double b, double t) noexcept { return (b - a) * t + a; }

TFloatPoint SplinePointAt(const T2DSplineParams& spline, double t) noexcept { return PointAt(spline, t); }

void SplineClear(T2DSplineParams& spline) noexcept { spline.Count = 0; }

bool SplineAddPoint(T2DSplineParams& spline, float x, float y) noexcept {
  if (spline.Count < 0) spline.Count = 0;
  if (spline.Count >= 4) return false;
  spline.Points[spline.Count++] = TFloatPoint{x, y};
  return true;
}

// --- Flattening ---

bool DefaultBarrier(TFloatPoint p, TFloatPoint p1, TFloatPoint p2, float barrier) noexcept {
  return std::fabs(p1.X - p2.X) < barrier && std::fabs(p1.Y - p2.Y) < barrier &&
         std::fabs((p1.X + p2.X) * 0.5f - p.X) < 0.5f && std::fabs((p1.Y + p2.Y) * 0.5f - p.Y) < 0.5f;
}

void InitSplineDrawHelper(T2DSplineDrawHelper& helper, float barrierValue) noexcept {
  helper.Spline.Count = 0;
  helper.Barrier = &DefaultBarrier;
  helper.BarrierValue = barrierValue;
}

void SplineDraw(const T2DSplineDrawHelper& helper) {
  const T2DSplineParams& spline = helper.Spline;
  if (spline.Count < 2 || spline.Count > 4) return;
  auto emit = [&helper](TFloatPoint p, double) { helper.OnAddPoint(p); };
  FlattenPieces(helper, kFlattenDepth, spline.Points[0], spline.Points[spline.Count - 1], 0, 1, emit);
}

void SplineDrawWithin(const T2DSplineDrawHelper& helper, const TFloatRect& area) {
  const T2DSplineParams& spline = helper.Spline;
  if (spline.Count < 2 || spline.Count > 4) return;
  auto emit = [&helper](TFloatPoint p, double) { helper.OnAddPoint(p); };
  if (HullWellInside(spline, area)) {
    FlattenPieces(helper, kFlattenDepth, spline.Points[0], spline.Points[spline.Count - 1], 0, 1, emit);
    return;
  }
  const TPieceHull hull = HullOf(spline);
  FlattenPieces(helper, kFlattenDepth, spline.Points[0], spline.Points[spline.Count - 1], 0, 1, emit, &area, &hull);
}

void SplineDrawTimed(const T2DSplineDrawHelper& helper, double t0, double t1) {
  const T2DSplineParams& spline = helper.Spline;
  if (spline.Count < 2 || spline.Count > 4) return;
  auto emit = [&helper](TFloatPoint p, double t) { helper.OnAddPointTime(p, t); };
  FlattenPieces(helper, kFlattenDepth, SplinePointAt(spline, t0), SplinePointAt(spline, t1), t0, t1, emit);
}

// --- Further operations ---

TSplineBounds SplineBounds(const T2DSplineParams& spline) noexcept {
  if (spline.Count < 1) return TSplineBounds{0, 0, 0, 0};
  const int32_t count = spline.Count > 4 ? 4 : spline.Count;
  TSplineBounds bounds{spline.Points[0].X, spline.Points[0].Y, spline.Points[0].X, spline.Points[0].Y};
  for (int32_t i = 1; i < count; ++i) {
    const TFloatPoint& p = spline.Points[i];
    if (p.X < bounds.MinX) bounds.MinX = p.X;
    if (p.Y < bounds.MinY) bounds.MinY = p.Y;
    if (p.X > bounds.MaxX) bounds.MaxX = p.X;
    if (p.Y > bounds.MaxY) bounds.MaxY = p.Y;
  }
  return bounds;
}

T2DSplineParams SplineSplitLeft(const T2DSplineParams& spline, double t) noexcept {
  T2DSplineParams part = AsCubic(spline);
  if (part.Count != 4) return part;
  const TCubicSplit split = SplitCubic(part.Points, t);
  part.Points[1] = ToSingle(split.L1);
  part.Points[2] = ToSingle(split.L2);
  part.Points[3] = ToSingle(split.Mid);
  return part;
}

T2DSplineParams SplineSplitRight(const T2DSplineParams& spline, double t) noexcept {
  T2DSplineParams part = AsCubic(spline);
  if (part.Count != 4) return part;
  const TCubicSplit split = SplitCubic(part.Points, t);
  part.Points[0] = ToSingle(split.Mid);
  part.Points[1] = ToSingle(split.R1);
  part.Points[2] = ToSingle(split.R2);
  return part;
}

T2DSplineParams SplineSubSegment(const T2DSplineParams& spline, double t0, double t1) noexcept {
  T2DSplineParams part = spline;
  if (t1 < t0) return part;
  if (t1 < 1) part = SplineSplitLeft(part, t1);
  if (t0 > 0) part = SplineSplitRight(part, t0 / t1);
  return part;
}

bool SplineElevate(T2DSplineParams& spline) noexcept {
  TFloatPoint* p = spline.Points;
  if (spline.Count == 2) {
    p[2] = p[1];
    p[1] = TFloatPoint{(p[0].X + p[2].X) * 0.5f, (p[0].Y + p[2].Y) * 0.5f};
    spline.Count = 3;
    return true;
  }
  if (spline.Count == 3) {
    const TFloatPoint q0 = p[0], q1 = p[1], q2 = p[2];
    p[1] = TFloatPoint{q0.X + 2 * (q1.X - q0.X) / 3, q0.Y + 2 * (q1.Y - q0.Y) / 3};
    p[2] = TFloatPoint{q1.X + (q2.X - q1.X) / 3, q1.Y + (q2.Y - q1.Y) / 3};
    p[3] = q2;
    spline.Count = 4;
    return true;
  }
  return false;
}

TCubicInnerPoints CubicControlPoints(TFloatPoint a, TFloatPoint b, TFloatPoint c, TFloatPoint d) noexcept {
  return TCubicInnerPoints{
      TFloatPoint{(2 * d.X + 18 * b.X - 5 * a.X - 9 * c.X) / 6, (2 * d.Y + 18 * b.Y - 5 * a.Y - 9 * c.Y) / 6},
      TFloatPoint{(18 * c.X + 2 * a.X - 9 * b.X - 5 * d.X) / 6, (18 * c.Y + 2 * a.Y - 9 * b.Y - 5 * d.Y) / 6}};
}

TFloatPoint QuadControlPoint(TFloatPoint a, TFloatPoint b, TFloatPoint c, double t) noexcept {
  const double divisor = 2 * (t - t * t);
  // b at an end of the range does not fix the control point.
  if (std::fabs(divisor) < 1e-7) return t < 0.5 ? a : c;
  auto axis = [t, divisor](double a, double b, double c) {
    return static_cast<float>((2 * t * a + (b - a) - t * t * (a + c)) / divisor);
  };
  return TFloatPoint{axis(a.X, b.X, c.X), axis(a.Y, b.Y, c.Y)};
}

TSplineDistance SplineDistanceTo(const T2DSplineDrawHelper& helper, TFloatPoint p, double t0, double t1) {
  const T2DSplineParams& spline = helper.Spline;
  TSplineDistance best{t0, SquaredDistance(p, SplinePointAt(spline, t0))};
  if (t0 < t1 && spline.Count > 1 && spline.Count <= 4) {
    bool found = false;
    TSplineDistance nearest{t1, 0};
    // Leaves come in curve order, so only a strictly nearer one replaces the
    // first half's answer.
    auto visit = [&](TFloatPoint end, double t) {
      const double d = SquaredDistance(p, end);
      if (!found || d < nearest.Distance) nearest = TSplineDistance{t, d};
      found = true;
    };
    FlattenPieces(helper, kFlattenDepth, SplinePointAt(spline, t0), SplinePointAt(spline, t1), t0, t1, visit);
    if (found && nearest.Distance < best.Distance) best = nearest;
  }
  return TSplineDistance{best.T, std::sqrt(best.Distance)};
}

// --- TSmoother ---

void TSmoother::Init(float accelTime, float linearTime, float decelTime, float startValue, float endValue) noexcept {
  fAccelTime = accelTime;
  fLinearTime = linearTime;
  fDecelTime = decelTime;
  fStartValue = startValue;
  fEndValue = endValue;
  fAccelEnd = accelTime + linearTime;
  fDecelEnd = fAccelEnd + decelTime;
  fG = fDecelEnd > 0 ? (endValue - startValue) / (fDecelEnd + linearTime) : 0;
  fInvAccelTime = accelTime > 0 ? 1 / accelTime : 0;
  fInvDecelTime = decelTime > 0 ? 1 / decelTime : 0;
}

float TSmoother::ValueAt(float t) const noexcept {
  if (t <= 0) return fStartValue;
  if (t < fAccelTime) {
    const float share = t * fInvAccelTime;
    return share * share * (fAccelTime * fG) + fStartValue;
  }
  if (t <= fAccelEnd) return (t - fAccelTime) * (2 * fG) + fAccelTime * fG + fStartValue;
  if (t >= fDecelEnd) return fEndValue;
  const float rest = 1 - (t - fAccelEnd) * fInvDecelTime;
  return (1 - rest * rest) * (fDecelTime * fG) + (fAccelTime + 2 * fLinearTime) * fG + fStartValue;
}

float TSmoother::ValueAt(int32_t t) const noexcept { return ValueAt(static_cast<float>(t)); }

}  // namespace tamrel
