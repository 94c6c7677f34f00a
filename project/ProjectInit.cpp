#include "project/ProjectInit.h"

#include "project/undo/kxZylFunctions.h"

namespace tamrel {

// Units install their hooks here as they arrive, in dependency order;
// finalisation runs in reverse.
void InitializeProject() { kxZylFunctions::InitializeZylFunctions(); }

void FinalizeProject() { kxZylFunctions::FinalizeZylFunctions(); }

}  // namespace tamrel
