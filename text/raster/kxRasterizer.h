// The scanline rasteriser: closed polygon outlines in pixel coordinates become
// anti-aliased coverage, sampled on 16 x 16 positions per pixel and handed
// out row by row as spans of coverage 1..256. Also the reader of path-data
// text. An outline and a rasteriser belong to one thread at a time.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "core/base/Hooks.h"
#include "core/base/SysObj.h"
#include "core/base/kpTypes.h"
#include "core/calc/kxFloatTypes.h"
#include "text/paths/kxRasterizerTypes.h"

namespace tamrel {

class TOutline;

// One edge, in 1/16 pixel units: (X, Y) is its upper end, DY its signed
// height (positive when drawn downwards, never 0) and Slope the change of x
// per sub-row.
struct TOutlineItem {
  int32_t X;
  int32_t Y;
  int32_t DY;
  float Slope;
};

using TDynOutlineItemArray = std::vector<TOutlineItem>;

// A run of covered pixels X1..X2 (inclusive) of row Y. Cells is the coverage
// row indexed by column; every cell from X1 to X2 is 1..256 (256: fully
// covered). The handler must not keep it: the run is cleared after the call.
using TSpanProc = TMethod<void(TOutline* sender, int32_t y, int32_t x1, int32_t x2, std::span<const uint16_t> cells)>;

// Contours in pixels, kept as edges in 28.4 fixed point.
class TOutline : public TRefObject {
public:
  TOutline();

  // No edges and no open contour; the buffers, the fill rule and the span
  // handler stay.
  void Reset() noexcept;
  // Closes an open contour, then starts a new one at p.
  void MoveTo(TFloatPoint p);
  // Adds the edge from the current point to p (dropped when horizontal).
  void LineTo(TFloatPoint p);
  // Closes the open contour and sorts the edges by their upper end; nothing
  // when no contour is open.
  void Finish();

  bool EvenOdd() const noexcept { return fEvenOdd; }
  void SetEvenOdd(bool evenOdd) noexcept { fEvenOdd = evenOdd; }
  const TSpanProc& OnSpan() const noexcept { return fOnSpan; }
  void SetOnSpan(TSpanProc handler) noexcept { fOnSpan = handler; }

  int32_t Count() const noexcept { return fCount; }
  bool Finished() const noexcept { return fFinished; }
  std::span<const TOutlineItem> Items() const noexcept { return {fItems.data(), static_cast<std::size_t>(fCount)}; }
  // Edge indices by Y, equal Y by index; valid after Finish.
  std::span<const int32_t> Order() const noexcept { return {fOrder.data(), static_cast<std::size_t>(fCount)}; }

private:
  void AddEdge(TPoint from, TPoint to);

  TDynOutlineItemArray fItems;  // its size is the capacity
  int32_t fCount = 0;
  bool fFinished = true;
  TFloatPoint fContourStart{};
  TPoint fCurrent{};
  std::vector<int32_t> fOrder;
  bool fEvenOdd = false;
  TSpanProc fOnSpan;
};

// Turns a finished outline into spans. Its buffers are reused from call to
// call, so a steady stream of glyphs allocates nothing per row.
class TRasterizer : public TRefObject {
public:
  TRasterizer();

  // Calls the outline's span handler for every run of covered pixels inside
  // (0, 0, width, height), rows top to bottom, runs left to right; each row
  // at most once. Finishes the outline first. Nothing without a handler,
  // without edges or without area.
  void Rasterize(TOutline* outline, int32_t width, int32_t height);

private:
  // An active edge with what its crossings need held inline: it crosses the
  // current sub-row at X (1/16 pixel); Direction is +1 when drawn downwards,
  // -1 upwards.
  struct TCrossing {
    int32_t X;
    int32_t Direction;
    int32_t Top;
    int32_t Left;
    int64_t Height;
    float Slope;
  };

  void Activate(int32_t edge);
  // Crossings of the sub-row; the number of crossings left of a greater one
  // before them.
  int32_t ComputeCrossings(int32_t subRow);
  void SortCrossings(int32_t disorders);
  void AccumulateRow();
  // Adds the sub-samples [from, to) of one sub-row: a ramp starts at from
  // and one ends at to, so a span costs the same at any length.
  void AddCoverage(int32_t from, int32_t to);
  void AddRamp(int32_t at, int32_t sign);
  void Flush(int32_t subRow);
  void ClearAccumulators();

  TOutline* fOutline = nullptr;
  std::vector<TCrossing> fActive;
  int32_t fActiveCount = 0;
  int32_t fWindingMask = -1;
  // Per pixel of the row: the sub-samples a ramp adds in its own pixel, and
  // the full pixels (16 each) it adds from the next pixel on, summed along
  // the row when the row is handed out.
  std::vector<int32_t> fArea;
  std::vector<int32_t> fCover;
  std::vector<uint16_t> fCells;
  int32_t fWidth = 0;
  int32_t fMaxX = 0;
  int32_t fDirtyMin = INT32_MAX;
  int32_t fDirtyMax = 0;
  int32_t fTouchedEnd = 0;  // accumulators below this index may be non-zero
};

// 28.4 fixed point of a coordinate in pixels: x 16, rounded half to even,
// saturated to +-2147483647; NaN gives 0.
int32_t PixelsToFixed(float value) noexcept;

// Reads path-data text (the command letters of SVG path data) and appends
// its entries to the path. 0 when the whole text was read, otherwise the
// 1-based position where reading stopped; the entries read before stay.
// chainRelative > 0 makes each relative point of a command relative to the
// point read just before it.
int32_t ParsePathData(const UString& text, TPath& path, int32_t chainRelative);

}  // namespace tamrel
