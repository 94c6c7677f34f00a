// Helpers for the texts that image tags carry (IPTC values read by the
// macro resolver).
#pragma once

#include <span>

#include "core/base/kpTypes.h"

namespace tamrel {

// Removes every character at or below U+0020 from both ends.
UString TrimControls(const UString& text);
// TrimControls of the first element; empty for an empty array.
UString TrimFirstText(std::span<const UString> texts);

}  // namespace tamrel
