// Start-up and shut-down of the encoder library: InitializeEncoder runs after
// the libraries below it, FinalizeEncoder before theirs.
#pragma once

namespace tamrel {

void InitializeEncoder();
void FinalizeEncoder();

}  // namespace tamrel
