// The colour dialog in the real event loop: opened by a posted call over a
// real SDL window and ended by keys pushed into SDL's own queue.
#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include "controls/color/kxFrameColorHelper.h"
#include "controls/standard/kxStdFrameControls.h"
#include "core/events/kxApplication.h"
#include "platform/windows/SDLFormManager.h"
#include "tests/controls_gl/SDLWindowKit.h"
#include "tests/platform/input/SDLTestEvents.h"
#include "ui/forms/kxForms.h"
#include "ui/services/kxDrawFormServices.h"
#include "ui/services/kxFormServices.h"

namespace tamrel {
namespace {

struct TColorLoopState : TOwnerWithButton {
  TColor Color = 0xFF102030u;
  bool Ran = false;
  bool Confirmed = false;
  bool DialogFound = false;
};
TColorLoopState* gColorState = nullptr;

void RunColorDialog(TRefObject*, int32_t, TRefObject*) {
  gColorState->Confirmed = ShowColorDialog(gColorState->Owner.Get(), gColorState->Color, true);
  gColorState->Ran = true;
}

// Runs inside the dialog's modal loop: a click at the owner's button, then
// Return for the dialog.
void PushColorInput(TRefObject*, int32_t, TRefObject*) {
  SDL_Window* dialogWindow = ModalChildWindow(gColorState->Owner.Get());
  gColorState->DialogFound = dialogWindow != nullptr;
  if (!gColorState->DialogFound) return;
  PushClick(gColorState->Owner.Get(), gColorState->Button);
  PushKeyStroke(dialogWindow, SDL_SCANCODE_RETURN);
}

TEST(ColorDialogLoop, ReturnPushedToTheDialogConfirmsAndTheOwnerGetsNoClick) {
  TColorLoopState state;
  gColorState = &state;
  ASSERT_TRUE(state.Open());
  TApplication* application = Application.load();
  for (int i = 0; i < 10; ++i) application->ProcessMessages();
  // Without a dialog the same click reaches the button.
  PushClick(gColorState->Owner.Get(), gColorState->Button);
  for (int i = 0; i < 10; ++i) application->ProcessMessages();
  ASSERT_EQ(state.ButtonClicks, 1);
  state.ButtonClicks = 0;

  // A posted call runs only while its handle is held.
  const TRef<TCallHandle> run = application->PostCall(TCallProc::Of<&RunColorDialog>(), nullptr, 0);
  const TRef<TCallHandle> push = application->PostCall(TCallProc::Of<&PushColorInput>(), nullptr, 0);
  for (int i = 0; i < 200 && !state.Ran; ++i) application->ProcessMessages();

  EXPECT_TRUE(state.DialogFound) << "the dialog runs in a window of its own";
  ASSERT_TRUE(state.Ran);
  EXPECT_TRUE(state.Confirmed);
  EXPECT_EQ(state.Color, 0xFF102030u);
  EXPECT_EQ(state.ButtonClicks, 0) << "the owner takes no input while the dialog runs";
  EXPECT_EQ(GetColorCache()->GetColor(0), 0xFF102030u);
  EXPECT_EQ(state.Owner->ModalCount(), 0);

  state.Owner->SetState(kServicesVisible, false);
  state.Owner.Reset();
  for (int i = 0; i < 10; ++i) application->ProcessMessages();
  gColorState = nullptr;
}

}  // namespace
}  // namespace tamrel
