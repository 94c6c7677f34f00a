#include "core/screen/kxScreen.h"

#include <cmath>
#include <mutex>

namespace tamrel {

TScreenFactory ScreenFactory;

namespace {

// What a process without a display system sees.
class THeadlessScreen : public TScreen {
public:
  int32_t RefreshRate() override { return 0; }
  TRect PixelRect() override { return {0, 0, 0, 0}; }
  int32_t DisplayCount() override { return 0; }
  TDisplay* DisplayAt(int32_t) override { return nullptr; }
  double BackingScale() override { return 1.0; }
  TPoint PointerPosition() override { return {0, 0}; }
};

std::mutex gScreenLock;
TRef<TScreen> gScreen;

}  // namespace

TScreen* ScreenInstance() {
  std::lock_guard lock(gScreenLock);
  if (!gScreen) {
    if (ScreenFactory) gScreen = ScreenFactory();
    if (!gScreen) gScreen = MakeRef<THeadlessScreen>();
  }
  return gScreen.Get();
}

void ResetScreenInstance() {
  TRef<TScreen> old;
  {
    std::lock_guard lock(gScreenLock);
    old = std::move(gScreen);
  }
  // Released outside the lock: a screen's clean-up may ask for the screen.
}

TPoint DisplayDpi() {
  const double dpi = 96.0 * ScreenInstance()->BackingScale();
  const auto value = static_cast<int32_t>(std::nearbyint(dpi));
  return {value, value};
}

void FinalizeKxScreen() { ResetScreenInstance(); }

}  // namespace tamrel
