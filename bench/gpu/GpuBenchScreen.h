// The display the GPU benchmarks run under: the engine chooses its adapter
// among the displays, so the benchmarks install one 1080p display.
#pragma once

#include "core/screen/kxScreen.h"

namespace tamrel {

class TBenchDisplay : public TDisplay {
 public:
  TRect PixelBounds() override { return {0, 0, 1920, 1080}; }
  TRect AvailableBounds() override { return PixelBounds(); }
};

class TBenchScreen : public TScreen {
 public:
  int32_t RefreshRate() override { return 60; }
  TRect PixelRect() override { return {0, 0, 1920, 1080}; }
  int32_t DisplayCount() override { return 1; }
  TDisplay* DisplayAt(int32_t index) override { return index == 0 ? fDisplay.Get() : nullptr; }
  double BackingScale() override { return 1.0; }
  TPoint PointerPosition() override { return {0, 0}; }

 private:
  TRef<TBenchDisplay> fDisplay = MakeRef<TBenchDisplay>();
};

inline TRef<TScreen> MakeBenchScreen() { return MakeRef<TBenchScreen>(); }

}  // namespace tamrel
