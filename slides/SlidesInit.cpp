/*
 * Brings the slide-object library up and down. InitializeSlides calls the units' initialisers in a
 * fixed sequence, and FinalizeSlides calls the units' finalisers with the later-installed ones,
 * such as the viewport and video object, first.
 */
#include "slides/SlidesInit.h"

#include "slides/keyframes/kxZylObjectMods.h"
#include "slides/keyframes/kxZylParams.h"
#include "slides/generators/ButtonGenerator2.h"
#include "slides/generators/ColorGradeTexture.h"
#include "slides/generators/MaskGenerator.h"
#include "slides/generators/ObjectFilters.h"
#include "slides/generators/ShadowGenerator2.h"
#include "slides/objects/kxZylObjects4.h"
#include "slides/objects/ZylVideoObject.h"
#include "slides/objects/ZylViewPort.h"

namespace tamrel {

// Units install their hooks here as they arrive, in dependency order;
// finalisation runs in reverse.
void InitializeSlides() {
  InitializeKxZylParams();
  ShadowGenerator2::InitializeShadowGenerator2();
  InitializeObjectFilters();
  InitializeZylObjectMods();
  InitializeKxZylObjects4();
  InitializeMaskGenerator();
  InitializeButtonGenerator2();
  InitializeZylVideoObject();
  InitializeZylViewPort();
}

// Runs the teardown calls in roughly the reverse of the start-up sequence, so units installed last
// go first.
void FinalizeSlides() {
  FinalizeZylViewPort();
  FinalizeZylVideoObject();
  FinalizeButtonGenerator2();
  FinalizeKxZylObjects4();
  FinalizeColorGradeTexture();
  FinalizeZylObjectMods();
  FinalizeObjectFilters();
  ShadowGenerator2::FinalizeShadowGenerator2();
}

}  // namespace tamrel
