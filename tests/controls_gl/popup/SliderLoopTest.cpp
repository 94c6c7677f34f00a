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
#include "tests/controls_gl/SDLWindowKit.h"
#include "tests/platform/input/SDLTestEvents.h"
#include "ui/forms/kxForms.h"
#include "ui/services/kxDrawFormServices.h"
#include "ui/services/kxFormServices.h"

namespace tamrel {
namespace {

// A left-button drag in window coordinates.
SDL_Event Motion(SDL_Window* window, TPoint at) {
  // The left-button mask in the motion's state makes each move a drag with the button held.
  return MouseMotion(SDL_GetWindowID(window), at.X, at.Y, SDL_BUTTON_LMASK);
}
SDL_Event Button(SDL_Window* window, bool down, TPoint at) {
  return MouseButton(SDL_GetWindowID(window), down, SDL_BUTTON_LEFT, at.X, at.Y);
}

// Pumping after every event lets each one be handled before the next, since a drag depends on
// their order. A failed push returns from Push only, so the test goes on.
void Push(SDL_Event event) {
  ASSERT_EQ(SDL_PushEvent(&event), 1);
  Pump();
}

// Any text that TryTextToFloat does not turn into a number (zero result) reads as -1, below every
// value the checks accept.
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

  // ThumbRect is read from the media tracker, so the slider must be one.
  auto* tracker = dynamic_cast<TFrameMediaTracker*>(helper->Slider());
  ASSERT_NE(tracker, nullptr);
  // The thumb rectangle is in the tracker's own coordinates. Every event uses its vertical middle,
  // so the pointer stays on the track.
  const TRect thumb = tracker->ThumbRect();
  const int32_t y = (thumb.Top + thumb.Bottom) / 2;
  const TPoint origin = TFrameControl::LocalToForm(popup->RootControl(), 0, 0);
  // Maps an x in tracker coordinates to the pop-up window's coordinates: the form position minus
  // the root's form origin.
  auto at = [&](int32_t x) {
    const TPoint p = TFrameControl::LocalToForm(tracker, x, y);
    return TPoint{p.X - origin.X, p.Y - origin.Y};
  };
  // The pointer first moves onto the thumb's centre and presses there, then drags to half the
  // tracker's width. The test expects about 50 there (within 3) while the button is still down.
  Push(Motion(window, at((thumb.Left + thumb.Right) / 2)));
  Push(Button(window, true, at((thumb.Left + thumb.Right) / 2)));
  Push(Motion(window, at(tracker->Width() / 2)));
  EXPECT_TRUE(helper->IsTracking());
  const double middle = NumberOf(edit);
  EXPECT_NEAR(middle, 50, 3) << "written while the thumb is still held";
  // At three quarters of the width the value must exceed the middle one by more than 10, for
  // instance about 75 against about 50.
  Push(Motion(window, at(tracker->Width() * 3 / 4)));
  EXPECT_GT(NumberOf(edit), middle + 10);
  // Releasing ends tracking but leaves the pop-up open.
  Push(Button(window, false, at(tracker->Width() * 3 / 4)));
  EXPECT_FALSE(helper->IsTracking());
  EXPECT_TRUE(helper->IsOpen()) << "the pop-up stays until a click outside";

  // Hiding the owner, then pumping, closes the pop-up.
  owner->SetState(kServicesVisible, false);
  Pump();
  EXPECT_FALSE(helper->IsOpen());
  owner.Reset();
  Pump();
}

}  // namespace
}  // namespace tamrel
