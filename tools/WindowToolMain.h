// The start-up and shut-down of the window tools (tools/demowindow,
// tools/menuwindow): every library a window painted through OpenGL needs,
// started in order around the tool's run and stopped in reverse.
#pragma once

#include <cstdlib>
#include <exception>

#include "core/CoreInit.h"
#include "core/base/SysObj.h"
#include "formats/FormatsInit.h"
#include "gpu/GpuInit.h"
#include "imaging/ImagingInit.h"
#include "platform/PlatformInit.h"
#include "text/TextInit.h"
#include "ui/UiInit.h"

namespace tamrel {

// The tool's exit code is run's; an exception that escapes ends the process
// quietly with 217.
inline int WindowToolMain(int (*run)()) {
  LeakReportDisabled = true;
  std::set_terminate([] { std::_Exit(217); });
  InitializeCore();
  InitializeFormats();
  InitializeImaging();
  InitializeText();
  InitializeUi();
  InitializePlatform();
  InitializeGpu();
  const int code = run();
  FinalizeGpu();
  FinalizePlatform();
  FinalizeUi();
  FinalizeText();
  FinalizeImaging();
  FinalizeFormats();
  FinalizeCore();
  return code;
}

}  // namespace tamrel
