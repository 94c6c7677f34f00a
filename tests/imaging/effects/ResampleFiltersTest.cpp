/*
 * Checks the resampling filter table and its kernel functions. It covers the table's names,
 * supports and order, and exact kernel values at chosen points. It also checks that every kernel
 * is zero past its support and that the weights over integer offsets sum to one. The last test
 * covers how MirrorIndex folds indexes outside 0..n-1 back inside.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "imaging/effects/DropShadow2.h"

namespace tamrel {
namespace {

// Linear search by name. An unknown name records a non-fatal failure and returns the first entry,
// so the caller still gets a valid filter to call.
const TResampleFilter& FilterNamed(const char16_t* name) {
  for (const TResampleFilter& filter : ResampleFilters)
    if (std::u16string_view(filter.Name) == name) return filter;
  ADD_FAILURE() << "no such filter";
  return ResampleFilters[0];
}

TEST(ResampleFilters, TheTableInOrder) {
  const char16_t* names[] = {u"Box", u"Triangle", u"Hermite", u"Bell", u"B-Spline", u"Lanczos3", u"Mitchell"};
  const float supports[] = {0.5f, 1.0f, 1.0f, 1.5f, 2.0f, 3.0f, 2.0f};
  // The seven entries are checked by position, so inserting or reordering filters in the table
  // breaks this test.
  for (int i = 0; i < 7; ++i) {
    EXPECT_EQ(std::u16string_view(ResampleFilters[i].Name), names[i]);
    EXPECT_EQ(ResampleFilters[i].Support, supports[i]);
  }
  EXPECT_EQ(FilterNamed(u"B-Spline").Filter, &SplineFilter);
}

TEST(ResampleFilters, BoxIsHalfOpen) {
  // The box covers (-0.5, 0.5]: the positive edge is inside and the negative edge outside. At x of
  // 0.5, offset 0 then gets weight 1 and offset 1 gets 0.
  EXPECT_EQ(BoxFilter(0.5f), 1.0f);
  EXPECT_EQ(BoxFilter(-0.5f), 0.0f);
  EXPECT_EQ(BoxFilter(0.0f), 1.0f);
  EXPECT_EQ(BoxFilter(0.50001f), 0.0f);
}

TEST(ResampleFilters, SingleValuesAtTheKnots) {
  // EXPECT_EQ compares floats exactly, so each kernel must produce these float expressions bit for
  // bit.
  EXPECT_EQ(SplineFilter(0.0f), 2.0f / 3.0f);
  EXPECT_EQ(SplineFilter(1.0f), 1.0f / 6.0f);
  EXPECT_EQ(SplineFilter(-1.0f), 1.0f / 6.0f);
  EXPECT_EQ(MitchellFilter(0.0f), (16.0f / 3.0f) / 6.0f);
  EXPECT_EQ(BellFilter(0.0f), 0.75f);
  EXPECT_EQ(HermiteFilter(0.5f), 0.5f);
  EXPECT_EQ(TriangleFilter(0.25f), 0.75f);
  EXPECT_EQ(Sinc(0.0f), 1.0f);
  // The values match sin(pi x)/(pi x): 0.5 gives sin(pi/2)/(pi/2), which is 2/pi, and whole
  // numbers give zero.
  EXPECT_NEAR(Sinc(0.5f), 2.0 / M_PI, 1e-6);
  EXPECT_NEAR(Sinc(1.0f), 0.0, 1e-6);
  EXPECT_EQ(Lanczos3Filter(0.0f), 1.0f);
}

// Every filter is 0 from its support on, and the interpolating ones sum
// to 1 over the integer offsets wherever they are placed.
TEST(ResampleFilters, ZeroBeyondTheSupportAndPartitionOfUnity) {
  for (const TResampleFilter& filter : ResampleFilters) {
    SCOPED_TRACE(std::string(filter.Name, filter.Name + std::u16string_view(filter.Name).size()));
    // The probes sit 0.001 past the support on each side; 10 lies beyond every support in the
    // table, the largest being 3.
    EXPECT_EQ(filter.Filter(filter.Support + 0.001f), 0.0f);
    EXPECT_EQ(filter.Filter(-filter.Support - 0.001f), 0.0f);
    EXPECT_EQ(filter.Filter(10.0f), 0.0f);
    // Lanczos3 only roughly sums to one, so it gets a tolerance of 0.02; the others must be within
    // 1e-6.
    const double tolerance = filter.Filter == &Lanczos3Filter ? 0.02 : 1e-6;
    for (float x : {0.0f, 0.1f, 0.25f, 0.37f, 0.5f, 0.9f}) {
      double sum = 0.0;
      // Offsets -4 to 4 cover a support of 3 for every x between 0 and 1, so no nonzero weight is
      // left out of the sum.
      for (int j = -4; j <= 4; ++j) sum += filter.Filter(x - static_cast<float>(j));
      EXPECT_NEAR(sum, 1.0, tolerance) << x;
    }
  }
}

TEST(ResampleFilters, MirroredIndices) {
  // Negative indexes reflect about 0 without repeating it, so -3 gives 3. Indexes of n or more
  // reflect with the edge repeated, i becoming 2n-1-i: 12 with n of 10 gives 7.
  EXPECT_EQ(MirrorIndex(-1, 10), 1);
  EXPECT_EQ(MirrorIndex(-3, 10), 3);
  EXPECT_EQ(MirrorIndex(10, 10), 9);
  EXPECT_EQ(MirrorIndex(12, 10), 7);
  EXPECT_EQ(MirrorIndex(5, 10), 5);
  // Beyond one reflection the index stays inside.
  EXPECT_EQ(MirrorIndex(-5, 2), 1);
  EXPECT_EQ(MirrorIndex(7, 2), 0);
  EXPECT_EQ(MirrorIndex(3, 1), 0);
}

}  // namespace
}  // namespace tamrel
