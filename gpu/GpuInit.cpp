#include "gpu/GpuInit.h"

#include "gpu/device/Device3D.h"
#include "gpu/gl/GLEngine.h"
#include "gpu/proxy/ConversionWrapper.h"

namespace tamrel {

void InitializeGpu() {
  InitializeDevice3D();
  InitializeGLEngine();
  InitializeConversionWrapper();
}

void FinalizeGpu() { FinalizeDevice3D(); }

}  // namespace tamrel
