// The media library starts after the libraries below it, as in the program,
// and loads FFmpeg from the bundle the build lays beside the test program.
#include <gtest/gtest.h>

#include "core/files/linuxFolders.h"
#include "formats/FormatsInit.h"
#include "gpu/GpuInit.h"
#include "imaging/ImagingInit.h"
#include "media/MediaInit.h"
#include "media/ffmpeg/FFMpegDll2.h"

namespace tamrel {
namespace {

class TMediaEnvironment : public ::testing::Environment {
public:
  void SetUp() override {
    InitializeFormats();
    InitializeImaging();
    // The frame extractor's tests decode into GPU frame images.
    InitializeGpu();
    InitializeMedia();
    LibAVFolder = AppFrameworksFolder() + u"/LibAV/";
  }
  void TearDown() override {
    FinalizeMedia();
    FinalizeGpu();
    FinalizeImaging();
    FinalizeFormats();
  }
};

// gtest owns the environment; registering before main is its documented use.
[[maybe_unused]] ::testing::Environment* const gMediaEnvironment =
    ::testing::AddGlobalTestEnvironment(new TMediaEnvironment);

}  // namespace
}  // namespace tamrel
