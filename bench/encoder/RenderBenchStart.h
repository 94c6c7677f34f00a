// What the rendering benchmarks of the encoder share: the program's start-up
// up to the show engine and the effects, with FFmpeg from the bundle and the
// bench display as the process's screen, once per process.
#pragma once

#include "bench/gpu/GpuBenchScreen.h"
#include "bench/media/MediaBenchStart.h"
#include "effects/EffectsInit.h"
#include "engine/EngineInit.h"
#include "project/ProjectInit.h"
#include "slides/SlidesInit.h"
#include "text/TextInit.h"

namespace tamrel {

// True when FFmpeg loaded; the process ends without shutting anything down.
inline bool StartRenderLibraries() {
  static const bool loaded = [] {
    StartGpuUnderBenchDisplay();
    InitializeText();
    const bool ffmpeg = StartMediaLibraries();
    InitializeSlides();
    InitializeProject();
    InitializeEngine();
    InitializeEffects();
    return ffmpeg;
  }();
  return loaded;
}

}  // namespace tamrel
