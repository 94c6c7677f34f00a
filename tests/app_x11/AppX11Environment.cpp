// The suite that runs the built program on a private X server: the test
// process itself only writes projects, which needs the formats library.
#include <gtest/gtest.h>

#include "formats/FormatsInit.h"
#include "tests/StartUpEnvironment.h"

namespace tamrel {
namespace {

[[maybe_unused]] ::testing::Environment* const gEnvironment =
    ::testing::AddGlobalTestEnvironment(new TStartUpEnvironment({{InitializeFormats, FinalizeFormats}}));

}  // namespace
}  // namespace tamrel
