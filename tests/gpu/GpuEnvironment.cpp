// The GPU library starts after the formats and imaging libraries, as in the program.
#include "formats/FormatsInit.h"
#include "gpu/GpuInit.h"
#include "imaging/ImagingInit.h"
#include "tests/StartUpEnvironment.h"

namespace tamrel {
namespace {

[[maybe_unused]] ::testing::Environment* const gGpuEnvironment =
    ::testing::AddGlobalTestEnvironment(new TStartUpEnvironment(
        {{InitializeFormats, FinalizeFormats}, {InitializeImaging, FinalizeImaging}, {InitializeGpu, FinalizeGpu}}));

}  // namespace
}  // namespace tamrel
