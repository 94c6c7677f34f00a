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
// covered), the others mean nothing. The handler must not keep it: the row
// is reused.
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
  // LineTo for each point in turn, several at a time.
  void LinesTo(std::span<const TFloatPoint> points);
  // Closes the open contour and sorts the edges by their upper end; nothing
  // when no contour is open.
  void Finish();

  bool EvenOdd() const noexcept { return fEvenOdd; }
  void SetEvenOdd(bool evenOdd) noexcept { fEvenOdd = evenOdd; }
  const TSpanProc& OnSpan() const noexcept { return fOnSpan; }
  void SetOnSpan(TSpanProc handler) noexcept { fOnSpan = handler; }

  int32_t Count() const noexcept { return fCount; }
  // The points given since the last Reset, in 1/16 pixel (empty: Left >
  // Right).
  const TRect& FixedBounds() const noexcept { return fBounds; }
  bool Finished() const noexcept { return fFinished; }
  std::span<const TOutlineItem> Items() const noexcept { return {fItems.data(), static_cast<std::size_t>(fCount)}; }
  // Edge indices by Y, equal Y by index; valid after Finish (sorted when
  // first asked for: the rasteriser needs no such order).
  std::span<const int32_t> Order() const;

private:
  void AddEdge(TPoint from, TPoint to);
  void Widen(TPoint p) noexcept;

  TDynOutlineItemArray fItems;  // its size is the capacity
  int32_t fCount = 0;
  bool fFinished = true;
  TFloatPoint fContourStart{};
  TPoint fCurrent{};
  TRect fBounds{};
  mutable std::vector<int32_t> fOrder;
  mutable std::vector<uint64_t> fOrderKeys;
  mutable bool fOrderStale = false;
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
  // An edge of a chain: sub-rows Top..Bottom-1, X at Top (1/16 pixel).
  // Small edges have their crossings computed several sub-rows at a time.
  struct TChainEdge {
    int32_t Top;
    int32_t Bottom;
    int32_t Left;
    float Slope;
    bool Small;
    bool Inside;  // every crossing within 0..fMaxX
  };
  // Edges of one direction following each other downwards, each starting
  // on the sub-row where the one before ends: one crossing per sub-row from
  // the top of the first to the bottom of the last. Contours break into few
  // chains, so few start or end inside a pixel row. Direction is +1 when
  // drawn downwards, -1 upwards.
  struct TChain {
    int32_t First;  // edges First..End-1 of fChainEdges, top to bottom
    int32_t End;
    int32_t Top;
    int32_t Bottom;  // below the last edge
    int32_t Direction;
    // The edges (or -1) whose crossing on the chain's top (bottom) sub-row
    // stands for the crossings the chain misses above (below) it on that
    // row; -1: fMaxX + 1.
    int32_t TopFill;
    int32_t BottomFill;
    // The crossings of sub-rows WindowTop..WindowEnd-1, computed edge by
    // edge, are kept in window Slot while the chain is active.
    int32_t Slot;
    int32_t WindowTop;
    int32_t WindowEnd;
    bool Monotone;  // in this row one edge gives all crossings
  };

  TChainEdge MakeChainEdge(const TOutlineItem& item, int32_t bottom) const noexcept;
  void BuildChains();
  void Activate(TChain chain);
  void SweepRow(int32_t row);
  // The crossings of the window's sub-rows from `top` on, clipped to
  // 0..fMaxX (where the chain misses the sub-row, see TopFill), and the
  // sub-rows where an edge starts or the chain ends; edges above are
  // passed.
  void FillWindow(TChain& chain, int32_t top);
  // The crossings of a small edge's sub-rows from..to-1 of a window, four
  // at a time (up to seven more may be written), clipped unless Inside.
  template <bool Clip>
  void FillEdge(const TChainEdge& edge, int32_t windowTop, int32_t from, int32_t to, int32_t* window) const;
  void ComputeExactCrossings(const TChainEdge& edge, int32_t windowTop, int32_t from, int32_t to,
                             int32_t* window) const;
  // The chain's crossings of the row's sixteen sub-rows, the window moved
  // on when the row lies beyond it; sets Monotone.
  const int32_t* RowCrossings(TChain& chain, int32_t rowTop);
  void ReleaseSlot(int32_t slot);
  // What stands for a crossing a chain misses (see TChain::TopFill).
  int32_t MissingCrossing(int32_t fillEdge, int32_t subRow) const;
  // The crossings of the pixel row's sub-rows of every active chain, in
  // fCrossings; chains above the row end. Answers the sub-rows whose
  // crossings are out of order. A missing crossing lies right of every
  // sample (unless filled for a pair), so chains missing a sub-row need no
  // sorting when they come last.
  uint32_t ComputeCrossings(int32_t rowTop);
  // The sub-rows whose crossings are out of order.
  uint32_t Disorder() const noexcept;
  // The columns of the crossings (or of the ramps) and of their ramps'
  // accumulators.
  void FindColumns();
  void SetColumns(int32_t first, int32_t highest);
  bool InOrder(int32_t subRow) const noexcept;
  void SortCrossings(int32_t subRow);
  void MoveChain(int32_t from, int32_t to);
  template <bool EvenOdd>
  void AccumulateSubRow(int32_t subRow);
  template <bool EvenOdd>
  void AccumulateRow();
  // The ramps of one chain's sixteen crossings, each adding `change`.
  void AddRamps(const int32_t* x, bool monotone, int32_t change);
  // Widens the row's ramp columns; false when the ramps span more than two
  // columns or reach the right end, to be added lane by lane.
  bool TakeRampColumns(int32_t first, int32_t last) noexcept;
  void AddLaneRamps(const int32_t* x, int32_t change) noexcept;
  // The ramp of one sub-row's crossing at `at`.
  void AddRamp(int32_t at, int32_t change) noexcept;
  void Flush(int32_t row);
  // Sums `count` (at most 64) columns from `from` on into cells, clearing
  // their accumulators, and answers which are covered, one bit each.
  uint64_t SumColumns(int32_t from, int32_t count, int32_t& running) noexcept;
  void ClearAll();

  TOutline* fOutline = nullptr;
  std::vector<TChainEdge> fChainEdges;
  std::vector<TChain> fChains;  // by top
  std::vector<uint64_t> fChainKeys;
  int32_t fChainCount = 0;
  // The active chains, by crossing left to right, each holding the index of
  // its first edge not yet passed in First; its size is the capacity.
  std::vector<TChain> fActive;
  std::vector<int32_t> fCrossings;  // 16 per active chain, one per sub-row
  // kWindowStride crossings per slot, and the sub-rows where an edge
  // starts or the chain ends as bits, kWindowWords per slot.
  std::vector<int32_t> fWindows;
  std::vector<uint64_t> fWindowBreaks;
  std::vector<int32_t> fFreeSlots;
  int32_t fSlotCount = 0;
  int32_t fSubRowEnd = 0;  // below the raster's last sub-row
  std::vector<uint64_t> fSortKeys;
  std::vector<int32_t> fSortScratch;
  std::vector<TChain> fChainScratch;
  int32_t fActiveCount = 0;
  bool fEvenOdd = false;
  // Per pixel of the row: the change of coverage from the pixel before,
  // summed along the row when the row is handed out. A ramp adds the
  // sub-samples it covers in its own pixel there and the rest of its full
  // pixels (16 per sub-row) in the next.
  std::vector<int32_t> fDeltas;
  std::vector<uint16_t> fCells;
  int32_t fWidth = 0;
  int32_t fMaxX = 0;
  bool fNarrowRow = false;  // crossings fit 16 bits
  int32_t fFirstColumn = 0;  // the row's crossings lie in these columns
  int32_t fLastColumn = 0;
  int32_t fRampEnd = 0;   // and their ramps' accumulators lie below this one
  int32_t fRowFirst = 0;  // columns of the ramps added while summing a row
  int32_t fRowLast = 0;
  bool fPending = false;  // the accumulators may be non-zero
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
