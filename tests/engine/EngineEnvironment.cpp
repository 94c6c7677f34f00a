// The engine library starts after the libraries below it that its units
// use, as in the program.
#include "engine/EngineInit.h"
#include "formats/FormatsInit.h"
#include "gpu/GpuInit.h"
#include "imaging/ImagingInit.h"
#include "tests/StartUpEnvironment.h"

namespace tamrel {
namespace {

[[maybe_unused]] ::testing::Environment* const gEngineEnvironment =
    ::testing::AddGlobalTestEnvironment(new TStartUpEnvironment({{InitializeFormats, FinalizeFormats},
                                                                 {InitializeImaging, FinalizeImaging},
                                                                 {InitializeGpu, FinalizeGpu},
                                                                 {InitializeEngine, FinalizeEngine}}));

}  // namespace
}  // namespace tamrel
