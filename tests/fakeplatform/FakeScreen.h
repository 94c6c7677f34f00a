// Displays, DPI, work areas, refresh rate and pointer of the fake platform.
#pragma once

#include <cstdint>
#include <vector>

#include "core/screen/kxScreen.h"

namespace tamrel {

class TFakeDisplay : public TDisplay {
public:
  TFakeDisplay(TRect bounds, TRect available) noexcept : Bounds(bounds), Available(available) {}
  TRect PixelBounds() override { return Bounds; }
  TRect AvailableBounds() override { return Available; }

  TRect Bounds;
  TRect Available;
};

class TFakeScreen : public TScreen {
public:
  int32_t RefreshRate() override { return Refresh; }
  // (0, 0, width, height) of the first display; empty without displays.
  TRect PixelRect() override;
  int32_t DisplayCount() override { return static_cast<int32_t>(Displays.size()); }
  TDisplay* DisplayAt(int32_t index) override;
  double BackingScale() override { return Scale; }
  TPoint PointerPosition() override { return Pointer; }

  TFakeDisplay* AddDisplay(TRect bounds, TRect available);

  std::vector<TRef<TFakeDisplay>> Displays;
  int32_t Refresh = 60;
  double Scale = 1.0;
  TPoint Pointer{0, 0};
};

// Installs a fake screen with one 1920 x 1080 display (work area without a
// 32-pixel bar at the top) as the process's screen, and puts the previous
// factory back at the end.
class TFakeScreenInstall {
public:
  TFakeScreenInstall();
  ~TFakeScreenInstall();
  TFakeScreenInstall(const TFakeScreenInstall&) = delete;
  TFakeScreenInstall& operator=(const TFakeScreenInstall&) = delete;

  TFakeScreen* operator->() const noexcept { return fScreen.Get(); }
  TFakeScreen* Get() const noexcept { return fScreen.Get(); }

private:
  TRef<TScreen> Create();

  TRef<TFakeScreen> fScreen;
  TScreenFactory fPrevious;
};

}  // namespace tamrel
