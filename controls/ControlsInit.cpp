#include "controls/ControlsInit.h"

#include "controls/edit/kxStdFrameEdit.h"
#include "controls/standard/kxStdFrameControls.h"
#include "controls/standard/kxStyledButton.h"
#include "controls/standard/kxStyledSpeedButton.h"

namespace tamrel {

// Units install their hooks here as they arrive, in dependency order;
// finalisation runs in reverse.
void InitializeControls() {
  InitializeStdFrameControls();
  InitializeStyledButton();
  InitializeStyledSpeedButton();
  InitializeStdFrameEdit();
}

void FinalizeControls() {
  FinalizeStdFrameEdit();
  FinalizeStyledSpeedButton();
  FinalizeStyledButton();
  FinalizeStdFrameControls();
}

}  // namespace tamrel
