// Start-up and shut-down of the standard-controls library: InitializeControls runs after
// the libraries below it, FinalizeControls before theirs.
#pragma once

namespace tamrel {

void InitializeControls();
void FinalizeControls();

}  // namespace tamrel
