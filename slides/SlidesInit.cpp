#include "slides/SlidesInit.h"

namespace tamrel {

// Units install their hooks here as they arrive, in dependency order;
// finalisation runs in reverse.
void InitializeSlides() {}

void FinalizeSlides() {}

}  // namespace tamrel
