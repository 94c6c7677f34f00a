// Start-up and shut-down of the project library: InitializeProject runs after
// the libraries below it, FinalizeProject before theirs.
#pragma once

namespace tamrel {

void InitializeProject();
void FinalizeProject();

}  // namespace tamrel
