#include "gpu/GpuInit.h"

#include "gpu/device/Device3D.h"
#include "gpu/gl/GLEngine.h"

namespace tamrel {

void InitializeGpu() {
  InitializeDevice3D();
  InitializeGLEngine();
}

void FinalizeGpu() { FinalizeDevice3D(); }

}  // namespace tamrel
