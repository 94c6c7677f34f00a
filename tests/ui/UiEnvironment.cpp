// The UI core paints images and measures text: the formats and imaging
// start-up run after the core's, as in the program.
#include <gtest/gtest.h>

#include "formats/FormatsInit.h"
#include "imaging/ImagingInit.h"

namespace tamrel {
namespace {

class TUiEnvironment : public ::testing::Environment {
public:
  void SetUp() override {
    InitializeFormats();
    InitializeImaging();
  }
  void TearDown() override {
    FinalizeImaging();
    FinalizeFormats();
  }
};

// gtest owns the environment; registering before main is its documented use.
[[maybe_unused]] ::testing::Environment* const gUiEnvironment =
    ::testing::AddGlobalTestEnvironment(new TUiEnvironment);

}  // namespace
}  // namespace tamrel
