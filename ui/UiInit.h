// Start-up and shut-down of the UI core: InitializeUi runs after the
// formats library's start-up, FinalizeUi before its shut-down.
#pragma once

namespace tamrel {

void InitializeUi();
void FinalizeUi();

}  // namespace tamrel
