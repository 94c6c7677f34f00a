#include "engine/show/kxFrameInterpolation.h"

namespace tamrel {

void TFrameInterpolator::Reset() noexcept {
  fWarmUp = kWarmUp;
  fCount = 0;
  fRingIndex = 0;
  fStepSum = 0.0;
}

void TFrameInterpolator::Freeze(bool freeze) noexcept {
  if (freeze) {
    fFrozen = true;
    fUnfreezePending = false;
  } else if (fFrozen) {
    fUnfreezePending = true;
  }
}

double TFrameInterpolator::Update(double x) noexcept {
  if (fFrozen || fWarmUp > 0) {
    // The warm-up counts only readings of a running clock.
    if (!fFrozen) --fWarmUp;
    fOutput = x;
  } else {
    ++fCount;
    if (fCount > kRingSize) fStepSum -= fSteps[fRingIndex];
    const double step = x - fPrevious;
    fStepSum += step;
    fSteps[fRingIndex] = step;
    fRingIndex = (fRingIndex + 1) % kRingSize;
    if (fCount <= kRingSize) {
      fOutput = x;
    } else {
      fOutput += fStepSum / kRingSize;
      fOutput += (x - fOutput) / kPullDivisor;
    }
  }
  // Also while frozen: the first step after a thaw is measured from here.
  fPrevious = x;
  if (fUnfreezePending) {
    fUnfreezePending = false;
    fFrozen = false;
  }
  return fOutput;
}

}  // namespace tamrel
