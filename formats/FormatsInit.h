// Start-up and shut-down of the formats library: called by main() after
// InitializeCore and before FinalizeCore.
#pragma once

namespace tamrel {

void InitializeFormats();
void FinalizeFormats();

}  // namespace tamrel
