// The imaging library starts after the core and the formats library, as in
// the program: the shared test main runs the core start-up, this
// environment the two libraries'.
#include <gtest/gtest.h>

#include "formats/FormatsInit.h"
#include "imaging/ImagingInit.h"

namespace tamrel {
namespace {

class TImagingEnvironment : public ::testing::Environment {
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
[[maybe_unused]] ::testing::Environment* const gImagingEnvironment =
    ::testing::AddGlobalTestEnvironment(new TImagingEnvironment);

}  // namespace
}  // namespace tamrel
