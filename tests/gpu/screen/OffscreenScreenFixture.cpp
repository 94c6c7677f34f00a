#include "tests/gpu/screen/OffscreenScreenFixture.h"

#include "tests/kits/gl/GLHarness.h"

namespace tamrel::screen_test {

TRef<TSysBitmap> EndFrameAndReadBack(T3DScreen* screen, int32_t width, int32_t height) {
  EXPECT_TRUE(screen->EndDraw(false));
  T3DSurface* surface = nullptr;
  if (!screen->Renderer() || !screen->Renderer()->GetWindowSurface(surface)) return nullptr;
  return ReadTarget(surface, width, height);
}

TRef<TScreen> DisplayedScreenTest::Displays() { return TRef<TScreen>::Share(gDisplays); }

void DisplayedScreenTest::InstallDisplays() {
  fDisplays = MakeRef<TTestScreen>();
  fDisplays->Displays.push_back(MakeRef<TTestDisplay>(TRect{0, 0, 1920, 1080}));
  gDisplays = fDisplays.Get();
  fPrevious = InstallHook(ScreenFactory, TScreenFactory::Of<&Displays>());
  ResetScreenInstance();
}

void DisplayedScreenTest::TearDown() {
  OffscreenScreenTest::TearDown();
  if (gDisplays) {
    ScreenFactory = fPrevious;
    ResetScreenInstance();
    gDisplays = nullptr;
  }
}

}  // namespace tamrel::screen_test
