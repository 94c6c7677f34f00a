// The start-up of the targets that read pictures: the core and formats
// start-up, then the imaging library's, once, on the first input.
#pragma once

#include "fuzz/FuzzStart.h"
#include "imaging/ImagingInit.h"

namespace tamrel {

inline void StartImagingFuzzing() {
  static const bool started = [] {
    StartFuzzing();
    InitializeImaging();
    return true;
  }();
  (void)started;
}

}  // namespace tamrel
