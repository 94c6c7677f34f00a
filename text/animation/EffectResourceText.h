// The texts of the effect manager's resources (glyph styles, ...), reached
// through a hook: the effect manager is a later library and installs it at
// its start-up. Until then every entry is missing.
#pragma once

#include <cstdint>

#include "core/base/Hooks.h"
#include "core/base/kpTypes.h"

namespace tamrel {

// (kind, name, field index) -> the field of the named entry of that kind,
// decoded from UTF-8; empty when there is no such entry.
using TEffectResourceTextHook = TMethod<UString(const UString& kind, const UString& name, int32_t field)>;

extern TEffectResourceTextHook EffectResourceTextHook;

// The hook's answer, or empty text while no hook is installed.
UString GetEffectResourceText(const UString& kind, const UString& name, int32_t field);

}  // namespace tamrel
