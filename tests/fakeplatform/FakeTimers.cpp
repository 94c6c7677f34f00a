/*
 * Keeps every timer the hooked factory makes and fires the enabled ones only on request.
 */
#include "tests/fakeplatform/FakeTimers.h"

namespace tamrel {

TFakeTimers::TFakeTimers() {
  // The process-wide multi-timer keeps the platform timer it was made with.
  FinalizeKxTimer2();
  fPrevious = InstallHook(TimerFactory, TTimerFactory::Bind<&TFakeTimers::Create>(this));
}

TFakeTimers::~TFakeTimers() {
  // The multi-timer is finalised again before the hook goes, so it is not left holding fake
  // timers.
  FinalizeKxTimer2();
  TimerFactory = fPrevious;
}

TRef<TCustomTimer> TFakeTimers::Create() {
  auto timer = MakeRef<TFakeTimer>();
  fTimers.push_back(timer);
  return timer;
}

int32_t TFakeTimers::FireAll() {
  int32_t fired = 0;
  // The loop runs over a copy, so timers created by a tick are not fired until the next FireAll.
  const std::vector<TRef<TFakeTimer>> timers = fTimers;
  for (const auto& timer : timers) {
    if (!timer->Enabled()) continue;
    timer->Fire();
    ++fired;
  }
  return fired;
}

}  // namespace tamrel
