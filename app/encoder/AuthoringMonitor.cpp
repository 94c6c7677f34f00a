#include "app/encoder/AuthoringMonitor.h"

#include <mutex>
#include <utility>

#include "core/files/kpFileUtils.h"
#include "core/log/kxLog.h"
#include "platform/launch/linuxLaunch.h"

namespace tamrel {

namespace {

std::mutex gMuxerLock;
std::optional<UString> gMuxerProgram;  // unset: the environment's

bool CanBeQuoted(const UString& path) {
  return path.find_first_of(u"\"\r\n") == UString::npos;
}

}  // namespace

UString DiscMuxerProgram() {
  std::lock_guard<std::mutex> guard(gMuxerLock);
  if (!gMuxerProgram) gMuxerProgram = GetEnvironmentValue(u"TAMREL_DISC_MUXER");
  return *gMuxerProgram;
}

void SetDiscMuxerProgram(const UString& program) {
  std::lock_guard<std::mutex> guard(gMuxerLock);
  gMuxerProgram = program;
}

std::optional<UString> DiscMuxerDescription(const std::vector<UString>& files, bool bluRay) {
  UString list;
  for (const UString& file : files) {
    if (!CanBeQuoted(file)) return std::nullopt;
    if (!list.empty()) list += u'+';
    list += u'"' + file + u'"';
  }
  UString text = u"MUXOPT --no-pcr-on-video-pid --new-audio-pes ";
  text += bluRay ? u"--blu-ray" : u"--avchd";
  text += u" --vbr  --insertBlankPL --auto-chapters=5 --vbv-len=500\n";
  text += u"V_MPEG4/ISO/AVC, " + list + u", insertSEI, contSPS, track=256\n";
  text += u"A_AAC, " + list + u", timeshift=-22ms, track=257";
  return text;
}

TRef<TAuthoringMonitor> TAuthoringMonitor::Create(std::vector<UString> arguments, TAuthoringDoneProc done,
                                                  TZylFrameEncoder* window) {
  TRef<TAuthoringMonitor> monitor = MakeRef<TAuthoringMonitor>();
  monitor->fArguments = std::move(arguments);
  monitor->fDone = done;
  monitor->fWindow = window;
  if (!Postman) return nullptr;
  monitor->fBox = Postman->CreatePostBox(TPostHandler::Bind<&TAuthoringMonitor::AuthoringPostHandler>(monitor.Get()));
  if (!monitor->StartThread(TWorkProc::Bind<&TAuthoringMonitor::AuthoringThreadProc>(monitor.Get()))) return nullptr;
  return monitor;
}

void TAuthoringMonitor::Terminate() {
  if (fBox) fBox->Close();
  TActiveMonitor::Terminate();
}

void TAuthoringMonitor::Cleanup() {
  if (fBox) fBox->Close();
  fBox.Reset();
  TActiveMonitor::Cleanup();
}

void TAuthoringMonitor::AuthoringThreadProc() {
  if (fStarted.exchange(true)) return;
  int32_t exitCode = -1;
  const bool ran = RunCommandLineAndWait(fArguments, exitCode);
  if (!ran)
    Log(u"Disc muxer could not be started: " + fArguments.front());
  else if (exitCode != 0)
    Log(u"Disc muxer failed with exit code " + IntegerToText(exitCode));
  fSucceeded = ran && exitCode == 0;
  TRef<TAppPostBox> box;
  {
    TMonitorGuard guard(*this);
    box = fBox;
  }
  if (box) box->Post(0, nullptr);
}

void TAuthoringMonitor::AuthoringPostHandler(int32_t code, TRefObject* /*data*/) {
  if (code == 0 && fDone) fDone(fWindow, fSucceeded.load());
}

}  // namespace tamrel
