// Compositing a coverage-scaled colour onto a row of pixels, the text
// rasteriser's inner loop.
#include <benchmark/benchmark.h>

#include <vector>

#include "imaging/pixels/kxColorTypes.h"

namespace tamrel {
namespace {

void BM_BlendColorOntoRow(benchmark::State& state) {
  std::vector<TFColorA> row(1920);
  for (std::size_t i = 0; i < row.size(); ++i) row[i] = {static_cast<uint8_t>(i), 40, 90, static_cast<uint8_t>(i * 7)};
  for (auto _ : state) {
    for (std::size_t i = 0; i < row.size(); ++i) BlendColorOntoPixel(row[i], SetColorAlpha(0x00336699u, int32_t(i)));
    benchmark::DoNotOptimize(row.data());
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(row.size()));
}
BENCHMARK(BM_BlendColorOntoRow);

}  // namespace
}  // namespace tamrel
