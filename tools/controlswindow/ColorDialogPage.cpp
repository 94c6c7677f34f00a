#include "tools/controlswindow/ColorDialogPage.h"

#include "controls/color/kxFrameColorHelper.h"
#include "controls/color/kxFramePipette.h"
#include "controls/standard/kxStdFrameControls.h"
#include "core/events/kxApplication.h"
#include "platform/screen/SDLScreen.h"
#include "tools/controlswindow/ModalChildForm.h"
#include "ui/controls/kxCommFrameControls.h"
#include "ui/controls/kxFrameControlStyles.h"
#include "ui/forms/kxForms.h"
#include "ui/services/kxDrawFormServices.h"
#include "ui/services/kxFormServices.h"
#include "ui/themes/kxStdTabControl.h"

namespace tamrel {

namespace {

TFrameButton* gFirstButton = nullptr;  // a child of the page's panel
TRef<TCallHandle> gOpenCall;
TRef<TCallHandle> gPresetsCall;

TFrameButton* AddColorButton(TFrameControl* parent, int32_t top, TColor color, bool useAlpha, bool mixed) {
  TFrameButton* button = NewButton(parent->NewChildFrame(), TByteString::FromText(u"color"));
  if (!button) return nullptr;
  // The parent's list holds the button.
  TRefObject::DropReference(button);
  button->SetWidthMode(0);
  button->SetHeightMode(0);
  button->SetBoundsRect({30, top, 130, top + 32});
  TColorDlgHelper* helper = GetColorDlgHelper(button);
  helper->UseAlpha = useAlpha ? 1 : 0;
  helper->SetColor(color);
  helper->SetMixed(mixed);
  return button;
}

// The dialog panel running modally over the page's window.
TFrameColorDlgPanel* RunningPanel(TFormServices*& dialog) {
  TServiceForm* form = ModalChildForm(gFirstButton);
  TFrameControl* root = form ? form->RootControl() : nullptr;
  dialog = form ? form->Services() : nullptr;
  for (int32_t i = 0; root && i < root->ChildCount(); ++i)
    if (auto* panel = dynamic_cast<TFrameColorDlgPanel*>(root->ChildAt(i))) return panel;
  return nullptr;
}

void ShowPresets(TRefObject*, int32_t, TRefObject*) {
  TFormServices* dialog = nullptr;
  TFrameColorDlgPanel* panel = RunningPanel(dialog);
  if (!panel) {
    // The dialog is not up yet: ask again on the next pass of its loop.
    if (TApplication* application = Application.load())
      gPresetsCall = application->PostCall(TCallProc::Of<&ShowPresets>(), nullptr, 0);
    return;
  }
  TFrameTabControl* tabs = panel->TabControl();
  tabs->SetActivePage(tabs->GetPage(2));
  // A posted call is no dispatch of the window: paint it now.
  if (TServiceForm* form = ServicesForm(dialog)) form->Paint();
}

void OpenDialog(TRefObject*, int32_t, TRefObject*) {
  TApplication* application = Application.load();
  if (!application || !gFirstButton) return;
  gPresetsCall = application->PostCall(TCallProc::Of<&ShowPresets>(), nullptr, 0);
  // Runs until the dialog is closed.
  if (TColorDlgHelper* helper = GetColorDlgHelper(gFirstButton)) helper->RunDialog();
}

}  // namespace

bool BuildColorDialogPage(TFrameControl* window) {
  // The window's program links the platform: its screen feeds the pipette.
  PipetteCaptureHook = &CaptureScreenColor;
  TFramePanel* content = NewFramePanel(window->NewChildFrame(), TByteString::FromText(u"colors"));
  if (!content) return false;
  TRefObject::DropReference(content);
  content->SetBoundsRect({20, 20, 180, 200});
  if (TControlStyles* styles = content->GetStyles()) content->SetColor(styles->DefaultBackground);
  gFirstButton = AddColorButton(content, 30, 0xFF3366CCu, false, false);
  const bool made = gFirstButton && AddColorButton(content, 80, 0x80FF0000u, true, false) &&
                    AddColorButton(content, 130, 0xFFFFFFFFu, false, true);
  // Recent colours for the dialog's row, the newest last.
  for (TColor color : {0xFF66CC33u, 0xFFCC6633u, 0xFF336699u}) GetColorCache()->AddColor(color);
  return made;
}

void OpenColorDialogPageDialog() {
  if (TApplication* application = Application.load())
    gOpenCall = application->PostCall(TCallProc::Of<&OpenDialog>(), nullptr, 0);
}

}  // namespace tamrel
