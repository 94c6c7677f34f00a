// Records the spans a rasteriser hands out as a coverage image, and whether
// any row was reported twice.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <span>
#include <vector>

#include "text/raster/kxRasterizer.h"

namespace tamrel::testing {

struct TSpanRecord {
  int32_t Y, X1, X2;
  std::vector<uint16_t> Coverage;  // X1..X2
};

class TCoverageRecorder {
public:
  void Attach(TOutline& outline) { outline.SetOnSpan(TSpanProc::Bind<&TCoverageRecorder::OnSpan>(this)); }

  void OnSpan(TOutline*, int32_t y, int32_t x1, int32_t x2, std::span<const uint16_t> cells) {
    if (fRows.count(y) && fRows[y] != static_cast<int32_t>(Spans.size()) - 1) RowRepeated = true;
    fRows[y] = static_cast<int32_t>(Spans.size());
    Spans.push_back({y, x1, x2, std::vector<uint16_t>(cells.begin() + x1, cells.begin() + x2 + 1)});
  }

  // Coverage of a pixel, 0 where no span reached.
  int32_t At(int32_t x, int32_t y) const {
    for (const TSpanRecord& span : Spans)
      if (span.Y == y && x >= span.X1 && x <= span.X2) return span.Coverage[static_cast<std::size_t>(x - span.X1)];
    return 0;
  }
  std::set<int32_t> Rows() const {
    std::set<int32_t> rows;
    for (const TSpanRecord& span : Spans) rows.insert(span.Y);
    return rows;
  }
  void Clear() {
    Spans.clear();
    fRows.clear();
    RowRepeated = false;
  }

  std::vector<TSpanRecord> Spans;
  // A row came back after another row had been reported in between.
  bool RowRepeated = false;

private:
  std::map<int32_t, int32_t> fRows;  // row -> index of its last span
};

}  // namespace tamrel::testing
