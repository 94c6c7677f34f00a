/*
 * Provides single-precision 2D and 3D geometry: points, vectors, rectangles, coordinate bases and
 * a sortable point list. Rectangles are half-open and become empty when right or bottom does not
 * exceed left or top. Divisions and normalisations are guarded by IsNotNearZero and return their
 * input unchanged near zero. A basis stores its axes with a precomputed inverse determinant, so
 * mapping back from world space uses Cramer's rule without a division. The sorter permutes an
 * index array instead of moving the points.
 */
#include "core/calc/kxFloatTypes.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <numeric>

#include "core/base/kpTypes.h"

namespace tamrel {

// IntersectFloatRect stores this value whenever the overlap is empty.
const TFloatRect EmptyFloatRect = {std::bit_cast<float>(0x7F7FC99Eu), std::bit_cast<float>(0x7F7FC99Eu),
                                   std::bit_cast<float>(0x00000001u), std::bit_cast<float>(0x00000001u)};

// --- Constructors ----------------------------------------------------------

TFloatPoint MakeFloatPoint(float x, float y) noexcept { return {x, y}; }
TFloatSize MakeFloatSize(float width, float height) noexcept { return {width, height}; }
TFlatVector MakeFlatVector(float x, float y) noexcept { return {x, y}; }
T3DPoint Make3DPoint(float x, float y, float z) noexcept { return {x, y, z}; }
T3DVector Make3DVector(float x, float y, float z) noexcept { return {x, y, z}; }
T3DPoint Make3DPointFrom2D(TFloatPoint p, float z) noexcept { return {p.X, p.Y, z}; }
T3DVector Make3DVectorFrom2D(TFlatVector v, float z) noexcept { return {v.X, v.Y, z}; }
TFloatRect MakeFloatRect(float left, float top, float right, float bottom) noexcept {
  return {left, top, right, bottom};
}
TFloatRect MakeFloatRectBounds(float x, float y, float width, float height) noexcept {
  // For x = 1, width = 3, the right edge is 4.
  return {x, y, x + width, y + height};
}

TFloatRect IntRectToFloatRect(const TRect& r) noexcept {
  return {static_cast<float>(r.Left), static_cast<float>(r.Top), static_cast<float>(r.Right),
          static_cast<float>(r.Bottom)};
}
TFloatPoint IntPointToFloatPoint(const TPoint& p) noexcept { return {static_cast<float>(p.X), static_cast<float>(p.Y)}; }
TFloatRect IntSizeToFloatRect(const TPoint& size) noexcept {
  return {0, 0, static_cast<float>(size.X), static_cast<float>(size.Y)};
}
TFloatPoint IntRectCenter(const TRect& r) noexcept {
  // Adding in 64 bits avoids int32 overflow on the sum. Left 1 and Right 4 give 2.5.
  return {static_cast<float>(static_cast<double>(int64_t{r.Left} + r.Right) * 0.5),
          static_cast<float>(static_cast<double>(int64_t{r.Top} + r.Bottom) * 0.5)};
}

// --- Rectangles ------------------------------------------------------------

float FloatRectWidth(const TFloatRect& r) noexcept { return r.Right - r.Left; }
float FloatRectHeight(const TFloatRect& r) noexcept { return r.Bottom - r.Top; }

// Zero width already counts as empty. A NaN coordinate makes both comparisons false, so such a
// rectangle is not empty.
bool IsFloatRectEmpty(const TFloatRect& r) noexcept { return r.Right <= r.Left || r.Bottom <= r.Top; }

bool SameFloatRect(const TFloatRect& a, const TFloatRect& b) noexcept {
  return a.Left == b.Left && a.Top == b.Top && a.Right == b.Right && a.Bottom == b.Bottom;
}

bool SameFloatRectWithin(const TFloatRect& a, const TFloatRect& b, float eps) noexcept {
  // The comparison is strict, so an eps of 0 never matches, even for identical rectangles.
  return std::fabs(a.Left - b.Left) < eps && std::fabs(a.Top - b.Top) < eps && std::fabs(a.Right - b.Right) < eps &&
         std::fabs(a.Bottom - b.Bottom) < eps;
}

bool PointInFloatRect(const TFloatRect& r, TFloatPoint p) noexcept {
  // Left and top edges are inside, right and bottom are outside: in a rectangle from 0 to 10, x =
  // 10 is not contained.
  return r.Left <= p.X && p.X < r.Right && r.Top <= p.Y && p.Y < r.Bottom;
}

bool InflateFloatRect(TFloatRect& r, double dx, double dy) noexcept {
  // The arithmetic is done in double and rounded once to float; a negative amount shrinks the
  // rectangle. The result is always true.
  r = {static_cast<float>(r.Left - dx), static_cast<float>(r.Top - dy), static_cast<float>(r.Right + dx),
       static_cast<float>(r.Bottom + dy)};
  return true;
}

bool OffsetFloatRect(TFloatRect& r, double dx, double dy) noexcept {
  r = {static_cast<float>(r.Left + dx), static_cast<float>(r.Top + dy), static_cast<float>(r.Right + dx),
       static_cast<float>(r.Bottom + dy)};
  return true;
}

bool IntersectFloatRect(TFloatRect& dest, const TFloatRect& a, const TFloatRect& b) noexcept {
  // Only strict comparisons replace a's values, so a tie or a NaN keeps a's.
  TFloatRect r = a;
  // r starts as a copy, and dest is written only at the end, so dest may be the same object as a
  // or b.
  if (b.Left > a.Left) r.Left = b.Left;
  if (b.Top > a.Top) r.Top = b.Top;
  if (b.Right < a.Right) r.Right = b.Right;
  if (b.Bottom < a.Bottom) r.Bottom = b.Bottom;
  if (IsFloatRectEmpty(r)) {
    dest = EmptyFloatRect;
    return false;
  }
  dest = r;
  return true;
}

// --- Points and vectors ----------------------------------------------------

TFloatPoint OffsetFloatPoint(TFloatPoint p, float dx, float dy) noexcept { return {p.X + dx, p.Y + dy}; }
T3DPoint Offset3DPoint(T3DPoint p, float dx, float dy, float dz) noexcept { return {p.X + dx, p.Y + dy, p.Z + dz}; }
TFloatPoint AddFloatPoints(TFloatPoint a, TFloatPoint b) noexcept { return {a.X + b.X, a.Y + b.Y}; }
TFloatPoint MoveFloatPointBy(TFloatPoint p, TFlatVector v) noexcept { return {p.X + v.X, p.Y + v.Y}; }
TFlatVector Add2DVectors(TFlatVector a, TFlatVector b) noexcept { return {a.X + b.X, a.Y + b.Y}; }
T3DPoint Add3DVectorTo3DPoint(T3DPoint p, T3DVector v) noexcept { return {p.X + v.X, p.Y + v.Y, p.Z + v.Z}; }
T3DVector Add3DVectors(T3DVector a, T3DVector b) noexcept { return {a.X + b.X, a.Y + b.Y, a.Z + b.Z}; }
TFlatVector VectorBetweenPoints(TFloatPoint a, TFloatPoint b) noexcept { return {b.X - a.X, b.Y - a.Y}; }
T3DVector VectorBetween3DPoints(T3DPoint a, T3DPoint b) noexcept { return {b.X - a.X, b.Y - a.Y, b.Z - a.Z}; }
TFloatPoint ScaleFloatPoint(TFloatPoint p, float s) noexcept { return {p.X * s, p.Y * s}; }
TFlatVector ScaleFlatVector(TFlatVector v, float s) noexcept { return {v.X * s, v.Y * s}; }
T3DVector Scale3DVector(T3DVector v, float s) noexcept { return {v.X * s, v.Y * s, v.Z * s}; }
TFlatVector ScaleFlatVectorXY(TFlatVector v, float sx, float sy) noexcept { return {v.X * sx, v.Y * sy}; }
TFloatPoint MidFloatPoint(TFloatPoint a, TFloatPoint b) noexcept { return {(a.X + b.X) * 0.5f, (a.Y + b.Y) * 0.5f}; }
T3DPoint Mid3DPoint(T3DPoint a, T3DPoint b) noexcept {
  return {(a.X + b.X) * 0.5f, (a.Y + b.Y) * 0.5f, (a.Z + b.Z) * 0.5f};
}
bool SameFloatPoint(TFloatPoint a, TFloatPoint b) noexcept { return a.X == b.X && a.Y == b.Y; }
bool SameFlatVector(TFlatVector a, TFlatVector b) noexcept { return a.X == b.X && a.Y == b.Y; }
bool Same3DPoint(T3DPoint a, T3DPoint b) noexcept { return a.X == b.X && a.Y == b.Y && a.Z == b.Z; }
bool HasDuplicate3DPoints(T3DPoint a, T3DPoint b, T3DPoint c) noexcept {
  return Same3DPoint(a, b) || Same3DPoint(b, c) || Same3DPoint(a, c);
}

float FloatPointDistance(TFloatPoint a, TFloatPoint b) noexcept {
  return FlatVectorLength(VectorBetweenPoints(a, b));
}
float Distance3D(T3DPoint a, T3DPoint b) noexcept { return Vector3DLength(VectorBetween3DPoints(a, b)); }
float FlatVectorLength(TFlatVector v) noexcept { return std::sqrt(v.X * v.X + v.Y * v.Y); }
float Vector3DLength(T3DVector v) noexcept { return std::sqrt(v.X * v.X + v.Y * v.Y + v.Z * v.Z); }
float DotFlatVectors(TFlatVector a, TFlatVector b) noexcept { return a.X * b.X + a.Y * b.Y; }
float Dot3DVectors(T3DVector a, T3DVector b) noexcept { return a.X * b.X + a.Y * b.Y + a.Z * b.Z; }
T3DVector Cross3DVectors(T3DVector a, T3DVector b) noexcept {
  // For X (1,0,0) and Y (0,1,0), the result is Z (0,0,1).
  return {a.Y * b.Z - b.Y * a.Z, a.Z * b.X - b.Z * a.X, a.X * b.Y - b.X * a.Y};
}
// (1, 0) becomes (0, -1), while TurnVectorPlus90 below gives (0, 1).
TFlatVector TurnVectorMinus90(TFlatVector v) noexcept { return {v.Y, -v.X}; }
TFlatVector TurnVectorPlus90(TFlatVector v) noexcept { return {-v.Y, v.X}; }

TFlatVector ShorterVector(TFlatVector a, TFlatVector b) noexcept {
  // Squared lengths are compared to avoid square roots; on a tie b is returned.
  return DotFlatVectors(b, b) > DotFlatVectors(a, a) ? a : b;
}

TFlatVector Combine2DVectors(TFlatVector a, TFlatVector b, float s, float t) noexcept {
  return {a.X * s + b.X * t, a.Y * s + b.Y * t};
}
T3DVector Combine3DVectors(T3DVector a, T3DVector b, float s, float t) noexcept {
  return {a.X * s + b.X * t, a.Y * s + b.Y * t, a.Z * s + b.Z * t};
}
T3DVector Combine3Axes(T3DVector a, T3DVector b, T3DVector c, float u, float v, float w) noexcept {
  return {a.X * u + b.X * v + c.X * w, a.Y * u + b.Y * v + c.Y * w, a.Z * u + b.Z * v + c.Z * w};
}

TFlatVector NormalizeFlatVector(TFlatVector v) noexcept { return SetFlatVectorLength(v, 1.0f); }

T3DVector Normalize3DVector(T3DVector v) noexcept {
  const float s2 = v.X * v.X + v.Y * v.Y + v.Z * v.Z;
  // A squared length within the near-zero band, or NaN, returns the vector unchanged rather than
  // dividing by about zero.
  if (!IsNotNearZero(s2)) return v;
  // Two Newton steps give an approximate inverse length, so the result is close to unit length but
  // not exact.
  return Scale3DVector(v, FastInvSqrt2(s2));
}

TFlatVector SetFlatVectorLength(TFlatVector v, float length) noexcept {
  const float s2 = v.X * v.X + v.Y * v.Y;
  if (!IsNotNearZero(s2)) return v;
  // Scaling by the inverse length times the requested length: (3, 4) with length 10 becomes about
  // (6, 8).
  return ScaleFlatVector(v, FastInvSqrt2(s2) * length);
}

TFlatVector NormalizeFlatVectorMax(TFlatVector v) noexcept {
  const float ax = std::fabs(v.X), ay = std::fabs(v.Y);
  // Dividing by the larger absolute component maps (3, -6) to (0.5, -1), so the larger component
  // has magnitude 1.
  const float m = ay > ax ? ay : ax;
  if (!IsNotNearZero(m)) return v;
  return {v.X / m, v.Y / m};
}

TFlatVector DivideFlatVector(TFlatVector v, float d) noexcept {
  if (!IsNotNearZero(d)) return v;
  return ScaleFlatVector(v, 1.0f / d);
}

T3DPoint RotateAroundX(T3DPoint p, float angle) noexcept {
  const float c = std::cos(angle), s = std::sin(angle);
  // With angle pi/2, (0, 1, 0) becomes (0, 0, -1).
  return {p.X, p.Y * c + p.Z * s, p.Z * c - p.Y * s};
}
T3DPoint RotateAroundY(T3DPoint p, float angle) noexcept {
  const float c = std::cos(angle), s = std::sin(angle);
  // With angle pi/2, (1, 0, 0) becomes (0, 0, 1).
  return {p.X * c - p.Z * s, p.Y, p.X * s + p.Z * c};
}
T3DPoint RotateAroundZ(T3DPoint p, float angle) noexcept {
  const float c = std::cos(angle), s = std::sin(angle);
  // With angle pi/2, (1, 0, 0) becomes (0, 1, 0).
  return {p.X * c - p.Y * s, p.X * s + p.Y * c, p.Z};
}

// --- Numbers ---------------------------------------------------------------

float LesserSingle(float a, float b) noexcept { return b > a ? a : b; }
float GreaterSingle(float a, float b) noexcept { return b < a ? a : b; }
float ClampSingle(float x, float low, float high) noexcept {
  if (low > x) return low;
  if (high < x) return high;
  return x;
}

bool IsNotNearZero(long double x) noexcept {
  constexpr long double kNearZero = 1.0L / 3.4e38L;
  // Values strictly inside plus or minus 1/3.4e38 count as zero, and NaN counts as near zero
  // because both comparisons fail.
  return x < -kNearZero || x > kNearZero;
}

namespace {
float InvSqrtGuess(float x) noexcept {
  // Produces only a starting estimate from the bit pattern of x; NewtonStep refines it.
  return std::bit_cast<float>(0x5F375A86u - (std::bit_cast<uint32_t>(x) >> 1));
}
// One Newton iteration for 1/sqrt(x). For x = 4 and y = 0.5: 0.5 * (1.5 - 0.5 * 4 * 0.25) = 0.5,
// already the fixed point.
float NewtonStep(float x, float y) noexcept { return y * (1.5f - 0.5f * x * y * y); }
}  // namespace

float FastInvSqrt(float x) noexcept { return NewtonStep(x, InvSqrtGuess(x)); }
float FastInvSqrt2(float x) noexcept { return NewtonStep(x, NewtonStep(x, InvSqrtGuess(x))); }

// Infinity minus its truncation is NaN, so infinities and NaN both count as not whole.
bool IsWholeSingle(float x) noexcept { return x - std::trunc(x) == 0.0f; }
bool IsWholeFloatPoint(TFloatPoint p) noexcept { return IsWholeSingle(p.X) && IsWholeSingle(p.Y); }

// --- Bases -----------------------------------------------------------------

namespace {

// One column of a 3x3 matrix. The depth may be carried in double (the scaled
// depth of PointTo3DBasisZScaled); every determinant term holds exactly one
// depth, so a term is computed in double exactly when its depth is.
template <class TDepth>
struct TColumn {
  float X, Y;
  TDepth Z;
};

template <class TDepth>
TColumn<TDepth> ColumnOf(T3DVector v) {
  return {v.X, v.Y, v.Z};
}

template <class TDepth>
TDepth Term(float a, float b, TDepth z) {
  // Only the first factor is converted, so the whole product is computed in TDepth, in double when
  // the depth is double.
  return static_cast<TDepth>(a) * b * z;
}

// The determinant of the columns x, y, z, terms in the system's fixed order.
template <class A, class B, class C>
auto Determinant(const TColumn<A>& x, const TColumn<B>& y, const TColumn<C>& z) {
  // The result type widens to double as soon as any column's depth is double.
  return Term(x.X, y.Y, z.Z) - Term(y.X, x.Y, z.Z) - Term(x.X, z.Y, y.Z) - Term(z.X, y.Y, x.Z) +
         Term(z.X, x.Y, y.Z) + Term(y.X, z.Y, x.Z);
}

// Cramer's rule for the coordinates of the column v in the basis b.
template <class TDepth>
T3DPoint Solve3D(const T3DBasis& b, const TColumn<TDepth>& v) {
  // Each coordinate replaces one axis column with v, and its determinant is multiplied by the
  // stored inverse instead of divided.
  const auto ax = ColumnOf<float>(b.AxisX), ay = ColumnOf<float>(b.AxisY), az = ColumnOf<float>(b.AxisZ);
  return {static_cast<float>(Determinant(v, ay, az) * b.InvDet), static_cast<float>(Determinant(ax, v, az) * b.InvDet),
          static_cast<float>(Determinant(ax, ay, v) * b.InvDet)};
}

}  // namespace

bool InitBasis(TBasis& b, TFloatPoint origin, TFlatVector axisX, TFlatVector axisY) noexcept {
  b.Origin = origin;
  b.AxisX = axisX;
  b.AxisY = axisY;
  const float d = axisX.X * axisY.Y - axisY.X * axisX.Y;
  const bool invertible = IsNotNearZero(d);
  // A singular basis stores 0, so VectorToBasis then maps every vector to (0, 0).
  b.InvDet = invertible ? 1.0 / d : 0.0;
  return invertible;
}

bool Init3DBasis(T3DBasis& b, T3DPoint origin, T3DVector axisX, T3DVector axisY, T3DVector axisZ) noexcept {
  b.Origin = origin;
  b.AxisX = axisX;
  b.AxisY = axisY;
  b.AxisZ = axisZ;
  // The determinant is computed from float columns and kept in float before the near-zero test.
  const float d = Determinant(ColumnOf<float>(axisX), ColumnOf<float>(axisY), ColumnOf<float>(axisZ));
  const bool invertible = IsNotNearZero(d);
  b.InvDet = invertible ? 1.0 / d : d;
  return invertible;
}

bool SameBasis(const TBasis& a, const TBasis& b) noexcept {
  return SameFloatPoint(a.Origin, b.Origin) && SameFlatVector(a.AxisX, b.AxisX) && SameFlatVector(a.AxisY, b.AxisY);
}

bool Same3DBasis(const T3DBasis& a, const T3DBasis& b) noexcept {
  auto same = [](T3DVector p, T3DVector q) { return p.X == q.X && p.Y == q.Y && p.Z == q.Z; };
  return Same3DPoint(a.Origin, b.Origin) && same(a.AxisX, b.AxisX) && same(a.AxisY, b.AxisY) &&
         same(a.AxisZ, b.AxisZ);
}

TFlatVector BasisToVector(const TBasis& b, float u, float v) noexcept {
  // The result is u times AxisX plus v times AxisY, with no origin added.
  return Combine2DVectors(b.AxisX, b.AxisY, u, v);
}

T3DVector Basis3DToVector(const T3DBasis& b, float u, float v, float w) noexcept {
  return Combine3Axes(b.AxisX, b.AxisY, b.AxisZ, u, v, w);
}

TFloatPoint BasisToPoint(const TBasis& b, float u, float v) noexcept {
  return MoveFloatPointBy(b.Origin, BasisToVector(b, u, v));
}

T3DPoint BasisMapPoint(const T3DBasis& b, float u, float v, float w) noexcept {
  return Add3DVectorTo3DPoint(b.Origin, Basis3DToVector(b, u, v, w));
}

TFloatPoint VectorToBasis(const TBasis& b, TFlatVector v) noexcept {
  // Cramer's rule in 2D. Axes (2,0) and (0,4) give InvDet 0.125; v = (6, 8) gives u = 24 and w =
  // 16, so the result is (3, 2).
  const float u = v.X * b.AxisY.Y - v.Y * b.AxisY.X;
  const float w = v.Y * b.AxisX.X - v.X * b.AxisX.Y;
  return {static_cast<float>(u * b.InvDet), static_cast<float>(w * b.InvDet)};
}

T3DPoint VectorTo3DBasis(const T3DBasis& b, T3DVector v) noexcept { return Solve3D(b, ColumnOf<float>(v)); }

TFloatPoint PointToBasis(const TBasis& b, TFloatPoint p) noexcept {
  return VectorToBasis(b, VectorBetweenPoints(b.Origin, p));
}

T3DPoint PointTo3DBasis(const T3DBasis& b, T3DPoint p) noexcept {
  return VectorTo3DBasis(b, VectorBetween3DPoints(b.Origin, p));
}

T3DPoint PointTo3DBasisZScaled(const T3DBasis& b, T3DPoint p, double d) noexcept {
  // The depth is divided by d in double before the origin is subtracted, so only terms holding
  // this depth are computed in double.
  const TColumn<double> v = {p.X - b.Origin.X, p.Y - b.Origin.Y, p.Z / d - b.Origin.Z};
  return Solve3D(b, v);
}

// --- Point sorter ----------------------------------------------------------

void TFloatPointSorterA::SetPoints(std::span<const TFloatPoint> points) {
  fCount = static_cast<int32_t>(points.size());
  // Buffers only grow, and fCount marks how much of them is in use.
  if (fPoints.size() < points.size()) fPoints.resize(points.size());
  if (fOrder.size() < points.size()) fOrder.resize(points.size());
  std::copy(points.begin(), points.end(), fPoints.begin());
  // The order entries start as the identity, and they also serve as the tie-break in
  // CompareElements.
  std::iota(fOrder.begin(), fOrder.begin() + fCount, 0);
}

int32_t TFloatPointSorterA::GetPoints(std::span<TFloatPoint> dest) const {
  // Copies from fPoints, which SwapElements leaves in input order, and stops at whichever count is
  // smaller.
  const auto n = std::min(static_cast<std::size_t>(fCount), dest.size());
  std::copy_n(fPoints.begin(), n, dest.begin());
  return static_cast<int32_t>(n);
}

int32_t TFloatPointSorterA::ElementCount() { return fCount; }

int32_t TFloatPointSorterA::CompareElements(int32_t i, int32_t j) {
  const int32_t order = ComparePoints(PointOfElement(i), PointOfElement(j));
  if (order != 0) return order;
  // Equal points are ordered by their order entries, so no two distinct elements ever compare as
  // equal.
  return fOrder[static_cast<std::size_t>(i)] - fOrder[static_cast<std::size_t>(j)];
}

int32_t TFloatPointSorterA::CompareKeyWithElement(void* key, int32_t j) {
  // The key is compared by position only, with no order tie-break.
  return ComparePoints(*static_cast<const TFloatPoint*>(key), PointOfElement(j));
}

void TFloatPointSorterA::SwapElements(int32_t i, int32_t j) {
  // Only the index entries move; the point array itself stays as it was loaded.
  std::swap(fOrder[static_cast<std::size_t>(i)], fOrder[static_cast<std::size_t>(j)]);
}

}  // namespace tamrel
