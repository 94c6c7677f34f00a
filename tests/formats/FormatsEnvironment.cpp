// The formats suite runs the formats start-up after the core's (which the
// shared test main runs) and its shut-down before the core's.
#include <gtest/gtest.h>

#include "formats/FormatsInit.h"

namespace {

class FormatsEnvironment : public ::testing::Environment {
public:
  void SetUp() override { tamrel::InitializeFormats(); }
  void TearDown() override { tamrel::FinalizeFormats(); }
};

const auto* const gFormatsEnvironment = ::testing::AddGlobalTestEnvironment(new FormatsEnvironment);

}  // namespace
