// Process-wide platform hooks with defaults that answer 0, installed at
// start-up before the key map; the form controller's start-up, which runs
// later, replaces the custom-cursor factory with its own.
#pragma once

#include <cstdint>

#include "core/base/Hooks.h"

namespace tamrel {

class TImageRoot;

// Makes a cursor from a picture with its hot spot; answers the cursor id
// (10 to 19), or 0 when no cursor was made.
using TCustomCursorFactory = TMethod<int32_t(TImageRoot* image, int32_t hotX, int32_t hotY)>;
extern TCustomCursorFactory CustomCursorFactory;

// A hook with no reader in this program, kept so the set matches the
// platform's: it answers 0.
using TReservedPlatformHook = TMethod<int32_t()>;
extern TReservedPlatformHook ReservedPlatformHook;

// The custom cursor of the installed factory; 0 without one.
int32_t CreateCustomCursorThroughHook(TImageRoot* image, int32_t hotX, int32_t hotY);

// Installs both defaults.
void DefaultPlatformHooks();

}  // namespace tamrel
