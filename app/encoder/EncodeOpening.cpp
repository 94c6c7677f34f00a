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

void StopJobAndWait(TZylEncoder& job, bool started) {
  job.Stop();
  for (int32_t waited = 0; started && !job.IsThreadEnded() && waited < kJobEndWaitMs; waited += kJobEndPollMs)
    SleepMs(kJobEndPollMs);
}

TRef<TEncodeOpening> TEncodeOpening::Start(TRef<TZylEncoder> job, const UString& paramsText) {
  if (!job) return nullptr;
  TRef<TEncodeOpening> opening = MakeRef<TEncodeOpening>();
  opening->fJob = std::move(job);
  opening->fParamsText = paramsText;
  ParseEncoderParams(paramsText, opening->fParams);
  opening->fItems = TakeEncodeItems(opening->fParams);
  if (opening->fItems.Projects.empty()) return nullptr;
  if (!opening->StartThread(TWorkProc::Bind<&TEncodeOpening::OpenProc>(opening.Get()))) return nullptr;
  return opening;
}

void TEncodeOpening::OpenProc() {
  try {
    fStarted = fJob->Encode2(fItems.Projects.front(), fItems.OutputOf(0), fParams);
  } catch (const std::exception& error) {
    Log(u"Encode opening: " + Utf8ToUtf16(error.what()));
    fStarted = false;
  }
  fOpened = true;
}

TRef<TZylEncoder> TEncodeOpening::TakeJob(bool& started) {
  WaitForThread();
  started = fStarted;
  return std::move(fJob);
}

void TEncodeOpening::Cleanup() {
  WaitForThread();
  if (TRef<TZylEncoder> job = std::move(fJob)) StopJobAndWait(*job, fStarted);
  TActiveMonitor::Cleanup();
}

}  // namespace tamrel
