// A millisecond clock moved by hand, installed as the system's clock for the
// life of the object.
#pragma once

#include <atomic>
#include <cstdint>

#include "core/time/kxClock.h"

namespace tamrel {

class TManualClock {
public:
  explicit TManualClock(int64_t startMs = 1000) : fNow(startMs) {
    fPrevious = InstallHook(MillisecondClock, TMillisecondClock::Bind<&TManualClock::Now>(this));
  }
  ~TManualClock() { MillisecondClock = fPrevious; }
  TManualClock(const TManualClock&) = delete;
  TManualClock& operator=(const TManualClock&) = delete;

  int64_t Now() { return fNow.load(); }
  void Advance(int64_t ms) { fNow += ms; }
  void Set(int64_t ms) { fNow = ms; }

private:
  std::atomic<int64_t> fNow;
  TMillisecondClock fPrevious;
};

}  // namespace tamrel
