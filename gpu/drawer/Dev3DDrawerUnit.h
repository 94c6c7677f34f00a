// The drawer unit's life state: 0 before start-up, 1 while initialised,
// 2 after shut-down. Kept for diagnostics; nothing reads it.
#pragma once

#include <cstdint>

namespace tamrel {

extern uint32_t Dev3DDrawerUnitState;

void InitializeDev3DDrawerUnit() noexcept;
void FinalizeDev3DDrawerUnit() noexcept;

}  // namespace tamrel
