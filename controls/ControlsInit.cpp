#include "controls/ControlsInit.h"

namespace tamrel {

// Units install their hooks here as they arrive, in dependency order;
// finalisation runs in reverse.
void InitializeControls() {}

void FinalizeControls() {}

}  // namespace tamrel
