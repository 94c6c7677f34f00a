// Windows of the draw-form services on the suite's private X server, with
// (parameter true) or without a window manager: the fixture shared by the
// suites that open such windows and look at them from outside.
#pragma once

#include <gtest/gtest.h>
#include <SDL2/SDL.h>
#include <SDL2/SDL_syswm.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "core/events/kxEvents.h"
#include "platform/app/SDLApplication.h"
#include "platform/forms/SDLFormController.h"
#include "platform/windows/SDLFormManager.h"
#include "tests/fakeplatform/SoftwareDrawer.h"
#include "ui/forms/kxForms.h"
#include "ui/frames/kxDrawFrameUtils.h"
#include "ui/services/kxDrawFormServices.h"
#include "ui/services/kxFormServices.h"

// Last: Xlib's macros (None, Status, Bool) would clash with the headers
// above.
#include "tests/platform_x11/WindowManager.h"
#include "tests/platform_x11/X11ClientWindows.h"

namespace tamrel {

bool XvfbStarted();

class TDrawWindowsX11Fixture : public ::testing::TestWithParam<bool> {
protected:
  void SetUp() override {
    ASSERT_TRUE(XvfbStarted()) << "Xvfb did not start";
    fDisplay.reset(XOpenDisplay(nullptr));
    ASSERT_TRUE(fDisplay);
    if (Managed()) {
      fManager = std::make_unique<TWindowManager>();
      ASSERT_TRUE(fManager->Running()) << "openbox did not start";
    }
    fApp = MakeRef<TSDLApplication>();
    fApp->Initialize();
    // Releasing the last window ends the program's loop: a hidden window
    // outlives the test's windows.
    fAnchor = MakeRef<TKxForm>();
  }
  void TearDown() override {
    fWindow.Reset();
    fAnchor.Reset();
    if (fApp) fApp->ProcessMessages();
    fApp.Reset();
    fManager.reset();
  }
  bool Managed() const { return GetParam(); }

  // Pumps until done, at most limit long.
  template <class Done>
  bool PumpUntil(Done done, std::chrono::milliseconds limit = std::chrono::seconds(60)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      fApp->ProcessMessages();
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
  }

  // A window of the kind (with its least size, where one is given) placed
  // from the text and shown; the fixture keeps it.
  TDrawFormServices* Open(const UString& placement, int32_t defaultWidth, int32_t defaultHeight,
                          uint8_t kind = kWindowKindDefault, TPoint leastSize = {0, 0}) {
    return OpenInto(fWindow, placement, defaultWidth, defaultHeight, kind, leastSize);
  }
  // The same, kept in holder.
  static TDrawFormServices* OpenInto(TRef<TFormServices>& holder, const UString& placement, int32_t defaultWidth,
                                     int32_t defaultHeight, uint8_t kind = kWindowKindDefault,
                                     TPoint leastSize = {0, 0}) {
    holder = CreateFormServices(kind, false);
    auto* window = dynamic_cast<TDrawFormServices*>(holder.Get());
    if (!window) return nullptr;
    window->SetFreeOnClose(false);
    if (leastSize.X > 0 && leastSize.Y > 0) window->SetMinSize(leastSize);
    window->RestorePlacement(placement, {0, 0}, {0, 0}, defaultWidth, defaultHeight);
    window->Show();
    return window;
  }
  Window XWindowOf(TDrawFormServices* window) {
    auto* controller = dynamic_cast<TSDLFormController*>(window->Form()->Controller());
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!controller || !SDL_GetWindowWMInfo(controller->ViewWrapper()->Window(), &info)) return 0;
    return info.info.x11.window;
  }
  // The window as the X server has it, once it is shown (and framed, under
  // a window manager) and the form is laid out for its client area.
  std::optional<TXClient> Settled(TDrawFormServices* window) {
    const TXClient client = ReadClient(fDisplay.get(), XWindowOf(window));
    if (!client.Viewable || client.Reparented != Managed()) return std::nullopt;
    if (Managed() && client.Extents[2] == 0) return std::nullopt;
    const TFrameControl* root = window->RootControl();
    if (root->Width() != RectWidth(client.Rect) || root->Height() != RectHeight(client.Rect)) return std::nullopt;
    return client;
  }

  static TSDLFormController* ControllerOf(TDrawFormServices* window) {
    return dynamic_cast<TSDLFormController*>(window->Form()->Controller());
  }
  // Shown where the form's bounds say and laid out for its client area,
  // its placement no longer pending (under a window manager: framed, the
  // frame's edges told, none around a borderless window).
  std::optional<TXClient> Placed(TDrawFormServices* window) {
    const TXClient client = ReadClient(fDisplay.get(), XWindowOf(window));
    if (!client.Viewable || client.Reparented != Managed()) return std::nullopt;
    const TFrameControl* root = window->RootControl();
    if (root->Width() != RectWidth(client.Rect) || root->Height() != RectHeight(client.Rect)) return std::nullopt;
    if (!RectsEqual(FrameOf(client), window->GetBounds()) || ControllerOf(window)->PlacementPending())
      return std::nullopt;
    return client;
  }

  TXDisplay fDisplay;
  // The windows paint in software: a paint lays the frames out for the
  // mouse.
  TSoftwareSurfaces fSurfaces;
  std::unique_ptr<TWindowManager> fManager;
  TRef<TSDLApplication> fApp;
  TRef<TFormServices> fWindow;
  TRef<TKxForm> fAnchor;
};

// The window with the keyboard focus, as the X server has it.
inline Window FocusedWindow(Display* display) {
  Window focus = 0;
  int revert = 0;
  XGetInputFocus(display, &focus, &revert);
  return focus;
}

// Names the fixture's parameter in the tests' names.
inline std::string WindowManagerName(const ::testing::TestParamInfo<bool>& info) {
  return info.param ? std::string("Openbox") : std::string("NoWindowManager");
}

}  // namespace tamrel
