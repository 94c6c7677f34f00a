// The affine renderer drawing a 1024 x 768 premultiplied picture into a
// target of the same size, at the identity and turned by 30 degrees, beside
// the plain bilinear stretch to the same size. The ratio counters divide
// each affine time by the stretch time measured in the same run.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdint>

#include "imaging/affine/kxAffineRenderer.h"
#include "imaging/bitmaps/SysBitmap.h"
#include "imaging/ops/SysBilinearUtils.h"
#include "bench/BenchStart.h"

namespace {

using namespace tamrel;
using TClock = std::chrono::steady_clock;

constexpr int32_t kW = 1024, kH = 768;

TRef<TSysDirectWrapper> PremultipliedPicture() {
  TRef<TSysDirectWrapper> b = NewSysDirectWrapper(kW, kH, FormatA8r8g8b8);
  for (int32_t y = 0; y < kH; ++y) {
    uint8_t* row = b->Row(y);
    for (int32_t x = 0; x < kW; ++x) {
      const uint8_t a = static_cast<uint8_t>(x % 3 == 0 ? 255 : (x + y) & 0xFF);
      row[x * 4 + 3] = a;
      for (int c = 0; c < 3; ++c) row[x * 4 + c] = static_cast<uint8_t>(((x * 7 + y * (c + 1)) & 0xFF) * a / 255);
    }
  }
  return b;
}

template <class F>
double Seconds(F f) {
  const auto start = TClock::now();
  f();
  return std::chrono::duration<double>(TClock::now() - start).count();
}

void BM_AffineDraw32AgainstStretch(benchmark::State& state) {
  StartImagingLibraries();
  TRef<TSysDirectWrapper> src = PremultipliedPicture();
  TRef<TSysDirectWrapper> dst = NewSysDirectWrapper(kW, kH, FormatA8r8g8b8);
  TAffineRenderer identity, turned;
  AffineRendererInit(identity, kW, kH, {0, 0}, {1, 0}, {0, 1});
  const float cs = std::cos(0.5235988f), sn = std::sin(0.5235988f);
  AffineRendererInit(turned, kW, kH, {kW * 0.25f, -kH * 0.2f}, {cs, sn}, {-sn, cs});
  const TRect whole{0, 0, kW, kH};
  double tIdentity = 0, tTurned = 0, tStretch = 0;
  for (auto _ : state) {
    tIdentity += Seconds([&] { AffineDraw32(identity, dst.Get(), src.Get(), whole, 255); });
    tTurned += Seconds([&] { AffineDraw32(turned, dst.Get(), src.Get(), whole, 255); });
    tStretch += Seconds([&] { StretchBitmap(dst.Get(), src.Get()); });
    benchmark::DoNotOptimize(dst->Row(0));
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["identity_ms"] = 1000 * tIdentity / n;
  state.counters["turn30_ms"] = 1000 * tTurned / n;
  state.counters["stretch_ms"] = 1000 * tStretch / n;
  state.counters["identity_ratio"] = tIdentity / tStretch;
  state.counters["turn30_ratio"] = tTurned / tStretch;
}
BENCHMARK(BM_AffineDraw32AgainstStretch)->Unit(benchmark::kMillisecond);

}  // namespace
