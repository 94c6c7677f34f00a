#include "project/ProjectInit.h"

namespace tamrel {

// Units install their hooks here as they arrive, in dependency order;
// finalisation runs in reverse.
void InitializeProject() {}

void FinalizeProject() {}

}  // namespace tamrel
