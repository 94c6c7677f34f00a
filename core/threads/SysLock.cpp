#include "core/threads/SysLock.h"

#include <atomic>
#include <cfenv>
#include <thread>
#include <sched.h>
#include <unistd.h>

#include "core/base/kpTime.h"

#if defined(__x86_64__) || defined(__i386__)
#include <xmmintrin.h>
#endif

namespace tamrel {

namespace {

std::atomic<int32_t> gRunningThreadCount{0};
std::atomic<bool> gClosing{false};

// Counts a background procedure as running for its whole duration, also
// when it raises.
class TRunningThreadScope {
public:
  TRunningThreadScope() { gRunningThreadCount.fetch_add(1); }
  ~TRunningThreadScope() { gRunningThreadCount.fetch_sub(1); }
  TRunningThreadScope(const TRunningThreadScope&) = delete;
  TRunningThreadScope& operator=(const TRunningThreadScope&) = delete;
};

void RunBackgroundThread(TThreadProc proc, void* data) {
  // Counted before the closing flag is read, so the finalisation either sees
  // this procedure running or this thread sees the flag.
  TRunningThreadScope running;
  if (gClosing.load()) return;
  proc(data);
}

}  // namespace

void CriticalSectionInit(TSysLock&) noexcept {}
void CriticalSectionEnter(TSysLock& lock) { lock.lock(); }
void CriticalSectionLeave(TSysLock& lock) { lock.unlock(); }

int32_t CounterIncrement(int32_t* counter) noexcept { return std::atomic_ref(*counter).fetch_add(1) + 1; }
int32_t CounterDecrement(int32_t* counter) noexcept { return std::atomic_ref(*counter).fetch_sub(1) - 1; }
int32_t CounterExchange(int32_t* counter, int32_t value) noexcept { return std::atomic_ref(*counter).exchange(value); }
int32_t CounterExchangeAdd(int32_t* counter, int32_t addend) noexcept {
  return std::atomic_ref(*counter).fetch_add(addend);
}

int32_t CounterCompareExchange(int32_t* counter, int32_t newValue, int32_t expected) noexcept {
  std::atomic_ref(*counter).compare_exchange_strong(expected, newValue);
  return expected;  // holds the old value either way
}

void* PointerCompareExchange(void** target, void* newValue, void* expected) noexcept {
  std::atomic_ref(*target).compare_exchange_strong(expected, newValue);
  return expected;
}

int32_t ProcessorCount() noexcept {
  const long count = sysconf(_SC_NPROCESSORS_ONLN);
  return count < 1 ? 1 : static_cast<int32_t>(count);
}

int32_t UsableProcessorCount() noexcept {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) != 0 || CPU_COUNT(&set) < 1) return ProcessorCount();
  return CPU_COUNT(&set);
}

bool StartThread(TThreadProc proc, void* data) {
  try {
    std::thread(RunBackgroundThread, proc, data).detach();
    return true;
  } catch (...) {  // std::system_error when the system refuses a thread
    return false;
  }
}

int32_t RunningThreadCount() noexcept { return gRunningThreadCount.load(); }

bool WaitForBackgroundThreads(uint32_t limitMs) {
  const uint32_t start = TickCount32();
  while (gRunningThreadCount.load() > 0) {
    if (TickCount32() - start > limitMs) return false;
    std::this_thread::yield();
  }
  return true;
}

void MaskFloatExceptions() noexcept {
#if defined(__x86_64__) || defined(__i386__)
  // fedisableexcept knows no denormal-operand exception; set the six mask
  // bits of the x87 control word and of MXCSR directly.
  uint16_t control = 0;
  __asm__ volatile("fnstcw %0" : "=m"(control));
  control |= 0x003F;
  __asm__ volatile("fldcw %0" : : "m"(control));
  _mm_setcsr(_mm_getcsr() | 0x1F80);
#else
  fedisableexcept(FE_ALL_EXCEPT);
#endif
}

uint32_t BeginTimerPeriod(uint32_t) noexcept { return 0; }
uint32_t EndTimerPeriod(uint32_t) noexcept { return 0; }

void InitializeSysLock() { gClosing.store(false); }

void FinalizeSysLock() {
  gClosing.store(true);
  WaitForBackgroundThreads(5000);
}

}  // namespace tamrel
