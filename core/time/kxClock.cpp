#include "core/time/kxClock.h"

#include "core/base/kpTime.h"

namespace tamrel {

TMillisecondClock MillisecondClock;

int64_t ClockMs() { return MillisecondClock ? MillisecondClock() : MillisecondTicks(); }

}  // namespace tamrel
