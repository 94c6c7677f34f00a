/*
 * Builds a plain panel filling the window. The two open calls post RunWizard on the application's
 * loop. RunWizard makes a button generation dialog over the panel's window and runs it modally.
 * Before that, it can move the dialog's editor to the Hot state with the radius option checked and
 * set to 50.
 */
#include "tools/controlswindow/ButtonWizardPage.h"

#include "controls/options/kxBtnWizzard.h"
#include "controls/options/kxFrameOptionsList.h"
#include "controls/standard/kxStdFrameControls.h"
#include "core/events/kxApplication.h"
#include "ui/controls/kxCommFrameControls.h"
#include "ui/controls/kxFrameControlStyles.h"
#include "ui/services/kxFormServices.h"

namespace tamrel {

namespace {

TFramePanel* gPanel = nullptr;  // a child of the window's content
TRef<TCallHandle> gOpenCall;

// Option lookups that fail or find another type are skipped, so the dialog still runs; only a
// missing editor stops the run.
void RunWizard(bool onHot) {
  TFormServices* window = gPanel ? FormServicesOfControl(gPanel) : nullptr;
  if (!window) return;
  auto dialog = MakeRef<TButtonGenerationDialog>(window);
  TBtnWizardPanel* editor = dialog->Editor();
  if (!editor) return;
  if (onHot) {
    editor->SelectState(kButtonStateHot);
    if (auto* box = dynamic_cast<TFrameCheckBox*>(editor->FindOption(u"CheckBox_Radius"))) box->SetChecked(true);
    if (auto* line = dynamic_cast<TOptionsLine*>(editor->FindOption(u"LineID_Radius"))) {
      // Prop(2) is the line's third field; after its text is set, the control's Changed is called
      // as the change notice.
      if (TOptionsProp* radius = line->Prop(2)) {
        radius->SetValue(u"50");
        radius->Control()->Changed(nullptr);
      }
    }
  }
  // Runs until the dialog is closed.
  dialog->Execute();
}

void OpenOnNone(TRefObject*, int32_t, TRefObject*) { RunWizard(false); }
void OpenOnHot(TRefObject*, int32_t, TRefObject*) { RunWizard(true); }

void Post(TCallProc call) {
  if (TApplication* application = Application.load()) gOpenCall = application->PostCall(call, nullptr, 0);
}

}  // namespace

bool BuildButtonWizardPage(TFrameControl* window) {
  gPanel = NewFramePanel(window->NewChildFrame(), TByteString::FromText(u"wizardowner"));
  if (!gPanel) return false;
  TRefObject::DropReference(gPanel);
  gPanel->SetBoundsRect({0, 0, window->Width(), window->Height()});
  if (TControlStyles* styles = gPanel->GetStyles()) gPanel->SetColor(styles->DefaultBackground);
  return true;
}

void OpenButtonWizardPageDialog() { Post(TCallProc::Of<&OpenOnNone>()); }
void OpenButtonWizardPageDialogOnHot() { Post(TCallProc::Of<&OpenOnHot>()); }

}  // namespace tamrel
