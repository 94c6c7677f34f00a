// The text benchmarks' start-up: the pinned test fonts, the imaging
// libraries and the text services, once per process.
#pragma once

#include <cstdlib>
#include <mutex>

#include "bench/BenchStart.h"
#include "tests/text/PinnedFonts.h"
#include "text/TextInit.h"

namespace tamrel {

inline void StartText() {
  static std::once_flag started;
  std::call_once(started, [] {
    PinTestFonts();
    std::atexit(UnpinTestFonts);
    StartImagingLibraries();
    InitializeText();
  });
}

}  // namespace tamrel
