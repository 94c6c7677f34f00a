#include "engine/EngineInit.h"

namespace tamrel {

// Units install their hooks here as they arrive, in dependency order;
// finalisation runs in reverse.
void InitializeEngine() {}

void FinalizeEngine() {}

}  // namespace tamrel
