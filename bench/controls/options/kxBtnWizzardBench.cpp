// A custom button's state picture is drawn afresh for every request: the
// starting style of the button wizard (a rounded face with a three-part
// gradient and a stroked border) through GetImage, against the least such a
// picture costs: a new 1202 x 402 bitmap with the same rounded rectangle
// filled once in a flat colour. "ratio" is GetImage time / flat-fill time.
#include <benchmark/benchmark.h>

#include "bench/BenchRatio.h"
#include "bench/controls/ControlsBenchStart.h"
#include "controls/options/kxBtnWizzard.h"
#include "imaging/images/kxImage.h"
#include "text/paths/kxRasterizerTypes.h"
#include "text/raster/kxRasterizerUtils.h"

namespace {

using namespace tamrel;

void BM_ButtonStatePicture(benchmark::State& state) {
  StartControlsLibraries();
  const auto generator = MakeRef<TButtonGenerator>();
  generator->LoadFromText(kButtonWizardStartingStyle);
  // The face's rounded rectangle as GetImage lays it: radius 80, inset by
  // half the 10-pixel border.
  TPath face;
  AddRoundRectPath(face, 5, 5, 1190, 390, 80);
  TimeAgainstFloor(
      state, "get_image", [&] { return generator->GetImage(0); }, "flat_fill",
      [&] {
        auto helper = MakeRef<TRasterHelper>();
        helper->NewBitmap(1202, 402, 0);
        helper->SetColor(0xFFFF0000u);
        helper->FillPath(face, false);
        return helper->ExtractBitmap();
      });
}

BENCHMARK(BM_ButtonStatePicture)->Unit(benchmark::kMicrosecond);

}  // namespace
