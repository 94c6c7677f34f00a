// The UI core paints images and measures text: the formats and imaging
// start-up run after the core's, then the UI core's own, as in the program.
#include "formats/FormatsInit.h"
#include "imaging/ImagingInit.h"
#include "tests/StartUpEnvironment.h"
#include "ui/UiInit.h"

namespace tamrel {
namespace {

[[maybe_unused]] ::testing::Environment* const gUiEnvironment = ::testing::AddGlobalTestEnvironment(
    new TStartUpEnvironment({{InitializeFormats, FinalizeFormats},
                             {InitializeImaging, FinalizeImaging},
                             {InitializeUi, FinalizeUi}}));

}  // namespace
}  // namespace tamrel
