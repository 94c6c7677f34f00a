#include "gpu/drawer/Dev3DDrawerUnit.h"

namespace tamrel {

uint32_t Dev3DDrawerUnitState = 0;

void InitializeDev3DDrawerUnit() noexcept { Dev3DDrawerUnitState = 1; }
void FinalizeDev3DDrawerUnit() noexcept { Dev3DDrawerUnitState = 2; }

}  // namespace tamrel
