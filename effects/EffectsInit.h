// Start-up and shut-down of the effect-manager library: InitializeEffects runs
// after the libraries below it, FinalizeEffects before theirs.
#pragma once

namespace tamrel {

void InitializeEffects();
void FinalizeEffects();

}  // namespace tamrel
