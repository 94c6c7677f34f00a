// The shadow dialog in the real event loop: opened by a posted call over a
// real SDL window, its nested loop ends on an Escape pushed into SDL's own
// queue, which restores the settings from before the dialog.
#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include <unistd.h>

#include "controls/edit/kxFrameEdit.h"
#include "controls/options/kxFrameOptionsList.h"
#include "controls/shadow/ZylShadowFrame.h"
#include "core/events/kxApplication.h"
#include "formats/objtext/kxIni.h"
#include "tests/controls_gl/SDLWindowKit.h"
#include "ui/forms/kxForms.h"
#include "ui/services/kxDrawFormServices.h"
#include "ui/services/kxFormServices.h"

namespace tamrel {
namespace {

struct TShadowLoopState : TOwnerWithButton {
  TRef<TIniFile> Settings = MakeRef<TIniFile>();
  // Settings is declared before Object, so the section is added to an ini file that already
  // exists.
  TIniList* Object = IniAddSection(Settings.Get(), u"object");
  bool Ran = false;
  // Confirmed starts true, so the later false check shows the dialog's result really was written.
  bool Confirmed = true;
  bool DialogFound = false;
  int32_t LiveCalls = 0;
  int32_t LiveCallsAtEscape = -1;
};
TShadowLoopState* gShadowState = nullptr;

// Bound with the state as its first argument, this counts each live call the dialog makes.
void CountLive(TShadowLoopState* state, TZylShadowFrame*, TFormServices*) { ++state->LiveCalls; }

// Posted first, this blocks in the dialog's nested loop, so the second posted call runs inside
// that loop. Ran is set only once the dialog has returned.
void RunShadowDialog(TRefObject*, int32_t, TRefObject*) {
  gShadowState->Confirmed = ShowShadowDialog(gShadowState->Owner.Get(), sdkObject, gShadowState->Object,
                                       TShadowLiveProc::Of<&CountLive>(gShadowState));
  gShadowState->Ran = true;
}

// Looks only at the direct children of the modal child's root. The result is nullptr when there is
// no modal child, the child's form is no TServiceForm, or no child is a shadow frame.
TZylShadowFrame* RunningDialog() {
  TFormController* child = ServicesForm(gShadowState->Owner.Get())->Controller()->ModalChild();
  auto* form = child ? dynamic_cast<TServiceForm*>(child->Form()) : nullptr;
  TFrameControl* root = form ? form->RootControl() : nullptr;
  for (int32_t i = 0; root && i < root->ChildCount(); ++i)
    if (auto* dialog = dynamic_cast<TZylShadowFrame*>(root->ChildAt(i))) return dialog;
  return nullptr;
}

// Runs inside the dialog's modal loop: an edit, then Escape for the dialog.
void EditAndEscape(TRefObject*, int32_t, TRefObject*) {
  SDL_Window* window = ModalChildWindow(gShadowState->Owner.Get());
  TZylShadowFrame* dialog = RunningDialog();
  gShadowState->DialogFound = window && dialog;
  if (!gShadowState->DialogFound) return;
  // Changing the distance to 35 gives Escape something to undo.
  dynamic_cast<TFrameEdit*>(dialog->DistanceEdit()->Control())->SetText(u"35");
  // The count before Escape lets the test check that exactly one live call follows, the restore.
  gShadowState->LiveCallsAtEscape = gShadowState->LiveCalls;
  PushKeyStroke(window, SDL_SCANCODE_ESCAPE);
}

TEST(ShadowDialogLoop, EscapeInTheRealLoopRestoresTheSettings) {
  // The presets file is the working folder's "ovr_shadows.ini".
  const std::filesystem::path previous = std::filesystem::current_path();
  // A folder named after the process id keeps the presets file out of the real working folder and
  // apart from other runs.
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("shadow_loop_" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  std::filesystem::current_path(folder);

  TShadowLoopState state;
  gShadowState = &state;
  // The distance is 2 before the dialog opens, and the same 2 must be read back after Escape.
  IniWriteString(state.Object, u"ShadowDistance", u"2");
  ASSERT_TRUE(state.Open());
  TApplication* application = Application.load();
  for (int i = 0; i < 10; ++i) application->ProcessMessages();

  // A posted call runs only while its handle is held.
  const TRef<TCallHandle> run = application->PostCall(TCallProc::Of<&RunShadowDialog>(), nullptr, 0);
  const TRef<TCallHandle> push = application->PostCall(TCallProc::Of<&EditAndEscape>(), nullptr, 0);
  // The loop runs up to 200 rounds, ending as soon as the dialog has returned.
  for (int i = 0; i < 200 && !state.Ran; ++i) application->ProcessMessages();

  EXPECT_TRUE(state.DialogFound) << "the dialog runs in a window of its own";
  ASSERT_TRUE(state.Ran) << "the nested loop ended";
  EXPECT_FALSE(state.Confirmed);
  EXPECT_EQ(state.LiveCalls, state.LiveCallsAtEscape + 1) << "the restore is told once";
  // Escape puts the section's distance back to its value from before the dialog.
  EXPECT_EQ(IniReadString(state.Object, u"ShadowDistance", u""), u"2");
  EXPECT_EQ(state.Owner->ModalCount(), 0);
  EXPECT_TRUE(std::filesystem::exists(folder / "ovr_shadows.ini")) << "closing writes the presets file";

  state.Owner->SetState(kServicesVisible, false);
  state.Owner.Reset();
  for (int i = 0; i < 10; ++i) application->ProcessMessages();
  gShadowState = nullptr;
  // The old working folder is restored before the temporary folder is removed.
  std::filesystem::current_path(previous);
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace tamrel
