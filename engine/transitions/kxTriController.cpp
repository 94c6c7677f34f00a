/*
 * Implements the grid of tiles and the multi-tile. SetGrid stores clamped boundaries and drops
 * every tile and the multi-tile. GetTile then makes a cell's tile through the device's CreateTile
 * on first request, and GetMultiTile builds a multi-tile whose separator copies the grid as it is
 * at that moment. Between BeginDraw and EndDraw the multi-tile only collects alpha triangles in
 * its separator. EndDraw fans each cell's pieces into that cell's tile as one textured, unshaded
 * batch, then empties the separator.
 */
#include "engine/transitions/kxTriController.h"

#include <algorithm>
#include <cmath>

namespace tamrel {

namespace {

// Truncation goes toward zero: 12.7 gives 12 and -3.5 gives -3. NaN also fails the test and gives
// 0.
int32_t TruncatedBoundary(float value) noexcept {
  // Boundaries are pixel positions; anything beyond int32 is no grid at all.
  if (!(std::fabs(value) < 2147483520.0f)) return 0;
  return static_cast<int32_t>(value);
}

}  // namespace

// --- TEffController ---

void TEffController::Cleanup() {
  ReleaseTiles();
  TRefObject::Cleanup();
}

void TEffController::ReleaseTiles() noexcept {
  fTiles.clear();
  fMultiTile.Reset();
}

void TEffController::SetGrid(std::span<const float> xs, int32_t columns, std::span<const float> ys, int32_t rows) {
  // The old tiles and multi-tile were made for the old boundaries, so they go before the new grid
  // is stored.
  ReleaseTiles();
  // Never more cells than the boundaries given describe.
  fColumns = std::clamp<int32_t>(columns, 0, std::max<int32_t>(static_cast<int32_t>(xs.size()) - 1, 0));
  fRows = std::clamp<int32_t>(rows, 0, std::max<int32_t>(static_cast<int32_t>(ys.size()) - 1, 0));
  fXS.assign(xs.begin(), xs.begin() + std::min<std::ptrdiff_t>(fColumns + 1, std::ssize(xs)));
  fYS.assign(ys.begin(), ys.begin() + std::min<std::ptrdiff_t>(fRows + 1, std::ssize(ys)));
  fTiles.resize(static_cast<std::size_t>(fColumns) * static_cast<std::size_t>(fRows));
}

TEffTile* TEffController::GetTile(int32_t column, int32_t row) {
  if (column < 0 || column >= fColumns || row < 0 || row >= fRows) return nullptr;
  // With 2 rows, cell (2, 1) is slot 2 × 2 + 1 = 5.
  TRef<TEffTile>& slot =
      fTiles[static_cast<std::size_t>(column) * static_cast<std::size_t>(fRows) + static_cast<std::size_t>(row)];
  if (!slot) {
    auto c = static_cast<std::size_t>(column), r = static_cast<std::size_t>(row);
    slot = CreateTile({TruncatedBoundary(fXS[c]), TruncatedBoundary(fYS[r])},
                      {TruncatedBoundary(fXS[c + 1]), TruncatedBoundary(fYS[r + 1])}, {column, row});
  }
  return slot.Get();
}

TRect TEffController::GetArea() const noexcept {
  if (fColumns == 0 || fRows == 0) return {0, 0, 0, 0};
  return {TruncatedBoundary(fXS.front()), TruncatedBoundary(fYS.front()), TruncatedBoundary(fXS.back()),
          TruncatedBoundary(fYS.back())};
}

TMultiTile* TEffController::GetMultiTile() {
  // Built over the grid at the first request; SetGrid drops it, so the next request follows the
  // new grid.
  if (!fMultiTile) fMultiTile = MakeRef<TMultiTile>(this);
  return fMultiTile.Get();
}

// --- TMultiTile ---

namespace {

TPoint AreaTopLeft(const TEffController* controller) noexcept {
  TRect area = controller->GetArea();
  return {area.Left, area.Top};
}

TPoint AreaBottomRight(const TEffController* controller) noexcept {
  TRect area = controller->GetArea();
  return {area.Right, area.Bottom};
}

}  // namespace

TMultiTile::TMultiTile(TEffController* controller)
    : TEffTile(controller, AreaTopLeft(controller), AreaBottomRight(controller), {0, 0}),
      fSeparator(MakeRef<T2DSeparator>(controller->XS(), controller->Columns(), controller->YS(), controller->Rows())) {
}

void TMultiTile::Cleanup() {
  fSeparator.Reset();
  TEffTile::Cleanup();
}

void TMultiTile::BeginDraw(bool, bool) { fSeparator->ResetAll(); }

void TMultiTile::AddTriangle(std::span<const TValuePoint, 3> points) { fSeparator->AddTriangle(points); }

void TMultiTile::EndDraw() {
  TEffController* controller = Controller();
  for (int32_t r = 0; r < controller->Rows(); ++r)
    for (int32_t c = 0; c < controller->Columns(); ++c) {
      // The cell lies inside the grid, so this returns a tile, made now on its first use.
      TEffTile* tile = controller->GetTile(c, r);
      // Every tile ends its batch, also one that got no piece.
      tile->BeginDraw(true, false);
      FanPolygons(fSeparator->GetCell(c, r),
                  [tile](std::span<const TValuePoint, 3> triangle) { tile->AddTriangle(triangle); });
      tile->EndDraw();
    }
  fSeparator->ResetAll();
}

}  // namespace tamrel
