// The formats library starts after the core, as in the program: the shared
// test main runs the core start-up, this environment the library's.
#include <gtest/gtest.h>

#include "formats/FormatsInit.h"

namespace tamrel {
namespace {

class TFormatsEnvironment : public ::testing::Environment {
public:
  void SetUp() override { InitializeFormats(); }
  void TearDown() override { FinalizeFormats(); }
};

// gtest owns the environment; registering before main is its documented use.
[[maybe_unused]] ::testing::Environment* const gFormatsEnvironment =
    ::testing::AddGlobalTestEnvironment(new TFormatsEnvironment);

}  // namespace
}  // namespace tamrel
