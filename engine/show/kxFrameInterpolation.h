// TFrameInterpolator smooths the play clock: the music clock advances in
// uneven steps (audio buffers, scheduling), and the engine draws from a time
// predicted by the mean of the last 32 steps and pulled a sixth of the way
// towards each reading. The first readings pass through while it warms up,
// and all of them pass through while it is frozen (clock not running).
#pragma once

#include <array>
#include <cstdint>

#include "core/base/SysObj.h"

namespace tamrel {

class TFrameInterpolator : public TRefObject {
 public:
  static constexpr int32_t kWarmUp = 16;
  static constexpr int32_t kRingSize = 32;
  // The prediction moves this fraction of the gap towards the reading.
  static constexpr double kPullDivisor = 6.0;

  TFrameInterpolator() { Reset(); }

  // Warm-up and ring start again; the ring's old contents are overwritten
  // before they are read.
  void Reset() noexcept;
  // Freezing takes effect at once; a thaw after the next Update.
  void Freeze(bool freeze) noexcept;
  // The smoothed time for a clock reading.
  double Update(double x) noexcept;
  bool IsSmoothing() const noexcept { return fWarmUp == 0 && fCount > kRingSize; }

  double Output() const noexcept { return fOutput; }
  bool Frozen() const noexcept { return fFrozen; }

 private:
  double fOutput = 0;
  int32_t fWarmUp = kWarmUp;
  double fPrevious = 0;
  std::array<double, kRingSize> fSteps{};
  int32_t fCount = 0;
  int32_t fRingIndex = 0;
  double fStepSum = 0;
  bool fFrozen = false;
  bool fUnfreezePending = false;
};

}  // namespace tamrel
