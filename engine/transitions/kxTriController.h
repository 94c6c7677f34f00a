// The tile controller: what transition filters draw through. The drawing
// area is a grid of cells, each with a tile that draws triangles of the slide
// texture (or plain coloured triangles) into its part of the picture; the
// multi-tile takes alpha triangles anywhere in the grid, cuts them along the
// grid lines and fans the pieces into the cells' tiles. The controller and
// the tile are abstract: the device decides how a tile draws.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "core/base/SysObj.h"
#include "core/base/kpTypes.h"
#include "core/calc/kxFloatTypes.h"
#include "engine/transitions/kxTriangler2.h"

namespace tamrel {

class TEffController;
class TMultiTile;

class TEffTile : public TRefObject {
 public:
  // index: (column, row) of the tile's cell.
  TEffTile(TEffController* controller, TPoint topLeft, TPoint bottomRight, TPoint index) noexcept
      : fController(controller), fTopLeft(topLeft), fBottomRight(bottomRight), fIndex(index) {}

  // Starts a batch. Textured draws from the slide texture; shaded multiplies
  // the texture by the whole vertex colour (a grey shade) instead of by the
  // vertex alpha alone.
  virtual void BeginDraw(bool textured, bool shaded) = 0;
  // The texture at the points' positions, with the points' values as alpha.
  virtual void AddTriangle(std::span<const TValuePoint, 3> points) = 0;
  // Untextured; the points' values are not used.
  virtual void DrawColourTriangle(std::span<const TValuePoint, 3> points, std::span<const uint32_t, 3> colours) = 0;
  // The texture at the source points, shaded by their values, drawn at the
  // target points (their values are not used).
  virtual void DrawTexTriangle(std::span<const TValuePoint, 3> source, std::span<const TValuePoint, 3> target) = 0;
  virtual void DrawColourTriangle3D(std::span<const T3DPoint, 3> points, std::span<const uint32_t, 3> colours) = 0;
  virtual void DrawTexTriangle3D(std::span<const TValuePoint, 3> source, std::span<const T3DPoint, 3> target) = 0;
  virtual void EndDraw() = 0;

  TEffController* Controller() const noexcept { return fController; }
  TPoint TopLeft() const noexcept { return fTopLeft; }
  TPoint BottomRight() const noexcept { return fBottomRight; }
  TRect Rect() const noexcept { return {fTopLeft.X, fTopLeft.Y, fBottomRight.X, fBottomRight.Y}; }
  TPoint Index() const noexcept { return fIndex; }

 private:
  TEffController* fController;  // not counted: the controller owns the tile
  TPoint fTopLeft;
  TPoint fBottomRight;
  TPoint fIndex;
};

class TEffController : public TRefObject {
 public:
  // Releases every tile and the multi-tile.
  void Cleanup() override;

  // A tile of the device for a cell.
  virtual TRef<TEffTile> CreateTile(TPoint topLeft, TPoint bottomRight, TPoint index) = 0;
  // The rectangle that filters treat as the visible area.
  virtual TRect GetBounds() = 0;

  // Throws away every tile and the multi-tile; xs holds columns + 1
  // ascending boundaries, ys rows + 1.
  void SetGrid(std::span<const float> xs, int32_t columns, std::span<const float> ys, int32_t rows);
  // The cell's tile, made on first request with its boundaries truncated;
  // nil for a cell outside the grid.
  TEffTile* GetTile(int32_t column, int32_t row);
  // The grid's outer boundaries truncated; empty without a grid.
  TRect GetArea() const noexcept;
  TMultiTile* GetMultiTile();

  int32_t Columns() const noexcept { return fColumns; }
  int32_t Rows() const noexcept { return fRows; }
  std::span<const float> XS() const noexcept { return fXS; }
  std::span<const float> YS() const noexcept { return fYS; }

 private:
  void ReleaseTiles() noexcept;

  TRef<TMultiTile> fMultiTile;
  std::vector<float> fXS;
  std::vector<float> fYS;
  int32_t fColumns = 0;
  int32_t fRows = 0;
  // Column-major: cell (c, r) at c * rows + r.
  std::vector<TRef<TEffTile>> fTiles;
};

// Takes alpha triangles anywhere in the grid and hands their pieces, fanned,
// to the tiles of the cells they cover when the batch ends.
class TMultiTile : public TEffTile {
 public:
  // Over the controller's current grid.
  explicit TMultiTile(TEffController* controller);
  void Cleanup() override;

  void BeginDraw(bool textured, bool shaded) override;
  void AddTriangle(std::span<const TValuePoint, 3> points) override;
  void DrawColourTriangle(std::span<const TValuePoint, 3>, std::span<const uint32_t, 3>) override {}
  void DrawTexTriangle(std::span<const TValuePoint, 3>, std::span<const TValuePoint, 3>) override {}
  void DrawColourTriangle3D(std::span<const T3DPoint, 3>, std::span<const uint32_t, 3>) override {}
  void DrawTexTriangle3D(std::span<const TValuePoint, 3>, std::span<const T3DPoint, 3>) override {}
  void EndDraw() override;

  T2DSeparator* Separator() const noexcept { return fSeparator.Get(); }

 private:
  TRef<T2DSeparator> fSeparator;
};

// Calls draw(p0, p(k - 1), p(k)) for k = 2 .. n - 1 of every polygon of a
// band: exact for the convex pieces a separator makes. A polygon of fewer
// than three points gives nothing.
template <class TDrawTriangle>
void FanPolygons(const TSepBand& band, TDrawTriangle&& draw) {
  int32_t start = 0;
  for (int32_t e = 0; e < band.EndCount; ++e) {
    int32_t end = band.Ends[static_cast<std::size_t>(e)];
    for (int32_t k = start + 2; k < end; ++k) {
      const std::array<TValuePoint, 3> triangle{band.Points[static_cast<std::size_t>(start)],
                                                band.Points[static_cast<std::size_t>(k) - 1],
                                                band.Points[static_cast<std::size_t>(k)]};
      draw(std::span<const TValuePoint, 3>(triangle));
    }
    start = end;
  }
}

}  // namespace tamrel
