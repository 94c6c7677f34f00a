// The start-up of the targets that read the later libraries' files: the
// libraries a document passes through, in the program's order, once, on the
// first input. Media stays down: no frame or sound source is made, so no
// path an input names is opened as a clip.
#pragma once

#include <cstdlib>
#include <string>

#include "effects/EffectsInit.h"
#include "fuzz/FuzzStart.h"
#include "imaging/ImagingInit.h"
#include "project/ProjectInit.h"
#include "slides/SlidesInit.h"
#include "text/TextInit.h"

namespace tamrel {

inline void StartProgramFuzzing() {
  static const bool started = [] {
    StartFuzzing();
    InitializeImaging();
    InitializeText();
    InitializeSlides();
    InitializeProject();
    InitializeEffects();
    return true;
  }();
  (void)started;
}

// A folder of the target's own under the system's temporary folder, made
// once; files the target writes for an input go there.
inline const std::string& FuzzScratchFolder() {
  static const std::string folder = [] {
    std::string pattern = "/tmp/tamrel-fuzz-XXXXXX";
    if (!::mkdtemp(pattern.data())) std::abort();
    return pattern + "/";
  }();
  return folder;
}

}  // namespace tamrel
