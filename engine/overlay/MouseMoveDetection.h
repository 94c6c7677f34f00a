// TMouseMoveDetector: tells whether the mouse moved noticeably within an
// interval. The overlay shows the navigation bar on movement and hides it
// after a quiet time.
#pragma once

#include <cstdint>

#include "core/base/Hooks.h"
#include "core/base/SysObj.h"

namespace tamrel {

// A 32-bit millisecond tick; differences of two readings survive the wrap.
using TTickSource = TMethod<uint32_t()>;

// The tick of the source, or TickCount32 without one.
uint32_t ReadTick(const TTickSource& source);

class TMouseMoveDetector : public TRefObject {
 public:
  // A movement is a step of more than this many pixels (|dx| + |dy|).
  static constexpr int32_t kMoveThreshold = 5;

  // The first sample only records the point. Later ones report a movement
  // and restart the quiet time when they lie far enough from the last
  // accepted point; small steps change nothing.
  bool MouseMoved(int32_t x, int32_t y);
  // More than Interval ms passed since the last movement; a pending restart
  // makes the quiet time begin now.
  bool IsIdle();
  // Idle: the mouse counts as idle at once. Otherwise the next IsIdle
  // restarts the interval.
  void Expire(bool idle);

  int32_t Count = 0;
  bool RestartPending = false;
  int32_t X = 0, Y = 0;
  uint32_t LastMove = 0;
  uint32_t Interval = 0;
  // TickCount32 unless a test sets one.
  TTickSource Ticks;

 private:
  uint32_t Now() const { return ReadTick(Ticks); }
};

}  // namespace tamrel
