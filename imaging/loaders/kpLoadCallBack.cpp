/*
 * Holds the process-wide preload callback as an atomic function pointer that SetPreloadMode picks
 * from four fixed callbacks. One shared pause time is compared with PreloadTicks by the two
 * throttling callbacks, so each pauses at most once per 5 ms.
 */
#include "imaging/loaders/kpLoadCallBack.h"

#include "core/base/kpTime.h"

namespace tamrel {

namespace {

uint32_t SystemTicks() { return static_cast<uint32_t>(MillisecondTicks()); }

std::atomic<uint32_t> gLastPause{0};

// More than 5 ms since the last pause (unsigned, so the 32-bit wrap is harmless);
// notes the time when so.
bool PauseDue() {
  uint32_t now = PreloadTicks();
  // Relaxed accesses: two threads may both find a pause due and both pause. Last 0xFFFFFFFE and
  // now 4 give 6, so a pause is due.
  if (now - gLastPause.load(std::memory_order_relaxed) <= 5) return false;
  gLastPause.store(now, std::memory_order_relaxed);
  return true;
}

}  // namespace

std::atomic<TPreloadCallBack> PreloadCallBackProc{&TDefCallBack::Continue};
std::atomic<TPreloadMode> PreloadMode{pm_Realtime};
TPreloadTicksFunc PreloadTicks = &SystemTicks;

bool TDefCallBack::Continue(const void*) { return true; }

bool TDefCallBack::YieldEvery5ms(const void*) {
  if (PauseDue()) SleepMs(0);
  return true;
}

bool TDefCallBack::SleepEvery5ms(const void*) {
  if (PauseDue()) SleepMs(1);
  return true;
}

bool TDefCallBack::Abort(const void*) { return false; }

bool PreloadCallBack(const void* sender) { return PreloadCallBackProc.load()(sender); }

void SetPreloadMode(TPreloadMode mode) {
  // Indexed by the mode's value, so the order must follow the enumeration.
  static constexpr TPreloadCallBack kCallBacks[] = {&TDefCallBack::Continue, &TDefCallBack::YieldEvery5ms,
                                                    &TDefCallBack::SleepEvery5ms, &TDefCallBack::Abort};
  if (mode < pm_Realtime || mode > pm_Abort || mode == PreloadMode.load()) return;
  // The timer restarts before the callback changes, so the new mode's first pause counts from the
  // switch.
  gLastPause.store(PreloadTicks());
  PreloadCallBackProc.store(kCallBacks[mode]);
  PreloadMode.store(mode);
}

uint32_t LastPreloadPause() { return gLastPause.load(); }

void InitializeKpLoadCallBack() {
  PreloadMode.store(pm_Realtime);
  PreloadCallBackProc.store(&TDefCallBack::Continue);
}

}  // namespace tamrel
