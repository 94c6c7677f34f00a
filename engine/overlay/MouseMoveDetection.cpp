/*
 * Tracks pointer samples against a movement threshold and measures quiet time on a wrapping
 * millisecond tick.
 */
#include "engine/overlay/MouseMoveDetection.h"

#include <cstdlib>

#include "core/base/kpTime.h"

namespace tamrel {

uint32_t ReadTick(const TTickSource& source) { return source ? source() : TickCount32(); }

bool TMouseMoveDetector::MouseMoved(int32_t x, int32_t y) {
  if (Count == 0) {
    X = x;
    Y = y;
    Count = 1;
    return false;
  }
  // Manhattan distance computed in 64 bits so that extreme coordinates cannot overflow; (0,0) to
  // (3,3) gives 6, which is above 5 and so counts as a movement.
  const int64_t distance = std::llabs(static_cast<int64_t>(x) - X) + std::llabs(static_cast<int64_t>(y) - Y);
  if (distance <= kMoveThreshold) return false;
  X = x;
  Y = y;
  LastMove = Now();
  ++Count;
  return true;
}

bool TMouseMoveDetector::IsIdle() {
  const uint32_t now = Now();
  if (RestartPending) {
    RestartPending = false;
    LastMove = now;
  }
  // Unsigned subtraction keeps the difference correct across a tick wrap.
  return now - LastMove > Interval;
}

void TMouseMoveDetector::Expire(bool idle) {
  RestartPending = !idle;
  // Moves LastMove Interval+1 ms back, so an IsIdle call in the same tick sees more than Interval.
  if (idle) LastMove = Now() - Interval - 1;
}

}  // namespace tamrel
