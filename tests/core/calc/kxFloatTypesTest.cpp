/*
 * Tests for single-precision geometry helpers: rectangles with half-open edges and a special empty
 * value, 2D and 3D vectors normalised through a fast inverse square root, clamping and min/max
 * rules around NaN, bases that map points to and from coordinates, conversions from integer
 * geometry, and a point sorter. Most checks compare floats exactly, so they fix the rounding as
 * well as the formulas. The sorter test subclasses the abstract sorter with a comparison on X
 * alone to show how ties are ordered and how its arrays behave when reloaded with fewer points.
 */
#include "core/calc/kxFloatTypes.h"

#include "core/base/kpTypes.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>

namespace tamrel {
namespace {

// Compares all four edges exactly, so a mismatch names the edge that differs.
void ExpectRect(const TFloatRect& r, float left, float top, float right, float bottom) {
  EXPECT_EQ(r.Left, left);
  EXPECT_EQ(r.Top, top);
  EXPECT_EQ(r.Right, right);
  EXPECT_EQ(r.Bottom, bottom);
}

TEST(FloatRect, EmptyRectHasItsExactBits) {
  // The empty rectangle is checked by its bit patterns, and IsFloatRectEmpty must accept it.
  EXPECT_EQ(std::bit_cast<uint32_t>(EmptyFloatRect.Left), 0x7F7FC99Eu);
  EXPECT_EQ(std::bit_cast<uint32_t>(EmptyFloatRect.Top), 0x7F7FC99Eu);
  EXPECT_EQ(std::bit_cast<uint32_t>(EmptyFloatRect.Right), 0x00000001u);
  EXPECT_EQ(std::bit_cast<uint32_t>(EmptyFloatRect.Bottom), 0x00000001u);
  EXPECT_TRUE(IsFloatRectEmpty(EmptyFloatRect));
}

TEST(FloatRect, IntersectOverlapTouchAndNaN) {
  TFloatRect dest = MakeFloatRect(1, 2, 3, 4);
  // Intersection keeps the larger left and top and the smaller right and bottom: max(0,5) and
  // min(10,20) give 5,5,10,10.
  EXPECT_TRUE(IntersectFloatRect(dest, MakeFloatRect(0, 0, 10, 10), MakeFloatRect(5, 5, 20, 20)));
  ExpectRect(dest, 5, 5, 10, 10);
  // Touching edges do not intersect.
  EXPECT_FALSE(IntersectFloatRect(dest, MakeFloatRect(0, 0, 10, 10), MakeFloatRect(10, 0, 20, 10)));
  // A failed intersection writes the empty rectangle into dest instead of leaving its old value.
  EXPECT_TRUE(SameFloatRect(dest, EmptyFloatRect));
  // An unordered comparison keeps the first rectangle's value.
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // Comparisons with NaN are false, so the first rectangle's left and right (0 and 10) survive,
  // while top and bottom (2 and 8) come from the second.
  EXPECT_TRUE(IntersectFloatRect(dest, MakeFloatRect(0, 0, 10, 10), MakeFloatRect(nan, 2, nan, 8)));
  ExpectRect(dest, 0, 2, 10, 8);
  // The destination may be one of the operands.
  TFloatRect a = MakeFloatRect(0, 0, 10, 10);
  EXPECT_TRUE(IntersectFloatRect(a, a, MakeFloatRect(-5, 2, 4, 20)));
  // Left is max(0,-5)=0, top 2, right min(10,4)=4 and bottom min(10,20)=10.
  ExpectRect(a, 0, 2, 4, 10);
}

TEST(FloatRect, EmptinessAndArithmetic) {
  // Zero width alone is enough to make a rectangle empty.
  EXPECT_TRUE(IsFloatRectEmpty(MakeFloatRect(0, 0, 0, 5)));
  EXPECT_FALSE(IsFloatRectEmpty(MakeFloatRect(0, 0, 1, 1)));
  // MakeFloatRectBounds takes left, top, width and height: 1+3=4 and 2+4=6.
  ExpectRect(MakeFloatRectBounds(1, 2, 3, 4), 1, 2, 4, 6);
  TFloatRect r = MakeFloatRect(0, 0, 2, 2);
  EXPECT_TRUE(OffsetFloatRect(r, 0.5, -1));
  ExpectRect(r, 0.5f, -1, 2.5f, 1);
  // Inflate pushes each side outward, so the width grows from 2 to 4 and the height from 2 to 6.
  EXPECT_TRUE(InflateFloatRect(r, 1, 2));
  ExpectRect(r, -0.5f, -3, 3.5f, 3);
  EXPECT_EQ(FloatRectWidth(r), 4.0f);
  EXPECT_EQ(FloatRectHeight(r), 6.0f);
  // Half-open: the right and bottom edges are outside.
  EXPECT_TRUE(PointInFloatRect(MakeFloatRect(0, 0, 1, 1), MakeFloatPoint(0, 0)));
  EXPECT_FALSE(PointInFloatRect(MakeFloatRect(0, 0, 1, 1), MakeFloatPoint(1, 0.5f)));
}

TEST(FloatVector, NormalizeThroughFastInverseSquareRoot) {
  const T3DVector n = Normalize3DVector(Make3DVector(3, 4, 0));
  // (3,4,0) has length 5, so the unit vector is (0.6,0.8,0); the tolerance allows for the
  // approximate inverse square root.
  EXPECT_NEAR(n.X, 0.6f, 1e-5f);
  EXPECT_NEAR(n.Y, 0.8f, 1e-5f);
  EXPECT_EQ(n.Z, 0.0f);
  // A zero vector comes back as zero rather than as the NaN a division by zero would give.
  const T3DVector zero = Normalize3DVector(Make3DVector(0, 0, 0));
  EXPECT_EQ(zero.X, 0.0f);
  EXPECT_EQ(zero.Y, 0.0f);
  EXPECT_EQ(zero.Z, 0.0f);
  // (0,2) set to length 5 gives (0,5).
  const TFlatVector five = SetFlatVectorLength(MakeFlatVector(0, 2), 5);
  EXPECT_NEAR(five.Y, 5.0f, 1e-4f);
  // FastInvSqrt2 is held to 1e-5 but FastInvSqrt only to 1e-2 at the same input.
  EXPECT_NEAR(FastInvSqrt2(4.0f), 0.5f, 1e-5f);
  EXPECT_NEAR(FastInvSqrt(4.0f), 0.5f, 1e-2f);
  // The second Newton step brings it closer than the first.
  EXPECT_LT(std::fabs(FastInvSqrt2(2.0f) - 1 / std::sqrt(2.0f)), std::fabs(FastInvSqrt(2.0f) - 1 / std::sqrt(2.0f)));
}

TEST(FloatVector, NearZeroGuardsLeaveTheVectorAlone) {
  // The near-zero threshold lies between 2.9e-39 and 3.0e-39 and applies to either sign.
  EXPECT_FALSE(IsNotNearZero(2.9e-39L));
  EXPECT_TRUE(IsNotNearZero(3.0e-39L));
  EXPECT_TRUE(IsNotNearZero(-3.0e-39L));
  const TFlatVector tiny = MakeFlatVector(1e-30f, 0);  // its square is near zero
  // The vector is returned unchanged instead of being scaled.
  EXPECT_EQ(SetFlatVectorLength(tiny, 1).X, 1e-30f);
  // Dividing by zero leaves the vector as it was; dividing by 2 halves it.
  EXPECT_EQ(DivideFlatVector(MakeFlatVector(2, 4), 0).Y, 4.0f);
  EXPECT_EQ(DivideFlatVector(MakeFlatVector(2, 4), 2).Y, 2.0f);
  // Divides by the larger absolute component, 4, and keeps the signs, so (-4,2) becomes (-1,0.5).
  const TFlatVector m = NormalizeFlatVectorMax(MakeFlatVector(-4, 2));
  EXPECT_EQ(m.X, -1.0f);
  EXPECT_EQ(m.Y, 0.5f);
}

TEST(FloatVector, TurnsShorterAndCross) {
  const TFlatVector plus = TurnVectorPlus90(MakeFlatVector(1, 0));
  const TFlatVector minus = TurnVectorMinus90(MakeFlatVector(1, 0));
  EXPECT_EQ(plus.X, 0.0f);
  EXPECT_EQ(plus.Y, 1.0f);
  EXPECT_EQ(minus.X, 0.0f);
  EXPECT_EQ(minus.Y, -1.0f);
  // Equal lengths give the second vector.
  EXPECT_EQ(ShorterVector(MakeFlatVector(1, 0), MakeFlatVector(0, 1)).Y, 1.0f);
  // With (0,2) the longer one, the first vector is returned.
  EXPECT_EQ(ShorterVector(MakeFlatVector(1, 0), MakeFlatVector(0, 2)).X, 1.0f);
  const T3DVector z = Cross3DVectors(Make3DVector(1, 0, 0), Make3DVector(0, 1, 0));
  EXPECT_EQ(z.Z, 1.0f);
  // Differences of 2, 2 and 1 give sqrt(9) = 3 exactly.
  EXPECT_EQ(Distance3D(Make3DPoint(1, 1, 1), Make3DPoint(3, 3, 2)), 3.0f);
  // The first and third points are equal, which is enough to report a duplicate.
  EXPECT_TRUE(HasDuplicate3DPoints(Make3DPoint(1, 2, 3), Make3DPoint(0, 0, 0), Make3DPoint(1, 2, 3)));
  // acos(-1)/2 is a quarter turn: (1,0) goes to (0,1) and Z is kept.
  const T3DPoint r = RotateAroundZ(Make3DPoint(1, 0, 5), std::acos(-1.0f) / 2);
  EXPECT_NEAR(r.X, 0.0f, 1e-6f);
  EXPECT_NEAR(r.Y, 1.0f, 1e-6f);
  EXPECT_EQ(r.Z, 5.0f);
}

TEST(FloatNumbers, ClampLesserGreater) {
  EXPECT_EQ(ClampSingle(5, 0, 1), 1.0f);
  EXPECT_EQ(ClampSingle(-1, 0, 1), 0.0f);
  EXPECT_EQ(ClampSingle(0.5f, 0, 1), 0.5f);
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // A NaN value passes through clamping as NaN.
  EXPECT_TRUE(std::isnan(ClampSingle(nan, 0, 1)));
  EXPECT_TRUE(std::isnan(LesserSingle(1, nan)));  // B wins unless B > A
  // Here B is 1, and 1 > NaN is false, so B is returned.
  EXPECT_EQ(LesserSingle(nan, 1), 1.0f);
  EXPECT_EQ(GreaterSingle(1, 2), 2.0f);
  EXPECT_TRUE(IsWholeSingle(-3.0f));
  EXPECT_FALSE(IsWholeSingle(2.5f));
  // Infinity is not treated as a whole number.
  EXPECT_FALSE(IsWholeSingle(std::numeric_limits<float>::infinity()));
}

TEST(Basis, MapsPointsBothWays) {
  TBasis b;
  ASSERT_TRUE(InitBasis(b, MakeFloatPoint(1, 1), MakeFlatVector(2, 0), MakeFlatVector(0, 4)));
  // Axes (2,0) and (0,4) have determinant 8, so InvDet is 1/8.
  EXPECT_DOUBLE_EQ(b.InvDet, 0.125);
  // (3,5) minus the origin (1,1) is (2,4), which is one unit along each axis.
  const TFloatPoint uv = PointToBasis(b, MakeFloatPoint(3, 5));
  EXPECT_EQ(uv.X, 1.0f);
  EXPECT_EQ(uv.Y, 1.0f);
  const TFloatPoint back = BasisToPoint(b, 1, 1);
  EXPECT_EQ(back.X, 3.0f);
  EXPECT_EQ(back.Y, 5.0f);
}

TEST(Basis, ParallelAxesAreRefused) {
  TBasis b;
  EXPECT_FALSE(InitBasis(b, MakeFloatPoint(1, 1), MakeFlatVector(1, 1), MakeFlatVector(2, 2)));
  // Parallel axes have a zero determinant: InvDet stays 0, and mapping then gives (0,0) rather
  // than infinities.
  EXPECT_EQ(b.InvDet, 0.0);
  const TFloatPoint uv = PointToBasis(b, MakeFloatPoint(7, 9));
  EXPECT_EQ(uv.X, 0.0f);
  EXPECT_EQ(uv.Y, 0.0f);

  T3DBasis b3;
  EXPECT_FALSE(Init3DBasis(b3, Make3DPoint(0, 0, 0), Make3DVector(1, 0, 0), Make3DVector(2, 0, 0),
                           Make3DVector(0, 0, 1)));
  EXPECT_EQ(b3.InvDet, 0.0);  // the determinant itself is kept
}

TEST(Basis, SkewedThreeDimensionalRoundTrip) {
  T3DBasis b;
  ASSERT_TRUE(Init3DBasis(b, Make3DPoint(1, 2, 3), Make3DVector(2, 0, 0), Make3DVector(1, 1, 0),
                          Make3DVector(0, 1, 4)));
  // The axes as rows (2,0,0), (1,1,0), (0,1,4) have determinant 2*(1*4-0*1) = 8, hence InvDet 1/8.
  EXPECT_DOUBLE_EQ(b.InvDet, 1.0 / 8);
  const T3DPoint p = BasisMapPoint(b, 0.5f, -1, 2);
  // Mapping out and back must give the original coordinates within float tolerance.
  const T3DPoint uvw = PointTo3DBasis(b, p);
  EXPECT_FLOAT_EQ(uvw.X, 0.5f);
  EXPECT_FLOAT_EQ(uvw.Y, -1.0f);
  EXPECT_FLOAT_EQ(uvw.Z, 2.0f);
  // The depth divided by 2 before mapping.
  const T3DPoint scaled = PointTo3DBasisZScaled(b, Make3DPoint(p.X, p.Y, 2 * p.Z), 2.0);
  EXPECT_FLOAT_EQ(scaled.X, 0.5f);
  EXPECT_FLOAT_EQ(scaled.Y, -1.0f);
  EXPECT_FLOAT_EQ(scaled.Z, 2.0f);
  EXPECT_TRUE(Same3DBasis(b, b));
}

TEST(FloatConversions, FromIntegerGeometry) {
  ExpectRect(IntRectToFloatRect(MakeRect(-1, 2, 3, 4)), -1, 2, 3, 4);
  ExpectRect(IntSizeToFloatRect(MakePoint(640, 480)), 0, 0, 640, 480);
  // 16777217 is 2^24+1, the first integer a float cannot hold, so it rounds to 2^24.
  const TFloatPoint p = IntPointToFloatPoint(MakePoint(16777217, -5));
  EXPECT_EQ(p.X, 16777216.0f);  // rounded to single
  EXPECT_EQ(p.Y, -5.0f);
  // The center of left 1 and right 4 is 2.5; of top 2 and bottom 8 it is 5.
  const TFloatPoint c = IntRectCenter(MakeRect(1, 2, 4, 8));
  EXPECT_EQ(c.X, 2.5f);
  EXPECT_EQ(c.Y, 5.0f);
  // The sums do not wrap around in 32 bits.
  const TFloatPoint wide = IntRectCenter(MakeRect(INT32_MAX - 10, INT32_MIN, INT32_MAX, INT32_MIN + 2));
  // The expected values are computed in double and only then rounded to float.
  EXPECT_EQ(wide.X, static_cast<float>(INT32_MAX - 5.0));
  EXPECT_EQ(wide.Y, static_cast<float>(INT32_MIN + 1.0));
}

// Orders points by X alone, so points of equal X show the tie-break.
class TByXSorter : public TFloatPointSorterA {
public:
  // Returns -1, 0 or 1 from two comparisons, so points with equal X compare equal.
  int32_t ComparePoints(const TFloatPoint& a, const TFloatPoint& b) override { return (a.X > b.X) - (a.X < b.X); }
};

TEST(FloatPointSorter, SortsTheOrderStablyAndSearches) {
  auto sorter = MakeRef<TByXSorter>();
  const TFloatPoint points[] = {{3, 0}, {1, 0}, {2, 0}, {1, 1}, {3, 5}, {0, 0}};
  sorter->SetPoints(points);
  sorter->SortAll();
  // Points with equal X keep input order: (1,0) at index 1 comes before (1,1) at 3, and (3,0) at 0
  // before (3,5) at 4.
  EXPECT_EQ(sorter->Order(), (std::vector<int32_t>{5, 1, 3, 2, 0, 4}));
  // The points themselves stay in input order.
  TFloatPoint copy[4];
  // GetPoints copies in input order and returns how many it wrote, which here is capped at the
  // four slots of the buffer.
  EXPECT_EQ(sorter->GetPoints(copy), 4);
  EXPECT_EQ(copy[0].X, 3.0f);
  EXPECT_EQ(copy[3].Y, 1.0f);
  int32_t index = -1;
  TFloatPoint key = {2, 9};
  // Search compares by X alone, so key (2,9) matches point (2,0), found at position 3 of the
  // sorted order.
  EXPECT_TRUE(sorter->Search(&key, index));
  EXPECT_EQ(index, 3);
  key = {2.5f, 0};
  // A miss gives the insertion position: X 2.5 comes after 0, 1, 1 and 2, at position 4.
  EXPECT_FALSE(sorter->Search(&key, index));
  EXPECT_EQ(index, 4);

  // Fewer points: the arrays keep their length, Count and Order restart.
  const TFloatPoint two[] = {{9, 9}, {8, 8}};
  sorter->SetPoints(two);
  EXPECT_EQ(sorter->Count(), 2);
  EXPECT_EQ(sorter->Points().size(), 6u);
  EXPECT_EQ(sorter->Order()[0], 0);
  EXPECT_EQ(sorter->Order()[1], 1);
  sorter->SortAll();
  // Sorting by X puts input index 1 (X of 8) first.
  EXPECT_EQ(sorter->Order()[0], 1);
  EXPECT_EQ(sorter->GetPoints(copy), 2);
}

}  // namespace
}  // namespace tamrel
