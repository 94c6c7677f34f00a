// The platform starts after the formats, imaging and UI libraries, as in the
// program: the shared test main runs the core start-up, this environment
// the rest. SDL's video driver comes from the test's environment.
#pragma once

#include <gtest/gtest.h>

#include "formats/FormatsInit.h"
#include "imaging/ImagingInit.h"
#include "platform/PlatformInit.h"
#include "ui/UiInit.h"

namespace tamrel {

class TPlatformEnvironment : public ::testing::Environment {
public:
  void SetUp() override {
    InitializeFormats();
    InitializeImaging();
    InitializeUi();
    InitializePlatform();
  }
  void TearDown() override {
    FinalizePlatform();
    FinalizeUi();
    FinalizeImaging();
    FinalizeFormats();
  }
};

}  // namespace tamrel
