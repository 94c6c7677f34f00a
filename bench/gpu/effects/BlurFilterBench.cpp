// A blur of radius 40 over a 1080p target: the GPU filter beside its floor
// (one full-screen textured pass of the same size) and beside a naive
// separable Gaussian on the CPU, and the filter's ratio to that Gaussian
// in one run.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "bench/BenchRatio.h"
#include "bench/BenchStart.h"
#include "bench/gpu/GpuBenchScreen.h"
#include "gpu/GpuInit.h"
#include "gpu/effects/BlurFilter.h"
#include "gpu/screen/DeviceObjects.h"
#include "gpu/screen/Screen3D.h"
#include "imaging/bitmaps/SysBitmap.h"
#include "imaging/pixels/kxPixelFormat.h"

namespace tamrel {
namespace {

constexpr int32_t kWidth = 1920;
constexpr int32_t kHeight = 1080;
constexpr double kRadius = 40;

// The libraries, an off-screen 1080p screen and its picture, made once.
struct TBench : TBenchTarget {
  TRef<TRampTexture> Picture;
  TRef<TSysBitmap> Pixel = NewSysDirectWrapper(1, 1, FormatA8R8G8B8);

  static TBench& Get() {
    static TBench* bench = [] {
      StartImagingLibraries();
      InitializeGpu();
      auto* b = new TBench;
      b->Open(kWidth, kHeight);
      b->Picture = MakeRef<TRampTexture>(b->Screen.Get(), 0);
      b->Picture->SetSize(kWidth, kHeight);
      return b;
    }();
    return *bench;
  }
  // Ends the frame and waits for the GPU through a one-pixel read-back.
  bool Finish() {
    Screen->EndDraw(false);
    return ReadBack(Pixel.Get());
  }
};

// One blur of the picture over the whole screen, finished on the GPU.
bool BlurOnce(TBench& b, TBlurFilter* filter) {
  b.Screen->BeginDraw();
  filter->SetParams({0, 0, kWidth, kHeight}, {0, 0, kWidth, kHeight}, false, false, false, kRadius);
  filter->Prepare();
  filter->Apply(b.Picture.Get(), b.Screen->GetDrawState());
  return b.Finish();
}

void BM_BlurFilterRadius40(benchmark::State& state) {
  TBench& b = TBench::Get();
  auto filter = MakeRef<TBlurFilter>(b.Screen.Get());
  for (auto _ : state)
    if (!BlurOnce(b, filter.Get())) state.SkipWithError("no frame");
}
BENCHMARK(BM_BlurFilterRadius40)->Unit(benchmark::kMillisecond);

void BM_BlurFloorOneTexturedPass(benchmark::State& state) {
  TBench& b = TBench::Get();
  for (auto _ : state) {
    b.Screen->BeginDraw();
    TCustomTexture* textures[] = {b.Picture.Get()};
    TFloatRect area{0, 0, kWidth, kHeight};
    b.Screen->DrawTexturedQuad(textures, std::span(&area, 1), {0, 0, 0}, {0, 0}, {1, 0, 0}, {0, 1, 0},
                               {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu});
    if (!b.Finish()) state.SkipWithError("no frame");
  }
}
BENCHMARK(BM_BlurFloorOneTexturedPass)->Unit(benchmark::kMillisecond);

// A plain separable Gaussian (sigma = radius / 2, kernel to 3 sigma) over
// four 8-bit channels, edges clamped.
class TCpuGaussian {
public:
  TCpuGaussian() {
    const double sigma = kRadius / 2;
    fReach = static_cast<int32_t>(std::ceil(3 * sigma));
    fKernel.resize(static_cast<std::size_t>(2 * fReach + 1));
    double sum = 0;
    for (int32_t i = -fReach; i <= fReach; ++i)
      sum += fKernel[i + fReach] = static_cast<float>(std::exp(-i * i / (2 * sigma * sigma)));
    for (float& k : fKernel) k = static_cast<float>(k / sum);
    fImage.resize(std::size_t{kWidth} * kHeight * 4);
    fTemp.resize(fImage.size());
    for (std::size_t i = 0; i < fImage.size(); ++i) fImage[i] = static_cast<uint8_t>(i * 7);
  }

  const uint8_t* Run() {
    for (int32_t y = 0; y < kHeight; ++y)
      for (int32_t x = 0; x < kWidth; ++x)
        for (int32_t c = 0; c < 4; ++c) {
          float s = 0;
          for (int32_t i = -fReach; i <= fReach; ++i)
            s += fKernel[i + fReach] * fImage[Index(std::clamp(x + i, 0, kWidth - 1), y) + c];
          fTemp[Index(x, y) + c] = static_cast<uint8_t>(s + 0.5f);
        }
    for (int32_t y = 0; y < kHeight; ++y)
      for (int32_t x = 0; x < kWidth; ++x)
        for (int32_t c = 0; c < 4; ++c) {
          float s = 0;
          for (int32_t i = -fReach; i <= fReach; ++i)
            s += fKernel[i + fReach] * fTemp[Index(x, std::clamp(y + i, 0, kHeight - 1)) + c];
          fImage[Index(x, y) + c] = static_cast<uint8_t>(s + 0.5f);
        }
    return fImage.data();
  }

private:
  static std::size_t Index(int32_t x, int32_t y) {
    return (std::size_t{static_cast<uint32_t>(y)} * kWidth + static_cast<uint32_t>(x)) * 4;
  }

  int32_t fReach = 0;
  std::vector<float> fKernel;
  std::vector<uint8_t> fImage, fTemp;
};

void BM_BlurNaiveCpuGaussian(benchmark::State& state) {
  TCpuGaussian gaussian;
  for (auto _ : state) benchmark::DoNotOptimize(gaussian.Run());
}
BENCHMARK(BM_BlurNaiveCpuGaussian)->Unit(benchmark::kMillisecond)->Iterations(2);

// The GPU filter against the CPU Gaussian in one run ("ratio": GPU time over
// CPU time, so below 1 is faster).
void BM_BlurRatioToCpuGaussian(benchmark::State& state) {
  TBench& b = TBench::Get();
  auto filter = MakeRef<TBlurFilter>(b.Screen.Get());
  TCpuGaussian gaussian;
  bool drawn = true;
  TimeAgainstFloor(
      state, "gpu", [&] { return drawn = BlurOnce(b, filter.Get()) && drawn; }, "cpu",
      [&] { return gaussian.Run(); });
  if (!drawn) state.SkipWithError("no frame");
}
BENCHMARK(BM_BlurRatioToCpuGaussian)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace
}  // namespace tamrel
