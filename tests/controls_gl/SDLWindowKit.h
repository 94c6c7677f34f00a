// Real SDL windows of the controls' forms, for tests that drive them through
// SDL's own event queue (events from tests/platform/input/SDLTestEvents.h).
#pragma once

#include <SDL2/SDL.h>

#include <cstdint>

#include "controls/standard/kxStdFrameControls.h"
#include "core/events/kxApplication.h"
#include "core/text/kxByteString.h"
#include "platform/windows/SDLFormManager.h"
#include "tests/platform/input/SDLTestEvents.h"
#include "ui/controls/kxFrameControls.h"
#include "ui/forms/kxForms.h"
#include "ui/services/kxDrawFormServices.h"
#include "ui/services/kxFormServices.h"

namespace tamrel {

inline SDL_Window* SDLWindowOfController(TFormController* controller) {
  const int32_t handle = controller ? controller->WindowHandle() : -1;
  const auto& wrappers = ViewWrapperList();
  return handle >= 0 && handle < static_cast<int32_t>(wrappers.size()) ? wrappers[handle]->Window() : nullptr;
}

inline SDL_Window* SDLWindowOf(TFormServices* services) {
  TServiceForm* form = ServicesForm(services);
  return SDLWindowOfController(form ? form->Controller() : nullptr);
}

inline bool Shown(SDL_Window* window) { return window && (SDL_GetWindowFlags(window) & SDL_WINDOW_SHOWN) != 0; }

// Lets the application's loop hand queued events and posted calls on.
inline void Pump() {
  for (int i = 0; i < 20; ++i) Application.load()->ProcessMessages();
}

// The SDL window of the owner's modal child, nil while it has none of its own.
inline SDL_Window* ModalChildWindow(TFormServices* owner) {
  TFormController* controller = ServicesForm(owner)->Controller();
  SDL_Window* child = SDLWindowOfController(controller->ModalChild());
  return child != SDLWindowOfController(controller) ? child : nullptr;
}

// A left press and release at a point of the control, queued in SDL for the
// owner's window.
inline void PushClick(TFormServices* owner, TFrameControl* control, TPoint local = {10, 10}) {
  const TPoint at = TFrameControl::LocalToForm(control, local.X, local.Y);
  const TPoint origin = TFrameControl::LocalToForm(owner->RootControl(), 0, 0);
  const uint32_t window = SDL_GetWindowID(SDLWindowOf(owner));
  SDL_Event events[] = {MouseButton(window, true, SDL_BUTTON_LEFT, at.X - origin.X, at.Y - origin.Y),
                        MouseButton(window, false, SDL_BUTTON_LEFT, at.X - origin.X, at.Y - origin.Y)};
  for (SDL_Event& event : events) SDL_PushEvent(&event);
}

// A key pressed and released, queued in SDL for the window.
inline void PushKeyStroke(SDL_Window* window, SDL_Scancode key) {
  const uint32_t id = SDL_GetWindowID(window);
  SDL_Event events[] = {Key(id, true, key), Key(id, false, key)};
  for (SDL_Event& event : events) SDL_PushEvent(&event);
}

// An owner window of the default kind with one push button whose clicks it
// counts; the base of the real-loop dialog tests' states.
struct TOwnerWithButton {
  class TClickCounter : public TEventHandler {
  public:
    explicit TClickCounter(int32_t& clicks) : fClicks(clicks) {}
    void HandleEvent(TRefObject*, int32_t eventId, TRefObject*) override {
      if (eventId == kCtlClick) ++fClicks;
    }

  private:
    int32_t& fClicks;
  };

  // Shows the window with the button at (20, 20); false when no window could
  // be made.
  bool Open() {
    Owner = CreateFormServices(kWindowKindDefault, false);
    if (!Owner) return false;
    Owner->SetBounds({100, 100}, {600, 500});
    Owner->Show();
    Button = NewButton(Owner->RootControl()->NewChildFrame(), TByteString());
    TRefObject::DropReference(Button);
    Button->SetBoundsRect({20, 20, 120, 50});
    Counter = MakeRef<TClickCounter>(ButtonClicks);
    TFrameControl::GetEvents(Button)->Subscribe(kCtlClick, Counter.Get());
    return true;
  }

  TRef<TFormServices> Owner;
  TFrameButton* Button = nullptr;
  int32_t ButtonClicks = 0;
  TRef<TClickCounter> Counter;
};

}  // namespace tamrel
