// The GPU library starts after the formats and imaging libraries, as in the program.
#include <gtest/gtest.h>

#include "formats/FormatsInit.h"
#include "gpu/GpuInit.h"
#include "imaging/ImagingInit.h"

namespace tamrel {
namespace {

class TGpuEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    InitializeFormats();
    InitializeImaging();
    InitializeGpu();
  }
  void TearDown() override {
    FinalizeGpu();
    FinalizeImaging();
    FinalizeFormats();
  }
};

[[maybe_unused]] ::testing::Environment* const gGpuEnvironment =
    ::testing::AddGlobalTestEnvironment(new TGpuEnvironment);

}  // namespace
}  // namespace tamrel
