// The standard controls stand on the UI core: the formats, imaging and UI
// start-ups run after the core's, then the controls' own, which install
// the factory hooks, as in the program. The fonts are pinned for the tests
// that start the text services.
#include "controls/ControlsInit.h"
#include "formats/FormatsInit.h"
#include "imaging/ImagingInit.h"
#include "slides/SlidesInit.h"
#include "tests/StartUpEnvironment.h"
#include "tests/text/PinnedFonts.h"
#include "ui/UiInit.h"

namespace tamrel {
namespace {

[[maybe_unused]] ::testing::Environment* const gControlsEnvironment = ::testing::AddGlobalTestEnvironment(
    new TStartUpEnvironment({{PinTestFonts, UnpinTestFonts},
                             {InitializeFormats, FinalizeFormats},
                             {InitializeImaging, FinalizeImaging},
                             {InitializeUi, FinalizeUi},
                             {InitializeSlides, FinalizeSlides},
                             {InitializeControls, FinalizeControls}}));

}  // namespace
}  // namespace tamrel
