// Starts the libraries the controls benchmarks stand on, once per process,
// whichever benchmark runs first.
#pragma once

#include <mutex>

#include "bench/BenchStart.h"
#include "controls/ControlsInit.h"
#include "ui/UiInit.h"

namespace tamrel {

inline void StartControlsLibraries() {
  static std::once_flag started;
  std::call_once(started, [] {
    StartImagingLibraries();
    InitializeUi();
    InitializeControls();
  });
}

}  // namespace tamrel
