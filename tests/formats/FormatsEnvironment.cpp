// The formats suite runs the library's start-up after the core's, as the
// program does.
#include <gtest/gtest.h>

#include "formats/FormatsInit.h"

namespace {

class TFormatsEnvironment : public ::testing::Environment {
public:
  void SetUp() override { tamrel::InitializeFormats(); }
  void TearDown() override { tamrel::FinalizeFormats(); }
};

const auto* const gFormatsEnvironment = ::testing::AddGlobalTestEnvironment(new TFormatsEnvironment);

}  // namespace
