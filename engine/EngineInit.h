// Start-up and shut-down of the show-engine library: InitializeEngine runs after
// the libraries below it, FinalizeEngine before theirs.
#pragma once

namespace tamrel {

void InitializeEngine();
void FinalizeEngine();

}  // namespace tamrel
