#include "media/MediaInit.h"

#include "media/ffmpeg/FFMpegDll2.h"

namespace tamrel {

void InitializeMedia() { InitializeFFMpegDll2(); }

void FinalizeMedia() { FinalizeFFMpegDll2(); }

}  // namespace tamrel
