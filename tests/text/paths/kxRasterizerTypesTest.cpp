/*
 * Exercises path storage and the geometry built on it: AddPathItem's growth, PathBounds, and
 * building and composing 3x3 matrices. It also pins the exact item codes and coordinates of the
 * rectangle, ellipse and rounded-rectangle builders. The last test feeds a frame path through an
 * outline into the rasterizer. A coverage recorder attached to the outline then checks that the
 * frame's hole stays empty under both fill rules.
 */
#include "text/paths/kxRasterizerTypes.h"

#include <gtest/gtest.h>

#include <vector>

#include "tests/text/raster/CoverageRecorder.h"
#include "text/raster/kxRasterizer.h"

namespace tamrel {
namespace {

// Collects the codes of the used items only, not of the spare capacity.
std::vector<int32_t> Codes(const TPath& path) {
  std::vector<int32_t> codes;
  for (const TPathItem& item : path.Used()) codes.push_back(item.Code);
  return codes;
}

TEST(Path, AddPathItemGrowsFromSixteenAndRestartsAnEmptyPath) {
  TPath path;
  // The first item gets index 0, and the path gets a capacity of 16.
  EXPECT_EQ(AddPathItem(path, kPathMove, 1, 2), 0);
  EXPECT_EQ(path.Items.size(), 16u);
  // The seventeenth item doubles the capacity to 32, and the first item survives the reallocation.
  for (int i = 1; i < 17; ++i) AddPathItem(path, kPathLine, static_cast<float>(i), 0);
  EXPECT_EQ(path.Count, 17);
  EXPECT_EQ(path.Items.size(), 32u);
  EXPECT_EQ(path.Items[0].Y, 2);
  // Resetting Count makes the next add start afresh: the capacity drops back to 16 and the old
  // items are not kept.
  path.Count = 0;
  EXPECT_EQ(AddPathItem(path, kPathMove, 5, 5), 0);
  EXPECT_EQ(path.Items.size(), 16u);
  EXPECT_EQ(path.Items[1].X, 0);  // zeroed
}

TEST(Path, BoundsOfTheFirstContour) {
  TPath path;
  // An empty path and a path holding only a close item both give the zero rectangle; a close's
  // coordinates never count.
  EXPECT_TRUE(SameFloatRect(PathBounds(path.Used()), MakeFloatRect(0, 0, 0, 0)));
  AddPathItem(path, kPathClose, 100, 100);
  EXPECT_TRUE(SameFloatRect(PathBounds(path.Used()), MakeFloatRect(0, 0, 0, 0)));
  AddPathItem(path, kPathMove, 3, 4);
  AddPathItem(path, kPathLine, -1, 9);
  AddPathItem(path, kPathCubic, 7, 2);
  AddPathItem(path, kPathClose, 500, 500);
  AddPathItem(path, kPathMove, -50, -50);  // the second contour is not counted
  // The bounds span the points from the first move up to its close. The line at -1,9 and the cubic
  // item at 7,2 set the extremes, and the move at 3,4 lies inside.
  EXPECT_TRUE(SameFloatRect(PathBounds(path.Used()), MakeFloatRect(-1, 2, 7, 9)));
}

TEST(Matrix, BuildMultiplyAndTransform) {
  // MultiplyMatrix(a, b) applies a first. Scaling 1,1 and then translating gives 12,23, while the
  // reverse order gives 2 x 11 and 3 x 21.
  const TMatrix m = MultiplyMatrix(ScaleMatrix(2, 3), TranslationMatrix(10, 20));  // scale first
  EXPECT_FLOAT_EQ(MatrixTransformPoint(m, {1, 1}).X, 12);
  EXPECT_FLOAT_EQ(MatrixTransformPoint(m, {1, 1}).Y, 23);
  const TMatrix n = MultiplyMatrix(TranslationMatrix(10, 20), ScaleMatrix(2, 3));  // translate first
  EXPECT_FLOAT_EQ(MatrixTransformPoint(n, {1, 1}).X, 22);
  EXPECT_FLOAT_EQ(MatrixTransformPoint(n, {1, 1}).Y, 63);
  // The first four values act as x' = a x + c y and y' = b x + d y: 4 + 0.25 x 8 = 6 and 0.5 x 4 +
  // 8 = 10.
  const TMatrix shear = MakeMatrix(1, 0.5f, 0.25f, 1, 0, 0);
  EXPECT_FLOAT_EQ(MatrixTransformPoint(shear, {4, 8}).X, 6);
  EXPECT_FLOAT_EQ(MatrixTransformPoint(shear, {4, 8}).Y, 10);
  const TMatrix id = MultiplyMatrix(IdentityMatrix(), shear);
  // Multiplying by the identity leaves all nine entries unchanged, including the corner 1.
  for (int i = 0; i < 9; ++i) EXPECT_EQ(id.M[i], shear.M[i]);
  EXPECT_EQ(id.M[8], 1);
}

TEST(PathBuilders, EntriesAndCodes) {
  TPath rect;
  // The arguments are left, top, width and height: the third corner is 1 + 3, 2 + 4, and the last
  // item returns to the start.
  AddRectPath(rect, 1, 2, 3, 4);
  EXPECT_EQ(Codes(rect), (std::vector<int32_t>{0, 1, 1, 1, 1}));
  EXPECT_EQ(rect.Items[2].X, 4);
  EXPECT_EQ(rect.Items[2].Y, 6);
  EXPECT_EQ(rect.Items[4].X, 1);

  TPath ellipse;
  // Centre 10,20 with radii 4 and 2. The path starts at the right-hand point, each quarter takes
  // three items, and the control points sit 0.552 of a radius from the axis points. The expected
  // values are computed in long double and rounded to float, so the builder must round the same
  // way.
  AddEllipsePath(ellipse, 10, 20, 4, 2);
  EXPECT_EQ(Codes(ellipse), (std::vector<int32_t>{0, 3, 2, 1, 3, 2, 1, 3, 2, 1, 3, 2, 1}));
  EXPECT_EQ(ellipse.Items[0].X, 14);
  EXPECT_EQ(ellipse.Items[1].Y, 20 + static_cast<float>(0.552L * 2));
  EXPECT_EQ(ellipse.Items[2].X, 10 + static_cast<float>(0.552L * 4));
  EXPECT_EQ(ellipse.Items[12].X, 14);
  EXPECT_EQ(ellipse.Items[12].Y, 20);

  TPath round;
  // Each corner is a line followed by two items, and the path ends at 2,0, one radius along the
  // top edge.
  AddRoundRectPath(round, 0, 0, 10, 8, 2);
  EXPECT_EQ(Codes(round), (std::vector<int32_t>{0, 1, 2, 2, 1, 2, 2, 1, 2, 2, 1, 2, 2}));
  EXPECT_EQ(round.Items[12].X, 2);
  EXPECT_EQ(round.Items[12].Y, 0);

  TPath cubic;
  // Each corner here takes three items after its line. The inner points lie 0.448 of the radius in
  // from the corner, which is 1 minus the ellipse's 0.552.
  AddRoundRectPathCubic(cubic, 0, 0, 10, 8, 2.5f);
  EXPECT_EQ(Codes(cubic), (std::vector<int32_t>{0, 1, 3, 3, 3, 1, 3, 3, 3, 1, 3, 3, 3, 1, 3, 3, 3}));
  const float f = static_cast<float>(0.448L * 2.5f);
  EXPECT_EQ(cubic.Items[2].X, 10 - f);
  EXPECT_EQ(cubic.Items[3].Y, f);
  EXPECT_EQ(cubic.Items[16].X, 2.5f);
}

TEST(PathBuilders, FrameLeavesTheHoleEmptyUnderBothRules) {
  TPath frame;
  AddFrameRectPath(frame, 2, 2, 6, 6, 1);  // outer 1..9, hole 3..7
  // Under the nonzero rule the hole stays empty only if the inner contour winds against the outer
  // one; under even-odd the nesting alone empties it.
  for (bool evenOdd : {false, true}) {
    auto outline = MakeRef<TOutline>();
    auto rasterizer = MakeRef<TRasterizer>();
    testing::TCoverageRecorder recorder;
    recorder.Attach(*outline);
    outline->SetEvenOdd(evenOdd);
    // The frame holds only moves and lines, so every other code is fed as a line.
    for (const TPathItem& item : frame.Used()) {
      if (item.Code == kPathMove) outline->MoveTo({item.X, item.Y});
      else outline->LineTo({item.X, item.Y});
    }
    rasterizer->Rasterize(outline.Get(), 12, 12);
    for (int32_t y = 0; y < 12; ++y) {
      for (int32_t x = 0; x < 12; ++x) {
        const bool inOuter = x >= 1 && x < 9 && y >= 1 && y < 9;
        const bool inHole = x >= 3 && x < 7 && y >= 3 && y < 7;
        // Every edge lies on whole pixels, so there is no partial coverage: pixels in the frame
        // band must read 256 and all others 0.
        EXPECT_EQ(recorder.At(x, y), inOuter && !inHole ? 256 : 0) << evenOdd << " " << x << "," << y;
      }
    }
  }
}

}  // namespace
}  // namespace tamrel
