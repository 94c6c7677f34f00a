/*
 * Fakes the pump application for tests. The constructor takes over the process exit hook so that
 * exits are counted rather than performed, and Cleanup hands the hook back. ProcessMessages and
 * the worker wait count their calls and run the test's callbacks.
 */
#include "tests/fakeplatform/FakeApplication.h"

namespace tamrel {

TFakeApplication::TFakeApplication(TManualClock* clock) : fClock(clock) {
  fPreviousExitHook = InstallHook(ProcessExitHook, TProcessExitHook::Bind<&TFakeApplication::RecordExit>(this));
}

void TFakeApplication::Cleanup() {
  // The hook is restored only while it is still this object's, so a hook installed later is left
  // in place.
  if (ProcessExitHook == TProcessExitHook::Bind<&TFakeApplication::RecordExit>(this))
    ProcessExitHook = fPreviousExitHook;
  OnProcessMessages = nullptr;
  OnDrainWait = nullptr;
  TPumpApplication::Cleanup();
}

void TFakeApplication::ProcessMessages() {
  ++ProcessMessagesCount;
  TPumpApplication::ProcessMessages();
  if (OnProcessMessages) OnProcessMessages();
}

void TFakeApplication::WaitForWorkerSignal(int32_t ms) {
  ++DrainWaits;
  if (OnDrainWait) OnDrainWait();
  // With a manual clock the wait returns at once after moving time forward by the wait.
  if (fClock)
    fClock->Advance(ms);
  else
    TPumpApplication::WaitForWorkerSignal(ms);
}

void TFakeApplication::RecordExit(int32_t exitCode) {
  ++ExitRequests;
  LastExitCode = exitCode;
}

}  // namespace tamrel
