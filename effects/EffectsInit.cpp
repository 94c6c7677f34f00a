#include "effects/EffectsInit.h"

#include "effects/manager/kxZylEffManagerSeam.h"

namespace tamrel {

// Units install their hooks here as they arrive, in dependency order;
// finalisation runs in reverse.
void InitializeEffects() { InitializeZylEffManagerSeam(); }

void FinalizeEffects() { FinalizeZylEffManagerSeam(); }

}  // namespace tamrel
