// The imaging library starts after the core and the formats library, as in
// the program.
#include "formats/FormatsInit.h"
#include "imaging/ImagingInit.h"
#include "tests/StartUpEnvironment.h"

namespace tamrel {
namespace {

// gtest owns the environment; registering before main is its documented use.
[[maybe_unused]] ::testing::Environment* const gImagingEnvironment = ::testing::AddGlobalTestEnvironment(
    new TStartUpEnvironment({{InitializeFormats, FinalizeFormats}, {InitializeImaging, FinalizeImaging}}));

}  // namespace
}  // namespace tamrel
