// Start-up and shut-down of the GPU library: InitializeGpu runs after
// InitializeImaging, FinalizeGpu before FinalizeImaging.
#pragma once

namespace tamrel {

void InitializeGpu();
void FinalizeGpu();

}  // namespace tamrel
