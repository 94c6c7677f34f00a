// Start-up and shut-down of the imaging library: InitializeImaging runs after
// InitializeFormats and FinalizeImaging before FinalizeFormats.
#pragma once

namespace tamrel {

void InitializeImaging();
void FinalizeImaging();

}  // namespace tamrel
