/*
 * Keeps the fake screen's displays in a list, and installs that one screen through the screen
 * factory hook for as long as the installer lives.
 */
#include "tests/fakeplatform/FakeScreen.h"

namespace tamrel {

TRect TFakeScreen::PixelRect() {
  if (Displays.empty()) return {0, 0, 0, 0};
  const TRect bounds = Displays.front()->Bounds;
  return {0, 0, RectWidth(bounds), RectHeight(bounds)};
}

TDisplay* TFakeScreen::DisplayAt(int32_t index) {
  if (index < 0 || index >= DisplayCount()) return nullptr;
  return Displays[index].Get();
}

TFakeDisplay* TFakeScreen::AddDisplay(TRect bounds, TRect available) {
  Displays.push_back(MakeRef<TFakeDisplay>(bounds, available));
  return Displays.back().Get();
}

TFakeScreenInstall::TFakeScreenInstall() : fScreen(MakeRef<TFakeScreen>()) {
  // The default display is 1920 by 1080, with a work area that starts 32 pixels down.
  fScreen->AddDisplay({0, 0, 1920, 1080}, {0, 32, 1920, 1080});
  fPrevious = InstallHook(ScreenFactory, TScreenFactory::Bind<&TFakeScreenInstall::Create>(this));
  // Resetting the instance makes the next screen request use the factory now in place; the
  // destructor does the same after restoring the previous factory.
  ResetScreenInstance();
}

TFakeScreenInstall::~TFakeScreenInstall() {
  ScreenFactory = fPrevious;
  ResetScreenInstance();
}

// Every request answers the same shared fake screen.
TRef<TScreen> TFakeScreenInstall::Create() { return fScreen; }

}  // namespace tamrel
