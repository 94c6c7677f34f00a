// The UI core paints images and measures text: the formats and imaging
// start-up run after the core's, as in the program.
#include "formats/FormatsInit.h"
#include "imaging/ImagingInit.h"
#include "tests/StartUpEnvironment.h"

namespace tamrel {
namespace {

[[maybe_unused]] ::testing::Environment* const gUiEnvironment = ::testing::AddGlobalTestEnvironment(
    new TStartUpEnvironment({{InitializeFormats, FinalizeFormats}, {InitializeImaging, FinalizeImaging}}));

}  // namespace
}  // namespace tamrel
