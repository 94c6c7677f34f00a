// Platform timers that tick only when the test fires them. While installed,
// the multi-timer is made afresh on them; together with the manual clock a
// test moves time and fires ticks by hand.
#pragma once

#include <cstdint>
#include <vector>

#include "core/events/kxTimer2.h"

namespace tamrel {

class TFakeTimer : public TCustomTimer {
public:
  using TCustomTimer::TCustomTimer;
};

class TFakeTimers {
public:
  TFakeTimers();
  ~TFakeTimers();
  TFakeTimers(const TFakeTimers&) = delete;
  TFakeTimers& operator=(const TFakeTimers&) = delete;

  // Fires every enabled timer once; the number fired.
  int32_t FireAll();
  int32_t Count() const noexcept { return static_cast<int32_t>(fTimers.size()); }
  TFakeTimer* At(int32_t index) const { return fTimers.at(index).Get(); }

private:
  TRef<TCustomTimer> Create();

  std::vector<TRef<TFakeTimer>> fTimers;
  TTimerFactory fPrevious;
};

}  // namespace tamrel
