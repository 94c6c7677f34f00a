// Identity of byte-string storage: callers that cache a value computed from
// a byte string ask whether a new reference still holds the same bytes
// without comparing them.
#pragma once

#include "core/text/kxByteString.h"

namespace tamrel {

// True when both use the same storage or both are empty.
bool SameByteStringRef(const TByteString& a, const TByteString& b) noexcept;

}  // namespace tamrel
