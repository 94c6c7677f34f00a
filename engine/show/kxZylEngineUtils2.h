// TZylDrawController: the show engine's handle on the 3D screen of the
// viewer panel. It owns the slide drawer, keeps the viewport the show is
// shown in (written by the viewer, read by the engine and the slide
// loader's worker), watches the screen for a dropped renderer, and sums
// this up as the state bits the engine reads at the start of each pass.
// Also the display options of the command line.
#pragma once

#include <atomic>
#include <cstdint>

#include "core/base/SysObj.h"
#include "core/base/kpTypes.h"
#include "core/threads/kpThreads2.h"
#include "gpu/screen/Screen3D.h"

namespace tamrel {

class T3DDrawer;
class TDrawItem;
class TZylDrawController;

// The controller's messenger; released, it makes the controller forget its
// screen (as TDeviceKilledMessenger does for a screen and its device).
class TDeviceKilledMessenger2 : public TRefObject {
 public:
  explicit TDeviceKilledMessenger2(TZylDrawController* controller) noexcept : fController(controller) {}
  void Cleanup() override;
  void Detach() noexcept { fController = nullptr; }

 private:
  TZylDrawController* fController;
};

class TZylDrawController : public TRefObject {
 public:
  // State bits of GetState.
  enum : uint32_t {
    kDrawerReady = 1,     // the drawer exists and its screen is ready
    kRenderLost = 2,      // the screen dropped its renderer since the drawer was last ready
    kRedrawNeeded = 4,    // a full redraw was asked for, or screen and drawer exist
    kScreenReady = 8,     // the screen exists and is ready
  };

  explicit TZylDrawController(TRef<T3DScreen> screen);
  void Cleanup() override;

  // Makes the drawer and its screen subscription on first call; prepares
  // the drawer's device objects on every call.
  void Init();
  void Invalidate() noexcept { fRedrawRequested.store(true); }

  // Any thread.
  TRect GetViewport();
  void SetViewport(const TRect& viewport);

  // False without a drawer.
  bool DrawItem(TDrawItem* item, const TDrawState& state);
  // Width and height of the viewport inside the screen's target; (0, 0)
  // when they do not meet.
  TPoint VisibleSize();
  // Main thread; clears the redraw request, and the loss once the drawer
  // is ready again.
  uint32_t GetState();

  T3DScreen* Screen() const noexcept { return fScreen.Get(); }
  T3DDrawer* Drawer() const noexcept { return fDrawer.Get(); }

 private:
  friend class TDeviceKilledMessenger2;

  // The screen event's handler: a dropped renderer is a lost render target.
  void RndLost(T3DScreen* screen, int32_t code, intptr_t param);

  TRef<T3DScreen> fScreen;
  TRef<T3DDrawer> fDrawer;
  TRef<TDeviceKilledMessenger2> fMessenger;
  std::atomic<bool> fRedrawRequested{false};
  std::atomic<bool> fRenderLost{false};
  TRect fViewport{0, 0, 0, 0};
  TRef<TCriticalSection> fViewportLock;
  TRef<TScreenEvent> fScreenEvent;
};

// Display options of the program's command line; no caller in this system.
// "-desktopalign" and "-resize" are switches.
bool DesktopAlignOption();
bool ResizeOption();
// "-display n" counts displays from 1 and answers the index n - 1; a
// missing option or a display that does not exist answers the main display.
int32_t DisplayOption();

}  // namespace tamrel
