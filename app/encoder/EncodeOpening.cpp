/*
 * Runs the parameter maker and then the first item's Encode2 on a worker thread that Start
 * launches. ParamsText blocks on the monitor until NoteParamsText has stored the text. TakeJob and
 * Abandon first wait for that thread, and only then read fStarted and move the job out. An
 * exception from the maker is logged, and the empty text is noted in place of the string.
 */
#include "app/encoder/EncodeOpening.h"

#include <exception>
#include <utility>

#include "core/base/kpTime.h"
#include "core/log/kxLog.h"
#include "core/text/kxUTF8.h"
#include "encoder/job/ZylEncoder.h"

namespace tamrel {

namespace {
constexpr int32_t kJobEndWaitMs = 10000;
constexpr int32_t kJobEndPollMs = 10;
}  // namespace

// Polls every 10 ms for at most 10000 ms, so there are at most 1000 sleeps. When started is false
// the loop never runs and only Stop is called.
void StopJobAndWait(TZylEncoder& job, bool started) {
  job.Stop();
  for (int32_t waited = 0; started && !job.IsThreadEnded() && waited < kJobEndWaitMs; waited += kJobEndPollMs)
    SleepMs(kJobEndPollMs);
}

TRef<TEncodeOpening> TEncodeOpening::Start(TRef<TZylEncoder> job, TParamsProc makeParams) {
  TRef<TEncodeOpening> opening = MakeRef<TEncodeOpening>();
  opening->fMakeParams = makeParams;
  // fMakeParams is stored before the check, but a null maker or a failed thread start still yields
  // nullptr.
  if (!makeParams || !opening->StartOpening(std::move(job))) return nullptr;
  return opening;
}

bool TEncodeOpening::StartOpening(TRef<TZylEncoder> job) {
  if (!job) return false;
  fJob = std::move(job);
  return StartThread(TWorkProc::Bind<&TEncodeOpening::OpenProc>(this));
}

void TEncodeOpening::NoteParamsText(UString text) {
  fParams = TEncoderParams();
  ParseEncoderParams(text, fParams);
  fItems = TakeEncodeItems(fParams);
  // Locking the monitor wakes a waiter in ParamsText.
  TMonitorGuard guard(*this);
  fParamsText = std::move(text);
  fParamsKnown = true;
}

const UString& TEncodeOpening::ParamsText() {
  TMonitorGuard guard(*this);
  while (!fParamsKnown) Wait();
  return fParamsText;
}

void TEncodeOpening::OpenProc() {
  UString text;
  try {
    text = fMakeParams();
  } catch (const std::exception& error) {
    Log(u"Encode opening: " + Utf8ToUtf16(error.what()));
  }
  NoteParamsText(std::move(text));
  // fStarted is written before fOpened, so once a reader sees Opened true, TakeJob's read after
  // the wait gives Encode2's answer.
  fStarted = OpenFirstItem();
  fOpened = true;
}

bool TEncodeOpening::OpenFirstItem() {
  if (fItems.Projects.empty()) return false;
  try {
    return fJob->Encode2(fItems.Projects.front(), fItems.OutputOf(0), fParams);
  } catch (const std::exception& error) {
    Log(u"Encode opening: " + Utf8ToUtf16(error.what()));
    return false;
  }
}

TRef<TZylEncoder> TEncodeOpening::TakeJob(bool& started) {
  WaitForThread();
  // This plain bool is read only after WaitForThread, so the opening thread's write is complete.
  started = fStarted;
  return std::move(fJob);
}

void TEncodeOpening::Abandon() {
  WaitForThread();
  // Moving the job out makes later calls find nothing to stop: a Cleanup after Abandon, or an
  // Abandon after TakeJob, does not stop the job twice.
  if (TRef<TZylEncoder> job = std::move(fJob)) StopJobAndWait(*job, fStarted);
}

void TEncodeOpening::Cleanup() {
  Abandon();
  TActiveMonitor::Cleanup();
}

}  // namespace tamrel
