/*
 * Checks ScreenInstance: without a factory it gives an empty screen at 96 DPI; with ScreenFactory
 * hooked, each reset builds one screen on first use, and its backing scale sets DisplayDpi.
 */
#include "core/screen/kxScreen.h"

#include <gtest/gtest.h>

#include "tests/core/screen/ScaledScreen.h"

namespace tamrel {
namespace {

// Read by CreateScaledScreen, so each case sets it before the reset.
double gScale = 1.0;
int gCreated = 0;
TRef<TScreen> CreateScaledScreen() {
  ++gCreated;
  return MakeRef<TScaledScreen>(gScale);
}

TEST(Screen, WithoutAFactoryTheScreenHasNoDisplays) {
  ResetScreenInstance();
  TScreen* screen = ScreenInstance();
  EXPECT_EQ(screen, ScreenInstance());
  EXPECT_EQ(screen->DisplayCount(), 0);
  EXPECT_EQ(screen->DisplayAt(0), nullptr);
  EXPECT_EQ(screen->RefreshRate(), 0);
  EXPECT_EQ(RectWidth(screen->PixelRect()), 0);
  EXPECT_EQ(DisplayDpi().X, 96);
  EXPECT_EQ(DisplayDpi().Y, 96);
}

TEST(Screen, DisplayDpiIsNinetySixTimesTheBackingScale) {
  const TScreenFactory previous = InstallHook(ScreenFactory, TScreenFactory::Of<&CreateScaledScreen>());
  struct {
    double Scale;
    int32_t Dpi;
  } const cases[] = {{1.0, 96}, {2.0, 192}, {1.25, 120}, {1.5, 144}, {97.0 / 192.0, 48}};
  for (const auto& c : cases) {
    gScale = c.Scale;
    ResetScreenInstance();
    const int before = gCreated;
    EXPECT_EQ(DisplayDpi().X, c.Dpi) << c.Scale;
    EXPECT_EQ(DisplayDpi().Y, c.Dpi) << c.Scale;
    EXPECT_EQ(gCreated, before + 1);  // created once, on first use
  }
  // Restores the saved factory and drops the scaled screen so later tests start clean.
  ScreenFactory = previous;
  ResetScreenInstance();
}

}  // namespace
}  // namespace tamrel
