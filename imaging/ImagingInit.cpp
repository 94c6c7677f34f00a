#include "imaging/ImagingInit.h"

#include "imaging/pixels/SysPixelFormat.h"

namespace tamrel {

void InitializeImaging() {
  InitializeSysPixelFormat();
}

void FinalizeImaging() {
  FinalizeSysPixelFormat();
}

}  // namespace tamrel
