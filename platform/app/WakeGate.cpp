#include "platform/app/WakeGate.h"

namespace tamrel {

uint64_t TWakeGate::Count() const {
  std::lock_guard guard(fMutex);
  return fCount;
}

void TWakeGate::Open() {
  {
    std::lock_guard guard(fMutex);
    ++fCount;
  }
  fMoved.notify_all();
}

bool TWakeGate::WaitPast(uint64_t seen, std::chrono::milliseconds limit) {
  std::unique_lock lock(fMutex);
  return fMoved.wait_for(lock, limit, [&] { return fCount != seen; });
}

}  // namespace tamrel
