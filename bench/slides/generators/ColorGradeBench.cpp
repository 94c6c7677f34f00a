// A key frame's colour grade made on the GPU: HSL, Levels and Colorization
// run over the 32 x 1024 colour cube, which is then uploaded as a volume
// texture, against the floor of uploading the identity cube alone. The
// difference is the filter chain's work on 32 768 colours.
#include <benchmark/benchmark.h>

#include <mutex>

#include "bench/BenchRatio.h"
#include "bench/gpu/GpuBenchScreen.h"
#include "formats/objtext/kxIni.h"
#include "slides/SlidesInit.h"
#include "slides/generators/ColorGradeTexture.h"
#include "slides/generators/ObjectFilters.h"
#include "text/TextInit.h"

namespace tamrel {
namespace {

void Start() {
  static std::once_flag started;
  std::call_once(started, [] {
    StartGpuUnderBenchDisplay();
    InitializeText();
    InitializeSlides();
  });
}

constexpr char kFilters[] =
    "object HSL:Filter\n  Hue=25\n  Saturation=-30\n  Lightness=10\nend\n"
    "object Levels:Filter\n  Min=10\n  Med=20\n  Max=240\nend\n"
    "object Colorization:Filter\n  Color=155,130,99\n  Amount=60\nend\n";

void BM_ColorGradeCube(benchmark::State& state) {
  Start();
  TBenchTarget target;
  target.Open(64, 64);
  auto section = MakeRef<TIniSection>();
  IniLoadFromBytes(section.Get(), TByteString::FromText(UString(std::begin(kFilters), std::end(kFilters) - 1)));
  TRef<TKeyFrameLink> chain;
  for (TIniObject* block = IniFirstObject(section.Get()); block; block = IniNextObject(block))
    chain = LinkFilter(CreateObjectFilter(block), chain);

  auto graded = MakeRef<TCustomColorGradeTexture>(target.Screen.Get(), TCustomColorGradeTexture::kModeVolume);
  auto identity = MakeRef<TCustomColorGradeTexture>(target.Screen.Get(), TCustomColorGradeTexture::kModeVolume);
  TimeAgainstFloor(
      state, "filtered",
      [&] {
        graded->SetFilters(chain.Get());
        return graded->GetTexture();
      },
      "identity",
      [&] {
        identity->SetFilters(nullptr);
        return identity->GetTexture();
      });
  graded.Reset();
  identity.Reset();
}
BENCHMARK(BM_ColorGradeCube)->Unit(benchmark::kMillisecond)->MinTime(1.0);

}  // namespace
}  // namespace tamrel
