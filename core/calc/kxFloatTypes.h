// Single-precision geometry records passed between the drawing, text, slide,
// device and interface code, with their small value operations. Everything
// here is plain value code: no state, no locks, no errors.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "core/containers/kxSort.h"

namespace tamrel {

struct TPoint;
struct TRect;

struct TFloatPoint {
  float X, Y;
};
struct TFloatSize {
  float Width, Height;
};
struct TFlatVector {
  float X, Y;
};
struct T3DPoint {
  float X, Y, Z;
};
struct T3DVector {
  float X, Y, Z;
};
// Empty when Right <= Left or Bottom <= Top.
struct TFloatRect {
  float Left, Top, Right, Bottom;
};

// An origin with two axes; InvDet is 1 / det(AxisX, AxisY), 0 when the axes
// are not invertible.
struct TBasis {
  TFloatPoint Origin;
  TFlatVector AxisX, AxisY;
  double InvDet;
};
struct T3DBasis {
  T3DPoint Origin;
  T3DVector AxisX, AxisY, AxisZ;
  double InvDet;
};

using TDynFloatPointArray = std::vector<TFloatPoint>;

// What a failed intersection leaves: Left/Top at 3.4e38, Right/Bottom at the
// smallest positive single, so it is empty and grows to anything united in.
extern const TFloatRect EmptyFloatRect;

// Constructors and conversions.
TFloatPoint MakeFloatPoint(float x, float y) noexcept;
TFloatSize MakeFloatSize(float width, float height) noexcept;
TFlatVector MakeFlatVector(float x, float y) noexcept;
T3DPoint Make3DPoint(float x, float y, float z) noexcept;
T3DVector Make3DVector(float x, float y, float z) noexcept;
T3DPoint Make3DPointFrom2D(TFloatPoint p, float z) noexcept;
T3DVector Make3DVectorFrom2D(TFlatVector v, float z) noexcept;
TFloatRect MakeFloatRect(float left, float top, float right, float bottom) noexcept;
TFloatRect MakeFloatRectBounds(float x, float y, float width, float height) noexcept;
TFloatRect IntRectToFloatRect(const TRect& r) noexcept;
TFloatPoint IntPointToFloatPoint(const TPoint& p) noexcept;
// (0, 0, Width, Height) of an integer size.
TFloatRect IntSizeToFloatRect(const TPoint& size) noexcept;
// The centre, with the sums taken in 64 bits so wide rectangles cannot wrap.
TFloatPoint IntRectCenter(const TRect& r) noexcept;

// Rectangles.
float FloatRectWidth(const TFloatRect& r) noexcept;
float FloatRectHeight(const TFloatRect& r) noexcept;
bool IsFloatRectEmpty(const TFloatRect& r) noexcept;
bool SameFloatRect(const TFloatRect& a, const TFloatRect& b) noexcept;
bool SameFloatRectWithin(const TFloatRect& a, const TFloatRect& b, float eps) noexcept;
// Left <= X < Right and Top <= Y < Bottom.
bool PointInFloatRect(const TFloatRect& r, TFloatPoint p) noexcept;
bool InflateFloatRect(TFloatRect& r, double dx, double dy) noexcept;
bool OffsetFloatRect(TFloatRect& r, double dx, double dy) noexcept;
// Dest = the overlap of a and b; EmptyFloatRect and false when there is none
// (rectangles that only touch do not intersect).
bool IntersectFloatRect(TFloatRect& dest, const TFloatRect& a, const TFloatRect& b) noexcept;

// Points and vectors.
TFloatPoint OffsetFloatPoint(TFloatPoint p, float dx, float dy) noexcept;
T3DPoint Offset3DPoint(T3DPoint p, float dx, float dy, float dz) noexcept;
TFloatPoint AddFloatPoints(TFloatPoint a, TFloatPoint b) noexcept;
TFloatPoint MoveFloatPointBy(TFloatPoint p, TFlatVector v) noexcept;
TFlatVector Add2DVectors(TFlatVector a, TFlatVector b) noexcept;
T3DPoint Add3DVectorTo3DPoint(T3DPoint p, T3DVector v) noexcept;
T3DVector Add3DVectors(T3DVector a, T3DVector b) noexcept;
// b - a.
TFlatVector VectorBetweenPoints(TFloatPoint a, TFloatPoint b) noexcept;
T3DVector VectorBetween3DPoints(T3DPoint a, T3DPoint b) noexcept;
TFloatPoint ScaleFloatPoint(TFloatPoint p, float s) noexcept;
TFlatVector ScaleFlatVector(TFlatVector v, float s) noexcept;
T3DVector Scale3DVector(T3DVector v, float s) noexcept;
TFlatVector ScaleFlatVectorXY(TFlatVector v, float sx, float sy) noexcept;
TFloatPoint MidFloatPoint(TFloatPoint a, TFloatPoint b) noexcept;
T3DPoint Mid3DPoint(T3DPoint a, T3DPoint b) noexcept;
bool SameFloatPoint(TFloatPoint a, TFloatPoint b) noexcept;
bool SameFlatVector(TFlatVector a, TFlatVector b) noexcept;
bool Same3DPoint(T3DPoint a, T3DPoint b) noexcept;
bool HasDuplicate3DPoints(T3DPoint a, T3DPoint b, T3DPoint c) noexcept;
float FloatPointDistance(TFloatPoint a, TFloatPoint b) noexcept;
float Distance3D(T3DPoint a, T3DPoint b) noexcept;
float FlatVectorLength(TFlatVector v) noexcept;
float Vector3DLength(T3DVector v) noexcept;
float DotFlatVectors(TFlatVector a, TFlatVector b) noexcept;
float Dot3DVectors(T3DVector a, T3DVector b) noexcept;
T3DVector Cross3DVectors(T3DVector a, T3DVector b) noexcept;
// (Y, -X) and (-Y, X).
TFlatVector TurnVectorMinus90(TFlatVector v) noexcept;
TFlatVector TurnVectorPlus90(TFlatVector v) noexcept;
// a when b is strictly longer, otherwise b.
TFlatVector ShorterVector(TFlatVector a, TFlatVector b) noexcept;
TFlatVector Combine2DVectors(TFlatVector a, TFlatVector b, float s, float t) noexcept;
T3DVector Combine3DVectors(T3DVector a, T3DVector b, float s, float t) noexcept;
T3DVector Combine3Axes(T3DVector a, T3DVector b, T3DVector c, float u, float v, float w) noexcept;
// Length 1 through the fast inverse square root; unchanged near zero length.
TFlatVector NormalizeFlatVector(TFlatVector v) noexcept;
T3DVector Normalize3DVector(T3DVector v) noexcept;
TFlatVector SetFlatVectorLength(TFlatVector v, float length) noexcept;
// v divided by the larger of |X| and |Y|; unchanged when that is near zero.
TFlatVector NormalizeFlatVectorMax(TFlatVector v) noexcept;
TFlatVector DivideFlatVector(TFlatVector v, float d) noexcept;
T3DPoint RotateAroundX(T3DPoint p, float angle) noexcept;
T3DPoint RotateAroundY(T3DPoint p, float angle) noexcept;
T3DPoint RotateAroundZ(T3DPoint p, float angle) noexcept;

// Numbers.
float LesserSingle(float a, float b) noexcept;
float GreaterSingle(float a, float b) noexcept;
float ClampSingle(float x, float low, float high) noexcept;
// Outside +-1/3.4e38, compared in extended precision.
bool IsNotNearZero(long double x) noexcept;
float FastInvSqrt(float x) noexcept;
float FastInvSqrt2(float x) noexcept;
bool IsWholeSingle(float x) noexcept;
bool IsWholeFloatPoint(TFloatPoint p) noexcept;

// Bases. Init* answer false (and leave InvDet 0, or the 3-D determinant
// itself) when the axes are not invertible.
bool InitBasis(TBasis& b, TFloatPoint origin, TFlatVector axisX, TFlatVector axisY) noexcept;
bool Init3DBasis(T3DBasis& b, T3DPoint origin, T3DVector axisX, T3DVector axisY, T3DVector axisZ) noexcept;
bool SameBasis(const TBasis& a, const TBasis& b) noexcept;
bool Same3DBasis(const T3DBasis& a, const T3DBasis& b) noexcept;
TFlatVector BasisToVector(const TBasis& b, float u, float v) noexcept;
T3DVector Basis3DToVector(const T3DBasis& b, float u, float v, float w) noexcept;
TFloatPoint BasisToPoint(const TBasis& b, float u, float v) noexcept;
T3DPoint BasisMapPoint(const T3DBasis& b, float u, float v, float w) noexcept;
// The basis coordinates (U, V[, W]) of a vector or point, by Cramer's rule.
TFloatPoint VectorToBasis(const TBasis& b, TFlatVector v) noexcept;
T3DPoint VectorTo3DBasis(const T3DBasis& b, T3DVector v) noexcept;
TFloatPoint PointToBasis(const TBasis& b, TFloatPoint p) noexcept;
T3DPoint PointTo3DBasis(const T3DBasis& b, T3DPoint p) noexcept;
// PointTo3DBasis of (X, Y, Z / d), keeping the scaled depth in double.
T3DPoint PointTo3DBasisZScaled(const T3DBasis& b, T3DPoint p, double d) noexcept;

// Sorts a permutation (Order) of a copy of the points, never the points
// themselves; equal points keep their input order. Descendants supply the
// point order.
class TFloatPointSorterA : public TSorter {
public:
  // Copies the points and resets Order to 0, 1, ..., Count - 1. The arrays
  // only ever grow.
  void SetPoints(std::span<const TFloatPoint> points);
  // Copies the first points in stored order (the sorted order is Order) into
  // dest, as many as fit; the number copied.
  int32_t GetPoints(std::span<TFloatPoint> dest) const;

  const TDynFloatPointArray& Points() const noexcept { return fPoints; }
  const std::vector<int32_t>& Order() const noexcept { return fOrder; }
  int32_t Count() const noexcept { return fCount; }

  int32_t ElementCount() override;
  int32_t CompareElements(int32_t i, int32_t j) override;
  // key points to a TFloatPoint.
  int32_t CompareKeyWithElement(void* key, int32_t j) override;
  void SwapElements(int32_t i, int32_t j) override;
  virtual int32_t ComparePoints(const TFloatPoint& a, const TFloatPoint& b) = 0;

private:
  const TFloatPoint& PointOfElement(int32_t i) const { return fPoints[static_cast<std::size_t>(fOrder[static_cast<std::size_t>(i)])]; }

  TDynFloatPointArray fPoints;
  std::vector<int32_t> fOrder;
  int32_t fCount = 0;
};

}  // namespace tamrel
