// Durations as clock texts for the converter window, the media information
// and the encoder options.
#pragma once

#include <cstdint>

#include "core/base/kpTypes.h"

namespace tamrel {

// The decimal text with a leading "0" below 10.
UString TwoDigits(int64_t n);
// "mm:ss" below an hour, else "h:mm:ss"; fractions of a second are dropped
// and a negative duration gets "-" in front: 61000 gives "01:01", 3600000
// gives "1:00:00", -61000 gives "-01:01".
UString MsToClockText(int64_t milliseconds);

}  // namespace tamrel
