// An application whose main thread is woken by a plain queue of sequence
// numbers, pumped by the test itself in place of the platform's event loop.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>

#include "core/events/kxApplication.h"

namespace tamrel {

class TPumpApplication : public TApplication {
public:
  // Handles the wake-ups so far, in order; returns how many found an item.
  int Pump() {
    int handled = 0;
    for (;;) {
      int32_t sequence;
      {
        std::lock_guard lock(fLock);
        if (fWakeUps.empty()) return handled;
        sequence = fWakeUps.front();
        fWakeUps.pop_front();
      }
      if (ProcessEvent(sequence)) ++handled;
    }
  }

  // Pumps until done() holds, sleeping until wake-ups arrive (and looking at
  // done() every few milliseconds, as it may change without one); false when
  // limitMs passed first. The limit only guards against a hang.
  bool PumpUntil(const std::function<bool()>& done, int32_t limitMs = 30000) {
    using namespace std::chrono;
    const auto deadline = steady_clock::now() + milliseconds(limitMs);
    for (;;) {
      Pump();
      if (done()) return true;
      if (steady_clock::now() >= deadline) return false;
      std::unique_lock lock(fLock);
      fWoken.wait_for(lock, milliseconds(5), [this] { return !fWakeUps.empty(); });
    }
  }

  int32_t PendingWakeUps() {
    std::lock_guard lock(fLock);
    return static_cast<int32_t>(fWakeUps.size());
  }

  // The event loop's operations, as a platform without windows has them.
  bool Terminated() const override { return fLoopStopped.load(); }
  void Terminate() override {
    TApplication::Terminate();
    fLoopStopped.store(true);
    std::lock_guard lock(fLock);
    fWoken.notify_all();
  }
  UString GetTitle() override { return fTitle; }
  void SetTitle(const UString& text) override { fTitle = text; }
  void Initialize() override {}
  // Pumps until Terminate, then the end of the loop and the exit drain.
  void Run() override {
    PumpUntil([this] { return Terminated(); }, INT32_MAX);
    AnnounceMainLoopEnded();
    WaitForWorkers();
  }
  void ProcessMessages() override {
    if (Terminated())
      ProcessAllEvents();
    else
      Pump();
  }
  void WaitForWorkers() override { DrainWorkers(); }

protected:
  bool WakeDispatcher(int32_t sequence) override {
    if (Terminated()) return false;
    std::lock_guard lock(fLock);
    fWakeUps.push_back(sequence);
    fWoken.notify_all();
    return true;
  }

private:
  std::mutex fLock;
  std::condition_variable fWoken;
  std::deque<int32_t> fWakeUps;
  std::atomic<bool> fLoopStopped{false};
  UString fTitle;
};

}  // namespace tamrel
