// The UI core paints images and measures text: the formats and imaging
// start-up run after the core's, then the UI core's own, as in the program.
// The fonts are pinned for the suites that start the text services.
#include "formats/FormatsInit.h"
#include "imaging/ImagingInit.h"
#include "tests/StartUpEnvironment.h"
#include "tests/text/PinnedFonts.h"
#include "ui/UiInit.h"

namespace tamrel {
namespace {

[[maybe_unused]] ::testing::Environment* const gUiEnvironment = ::testing::AddGlobalTestEnvironment(
    new TStartUpEnvironment({{PinTestFonts, UnpinTestFonts},
                             {InitializeFormats, FinalizeFormats},
                             {InitializeImaging, FinalizeImaging},
                             {InitializeUi, FinalizeUi}}));

}  // namespace
}  // namespace tamrel
