// The slide library starts after every library below it, as in the program,
// with the fonts pinned to DejaVu Sans so that text pictures are the same
// on every machine.
#include "core/files/linuxFolders.h"
#include "formats/FormatsInit.h"
#include "gpu/GpuInit.h"
#include "imaging/ImagingInit.h"
#include "media/MediaInit.h"
#include "media/ffmpeg/FFMpegDll2.h"
#include "slides/SlidesInit.h"
#include "tests/StartUpEnvironment.h"
#include "tests/text/PinnedFonts.h"
#include "text/TextInit.h"

namespace tamrel {
namespace {

// The video objects decode through FFmpeg from the bundle beside the program.
void UseBundledFFmpeg() { LibAVFolder = AppFrameworksFolder() + u"/LibAV/"; }
void KeepFFmpegFolder() {}

[[maybe_unused]] ::testing::Environment* const gSlidesEnvironment =
    ::testing::AddGlobalTestEnvironment(new TStartUpEnvironment({{PinTestFonts, UnpinTestFonts},
                                                                 {InitializeFormats, FinalizeFormats},
                                                                 {InitializeImaging, FinalizeImaging},
                                                                 {InitializeText, FinalizeText},
                                                                 {InitializeGpu, FinalizeGpu},
                                                                 {InitializeMedia, FinalizeMedia},
                                                                 {UseBundledFFmpeg, KeepFFmpegFolder},
                                                                 {InitializeSlides, FinalizeSlides}}));

}  // namespace
}  // namespace tamrel
