// The encoder library starts after the libraries below it that it uses, as
// in the program, and loads FFmpeg from the bundle the build lays beside the
// test program.
#include <gtest/gtest.h>

#include "core/files/linuxFolders.h"
#include "encoder/EncoderInit.h"
#include "formats/FormatsInit.h"
#include "imaging/ImagingInit.h"
#include "media/MediaInit.h"
#include "media/ffmpeg/FFMpegDll2.h"

namespace tamrel {
namespace {

class TEncoderEnvironment : public ::testing::Environment {
public:
  void SetUp() override {
    InitializeFormats();
    InitializeImaging();
    InitializeMedia();
    LibAVFolder = AppFrameworksFolder() + u"/LibAV/";
    InitializeEncoder();
  }
  void TearDown() override {
    FinalizeEncoder();
    FinalizeMedia();
    FinalizeImaging();
    FinalizeFormats();
  }
};

// gtest owns the environment; registering before main is its documented use.
[[maybe_unused]] ::testing::Environment* const gEncoderEnvironment =
    ::testing::AddGlobalTestEnvironment(new TEncoderEnvironment);

}  // namespace
}  // namespace tamrel
