// Guard of a process-wide table that is built at unit initialisation or on
// first use, whichever comes first, read without locks afterwards and
// released at finalisation.
#pragma once

#include <atomic>
#include <mutex>

namespace tamrel {

class TBuildOnce {
public:
  // Runs build unless the table is built; readers call this before every
  // lookup, so the built case is a single acquire load.
  template <class Build>
  void Ensure(Build&& build) {
    if (!fBuilt.load(std::memory_order_acquire)) EnsureSlow(build);
  }

  // Runs release when the table is built; a later Ensure builds it again.
  template <class Release>
  void Reset(Release&& release) {
    std::lock_guard lock(fMutex);
    if (!fBuilt.load(std::memory_order_relaxed)) return;
    fBuilt.store(false, std::memory_order_relaxed);
    release();
  }

private:
  template <class Build>
  void EnsureSlow(Build& build) {
    std::lock_guard lock(fMutex);
    if (fBuilt.load(std::memory_order_relaxed)) return;
    build();
    fBuilt.store(true, std::memory_order_release);
  }

  std::atomic<bool> fBuilt{false};
  std::mutex fMutex;
};

}  // namespace tamrel
