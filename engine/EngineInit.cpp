#include "engine/EngineInit.h"

#include "engine/transitions/kxDrawFilter.h"

namespace tamrel {

// Units install their hooks here as they arrive, in dependency order;
// finalisation runs in reverse.
void InitializeEngine() { InitializeKxDrawFilter(); }

void FinalizeEngine() {}

}  // namespace tamrel
