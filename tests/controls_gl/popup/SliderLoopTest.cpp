// A slider combo in the real event loop: its pop-up is a second SDL window
// whose thumb is dragged through SDL's own event queue.
#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include "controls/edit/kxFrameEdit.h"
#include "controls/media/kxFrameMediaControls.h"
#include "controls/popup/kxFrameSliderCombobox.h"
#include "core/events/kxApplication.h"
#include "core/text/kxStringUtils.h"
#include "platform/windows/SDLFormManager.h"
#include "ui/forms/kxForms.h"
#include "ui/services/kxDrawFormServices.h"
#include "ui/services/kxFormServices.h"

namespace tamrel {
namespace {

SDL_Window* SDLWindowOf(TFormServices* services) {
  TServiceForm* form = ServicesForm(services);
  const int32_t handle = form && form->Controller() ? form->Controller()->WindowHandle() : -1;
  const auto& wrappers = ViewWrapperList();
  return handle >= 0 && handle < static_cast<int32_t>(wrappers.size()) ? wrappers[handle]->Window() : nullptr;
}

bool Shown(SDL_Window* window) { return window && (SDL_GetWindowFlags(window) & SDL_WINDOW_SHOWN) != 0; }

SDL_Event Button(SDL_Window* window, bool down, TPoint at) {
  SDL_Event event{};
  event.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
  event.button.windowID = SDL_GetWindowID(window);
  event.button.button = SDL_BUTTON_LEFT;
  event.button.state = down ? SDL_PRESSED : SDL_RELEASED;
  event.button.clicks = 1;
  event.button.x = at.X;
  event.button.y = at.Y;
  return event;
}

SDL_Event Motion(SDL_Window* window, TPoint at) {
  SDL_Event event{};
  event.type = SDL_MOUSEMOTION;
  event.motion.windowID = SDL_GetWindowID(window);
  event.motion.state = SDL_BUTTON_LMASK;
  event.motion.x = at.X;
  event.motion.y = at.Y;
  return event;
}

void Pump() {
  for (int i = 0; i < 20; ++i) Application.load()->ProcessMessages();
}

void Push(SDL_Event event) {
  ASSERT_EQ(SDL_PushEvent(&event), 1);
  Pump();
}

double NumberOf(TFrameEdit* edit) {
  double value = -1;
  return TryTextToFloat(edit->GetText(), value) == 0 ? value : -1;
}

TEST(SliderLoop, DraggingThePopupsThumbWritesLiveValuesIntoTheEdit) {
  TRef<TFormServices> owner = CreateFormServices(kWindowKindDefault, false);
  ASSERT_TRUE(owner);
  owner->SetBounds({100, 100}, {500, 400});
  owner->Show();
  TFrameEdit* edit = NewFrameEdit(owner->RootControl()->NewChildFrame());
  TRefObject::DropReference(edit);
  edit->SetBoundsRect({200, 20, 300, 44});
  edit->SetText(u"0");
  auto* helper = AttachEditSlider(nullptr, edit);
  helper->SetDecimals(1);
  Pump();

  edit->Click();
  ASSERT_TRUE(helper->IsOpen());
  TFormServices* popup = helper->Form()->Window();
  SDL_Window* window = SDLWindowOf(popup);
  ASSERT_NE(window, nullptr);
  EXPECT_NE(window, SDLWindowOf(owner.Get())) << "a second SDL window";
  EXPECT_TRUE(Shown(window));
  Pump();
  ASSERT_TRUE(helper->IsOpen());

  auto* tracker = dynamic_cast<TFrameMediaTracker*>(helper->Slider());
  ASSERT_NE(tracker, nullptr);
  const TRect thumb = tracker->ThumbRect();
  const int32_t y = (thumb.Top + thumb.Bottom) / 2;
  const TPoint origin = TFrameControl::LocalToForm(popup->RootControl(), 0, 0);
  auto at = [&](int32_t x) {
    const TPoint p = TFrameControl::LocalToForm(tracker, x, y);
    return TPoint{p.X - origin.X, p.Y - origin.Y};
  };
  Push(Motion(window, at((thumb.Left + thumb.Right) / 2)));
  Push(Button(window, true, at((thumb.Left + thumb.Right) / 2)));
  Push(Motion(window, at(tracker->Width() / 2)));
  EXPECT_TRUE(helper->IsTracking());
  const double middle = NumberOf(edit);
  EXPECT_NEAR(middle, 50, 3) << "written while the thumb is still held";
  Push(Motion(window, at(tracker->Width() * 3 / 4)));
  EXPECT_GT(NumberOf(edit), middle + 10);
  Push(Button(window, false, at(tracker->Width() * 3 / 4)));
  EXPECT_FALSE(helper->IsTracking());
  EXPECT_TRUE(helper->IsOpen()) << "the pop-up stays until a click outside";

  owner->SetState(kServicesVisible, false);
  Pump();
  EXPECT_FALSE(helper->IsOpen());
  owner.Reset();
  Pump();
}

}  // namespace
}  // namespace tamrel
