// The application of the fake platform: pumped by the test, with an exit
// drain that moves the manual clock instead of waiting and a process end
// that is recorded instead of performed.
#pragma once

#include <cstdint>
#include <functional>

#include "tests/core/ManualClock.h"
#include "tests/core/PumpApplication.h"

namespace tamrel {

class TFakeApplication : public TPumpApplication {
public:
  // With a clock, every wait of the exit drain advances it by the wait.
  explicit TFakeApplication(TManualClock* clock = nullptr);

  void Initialize() override { ++InitializeCount; }
  // Pumps, then runs OnProcessMessages (a modal loop's test script).
  void ProcessMessages() override;

  std::function<void()> OnProcessMessages;
  // Runs at every wait of the exit drain.
  std::function<void()> OnDrainWait;

  int32_t InitializeCount = 0;
  int32_t ProcessMessagesCount = 0;
  int32_t DrainWaits = 0;
  // The process ends the drain asked for, and the exit code of the last.
  int32_t ExitRequests = 0;
  int32_t LastExitCode = -1;

  // Gives the exit hook back.
  void Cleanup() override;

protected:
  void WaitForWorkerSignal(int32_t ms) override;

private:
  void RecordExit(int32_t exitCode);

  TManualClock* fClock;
  TProcessExitHook fPreviousExitHook;
};

}  // namespace tamrel
