// The effect-manager library starts after the libraries below it, as in the
// program; the fonts are pinned so that measured texts are stable.
#include "effects/EffectsInit.h"
#include "formats/FormatsInit.h"
#include "imaging/ImagingInit.h"
#include "project/ProjectInit.h"
#include "slides/SlidesInit.h"
#include "tests/StartUpEnvironment.h"
#include "tests/text/PinnedFonts.h"
#include "text/TextInit.h"

namespace tamrel {
namespace {

[[maybe_unused]] ::testing::Environment* const gEffectsEnvironment =
    ::testing::AddGlobalTestEnvironment(new TStartUpEnvironment({{PinTestFonts, UnpinTestFonts},
                                                                 {InitializeFormats, FinalizeFormats},
                                                                 {InitializeImaging, FinalizeImaging},
                                                                 {InitializeText, FinalizeText},
                                                                 {InitializeSlides, FinalizeSlides},
                                                                 {InitializeProject, FinalizeProject},
                                                                 {InitializeEffects, FinalizeEffects}}));

}  // namespace
}  // namespace tamrel
