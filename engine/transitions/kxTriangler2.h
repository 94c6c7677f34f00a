// Separators: convex polygons cut along parallel lines, the pieces collected
// per band between neighbouring lines. TXSeparator cuts along vertical lines;
// T2DSeparator cuts along the row lines first and then each row's piece along
// the column lines, so a triangle lands in the cells of a grid. Every vertex
// carries a value (an alpha or a shade) interpolated linearly at cut points.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "core/base/SysObj.h"
#include "core/calc/kxFloatTypes.h"

namespace tamrel {

// A vertex of a transition's geometry: position and a value of 0 to 255.
struct TValuePoint {
  float X, Y, V;
};

// The pieces collected for one band: polygon k runs from Ends[k - 1] (0 for
// the first) up to Ends[k]. The arrays grow by doubling and keep their length
// when the band is reset; only the counts are valid.
struct TSepBand {
  std::vector<TValuePoint> Points;
  int32_t PointCount = 0;
  std::vector<int32_t> Ends;
  int32_t EndCount = 0;

  void Reset() noexcept { PointCount = EndCount = 0; }
  void Append(const TValuePoint& point);
  // Records the end of the polygon whose points came since the last end.
  void Close();
};

class TXSeparator : public TRefObject {
 public:
  // lines: the count + 1 cut lines in ascending order; count bands.
  TXSeparator(std::span<const float> lines, int32_t count);

  // Cuts the closed polygon points[first..last] along x and adds its pieces
  // to the bands, then closes every band's polygon.
  void Split(std::span<const TValuePoint> points, int32_t first, int32_t last);
  // Empties every band.
  void Reset() noexcept;
  void CloseAll();
  // Every band's arrays sized for n points and n / 3 + 1 polygons.
  void Reserve(int32_t n);

  int32_t Count() const noexcept { return fCount; }
  // Line i of the cuts (0 .. Count).
  float Line(int32_t i) const noexcept { return fBounds[static_cast<std::size_t>(i) + 1]; }
  const TSepBand& Band(int32_t i) const noexcept { return fBands[static_cast<std::size_t>(i)]; }

 protected:
  enum class TAxis { X, Y };
  // The cut itself: the row cut of T2DSeparator runs along y and leaves the
  // polygons open, since its bands are emptied after every triangle.
  void Cut(std::span<const TValuePoint> points, int32_t first, int32_t last, TAxis axis);
  TSepBand& MutableBand(int32_t i) noexcept { return fBands[static_cast<std::size_t>(i)]; }

 private:
  void Emit(int32_t zone, bool closing, const TValuePoint& point, TAxis axis);
  void Put();
  void PutInZone(int32_t zone);

  // The lines with a sentinel below and above: -3.4e38, p0 .. pn, +3.4e38.
  std::vector<float> fBounds;
  std::vector<TSepBand> fBands;
  int32_t fCount;
  TValuePoint fCur{0, 0, 0};
  // Zone 2i + 1 is line i, zone 2i + 2 the inside of band i; zone 0 lies
  // below the first line, zone 2n + 2 above the last.
  int32_t fCurZone = 0;
  int32_t fEmitted = 0;
};

class T2DSeparator : public TXSeparator {
 public:
  // xs: columns + 1 column lines; ys: rows + 1 row lines.
  T2DSeparator(std::span<const float> xs, int32_t columns, std::span<const float> ys, int32_t rows);
  void Cleanup() override;

  // Cuts points[0..2] into the cells it covers.
  void AddTriangle(std::span<const TValuePoint, 3> points);
  // The pieces of a cell; the reference stays valid until the next change.
  const TSepBand& GetCell(int32_t column, int32_t row) const noexcept;
  void ResetAll() noexcept;
  void ReserveAll(int32_t n);
  // The cell's corner at its lower column and row lines.
  TFloatPoint GetCellCorner(int32_t column, int32_t row) const noexcept;

  int32_t Columns() const noexcept { return fColumns; }
  int32_t RowCount() const noexcept { return fRowCount; }

 private:
  std::vector<TRef<TXSeparator>> fRows;
  int32_t fColumns;
  int32_t fRowCount;
};

}  // namespace tamrel
