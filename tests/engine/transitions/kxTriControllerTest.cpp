// The tile controller's grid and tiles, and the multi-tile's cutting and
// fanning, through a controller whose tiles record what they are given.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "engine/transitions/kxTriController.h"

namespace tamrel {
namespace {

// Records only the batched path: BeginDraw, AddTriangle and EndDraw are logged in order as
// strings, and each added triangle's points are kept. The direct Draw*Triangle calls do nothing,
// so any triangle sent that way leaves no trace.
class TRecordingTile : public TEffTile {
 public:
  using TEffTile::TEffTile;

  void BeginDraw(bool textured, bool shaded) override {
    // Logs "begin textured" or "begin plain", followed by " shaded" when shaded is set, so a test
    // can compare whole call lists.
    Calls.push_back(std::string("begin ") + (textured ? "textured" : "plain") + (shaded ? " shaded" : ""));
  }
  void AddTriangle(std::span<const TValuePoint, 3> points) override {
    Calls.push_back("triangle");
    Triangles.push_back({points[0], points[1], points[2]});
  }
  void DrawColourTriangle(std::span<const TValuePoint, 3>, std::span<const uint32_t, 3>) override {}
  void DrawTexTriangle(std::span<const TValuePoint, 3>, std::span<const TValuePoint, 3>) override {}
  void DrawColourTriangle3D(std::span<const T3DPoint, 3>, std::span<const uint32_t, 3>) override {}
  void DrawTexTriangle3D(std::span<const TValuePoint, 3>, std::span<const T3DPoint, 3>) override {}
  void EndDraw() override { Calls.push_back("end"); }

  std::vector<std::string> Calls;
  std::vector<std::array<TValuePoint, 3>> Triangles;
};

// Hands out recording tiles and counts how many it made, which lets a test prove that tiles are
// cached per cell. Its bounds are simply the grid's area.
class TTriRecordingController : public TEffController {
 public:
  TRef<TEffTile> CreateTile(TPoint topLeft, TPoint bottomRight, TPoint index) override {
    ++TilesMade;
    return MakeRef<TRecordingTile>(this, topLeft, bottomRight, index);
  }
  TRect GetBounds() override { return GetArea(); }

  // The cast holds only because CreateTile here never makes anything but a TRecordingTile.
  TRecordingTile* Tile(int32_t column, int32_t row) { return static_cast<TRecordingTile*>(GetTile(column, row)); }

  int32_t TilesMade = 0;
};

// Half the absolute cross product of two edges, worked out in double. For example, (10, 10), (30,
// 10), (10, 30) gives 20·20/2 = 200.
double TriangleArea(const std::array<TValuePoint, 3>& t) {
  return std::fabs((static_cast<double>(t[1].X) - t[0].X) * (t[2].Y - t[0].Y) -
                   (static_cast<double>(t[2].X) - t[0].X) * (t[1].Y - t[0].Y)) /
         2;
}

double AreaOf(const std::vector<std::array<TValuePoint, 3>>& triangles) {
  double area = 0;
  for (const auto& t : triangles) area += TriangleArea(t);
  return area;
}

// Before SetGrid the area is all zero and no tile exists, even at (0, 0).
TEST(EffControllerTest, AreaWithoutAGridIsEmpty) {
  auto controller = MakeRef<TTriRecordingController>();
  TRect area = controller->GetArea();
  EXPECT_EQ(area.Left, 0);
  EXPECT_EQ(area.Top, 0);
  EXPECT_EQ(area.Right, 0);
  EXPECT_EQ(area.Bottom, 0);
  EXPECT_EQ(controller->GetTile(0, 0), nullptr);
}

// Grid lines are truncated toward zero: 0.7 becomes 0, 100.9 becomes 100 and 200.2 becomes 200.
// Neighbouring tiles share the line at 100.
TEST(EffControllerTest, TileBoundariesAreTruncated) {
  auto controller = MakeRef<TTriRecordingController>();
  const float xs[] = {0.7f, 100.9f, 200.2f};
  const float ys[] = {0.7f, 100.9f};
  controller->SetGrid(xs, 2, ys, 1);
  TEffTile* tile = controller->GetTile(0, 0);
  ASSERT_NE(tile, nullptr);
  EXPECT_EQ(tile->TopLeft().X, 0);
  EXPECT_EQ(tile->TopLeft().Y, 0);
  EXPECT_EQ(tile->BottomRight().X, 100);
  EXPECT_EQ(tile->BottomRight().Y, 100);
  TEffTile* second = controller->GetTile(1, 0);
  EXPECT_EQ(second->TopLeft().X, 100);
  EXPECT_EQ(second->BottomRight().X, 200);
  EXPECT_EQ(second->Index().X, 1);
  EXPECT_EQ(second->Index().Y, 0);
  TRect area = controller->GetArea();
  EXPECT_EQ(area.Left, 0);
  EXPECT_EQ(area.Right, 200);
  EXPECT_EQ(area.Bottom, 100);
  // Made once, outside the grid nil.
  EXPECT_EQ(controller->GetTile(0, 0), tile);
  // Two tiles for two columns and one row, each made once, although GetTile(0, 0) was called
  // twice.
  EXPECT_EQ(controller->TilesMade, 2);
  EXPECT_EQ(controller->GetTile(2, 0), nullptr);
  EXPECT_EQ(controller->GetTile(0, -1), nullptr);
}

// SetGrid drops the controller's tiles and rebuilds the multi-tile for the new grid. The rebuilt
// multi-tile's separator has 2 columns and 2 rows, and its rect reaches 20.
TEST(EffControllerTest, ANewGridThrowsAwayTilesAndTheMultiTile) {
  auto controller = MakeRef<TTriRecordingController>();
  const float xs[] = {0, 10};
  controller->SetGrid(xs, 1, xs, 1);
  // Share adds a reference, so the old tile outlives the grid that made it and its count can be
  // checked after the grid is replaced.
  TRef<TEffTile> oldTile = TRef<TEffTile>::Share(controller->GetTile(0, 0));
  TMultiTile* oldMulti = controller->GetMultiTile();
  // While the grid is unchanged, repeated calls return the same multi-tile.
  EXPECT_EQ(controller->GetMultiTile(), oldMulti);
  EXPECT_EQ(oldMulti->Separator()->Columns(), 1);

  const float wide[] = {0, 10, 20};
  controller->SetGrid(wide, 2, wide, 2);
  EXPECT_EQ(oldTile->RefCount(), 1);  // only this test holds it now
  EXPECT_NE(controller->GetTile(0, 0), oldTile.Get());
  EXPECT_EQ(controller->GetMultiTile()->Separator()->Columns(), 2);
  EXPECT_EQ(controller->GetMultiTile()->Separator()->RowCount(), 2);
  EXPECT_EQ(controller->GetMultiTile()->Rect().Right, 20);
}

// A single cell 100 wide and 50 high. In both batches of this test, BeginDraw(false, true) and
// BeginDraw(true, false), the tile's log opens with "begin textured".
TEST(MultiTileTest, OneCellGetsEveryClippedPieceAndEveryBatchEnds) {
  auto controller = MakeRef<TTriRecordingController>();
  const float xs[] = {0, 100};
  const float ys[] = {0, 50};
  controller->SetGrid(xs, 1, ys, 1);
  TMultiTile* multi = controller->GetMultiTile();
  multi->BeginDraw(false, true);
  // Inside, half outside on the right, and wholly outside.
  multi->AddTriangle(std::array<TValuePoint, 3>{{{10, 10, 255}, {30, 10, 255}, {10, 30, 255}}});
  // This triangle has area 40·40/2 = 800. Its corner beyond x = 100 is the triangle (100, 0),
  // (120, 0), (100, 20), with area 200.
  multi->AddTriangle(std::array<TValuePoint, 3>{{{80, 0, 0}, {120, 0, 0}, {80, 40, 0}}});
  // Entirely right of the cell, so it adds no area.
  multi->AddTriangle(std::array<TValuePoint, 3>{{{200, 0, 0}, {220, 0, 0}, {200, 20, 0}}});
  multi->EndDraw();

  TRecordingTile* tile = controller->Tile(0, 0);
  ASSERT_FALSE(tile->Calls.empty());
  EXPECT_EQ(tile->Calls.front(), "begin textured");
  EXPECT_EQ(tile->Calls.back(), "end");
  // The first triangle unchanged; the second cut at x = 100: the part inside
  // is the triangle minus its corner beyond x = 100 (area 800 - 200).
  ASSERT_GE(tile->Triangles.size(), 2u);
  EXPECT_EQ(tile->Triangles[0][0].X, 10);
  EXPECT_EQ(tile->Triangles[0][2].Y, 30);
  EXPECT_NEAR(AreaOf(tile->Triangles), 200.0 + 600.0, 1e-3);
  // No clipped point may pass the cell's right line at 100.
  for (const auto& t : tile->Triangles)
    for (const TValuePoint& p : t) EXPECT_LE(p.X, 100);

  // The separator is left empty: a new batch starts from nothing.
  EXPECT_EQ(multi->Separator()->GetCell(0, 0).PointCount, 0);
  tile->Calls.clear();
  tile->Triangles.clear();
  multi->BeginDraw(true, false);
  multi->EndDraw();
  // An empty batch still opens and closes the tile.
  EXPECT_EQ(tile->Calls, (std::vector<std::string>{"begin textured", "end"}));
}

// Lines at 0, 10 and 20 make four 10×10 cells. The quad spans x from 4 to 16 and y from 3 to 18,
// so each column holds 6 of its width, the top row 7 of its height and the bottom row 8. The whole
// quad is 12·15 = 180.
TEST(MultiTileTest, AQuadOverFourCellsArrivesAsPiecesCoveringIt) {
  auto controller = MakeRef<TTriRecordingController>();
  const float lines[] = {0, 10, 20};
  controller->SetGrid(lines, 2, lines, 2);
  TMultiTile* multi = controller->GetMultiTile();
  multi->BeginDraw(true, false);
  // The quad (4, 3)-(16, 18) as two triangles, alpha rising to the right.
  multi->AddTriangle(std::array<TValuePoint, 3>{{{4, 3, 0}, {16, 3, 120}, {4, 18, 0}}});
  // V is 0 at x = 4 and 120 at x = 16, so V = 10(x − 4). For example, a cut point on x = 10 must
  // carry 60.
  multi->AddTriangle(std::array<TValuePoint, 3>{{{16, 3, 120}, {16, 18, 120}, {4, 18, 0}}});
  multi->EndDraw();
  double total = 0;
  for (int32_t r = 0; r < 2; ++r)
    for (int32_t c = 0; c < 2; ++c) {
      TRecordingTile* tile = controller->Tile(c, r);
      EXPECT_EQ(tile->Calls.front(), "begin textured");
      EXPECT_EQ(tile->Calls.back(), "end");
      double area = AreaOf(tile->Triangles);
      // Each cell holds its part of the quad.
      double w = 6, h = r == 0 ? 7 : 8;
      EXPECT_NEAR(area, w * h, 1e-3) << c << ", " << r;
      total += area;
      for (const auto& t : tile->Triangles)
        for (const TValuePoint& p : t) {
          EXPECT_NEAR(p.V, 10 * (p.X - 4), 1e-3);
          // The small slack allows for float error at points that lie on a cell line.
          EXPECT_GE(p.X, 10 * c - 1e-4);
          EXPECT_LE(p.X, 10 * (c + 1) + 1e-4);
        }
    }
  EXPECT_NEAR(total, 12.0 * 15.0, 1e-3);
}

// Ends marks where each polygon stops in the band's points: 1, 3 and 6 give polygons of one, two
// and three points. EndCount is set by hand because Append adds points only. FanPolygons must skip
// the first two and fan just the triangle (0, 0), (4, 0), (0, 4).
TEST(MultiTileTest, PiecesOfFewerThanThreePointsGiveNoTriangle) {
  TSepBand band;
  // A touching vertex (one point), a segment (two), then a triangle.
  for (const TValuePoint& p : {TValuePoint{1, 1, 0}, TValuePoint{2, 2, 0}, TValuePoint{3, 3, 0}, TValuePoint{0, 0, 0},
                               TValuePoint{4, 0, 0}, TValuePoint{0, 4, 0}})
    band.Append(p);
  band.Ends = {1, 3, 6};
  band.EndCount = 3;
  int32_t triangles = 0;
  FanPolygons(band, [&](std::span<const TValuePoint, 3> t) {
    ++triangles;
    EXPECT_EQ(t[0].X, 0);
    EXPECT_EQ(t[1].X, 4);
    EXPECT_EQ(t[2].Y, 4);
  });
  EXPECT_EQ(triangles, 1);
}

}  // namespace
}  // namespace tamrel
