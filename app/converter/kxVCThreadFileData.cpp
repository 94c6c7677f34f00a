/*
 * Reads the video parameters of the newest requested file on a worker thread started in the
 * constructor and posts each answer through a post box to the handler. Request swaps a new
 * TVCFileData into fPending under the monitor. ThreadProc takes it, reads it outside the lock
 * through fRead, then posts it and paces itself with fClock. Terminate stops the loop and closes
 * the box. Cleanup drops the pending request and the box before the monitor's own cleanup.
 */
#include "app/converter/kxVCThreadFileData.h"

#include "core/base/kpTime.h"

namespace tamrel {

TThreadVCFileInfo::TClock TThreadVCFileInfo::RealClock() { return TClock{&TickCount32, &SleepMs}; }

TThreadVCFileInfo::TThreadVCFileInfo(int32_t messageCode, TPostHandler handler, TClock clock, TReadProc read)
    : fBox(Postman->CreatePostBox(handler)), fMessageCode(messageCode), fClock(clock), fRead(read) {
  StartThread(TWorkProc::Bind<&TThreadVCFileInfo::ThreadProc>(this));
}

void TThreadVCFileInfo::Cleanup() {
  fPending.Reset();
  fBox.Reset();
  TActiveMonitor::Cleanup();
}

void TThreadVCFileInfo::Request(const UString& fileName) {
  TRef<TVCFileData> request = MakeRef<TVCFileData>(fileName);
  TRef<TVCFileData> replaced;
  {
    TMonitorGuard guard(*this);
    // A request the worker has not taken yet is moved out here, so only the newest file is ever
    // read.
    replaced = std::move(fPending);
    fPending = std::move(request);
  }
  // The replaced request goes outside the lock.
}

void TThreadVCFileInfo::Terminate() {
  TActiveMonitor::Terminate();
  if (fBox) fBox->Close();
}

void TThreadVCFileInfo::ThreadProc() {
  while (!TerminateRequested()) {
    TRef<TVCFileData> request;
    {
      TMonitorGuard guard(*this);
      while (!TerminateRequested() && !fPending) Wait();
      request = std::move(fPending);
    }
    if (TerminateRequested() || !request) continue;
    Read(request.Get());
    if (!TerminateRequested()) PostAndThrottle(std::move(request));
  }
}

void TThreadVCFileInfo::Read(TVCFileData* request) {
  try {
    fRead(request->Params, request->FileName);
    // The parameter cache answers zeros for a file it cannot open rather
    // than raising: such a file is as unreadable as one that raised.
    request->Valid = request->Params.Size.X > 0 && request->Params.Size.Y > 0 ? 1 : 0;
  } catch (...) {
    request->Params = TVideoParams{};
    request->Valid = 0;
  }
}

void TThreadVCFileInfo::PostAndThrottle(TRef<TVCFileData> request) {
  fBox->Post(static_cast<uint32_t>(fMessageCode), std::move(request));
  // Unsigned subtraction stays right across a wrap of the 32-bit tick count: last 4294967290 and
  // now 10 give 16.
  const uint32_t elapsed = fClock.Ticks() - fLastPostTick;
  if (fPosted && elapsed < kPostSpacingMs) fClock.Sleep(kPostSpacingMs - elapsed);
  fLastPostTick = fClock.Ticks();
  fPosted = true;
}

}  // namespace tamrel
