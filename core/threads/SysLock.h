// The lowest layer of the core library: process critical sections, atomic
// 32-bit counters, fire-and-forget background threads, the processor count,
// the floating-point exception mask and the timer-period requests.
#pragma once

#include <cstdint>
#include <mutex>

namespace tamrel {

// The process critical section: a recursive mutex. The owning thread may
// enter it again and must leave it as often. Never moved.
using TSysLock = std::recursive_mutex;

// The constructor of TSysLock already initialises it; CriticalSectionInit is
// kept so code can state where a lock is set up before use.
void CriticalSectionInit(TSysLock& lock) noexcept;
void CriticalSectionEnter(TSysLock& lock);
void CriticalSectionLeave(TSysLock& lock);
// Second names of the same three operations.
inline void InitGuard(TSysLock& lock) noexcept { CriticalSectionInit(lock); }
inline void EnterGuard(TSysLock& lock) { CriticalSectionEnter(lock); }
inline void LeaveGuard(TSysLock& lock) { CriticalSectionLeave(lock); }

// Locked operations on a plain 32-bit cell; the system's atomic primitives.
int32_t CounterIncrement(int32_t* counter) noexcept;  // the new value
int32_t CounterDecrement(int32_t* counter) noexcept;  // the new value
int32_t CounterExchange(int32_t* counter, int32_t value) noexcept;      // the old value
int32_t CounterExchangeAdd(int32_t* counter, int32_t addend) noexcept;  // the old value
// Stores newValue only when the cell holds expected; returns the old value.
int32_t CounterCompareExchange(int32_t* counter, int32_t newValue, int32_t expected) noexcept;
void* PointerCompareExchange(void** target, void* newValue, void* expected) noexcept;

// Processors online; 1 when the system reports none or fails.
int32_t ProcessorCount() noexcept;
// Processors this process may run on (its affinity, as taskset or a
// container sets it); ProcessorCount() when the system does not say.
int32_t UsableProcessorCount() noexcept;

// The body of a background thread.
using TThreadProc = void (*)(void* AData);

// Starts a detached thread that runs proc(data) unless the unit is already
// closing; false when no thread could be created (proc then never runs).
// An exception escaping proc is not caught here.
bool StartThread(TThreadProc proc, void* data);
// Background-thread procedures running right now.
int32_t RunningThreadCount() noexcept;
// Waits until no background-thread procedure runs, or limitMs has passed;
// true when none runs. Finalisation waits with 5000 ms.
bool WaitForBackgroundThreads(uint32_t limitMs);

// Masks all six floating-point exceptions (invalid, denormal, division by
// zero, overflow, underflow, precision) on the calling thread.
void MaskFloatExceptions() noexcept;

// Requests for a finer system timer; Linux needs none, so both answer 0.
uint32_t BeginTimerPeriod(uint32_t periodMs) noexcept;
uint32_t EndTimerPeriod(uint32_t periodMs) noexcept;

void InitializeSysLock();
// Sets the closing flag for good (background threads started from now on do
// not run their procedure) and waits at most 5000 ms for the running ones.
void FinalizeSysLock();

}  // namespace tamrel
