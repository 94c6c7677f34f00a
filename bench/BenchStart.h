// The program's start-up of the core, formats and imaging libraries, run
// once per benchmark process whichever benchmark asks first; the process
// ends without shutting them down.
#pragma once

#include <mutex>

#include "core/CoreInit.h"
#include "core/base/SysObj.h"
#include "formats/FormatsInit.h"
#include "imaging/ImagingInit.h"

namespace tamrel {

inline void StartImagingLibraries() {
  static std::once_flag started;
  std::call_once(started, [] {
    LeakReportDisabled = true;
    InitializeCore();
    InitializeFormats();
    InitializeImaging();
  });
}

}  // namespace tamrel
