// The screen as the rest of the system sees it: the displays with their
// pixel rectangles and usable areas, the main display's refresh rate and
// backing scale, and the pointer position. The platform layer implements
// TScreen and installs its creator in ScreenFactory; window placement, the
// frame timers and the text units read it through ScreenInstance.
#pragma once

#include <cstdint>

#include "core/base/Hooks.h"
#include "core/base/SysObj.h"
#include "core/base/kpTypes.h"

namespace tamrel {

// One display. Rectangles are in pixels with the origin at the top left of
// the main display.
class TDisplay : public TRefObject {
public:
  virtual TRect PixelBounds() = 0;
  // The part windows may use: without the menu bar, panels and docks.
  virtual TRect AvailableBounds() = 0;
};

class TScreen : public TRefObject {
public:
  // The main display's refresh rate in Hz, rounded; 0 when it is not known.
  virtual int32_t RefreshRate() = 0;
  // (0, 0, width, height) of the main display in pixels.
  virtual TRect PixelRect() = 0;
  virtual int32_t DisplayCount() = 0;
  // The display at an index (0 is the main display), nil outside the list.
  virtual TDisplay* DisplayAt(int32_t index) = 0;
  // Backing pixels per point of the main display.
  virtual double BackingScale() = 0;
  // The pointer's screen position in pixels as last reported to the
  // application's event loop.
  virtual TPoint PointerPosition() = 0;
};

using TScreenFactory = TMethod<TRef<TScreen>()>;

// The platform's creator of the screen. Unset (or answering nil), the
// screen is one without displays: scale 1, refresh rate 0, empty rectangles.
extern TScreenFactory ScreenFactory;

// The process-wide screen, created on first use. Any thread.
TScreen* ScreenInstance();
// Forgets the screen, so the next ScreenInstance asks the factory again
// (after the platform or a test installs another factory).
void ResetScreenInstance();

// The main display's logical resolution: 96 times the backing scale,
// horizontally and vertically, rounded half to even.
TPoint DisplayDpi();

// Releases the screen at shut-down.
void FinalizeKxScreen();

}  // namespace tamrel
