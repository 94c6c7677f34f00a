// The standard controls stand on the UI core: the formats, imaging and UI
// start-ups run after the core's, then the controls' own, which install
// the factory hooks, as in the program. The fonts are pinned for the tests
// that start the text services.
#include "controls/ControlsInit.h"
#include "core/files/linuxFolders.h"
#include "formats/FormatsInit.h"
#include "imaging/ImagingInit.h"
#include "media/MediaInit.h"
#include "media/ffmpeg/FFMpegDll2.h"
#include "slides/SlidesInit.h"
#include "tests/StartUpEnvironment.h"
#include "tests/text/PinnedFonts.h"
#include "ui/UiInit.h"

namespace tamrel {
namespace {

// Video thumbnails decode through FFmpeg from the bundle beside the program.
void UseBundledFFmpeg() { LibAVFolder = AppFrameworksFolder() + u"/LibAV/"; }
void KeepFFmpegFolder() {}

[[maybe_unused]] ::testing::Environment* const gControlsEnvironment = ::testing::AddGlobalTestEnvironment(
    new TStartUpEnvironment({{PinTestFonts, UnpinTestFonts},
                             {InitializeFormats, FinalizeFormats},
                             {InitializeImaging, FinalizeImaging},
                             {InitializeUi, FinalizeUi},
                             {InitializeMedia, FinalizeMedia},
                             {UseBundledFFmpeg, KeepFFmpegFolder},
                             {InitializeSlides, FinalizeSlides},
                             {InitializeControls, FinalizeControls}}));

}  // namespace
}  // namespace tamrel
