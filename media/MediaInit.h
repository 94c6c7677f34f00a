// Start-up and shut-down of the media library: InitializeMedia runs after
// the libraries below it, FinalizeMedia before theirs.
#pragma once

namespace tamrel {

void InitializeMedia();
void FinalizeMedia();

}  // namespace tamrel
