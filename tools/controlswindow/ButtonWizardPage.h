// Pages "buttonwizard" and "buttonwizardhot" of the controls window: a
// plain panel, and once shown, a posted call runs the button wizard over
// the window: on its first state, or on "Hot?" with an own radius of 50.
#pragma once

namespace tamrel {

class TFrameControl;

// False when a part could not be made.
bool BuildButtonWizardPage(TFrameControl* content);
// Post the wizard's run on its first state or on the second.
void OpenButtonWizardPageDialog();
void OpenButtonWizardPageDialogOnHot();

}  // namespace tamrel
