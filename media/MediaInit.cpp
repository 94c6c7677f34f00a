#include "media/MediaInit.h"

#include "media/ffmpeg/FFMpegDll2.h"
#include "media/video/kxVideoSource.h"

namespace tamrel {

void InitializeMedia() {
  InitializeFFMpegDll2();
  InitializeKxVideoSource();
}

void FinalizeMedia() {
  FinalizeKxVideoSource();
  FinalizeFFMpegDll2();
}

}  // namespace tamrel
