// Turning a 1920 x 1080 limited-range YUV frame (4 bytes a pixel) into BGR
// pixels with the BT.709 converter, as every video preview does, beside a
// plain 16.16 fixed-point BT.709 loop as the floor.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "imaging/pixels/kxFloatColorUtils.h"

namespace tamrel {
namespace {

constexpr int32_t kWidth = 1920;
constexpr int32_t kHeight = 1080;

std::vector<uint8_t> MakeFrame() {
  std::vector<uint8_t> frame(static_cast<std::size_t>(kWidth) * kHeight * 4);
  for (std::size_t i = 0; i < frame.size(); ++i) frame[i] = static_cast<uint8_t>(16 + (i * 37 + i / 4096) % 224);
  return frame;
}

void BM_BackwardRow32BT709(benchmark::State& state) {
  const std::vector<uint8_t> source = MakeFrame();
  std::vector<uint8_t> frame = source;
  auto* converter = GetYUVConverter(bt_709);
  for (auto _ : state) {
    state.PauseTiming();
    frame = source;
    state.ResumeTiming();
    for (int32_t y = 0; y < kHeight; ++y)
      converter->BackwardRow32(frame.data() + static_cast<std::size_t>(y) * kWidth * 4, 0, kWidth);
    benchmark::DoNotOptimize(frame.data());
  }
  state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}
BENCHMARK(BM_BackwardRow32BT709)->Unit(benchmark::kMillisecond);

// The floor: integer BT.709 with 16.16 coefficients.
void BM_FixedPointBT709Floor(benchmark::State& state) {
  const std::vector<uint8_t> source = MakeFrame();
  std::vector<uint8_t> frame = source;
  // 65536 * 255 / 219 for Y; 65536 * 255 / 224 times 2 (1 - Kb), Kb 2 (1 - Kb) / Kg,
  // Kr 2 (1 - Kr) / Kg and 2 (1 - Kr) for the colour terms.
  constexpr int32_t kY = 76309;
  constexpr int32_t kBU = 138438;
  constexpr int32_t kGU = 13975;
  constexpr int32_t kGV = 34925;
  constexpr int32_t kRV = 117489;
  auto clamp = [](int32_t v) { return static_cast<uint8_t>(std::clamp(v >> 16, 0, 255)); };
  for (auto _ : state) {
    state.PauseTiming();
    frame = source;
    state.ResumeTiming();
    for (uint8_t* p = frame.data(); p < frame.data() + frame.size(); p += 4) {
      const int32_t y = (p[0] - 16) * kY + 32768, u = p[1] - 128, v = p[2] - 128;
      p[0] = clamp(y + kBU * u);
      p[1] = clamp(y - kGU * u - kGV * v);
      p[2] = clamp(y + kRV * v);
    }
    benchmark::DoNotOptimize(frame.data());
  }
  state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}
BENCHMARK(BM_FixedPointBT709Floor)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tamrel
