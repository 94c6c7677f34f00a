// The small synchronisation records that monitors are built from: a
// run-time critical section, an auto-reset event and a manual-reset event.
// Plain records without a reference count; the owner embeds them.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "core/threads/SysLock.h"

namespace tamrel {

class TSyncSignal;

// One recursive run-time critical section. It is ready from construction and
// released with its owner; Init and Done mark where the owner sets it up and
// stops using it.
class TSysCriticalSection {
public:
  void Init() noexcept {}
  void Done() noexcept {}
  void Enter() { CriticalSectionEnter(fLock); }
  void Leave() { CriticalSectionLeave(fLock); }
  // True when entered at once.
  bool TryEnter() { return fLock.try_lock(); }

private:
  TSysLock fLock;
};

// An auto-reset event: a successful wait consumes the signal. Created on
// construction; after Destroy every operation does nothing.
class TAutoEvent {
public:
  // Time-outs above this wait without limit (0xFFFFFFFF, i.e. -1, included).
  static constexpr uint32_t kLongestWaitMs = 2147483646;

  TAutoEvent();
  ~TAutoEvent();
  TAutoEvent(const TAutoEvent&) = delete;
  TAutoEvent& operator=(const TAutoEvent&) = delete;

  // Creates the handle when there is none.
  void Create();
  void Destroy();
  bool IsCreated() const noexcept { return fHandle != nullptr; }
  void SetEvent();
  void ResetEvent();
  void WaitFor(uint32_t timeoutMs);

private:
  std::unique_ptr<TSyncSignal> fHandle;
};

// Manual-reset behaviour over an auto-reset handle: after a wait the handle
// is set again while the flag stays set. Nothing in the system uses it.
class TManualEvent {
public:
  void Create() { fEvent.Create(); }
  // Resets, then destroys the handle.
  void Destroy();
  bool IsCreated() const noexcept { return fEvent.IsCreated(); }
  void SetEvent();
  void ResetEvent();
  void WaitFor(uint32_t timeoutMs);

private:
  TAutoEvent fEvent;
  std::atomic<bool> fSignalled{false};
};

}  // namespace tamrel
