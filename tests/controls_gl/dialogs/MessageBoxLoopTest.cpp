// The message box in the real event loop: opened by a posted call over a
// real SDL window, it runs a nested loop that keys pushed into SDL's own
// queue end, while clicks pushed to the owner meanwhile change nothing.
#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include "controls/dialogs/kxFrameMessageBox.h"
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

struct TBoxLoopState : TOwnerWithButton {
  SDL_Scancode Key = SDL_SCANCODE_RETURN;
  bool Ran = false;
  int32_t Answer = -2;
  bool BoxFound = false;
};
TBoxLoopState* gBoxState = nullptr;

void RunBox(TRefObject*, int32_t, TRefObject*) {
  gBoxState->Answer = ShowMessageBox(gBoxState->Owner.Get(), u"Replace the file?", u"Question", {u"&Yes", u"&No", u"Cancel"},
                                  0, MessageBoxIcon(si_Question), 2);
  gBoxState->Ran = true;
}

// Runs inside the box's modal loop: a click at the owner's button, then the
// key for the box.
void PushBoxInput(TRefObject*, int32_t, TRefObject*) {
  SDL_Window* boxWindow = ModalChildWindow(gBoxState->Owner.Get());
  gBoxState->BoxFound = boxWindow != nullptr;
  if (!gBoxState->BoxFound) return;
  PushClick(gBoxState->Owner.Get(), gBoxState->Button);
  PushKeyStroke(boxWindow, gBoxState->Key);
}

TEST(MessageBoxLoop, KeysPushedToTheBoxAnswerAndTheOwnerTakesInputOnlyAfterwards) {
  TBoxLoopState state;
  gBoxState = &state;
  ASSERT_TRUE(state.Open());
  TApplication* application = Application.load();
  for (int i = 0; i < 10; ++i) application->ProcessMessages();

  struct TCase {
    SDL_Scancode Key;
    int32_t Answer;
  };
  for (const TCase& c : {TCase{SDL_SCANCODE_ESCAPE, 2}, TCase{SDL_SCANCODE_RETURN, 0}}) {
    state.Key = c.Key;
    state.Ran = false;
    state.BoxFound = false;
    state.ButtonClicks = 0;
    // A posted call runs only while its handle is held.
    const TRef<TCallHandle> run = application->PostCall(TCallProc::Of<&RunBox>(), nullptr, 0);
    const TRef<TCallHandle> push = application->PostCall(TCallProc::Of<&PushBoxInput>(), nullptr, 0);
    for (int i = 0; i < 200 && !state.Ran; ++i) application->ProcessMessages();

    EXPECT_TRUE(state.BoxFound) << "the box runs in a window of its own";
    ASSERT_TRUE(state.Ran) << "the nested loop ended";
    EXPECT_EQ(state.Answer, c.Answer);
    EXPECT_EQ(state.ButtonClicks, 0) << "the owner takes no input while the box runs";
    EXPECT_EQ(state.Owner->ModalCount(), 0);

    // After the box the same click reaches the owner's button.
    PushClick(gBoxState->Owner.Get(), gBoxState->Button);
    for (int i = 0; i < 10; ++i) application->ProcessMessages();
    EXPECT_EQ(state.ButtonClicks, 1);
  }

  state.Owner->SetState(kServicesVisible, false);
  state.Owner.Reset();
  for (int i = 0; i < 10; ++i) application->ProcessMessages();
  gBoxState = nullptr;
}

}  // namespace
}  // namespace tamrel
