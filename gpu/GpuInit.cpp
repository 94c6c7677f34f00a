#include "gpu/GpuInit.h"

#include "gpu/device/Device3D.h"
#include "gpu/drawer/Dev3DDrawer.h"
#include "gpu/drawer/Dev3DDrawerUnit.h"
#include "gpu/gl/GLEngine.h"
#include "gpu/proxy/ConversionWrapper.h"
#include "gpu/textures/Dev3DExt2.h"

namespace tamrel {

void InitializeGpu() {
  InitializeDevice3D();
  InitializeGLEngine();
  // Three presented frames before a released tile is overwritten.
  TileAgeLimit = 3;
  InitializeConversionWrapper();
  InitializeDev3DDrawerUnit();
  InitializeDev3DDrawer();
}

void FinalizeGpu() {
  FinalizeDev3DDrawer();
  FinalizeDev3DDrawerUnit();
  FinalizeDevice3D();
}

}  // namespace tamrel
