// The application's units start after the libraries they use, as in the
// program. The per-user folders of the whole suite lie in a folder of its
// own, so that no test touches the user's data.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "core/files/linuxFolders.h"
#include "controls/ControlsInit.h"
#include "effects/EffectsInit.h"
#include "engine/EngineInit.h"
#include "formats/FormatsInit.h"
#include "gpu/GpuInit.h"
#include "imaging/ImagingInit.h"
#include "media/MediaInit.h"
#include "media/ffmpeg/FFMpegDll2.h"
#include "project/ProjectInit.h"
#include "slides/SlidesInit.h"
#include "text/TextInit.h"
#include "ui/UiInit.h"
#include "tests/core/ScopedEnvironment.h"

namespace tamrel {
namespace {

class TAppEnvironment : public ::testing::Environment {
public:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "tamrel-app-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    fRoot = pattern;
    for (const char* name : {"XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_CONFIG_HOME"})
      fEnvironment.Set(name, (fRoot / name).c_str());
    InitializeFormats();
    InitializeImaging();
    InitializeText();
    // The preview panel plays shows on the real engine.
    InitializeGpu();
    // The converter builder reads clips through FFmpeg from the bundle.
    InitializeMedia();
    LibAVFolder = AppFrameworksFolder() + u"/LibAV/";
    InitializeSlides();
    InitializeProject();
    InitializeEngine();
    InitializeEffects();
    // The preset property lines are controls of an options list.
    InitializeUi();
    InitializeControls();
  }
  void TearDown() override {
    FinalizeControls();
    FinalizeUi();
    FinalizeEffects();
    FinalizeEngine();
    FinalizeProject();
    FinalizeSlides();
    FinalizeMedia();
    FinalizeGpu();
    FinalizeText();
    FinalizeImaging();
    FinalizeFormats();
    // A temporary folder's lock can still be going when the walk reaches it:
    // an entry that vanished under the walk fails it, and the next walk
    // takes the rest.
    std::error_code failed;
    for (int attempt = 0; attempt < 3; ++attempt)
      if (std::filesystem::remove_all(fRoot, failed) != static_cast<std::uintmax_t>(-1)) break;
  }

private:
  std::filesystem::path fRoot;
  TScopedEnvironment fEnvironment;
};

// gtest owns the environment; registering before main is its documented use.
[[maybe_unused]] ::testing::Environment* const gAppEnvironment =
    ::testing::AddGlobalTestEnvironment(new TAppEnvironment);

}  // namespace
}  // namespace tamrel
