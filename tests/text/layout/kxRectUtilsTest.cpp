/*
 * Tests TRectList and its helpers. Add rejects empty rectangles and grows its storage by doubling
 * from 4 slots; Count and Used describe the filled part. The bounds of an empty list are inverted
 * extremes, and point tests are half-open. AddUnion adds only the parts of a new rectangle not
 * already covered, so entries never overlap. A seeded random run checks that every point of the
 * added rectangles is covered exactly once.
 */
#include "text/layout/kxRectUtils.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace tamrel {
namespace {

std::vector<TRect> Rects(const TRectList& list) { return {list.Used().begin(), list.Used().end()}; }

// Lists match only when the same rectangles come in the same order.
bool Same(const std::vector<TRect>& a, const std::vector<TRect>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (a[i].Left != b[i].Left || a[i].Top != b[i].Top || a[i].Right != b[i].Right || a[i].Bottom != b[i].Bottom)
      return false;
  return true;
}

TEST(RectList, AddSkipsEmptyRectanglesAndGrowsByDoubling) {
  TRectList list;
  // Zero or negative width gives -1 and leaves the list unchanged.
  EXPECT_EQ(list.Add({0, 0, 0, 10}), -1);
  EXPECT_EQ(list.Add({5, 5, 4, 9}), -1);
  EXPECT_TRUE(list.IsEmpty());
  EXPECT_EQ(list.Add({0, 0, 1, 1}), 0);
  // Items.size() is the capacity: the first add makes 4 slots, and the fifth add doubles them to
  // 8.
  EXPECT_EQ(list.Items.size(), 4u);
  for (int i = 1; i < 5; ++i) EXPECT_EQ(list.Add({i, 0, i + 1, 1}), i);
  EXPECT_EQ(list.Items.size(), 8u);
  list.Offset(10, 20);
  EXPECT_EQ(list.Items[4].Left, 14);
  EXPECT_EQ(list.Items[4].Bottom, 21);
  list.Clear();
  EXPECT_TRUE(list.IsEmpty());
  EXPECT_TRUE(list.Items.empty());
}

TEST(RectList, BoundsAndPointTests) {
  const TRect empty = RectListBounds({});
  // Empty bounds start at INT32_MAX and INT32_MIN, so a union with any real rectangle replaces
  // them.
  EXPECT_EQ(empty.Left, 2147483647);
  EXPECT_EQ(empty.Top, 2147483647);
  EXPECT_EQ(empty.Right, -2147483647 - 1);
  EXPECT_EQ(empty.Bottom, -2147483647 - 1);
  const std::vector<TRect> rects{{0, 0, 10, 5}, {2, 8, 6, 12}};
  const TRect bounds = RectListBounds(rects);
  EXPECT_TRUE(Same({bounds}, {{0, 0, 10, 12}}));
  EXPECT_TRUE(PointInRects(rects, 0, 0));    // left and top edges count
  EXPECT_TRUE(PointInRects(rects, 2, 8));
  EXPECT_FALSE(PointInRects(rects, 10, 2));  // right edge
  EXPECT_FALSE(PointInRects(rects, 3, 5));   // bottom edge
  EXPECT_FALSE(PointInRects(rects, 3, 6));   // between the lines
  EXPECT_TRUE(RectInRect({1, 1, 2, 2}, {0, 0, 10, 5}));
  EXPECT_FALSE(RectInRect({0, 0, 10, 5}, {1, 1, 2, 2}));
}

TEST(RectList, AddUnionSplitsOverlaps) {
  TRectList list;
  list.Add({5, 5, 15, 15});
  list.AddUnion({0, 0, 10, 10});
  // Only the parts of the new rectangle outside the entry are kept: the band above it, {0,0,10,5},
  // then the strip to its left on the remaining rows, {0,5,5,10}. The overlap {5,5,10,10} is
  // dropped.
  EXPECT_TRUE(Same(Rects(list), {{5, 5, 15, 15}, {0, 0, 10, 5}, {0, 5, 5, 10}}));

  TRectList one;
  one.Add({0, 0, 10, 10});
  one.AddUnion({2, 2, 4, 4});  // inside: nothing
  one.AddUnion({20, 0, 30, 10});  // apart: appended
  EXPECT_EQ(one.Count, 2);
  TRectList grow;
  grow.Add({2, 2, 4, 4});
  grow.AddUnion({0, 0, 10, 10});  // the only entry lies inside: replaced
  EXPECT_TRUE(Same(Rects(grow), {{0, 0, 10, 10}}));

  TRectList cross;
  cross.Add({4, 0, 6, 10});
  cross.AddUnion({0, 4, 10, 6});  // left and right of the overlap
  // The horizontal bar crosses the vertical one; columns 4 to 6 are already covered, so a left
  // piece and a right piece remain.
  EXPECT_TRUE(Same(Rects(cross), {{4, 0, 6, 10}, {0, 4, 4, 6}, {6, 4, 10, 6}}));
  cross.AddUnion({0, 0, 0, 5});
  // A zero-width rectangle adds nothing.
  EXPECT_EQ(cross.Count, 3);
}

TEST(RectList, AddUnionCoversEachPointOnce) {
  std::mt19937 random(11);
  std::uniform_int_distribution<int32_t> coordinate(0, 30);
  TRectList list;
  std::vector<TRect> added;
  for (int i = 0; i < 40; ++i) {
    int32_t a = coordinate(random), b = coordinate(random), c = coordinate(random), d = coordinate(random);
    // The +1 keeps every rectangle at least 1 wide and high, and keeps coordinates within 0..31,
    // the area scanned below.
    const TRect r{std::min(a, b), std::min(c, d), std::max(a, b) + 1, std::max(c, d) + 1};
    added.push_back(r);
    list.AddUnion(r);
  }
  for (int32_t y = 0; y < 32; ++y) {
    for (int32_t x = 0; x < 32; ++x) {
      int covering = 0;
      for (const TRect& r : list.Used()) covering += PointInRect(r, x, y);
      EXPECT_EQ(covering, PointInRects(added, x, y) ? 1 : 0) << x << "," << y;
    }
  }
}

TEST(RectList, WrapperKeepsACopy) {
  TRectList list;
  list.Add({1, 2, 3, 4});
  auto wrapper = MakeRef<TRectListWrapper>(list);
  // The wrapper holds a copy, so moving the list afterwards does not move the wrapper's
  // rectangles.
  list.Offset(5, 5);
  EXPECT_EQ(wrapper->List().Count, 1);
  EXPECT_EQ(wrapper->List().Items[0].Left, 1);
}

}  // namespace
}  // namespace tamrel
