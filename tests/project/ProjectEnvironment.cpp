// The project library starts after the libraries below it, as in the program.
#include "formats/FormatsInit.h"
#include "imaging/ImagingInit.h"
#include "media/MediaInit.h"
#include "project/ProjectInit.h"
#include "slides/SlidesInit.h"
#include "tests/StartUpEnvironment.h"
#include "text/TextInit.h"

namespace tamrel {
namespace {

// Registered during static initialization, so gtest holds it before any test runs. The start-up
// pairs are listed from formats to project, the lower libraries before the one built on them.
// maybe_unused keeps the otherwise unread pointer from drawing a warning.
[[maybe_unused]] ::testing::Environment* const gProjectEnvironment =
    ::testing::AddGlobalTestEnvironment(new TStartUpEnvironment({{InitializeFormats, FinalizeFormats},
                                                                 {InitializeImaging, FinalizeImaging},
                                                                 {InitializeText, FinalizeText},
                                                                 {InitializeMedia, FinalizeMedia},
                                                                 {InitializeSlides, FinalizeSlides},
                                                                 {InitializeProject, FinalizeProject}}));

}  // namespace
}  // namespace tamrel
