// The separators: where a triangle's pieces land, the cut points' values,
// and a property check over random triangles and grids.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "engine/transitions/kxTriController.h"
#include "engine/transitions/kxTriangler2.h"

namespace tamrel {
namespace {

using TPolygon = std::vector<TValuePoint>;

// The polygons of a band, each as its own list of points.
std::vector<TPolygon> PolygonsOf(const TSepBand& band) {
  std::vector<TPolygon> polygons;
  int32_t start = 0;
  // Only the first EndCount entries of Ends count, because Ends can be longer than that (16 slots
  // for 11 ends in the storage test). Polygon e runs from the previous end up to Ends[e].
  for (int32_t e = 0; e < band.EndCount; ++e) {
    int32_t end = band.Ends[static_cast<std::size_t>(e)];
    polygons.emplace_back(band.Points.begin() + start, band.Points.begin() + end);
    start = end;
  }
  return polygons;
}

// Shoelace formula. The sign gives the orientation, which the convexity check uses, and the
// magnitude is the area. For example, (0, 0), (4, 0), (0, 4) gives 8.
double SignedArea(const TPolygon& polygon) {
  double twice = 0;
  for (std::size_t i = 0; i < polygon.size(); ++i) {
    const TValuePoint& a = polygon[i];
    const TValuePoint& b = polygon[(i + 1) % polygon.size()];
    twice += static_cast<double>(a.X) * b.Y - static_cast<double>(b.X) * a.Y;
  }
  return twice / 2;
}

// The triangle's value at (x, y), from its barycentric coordinates.
double ValueAt(const std::array<TValuePoint, 3>& t, double x, double y) {
  // det is twice the triangle's signed area, so a triangle with no area has no barycentric
  // coordinates. The random test skips triangles under area 1.
  double det = (static_cast<double>(t[1].Y) - t[2].Y) * (t[0].X - t[2].X) +
               (static_cast<double>(t[2].X) - t[1].X) * (t[0].Y - t[2].Y);
  double l0 =
      ((static_cast<double>(t[1].Y) - t[2].Y) * (x - t[2].X) + (static_cast<double>(t[2].X) - t[1].X) * (y - t[2].Y)) /
      det;
  double l1 =
      ((static_cast<double>(t[2].Y) - t[0].Y) * (x - t[2].X) + (static_cast<double>(t[0].X) - t[2].X) * (y - t[2].Y)) /
      det;
  // The third weight is what remains after the first two, so the three weights always sum to 1.
  return l0 * t[0].V + l1 * t[1].V + (1 - l0 - l1) * t[2].V;
}

TEST(XSeparatorTest, PiecesLandInTheBandsTheyCover) {
  const float lines[] = {0, 10, 20, 30};
  struct Case {
    const char* name;
    std::array<TValuePoint, 3> triangle;
    std::array<int32_t, 3> pointsPerBand;  // one polygon per band with points
  } cases[] = {
      {"inside band 1", {{{12, 0, 1}, {18, 5, 2}, {14, 9, 3}}}, {0, 3, 0}},
      {"left of the first line", {{{-9, 0, 1}, {-1, 5, 2}, {-5, 9, 3}}}, {0, 0, 0}},
      {"right of the last line", {{{31, 0, 1}, {40, 5, 2}, {35, 9, 3}}}, {0, 0, 0}},
      // The vertex at x = 10 is in band 0 and in band 1; band 1 gets only it.
      {"vertex on a line", {{{2, 0, 1}, {10, 5, 2}, {4, 9, 3}}}, {3, 1, 0}},
      // Edges cross the lines 10 and 20: two cut points on each line.
      {"across two lines", {{{5, 0, 0}, {25, 0, 200}, {5, 10, 100}}}, {4, 4, 3}},
  };
  for (const Case& c : cases) {
    auto separator = MakeRef<TXSeparator>(lines, 3);
    separator->Split(c.triangle, 0, 2);
    for (int32_t b = 0; b < 3; ++b) {
      std::vector<TPolygon> polygons = PolygonsOf(separator->Band(b));
      if (c.pointsPerBand[static_cast<std::size_t>(b)] == 0) {
        // A band the triangle never reaches must hold no polygon at all, not an empty one.
        EXPECT_TRUE(polygons.empty()) << c.name << ", band " << b;
        continue;
      }
      ASSERT_EQ(polygons.size(), 1u) << c.name << ", band " << b;
      EXPECT_EQ(static_cast<int32_t>(polygons[0].size()), c.pointsPerBand[static_cast<std::size_t>(b)])
          << c.name << ", band " << b;
    }
  }
}

// A triangle wholly inside one band keeps its points in order, with their positions and values
// untouched.
TEST(XSeparatorTest, ATriangleInsideOneBandArrivesUnchanged) {
  const float lines[] = {0, 10, 20, 30};
  const std::array<TValuePoint, 3> triangle{{{12, 0, 1}, {18, 5, 2}, {14, 9, 3}}};
  auto separator = MakeRef<TXSeparator>(lines, 3);
  separator->Split(triangle, 0, 2);
  std::vector<TPolygon> polygons = PolygonsOf(separator->Band(1));
  ASSERT_EQ(polygons.size(), 1u);
  ASSERT_EQ(polygons[0].size(), 3u);
  for (std::size_t k = 0; k < 3; ++k) {
    EXPECT_EQ(polygons[0][k].X, triangle[k].X);
    EXPECT_EQ(polygons[0][k].Y, triangle[k].Y);
    EXPECT_EQ(polygons[0][k].V, triangle[k].V);
  }
}

TEST(XSeparatorTest, CutPointsCarryLinearlyInterpolatedValues) {
  const float lines[] = {0, 10, 20, 30};
  // Along the bottom edge v = 10 (x - 5).
  const std::array<TValuePoint, 3> triangle{{{5, 0, 0}, {25, 0, 200}, {5, 10, 100}}};
  auto separator = MakeRef<TXSeparator>(lines, 3);
  separator->Split(triangle, 0, 2);
  int32_t cutPoints = 0;
  for (int32_t b = 0; b < 3; ++b)
    for (const TPolygon& polygon : PolygonsOf(separator->Band(b)))
      for (const TValuePoint& p : polygon) {
        // The exact comparisons assume cut points land exactly on the line's x.
        if (p.X != 10 && p.X != 20) continue;
        ++cutPoints;
        EXPECT_NEAR(p.V, ValueAt(triangle, p.X, p.Y), 1e-4) << p.X << ", " << p.Y;
        if (p.Y == 0) {
          // On the bottom edge this gives 50 at x = 10 and 150 at x = 20.
          EXPECT_FLOAT_EQ(p.V, 10 * (p.X - 5));
        }
      }
  // Two cut points on each line, each in both of its bands.
  EXPECT_EQ(cutPoints, 8);
  // The middle piece is a trapezoid 10 wide with heights 7.5 and 2.5, so its area is 10·(7.5 +
  // 2.5)/2 = 50.
  std::vector<TPolygon> middle = PolygonsOf(separator->Band(1));
  ASSERT_EQ(middle.size(), 1u);
  // Between x = 10 and 20, under the edge from (5, 10) to (25, 0).
  EXPECT_NEAR(std::fabs(SignedArea(middle[0])), 50.0, 1e-3);
}

// Reset zeroes every band's point and end counts but leaves Points at its size, so the storage is
// reused by the next split.
TEST(XSeparatorTest, ResetEmptiesEveryBandAndKeepsTheStorage) {
  const float lines[] = {0, 10, 20};
  auto separator = MakeRef<TXSeparator>(lines, 2);
  const std::array<TValuePoint, 3> triangle{{{1, 0, 1}, {19, 5, 2}, {4, 9, 3}}};
  separator->Split(triangle, 0, 2);
  ASSERT_GT(separator->Band(0).PointCount, 0);
  std::size_t capacity = separator->Band(0).Points.size();
  separator->Reset();
  for (int32_t b = 0; b < 2; ++b) {
    EXPECT_EQ(separator->Band(b).PointCount, 0);
    EXPECT_EQ(separator->Band(b).EndCount, 0);
  }
  EXPECT_EQ(separator->Band(0).Points.size(), capacity);
}

TEST(XSeparatorTest, BandStorageDoublesAndReserveSizesIt) {
  const float lines[] = {0, 100};
  auto separator = MakeRef<TXSeparator>(lines, 1);
  const std::array<TValuePoint, 3> triangle{{{1, 0, 1}, {9, 5, 2}, {4, 9, 3}}};
  // Eleven 3-point triangles in one band give 33 points.
  for (int32_t i = 0; i < 11; ++i) separator->Split(triangle, 0, 2);
  const TSepBand& band = separator->Band(0);
  EXPECT_EQ(band.PointCount, 33);
  // Points has 64 slots for 33 points and Ends 16 slots for 11 ends. The count is 33 because every
  // end lies at a multiple of 3, and Ends[10] marks the last triangle at point 33.
  EXPECT_EQ(band.Points.size(), 64u);
  EXPECT_EQ(band.EndCount, 11);
  EXPECT_EQ(band.Ends.size(), 16u);
  EXPECT_EQ(band.Ends[10], 33);
  // Reserve(300) resizes the same band in place: Points becomes 300 and Ends 101, which is 300/3 +
  // 1. The counts stay as they were.
  separator->Reserve(300);
  EXPECT_EQ(band.Points.size(), 300u);
  EXPECT_EQ(band.Ends.size(), 101u);
  EXPECT_EQ(band.PointCount, 33);
}

// GetCell takes the column first. A triangle inside cell (1, 0) puts its three points there and
// nothing anywhere else.
TEST(T2DSeparatorTest, ATriangleLandsInTheCellsOfTheGrid) {
  const float xs[] = {0, 10, 20};
  const float ys[] = {0, 10, 20};
  auto separator = MakeRef<T2DSeparator>(xs, 2, ys, 2);
  // Inside cell (1, 0) only.
  separator->AddTriangle(std::array<TValuePoint, 3>{{{12, 1, 1}, {18, 2, 2}, {14, 8, 3}}});
  EXPECT_EQ(PolygonsOf(separator->GetCell(1, 0)).size(), 1u);
  EXPECT_EQ(separator->GetCell(1, 0).PointCount, 3);
  EXPECT_EQ(separator->GetCell(0, 0).PointCount, 0);
  EXPECT_EQ(separator->GetCell(0, 1).PointCount, 0);
  EXPECT_EQ(separator->GetCell(1, 1).PointCount, 0);
  // Wholly outside the grid: nothing anywhere.
  separator->ResetAll();
  separator->AddTriangle(std::array<TValuePoint, 3>{{{-12, 1, 1}, {-1, 2, 2}, {-4, 8, 3}}});
  // This triangle lies below the last y line at 20, so, like the one left of x = 0, it must leave
  // every cell empty.
  separator->AddTriangle(std::array<TValuePoint, 3>{{{1, 21, 1}, {9, 22, 2}, {4, 28, 3}}});
  for (int32_t r = 0; r < 2; ++r)
    for (int32_t c = 0; c < 2; ++c) {
      EXPECT_EQ(separator->GetCell(c, r).PointCount, 0) << c << ", " << r;
      EXPECT_EQ(separator->GetCell(c, r).EndCount, 0) << c << ", " << r;
    }
}

TEST(T2DSeparatorTest, ResetAllEmptiesEveryCell) {
  const float xs[] = {0, 10, 20};
  const float ys[] = {0, 10, 20};
  auto separator = MakeRef<T2DSeparator>(xs, 2, ys, 2);
  // These two triangles together cover the whole 20×20 grid, so every cell must receive a piece
  // before ResetAll.
  separator->AddTriangle(std::array<TValuePoint, 3>{{{0, 0, 1}, {20, 0, 2}, {0, 20, 3}}});
  separator->AddTriangle(std::array<TValuePoint, 3>{{{20, 20, 1}, {20, 0, 2}, {0, 20, 3}}});
  for (int32_t r = 0; r < 2; ++r)
    for (int32_t c = 0; c < 2; ++c) ASSERT_GT(separator->GetCell(c, r).EndCount, 0) << c << ", " << r;
  separator->ResetAll();
  for (int32_t r = 0; r < 2; ++r)
    for (int32_t c = 0; c < 2; ++c) {
      EXPECT_EQ(separator->GetCell(c, r).PointCount, 0);
      EXPECT_EQ(separator->GetCell(c, r).EndCount, 0);
    }
}

// GetCellCorner gives the lower x and y lines of a cell. Cell (1, 2) starts at xs[1] = 10 and
// ys[2] = 9, and the lines need not be evenly spaced or start at 0.
TEST(T2DSeparatorTest, CellCornersAreTheLowerLines) {
  const float xs[] = {-5, 10, 32.5f};
  const float ys[] = {1, 7, 9, 40};
  auto separator = MakeRef<T2DSeparator>(xs, 2, ys, 3);
  EXPECT_EQ(separator->Columns(), 2);
  EXPECT_EQ(separator->RowCount(), 3);
  // Columns and RowCount are cells per axis, one fewer than the lines given.
  TFloatPoint corner = separator->GetCellCorner(1, 2);
  EXPECT_EQ(corner.X, 10);
  EXPECT_EQ(corner.Y, 9);
  corner = separator->GetCellCorner(0, 0);
  EXPECT_EQ(corner.X, -5);
  EXPECT_EQ(corner.Y, 1);
}

TEST(T2DSeparatorTest, NonFiniteVerticesPutNothingOutsideTheCells) {
  const float xs[] = {0, 10, 20};
  const float ys[] = {0, 10, 20};
  const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
  // These cover an infinite x, infinities on every axis, a NaN coordinate, and coordinates near
  // the float maximum whose products overflow.
  const std::array<TValuePoint, 3> triangles[] = {{{{5, 5, 1}, {inf, 5, 2}, {5, 15, 3}}},
                                                  {{{-inf, 5, 1}, {inf, 6, 2}, {5, inf, 3}}},
                                                  {{{nan, 5, 1}, {15, 5, 2}, {5, 15, 3}}},
                                                  {{{3e38f, -3e38f, 1}, {-3e38f, 3e38f, 2}, {5, 5, 3}}}};
  auto separator = MakeRef<T2DSeparator>(xs, 2, ys, 2);
  for (const auto& triangle : triangles) {
    separator->ResetAll();
    separator->AddTriangle(triangle);
    for (int32_t r = 0; r < 2; ++r)
      for (int32_t c = 0; c < 2; ++c)
        for (const TPolygon& polygon : PolygonsOf(separator->GetCell(c, r)))
          for (const TValuePoint& p : polygon) {
            // A point may be unusable (NaN), never placed in another cell.
            if (std::isnan(p.X) || std::isnan(p.Y)) continue;
            // The grid's cells are 10×10 from 0, so cell (c, r) spans 10c to 10(c + 1) across and
            // 10r to 10(r + 1) down.
            EXPECT_GE(p.X, 10.0f * c);
            EXPECT_LE(p.X, 10.0f * (c + 1));
            EXPECT_GE(p.Y, 10.0f * r);
            EXPECT_LE(p.Y, 10.0f * (r + 1));
          }
  }
}

// Random grids and triangles within them: the pieces are convex, their areas
// add up to the triangle's, and every fan triangle's values agree with the
// triangle's linear values.
TEST(T2DSeparatorTest, PiecesOfRandomTrianglesAreConvexCoverTheTriangleAndKeepItsValues) {
  // A fixed seed makes every round repeatable. A failure names its round, which can be rerun to
  // reproduce it.
  std::mt19937 random(88);
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  for (int32_t round = 0; round < 200; ++round) {
    // 1 to 5 columns and rows, each cell 1 to 31 wide. Vertices are drawn inside the grid's
    // extent, with values from 0 to 255.
    int32_t columns = 1 + static_cast<int32_t>(random() % 5), rows = 1 + static_cast<int32_t>(random() % 5);
    std::vector<float> xs{0}, ys{0};
    for (int32_t c = 0; c < columns; ++c) xs.push_back(xs.back() + 1 + 30 * unit(random));
    for (int32_t r = 0; r < rows; ++r) ys.push_back(ys.back() + 1 + 30 * unit(random));
    std::array<TValuePoint, 3> triangle;
    for (TValuePoint& p : triangle) p = {xs.back() * unit(random), ys.back() * unit(random), 255 * unit(random)};
    // Every few rounds a vertex snaps onto a grid line.
    if (round % 4 == 0) triangle[0].X = xs[random() % xs.size()];
    if (round % 6 == 0) triangle[1].Y = ys[random() % ys.size()];
    double area = std::fabs(SignedArea({triangle.begin(), triangle.end()}));
    // Triangles under area 1 are skipped, which keeps det in ValueAt away from zero.
    if (area < 1.0) continue;

    auto separator = MakeRef<T2DSeparator>(xs, columns, ys, rows);
    separator->AddTriangle(triangle);
    double pieces = 0;
    for (int32_t r = 0; r < rows; ++r)
      for (int32_t c = 0; c < columns; ++c) {
        for (const TPolygon& polygon : PolygonsOf(separator->GetCell(c, r))) {
          double piece = SignedArea(polygon);
          pieces += std::fabs(piece);
          // Convex: no turn against the polygon's orientation.
          for (std::size_t i = 0; i < polygon.size() && polygon.size() >= 3; ++i) {
            const TValuePoint& a = polygon[i];
            const TValuePoint& b = polygon[(i + 1) % polygon.size()];
            const TValuePoint& d = polygon[(i + 2) % polygon.size()];
            double turn =
                (static_cast<double>(b.X) - a.X) * (d.Y - b.Y) - (static_cast<double>(b.Y) - a.Y) * (d.X - b.X);
            // The turn's sign is flipped to match the piece's orientation. The 1e-2 tolerance
            // accepts the nearly collinear points that cuts through a vertex produce.
            EXPECT_GE(turn * (piece < 0 ? -1 : 1), -1e-2) << "round " << round << ", cell " << c << ", " << r;
          }
          // Every point lies within its cell.
          for (const TValuePoint& p : polygon) {
            EXPECT_GE(p.X, xs[static_cast<std::size_t>(c)] - 1e-3f);
            EXPECT_LE(p.X, xs[static_cast<std::size_t>(c) + 1] + 1e-3f);
            EXPECT_GE(p.Y, ys[static_cast<std::size_t>(r)] - 1e-3f);
            EXPECT_LE(p.Y, ys[static_cast<std::size_t>(r) + 1] + 1e-3f);
          }
        }
        FanPolygons(separator->GetCell(c, r), [&](std::span<const TValuePoint, 3> t) {
          double cx = (static_cast<double>(t[0].X) + t[1].X + t[2].X) / 3;
          double cy = (static_cast<double>(t[0].Y) + t[1].Y + t[2].Y) / 3;
          double cv = (static_cast<double>(t[0].V) + t[1].V + t[2].V) / 3;
          // The values are linear across the triangle, so the average of a fan triangle's three
          // values must equal the source triangle's value at their centroid.
          EXPECT_NEAR(cv, ValueAt(triangle, cx, cy), 0.05) << "round " << round;
        });
      }
    // The pieces' absolute areas must add up to the triangle's area within a relative 1e-3. A
    // piece counted twice or left out would break this.
    EXPECT_NEAR(pieces, area, 1e-3 * area + 1e-2) << "round " << round;
  }
}

}  // namespace
}  // namespace tamrel
