// The engine library starts after the libraries below it that its units
// use, as in the program.
#include "engine/EngineInit.h"
#include "formats/FormatsInit.h"
#include "gpu/GpuInit.h"
#include "imaging/ImagingInit.h"
#include "media/MediaInit.h"
#include "project/ProjectInit.h"
#include "slides/SlidesInit.h"
#include "tests/StartUpEnvironment.h"
#include "text/TextInit.h"

namespace tamrel {
namespace {

[[maybe_unused]] ::testing::Environment* const gEngineEnvironment =
    ::testing::AddGlobalTestEnvironment(new TStartUpEnvironment({{InitializeFormats, FinalizeFormats},
                                                                 {InitializeImaging, FinalizeImaging},
                                                                 {InitializeText, FinalizeText},
                                                                 {InitializeGpu, FinalizeGpu},
                                                                 {InitializeMedia, FinalizeMedia},
                                                                 {InitializeSlides, FinalizeSlides},
                                                                 {InitializeProject, FinalizeProject},
                                                                 {InitializeEngine, FinalizeEngine}}));

}  // namespace
}  // namespace tamrel
