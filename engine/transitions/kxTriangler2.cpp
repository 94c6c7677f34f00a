/*
 * Cuts convex polygons into bands between parallel lines. A cut walks the vertices in order and
 * gives each a zone: below, on or between the lines. Where an edge crosses lines, it inserts
 * points interpolated on each crossed line. Each point goes to the band or bands its zone touches,
 * and parts beyond the outer lines are dropped. T2DSeparator cuts a triangle along y into row
 * bands, then splits each row's piece along x into that row's column bands, which keep collecting
 * closed pieces until ResetAll.
 */
#include "engine/transitions/kxTriangler2.h"

#include <algorithm>

namespace tamrel {

namespace {

constexpr float kBelowEverything = -3.4e38f;
constexpr float kAboveEverything = 3.4e38f;
constexpr std::size_t kFirstPointCapacity = 32;
constexpr std::size_t kFirstEndCapacity = 8;

// Grows the length, not just the capacity: firstCapacity on first use, doubled after (0, 32, 64
// for points). Slots past count hold stale items.
template <class T>
void AppendDoubling(std::vector<T>& items, int32_t& count, const T& item, std::size_t firstCapacity) {
  auto index = static_cast<std::size_t>(count);
  if (index >= items.size()) items.resize(std::max(firstCapacity, items.size() * 2));
  items[index] = item;
  ++count;
}

}  // namespace

// --- TSepBand ---

void TSepBand::Append(const TValuePoint& point) { AppendDoubling(Points, PointCount, point, kFirstPointCapacity); }

void TSepBand::Close() {
  // A band with no point since its last end records nothing: with Ends [5], PointCount 5 leaves
  // Ends as it is, while PointCount 9 makes it [5, 9].
  int32_t lastEnd = EndCount > 0 ? Ends[static_cast<std::size_t>(EndCount) - 1] : 0;
  if (PointCount > lastEnd) AppendDoubling(Ends, EndCount, PointCount, kFirstEndCapacity);
}

// --- TXSeparator ---

TXSeparator::TXSeparator(std::span<const float> lines, int32_t count) : fCount(std::max(count, 0)) {
  fBounds.reserve(static_cast<std::size_t>(fCount) + 3);
  fBounds.push_back(kBelowEverything);
  for (int32_t i = 0; i <= fCount; ++i) fBounds.push_back(lines[static_cast<std::size_t>(i)]);
  fBounds.push_back(kAboveEverything);
  fBands.resize(static_cast<std::size_t>(fCount));
}

void TXSeparator::Split(std::span<const TValuePoint> points, int32_t first, int32_t last) {
  Cut(points, first, last, TAxis::X);
  CloseAll();
}

void TXSeparator::Reset() noexcept {
  for (TSepBand& band : fBands) band.Reset();
}

void TXSeparator::CloseAll() {
  for (TSepBand& band : fBands) band.Close();
}

void TXSeparator::Reserve(int32_t n) {
  for (TSepBand& band : fBands) {
    band.Points.resize(static_cast<std::size_t>(std::max(n, band.PointCount)));
    band.Ends.resize(static_cast<std::size_t>(std::max(n / 3 + 1, band.EndCount)));
  }
}

void TXSeparator::Cut(std::span<const TValuePoint> points, int32_t first, int32_t last, TAxis axis) {
  // Reset per polygon so its first point is not joined to the previous cut's last point.
  fEmitted = 0;
  // The search index persists from point to point: neighbouring vertices
  // mostly lie in the same or the next band.
  int32_t i = fCount / 2;
  int32_t firstZone = 0;
  for (int32_t j = first; j <= last; ++j) {
    const TValuePoint& point = points[static_cast<std::size_t>(j)];
    float along = axis == TAxis::X ? point.X : point.Y;
    while (i > -1 && fBounds[static_cast<std::size_t>(i + 1)] > along) --i;
    while (i < fCount && fBounds[static_cast<std::size_t>(i + 2)] < along) ++i;
    int32_t zone = along == fBounds[static_cast<std::size_t>(i + 1)]   ? 2 * i + 1
                   : along == fBounds[static_cast<std::size_t>(i + 2)] ? 2 * i + 3
                                                                       : 2 * i + 2;
    if (j == first) firstZone = zone;
    Emit(zone, false, point, axis);
  }
  // The closing edge adds its cut points only.
  if (last >= first) Emit(firstZone, true, points[static_cast<std::size_t>(first)], axis);
}

void TXSeparator::Emit(int32_t zone, bool closing, const TValuePoint& point, TAxis axis) {
  if (fEmitted > 0 && zone != fCurZone) {
    int32_t dir = zone > fCurZone ? 1 : -1;
    // A point on a line is already in both of its bands.
    int32_t h = (fCurZone & 1) ? fCurZone + dir : fCurZone;
    int32_t l = (zone & 1) ? zone - dir : zone;
    if (h != l) {
      // Interpolated from the end lower along the axis, in double precision,
      // so the cut points of both directions of an edge agree.
      const TValuePoint origin = dir < 0 ? point : fCur;
      const TValuePoint other = dir < 0 ? fCur : point;
      bool alongX = axis == TAxis::X;
      double originAlong = alongX ? origin.X : origin.Y;
      double originAcross = alongX ? origin.Y : origin.X;
      double dAlong = (alongX ? other.X : other.Y) - originAlong;
      double dAcross = (alongX ? other.Y : other.X) - originAcross;
      double inverse = dAlong > 0 ? 1.0 / dAlong : 0.0;
      double acrossSlope = dAcross * inverse;
      double valueSlope = (static_cast<double>(other.V) - origin.V) * inverse;
      while (h != l) {
        h += dir;
        float line = fBounds[static_cast<std::size_t>((h + 1) / 2)];
        double step = static_cast<double>(line) - originAlong;
        auto across = static_cast<float>(originAcross + step * acrossSlope);
        auto value = static_cast<float>(origin.V + step * valueSlope);
        fCur = alongX ? TValuePoint{line, across, value} : TValuePoint{across, line, value};
        fCurZone = h;
        Put();
        h += dir;
      }
    }
  }
  if (!closing) {
    fCur = point;
    fCurZone = zone;
    Put();
  }
}

void TXSeparator::Put() {
  if (fCurZone & 1) {
    // A point on a line belongs to both neighbouring bands.
    PutInZone(fCurZone - 1);
    PutInZone(fCurZone + 1);
  } else {
    PutInZone(fCurZone);
  }
}

void TXSeparator::PutInZone(int32_t zone) {
  // Zone 2i + 2 maps to band i. Zone 0 gives band -1 and zone 2 Count + 2 gives band Count; both
  // are dropped.
  int32_t band = zone / 2 - 1;
  if (zone >= 0 && band >= 0 && band < fCount) fBands[static_cast<std::size_t>(band)].Append(fCur);
  // Counted even when the point is dropped, so Emit still sees that a previous point exists.
  ++fEmitted;
}

// --- T2DSeparator ---

T2DSeparator::T2DSeparator(std::span<const float> xs, int32_t columns, std::span<const float> ys, int32_t rows)
    : TXSeparator(ys, rows), fColumns(std::max(columns, 0)), fRowCount(std::max(rows, 0)) {
  fRows.reserve(static_cast<std::size_t>(fRowCount));
  for (int32_t r = 0; r < fRowCount; ++r) fRows.push_back(MakeRef<TXSeparator>(xs, fColumns));
}

void T2DSeparator::Cleanup() {
  fRows.clear();
  TXSeparator::Cleanup();
}

void T2DSeparator::AddTriangle(std::span<const TValuePoint, 3> points) {
  // The row cut leaves each row's piece open. Each row then holds one convex piece, because a
  // triangle meets the strip between two parallel lines in at most one convex polygon.
  Cut(points, 0, 2, TAxis::Y);
  for (int32_t r = 0; r < fRowCount; ++r) {
    TSepBand& row = MutableBand(r);
    if (row.PointCount > 0) fRows[static_cast<std::size_t>(r)]->Split(row.Points, 0, row.PointCount - 1);
    row.Reset();
  }
}

const TSepBand& T2DSeparator::GetCell(int32_t column, int32_t row) const noexcept {
  return fRows[static_cast<std::size_t>(row)]->Band(column);
}

void T2DSeparator::ResetAll() noexcept {
  for (const TRef<TXSeparator>& row : fRows) row->Reset();
}

void T2DSeparator::ReserveAll(int32_t n) {
  for (const TRef<TXSeparator>& row : fRows) row->Reserve(n);
}

TFloatPoint T2DSeparator::GetCellCorner(int32_t column, int32_t row) const noexcept {
  return {fRows[static_cast<std::size_t>(row)]->Line(column), Line(row)};
}

}  // namespace tamrel
