// The engine library starts after the libraries below it that its units
// use, as in the program; the effect manager and the project converter,
// which the program installs into the project model after the engine, let
// the suite render projects as the converter writes them.
#include "effects/EffectsInit.h"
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
                                                                 {InitializeEngine, FinalizeEngine},
                                                                 {InitializeEffects, FinalizeEffects}}));

}  // namespace
}  // namespace tamrel
