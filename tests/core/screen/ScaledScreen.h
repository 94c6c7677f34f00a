// A screen with one backing scale and no displays, for tests of what
// follows the display's DPI.
#pragma once

#include "core/screen/kxScreen.h"

namespace tamrel {

class TScaledScreen : public TScreen {
public:
  explicit TScaledScreen(double scale) : fScale(scale) {}
  int32_t RefreshRate() override { return 60; }
  TRect PixelRect() override { return {0, 0, 1920, 1080}; }
  int32_t DisplayCount() override { return 0; }
  TDisplay* DisplayAt(int32_t) override { return nullptr; }
  double BackingScale() override { return fScale; }
  TPoint PointerPosition() override { return {0, 0}; }

private:
  double fScale;
};

}  // namespace tamrel
