// The button wizard in the real event loop: run by a posted call over a
// real SDL window and closed by a key pushed into SDL's own queue.
#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include "controls/options/kxBtnWizzard.h"
#include "core/events/kxApplication.h"
#include "tests/controls_gl/SDLWindowKit.h"
#include "ui/services/kxFormServices.h"

namespace tamrel {
namespace {

struct TLoopState : TOwnerWithButton {
  TRef<TButtonGenerationDialog> Dialog;
  bool Ran = false;
  bool Confirmed = false;
  bool DialogFound = false;
};
TLoopState* gState = nullptr;

void RunWizard(TRefObject*, int32_t, TRefObject*) {
  gState->Confirmed = gState->Dialog->Execute();
  gState->Ran = true;
}

// Runs inside the wizard's modal loop.
void PushReturn(TRefObject*, int32_t, TRefObject*) {
  SDL_Window* dialogWindow = ModalChildWindow(gState->Owner.Get());
  gState->DialogFound = dialogWindow != nullptr;
  if (gState->DialogFound) PushKeyStroke(dialogWindow, SDL_SCANCODE_RETURN);
}

TEST(ButtonWizardLoop, ReturnPushedToTheWizardConfirmsItsStyle) {
  TLoopState state;
  gState = &state;
  ASSERT_TRUE(state.Open());
  TApplication* application = Application.load();
  for (int i = 0; i < 10; ++i) application->ProcessMessages();
  state.Dialog = MakeRef<TButtonGenerationDialog>(state.Owner.Get());
  const UString before = state.Dialog->GetStyleText();

  // A posted call runs only while its handle is held.
  const TRef<TCallHandle> run = application->PostCall(TCallProc::Of<&RunWizard>(), nullptr, 0);
  const TRef<TCallHandle> push = application->PostCall(TCallProc::Of<&PushReturn>(), nullptr, 0);
  for (int i = 0; i < 200 && !state.Ran; ++i) application->ProcessMessages();

  EXPECT_TRUE(state.DialogFound) << "the wizard runs in a window of its own";
  ASSERT_TRUE(state.Ran);
  EXPECT_TRUE(state.Confirmed);
  EXPECT_EQ(state.Dialog->ModalResult(), kModalResultOk);
  EXPECT_EQ(state.Dialog->GetStyleText(), before);
  EXPECT_EQ(state.Owner->ModalCount(), 0);

  state.Dialog.Reset();
  state.Owner->SetState(kServicesVisible, false);
  state.Owner.Reset();
  for (int i = 0; i < 10; ++i) application->ProcessMessages();
  gState = nullptr;
}

}  // namespace
}  // namespace tamrel
