// The colour field is rebuilt on every drag of the page's bar: a 256 x 256
// field in hue mode (HSB) made again at a new bar value, picture and all,
// against a plain loop that computes the same bytes with the HSB formula
// into a buffer. "ratio" is rebuild time / plain-loop time.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "bench/BenchRatio.h"
#include "bench/controls/ControlsBenchStart.h"
#include "controls/color/kxFrameColorPalette.h"
#include "tests/ui/controls/ControlTestKit.h"

namespace {

using namespace tamrel;

constexpr int32_t kSide = 256;

uint8_t ToByte(double v) { return static_cast<uint8_t>(std::fmin(255.0, std::nearbyint(v * 255))); }

// The field's pixels for one hue, straight from the formula.
uint32_t PlainHueField(std::vector<uint32_t>& pixels, double hue) {
  const double f = hue / 60 - 2 * std::trunc(hue / 120);
  const double shape = 1 - std::fabs(f - 1);
  const int sector = static_cast<int>(hue / 60);
  for (int32_t i = 0; i < kSide; ++i) {
    const double v = 1 - static_cast<double>(i) / kSide;
    uint32_t* row = pixels.data() + static_cast<std::size_t>(i) * kSide;
    for (int32_t j = 0; j < kSide; ++j) {
      const double s = static_cast<double>(j) / kSide;
      const double c = s * v, x = c * shape, m = v - c;
      double r = 0, g = 0, b = 0;
      switch (sector) {
        case 0: r = c, g = x; break;
        case 1: r = x, g = c; break;
        case 2: g = c, b = x; break;
        case 3: g = x, b = c; break;
        case 4: r = x, b = c; break;
        default: r = c, b = x; break;
      }
      row[j] = 0xFF000000u | (uint32_t{ToByte(r + m)} << 16) | (uint32_t{ToByte(g + m)} << 8) | ToByte(b + m);
    }
  }
  return pixels[kSide + 1];
}

void BM_ColorFieldRebuild(benchmark::State& state) {
  StartControlsLibraries();
  TControlWindow window;
  window.Root->SetSize(400, 400);
  auto* field = window.Add<TFrameColorPalette>(window.Root.Get(), "field", false, {0, 0, kSide, kSide});
  field->SetModel(kColorModelHSB);
  field->SetMode(kColorModeHue);
  std::vector<uint32_t> pixels(static_cast<std::size_t>(kSide) * kSide);
  int32_t step = 0;
  TimeAgainstFloor(
      state, "rebuild",
      [&] {
        field->SetBarValue((++step % 360) / 360.0);
        return field->RebuildCount();
      },
      "plain",
      [&] { return PlainHueField(pixels, step % 360); });
}

BENCHMARK(BM_ColorFieldRebuild)->Unit(benchmark::kMicrosecond);

}  // namespace
