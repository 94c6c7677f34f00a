#include "tests/platform/PlatformEnvironment.h"

namespace tamrel {
namespace {

// gtest owns the environment; registering before main is its documented use.
[[maybe_unused]] ::testing::Environment* const gPlatformEnvironment =
    ::testing::AddGlobalTestEnvironment(new TPlatformEnvironment);

}  // namespace
}  // namespace tamrel
