/*
 * Wraps the platform signal as an auto-reset event with a droppable handle, and emulates manual
 * reset with an atomic flag that lets only the call flipping it touch the handle.
 */
#include "core/threads/kxEventsSync.h"

#include "core/threads/SyncPrimitives.h"

namespace tamrel {

// --- TAutoEvent ---

TAutoEvent::TAutoEvent() : fHandle(std::make_unique<TSyncSignal>()) {}
TAutoEvent::~TAutoEvent() = default;

void TAutoEvent::Create() {
  if (!fHandle) fHandle = std::make_unique<TSyncSignal>();
}

void TAutoEvent::Destroy() { fHandle.reset(); }

void TAutoEvent::SetEvent() {
  if (fHandle) fHandle->Set();
}

void TAutoEvent::ResetEvent() {
  if (fHandle) fHandle->Reset();
}

void TAutoEvent::WaitFor(uint32_t timeoutMs) {
  if (!fHandle) return;
  // Values above kLongestWaitMs, UINT32_MAX included, wait without limit; 500 stays 500.
  fHandle->Wait(timeoutMs > kLongestWaitMs ? kDurationForever : static_cast<int32_t>(timeoutMs));
}

// --- TManualEvent ---

void TManualEvent::Destroy() {
  ResetEvent();
  fEvent.Destroy();
}

void TManualEvent::SetEvent() {
  if (!fSignalled.exchange(true)) fEvent.SetEvent();
}

void TManualEvent::ResetEvent() {
  if (fSignalled.exchange(false)) fEvent.ResetEvent();
}

void TManualEvent::WaitFor(uint32_t timeoutMs) {
  fEvent.WaitFor(timeoutMs);
  // The wait consumed the signal, so it is set again while the flag holds and later waiters pass
  // too.
  if (fSignalled.load()) fEvent.SetEvent();
}

}  // namespace tamrel
