// The encoder library starts after the libraries below it that it uses, as
// in the program, and loads FFmpeg from the bundle the build lays beside the
// test program; the show engine and the effects below it let the render
// tests draw projects as the converter writes them.
#include <gtest/gtest.h>

#include "core/files/linuxFolders.h"
#include "effects/EffectsInit.h"
#include "encoder/EncoderInit.h"
#include "engine/EngineInit.h"
#include "formats/FormatsInit.h"
#include "gpu/GpuInit.h"
#include "imaging/ImagingInit.h"
#include "media/MediaInit.h"
#include "media/ffmpeg/FFMpegDll2.h"
#include "project/ProjectInit.h"
#include "slides/SlidesInit.h"
#include "text/TextInit.h"

namespace tamrel {
namespace {

class TEncoderEnvironment : public ::testing::Environment {
public:
  void SetUp() override {
    InitializeFormats();
    InitializeImaging();
    InitializeText();
    InitializeGpu();
    InitializeMedia();
    LibAVFolder = AppFrameworksFolder() + u"/LibAV/";
    InitializeSlides();
    InitializeProject();
    InitializeEngine();
    InitializeEffects();
    InitializeEncoder();
  }
  void TearDown() override {
    FinalizeEncoder();
    FinalizeEffects();
    FinalizeEngine();
    FinalizeProject();
    FinalizeSlides();
    FinalizeMedia();
    FinalizeGpu();
    FinalizeText();
    FinalizeImaging();
    FinalizeFormats();
  }
};

// gtest owns the environment; registering before main is its documented use.
[[maybe_unused]] ::testing::Environment* const gEncoderEnvironment =
    ::testing::AddGlobalTestEnvironment(new TEncoderEnvironment);

}  // namespace
}  // namespace tamrel
