#include "gpu/GpuInit.h"

#include "gpu/device/Device3D.h"

namespace tamrel {

void InitializeGpu() { InitializeDevice3D(); }

void FinalizeGpu() { FinalizeDevice3D(); }

}  // namespace tamrel
