#include "encoder/EncoderInit.h"

namespace tamrel {

// Units install their hooks here as they arrive, in dependency order;
// finalisation runs in reverse.
void InitializeEncoder() {}

void FinalizeEncoder() {}

}  // namespace tamrel
