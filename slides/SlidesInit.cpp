#include "slides/SlidesInit.h"

#include "slides/keyframes/kxZylParams.h"

namespace tamrel {

// Units install their hooks here as they arrive, in dependency order;
// finalisation runs in reverse.
void InitializeSlides() {
  InitializeKxZylParams();
}

void FinalizeSlides() {}

}  // namespace tamrel
