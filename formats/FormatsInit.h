// Start-up and shut-down of the data formats library: InitializeFormats runs
// after InitializeCore and FinalizeFormats before FinalizeCore.
#pragma once

namespace tamrel {

void InitializeFormats();
void FinalizeFormats();

}  // namespace tamrel
