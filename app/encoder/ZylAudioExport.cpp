#include "app/encoder/ZylAudioExport.h"

#include <cmath>
#include <utility>

#include "controls/dialogs/kxFrameMessageBox.h"
#include "core/files/kpFileUtils.h"
#include "core/log/kxLog.h"
#include "core/text/kxStringUtils.h"
#include "encoder/job/ZylEncoder.h"
#include "formats/local/kxLocal.h"
#include "formats/objtext/kxIni.h"
#include "imaging/icons/kxIconUtils.h"
#include "media/audio/ConvertAudioTracksToAnyCodec2.h"
#include "ui/dialogs/kxFrameDialogs.h"

namespace tamrel {

TAudioExportOptionsHook AudioExportOptionsHook;
TAudioExportPanelHook AudioExportPanelHook;

namespace {

constexpr int32_t kCodeDone = 0;
constexpr int32_t kCodeProgress = 1;

// An untranslated key shows nothing rather than a marker.
UString Text(const char16_t* section, const char16_t* key) { return Translate(section, key, UString()); }

void ForwardProgress(TZylAudioExport* exporter, TZylAudioSource* /*source*/, int64_t done, int64_t total,
                     bool& /*cancel*/) {
  exporter->ReportProgress(done, total);
}

}  // namespace

TRef<TZylAudioExport> TZylAudioExport::Create() {
  TRef<TZylAudioExport> exporter = MakeRef<TZylAudioExport>();
  exporter->TAppPostMonitor::Start();
  return exporter;
}

void TZylAudioExport::Cleanup() {
  fPanel.Reset();
  fDocument.Reset();
  TAppPostMonitor::Cleanup();
}

UString TZylAudioExport::WorkFileName(const UString& fileName) { return PartialOutputPath(fileName); }

bool TZylAudioExport::Start(TFormServices* services, bool hasSound, TFrameControl* panelOwner,
                            const UString& defaultFileName, TRef<TIniFile> document) {
  fServices = services;
  if (!hasSound) {
    Inform(Text(u"SynchWindow", u"ExportSndToFileErr1"), Text(u"Messages", u"Caption_Info"));
    return false;
  }
  TAudioExportOptions options;
  options.Format = kAudioExportWav;
  options.BitrateText = u"256";
  options.BitrateList = u"64|96|128|160|192|256|320";
  options.BitrateLabel = Text(u"Common", u"Bitrate");
  options.Title = Text(u"SynchWindow", u"ExportSndToFile");
  options.OkText = Text(u"Common", u"BtnOk");
  options.CancelText = Text(u"Common", u"BtnCancel");
  if (!AudioExportOptionsHook || !AudioExportOptionsHook(services, options)) return false;
  int32_t kbits = 0;
  try {
    kbits = TextToInt(options.BitrateText);
  } catch (...) {
    return false;
  }
  const bool wav = options.Format == kAudioExportWav;
  const UString extension = wav ? u"wav" : u"mp3";
  const UString filter = Text(u"Messages", wav ? u"SaveDialogWAV" : u"SaveDialogMP3") + u"(*." + extension +
                         u")|*." + extension;
  UString fileName = defaultFileName;
  if (!ChooseFile(filter, extension, fileName)) return false;
  // The chosen file is replaced only once the new one is complete.
  SetJob(fileName, std::move(document), options.Format, kbits * 1000);
  if (AudioExportPanelHook) fPanel = AudioExportPanelHook(panelOwner);
  if (fPanel) fPanel->SetProgress(0, UString());
  return true;
}

void TZylAudioExport::SetJob(const UString& fileName, TRef<TIniFile> document, uint8_t format, int32_t bitrate) {
  TMonitorGuard guard(*this);
  fPendingFile = fileName;
  fDocument = std::move(document);
  fFormat = format;
  fBitrate = bitrate;
}

bool TZylAudioExport::ChooseFile(const UString& filter, const UString& extension, UString& fileName) {
  if (!SaveDialogFactory) return false;
  TRef<TFrameFormSaveDialog> dialog = SaveDialogFactory(fServices);
  if (!dialog) return false;
  dialog->Filter = filter;
  dialog->DefaultExt = extension;
  dialog->FileName = fileName;
  if (!RunFrameFormDialog(dialog.Get())) return false;
  fileName = dialog->FileName;
  return true;
}

void TZylAudioExport::Inform(const UString& text, const UString& caption) {
  ShowMessageBox(fServices, text, caption, {Text(u"Common", u"BtnOK")}, 0, MessageBoxIcon(si_Information), 0);
}

bool TZylAudioExport::Convert(TIniFile* document, const UString& fileName, uint8_t format, int32_t bitrate) {
  const int32_t kind = format == kAudioExportWav ? 1 : 0;
  return ExportShowAudio(document, fileName, kind, bitrate,
                         TAudioProgressMethod::Of<&ForwardProgress>(this)) > 0;
}

void TZylAudioExport::Execute() {
  while (!TerminateRequested()) {
    TRef<TCreateInfo> info = MakeRef<TCreateInfo>();
    {
      TMonitorGuard guard(*this);
      while (!TerminateRequested() && fPendingFile.empty()) Wait();
      if (TerminateRequested()) return;
      info->FileName = std::exchange(fPendingFile, UString());
      info->Document = std::move(fDocument);
      info->Format = fFormat;
      info->Bitrate = fBitrate;
    }
    const UString work = WorkFileName(info->FileName);
    try {
      DeletePath(work);
      info->Result = Convert(info->Document.Get(), work, info->Format, info->Bitrate) &&
                     RenamePath(work, info->FileName);
    } catch (...) {
      info->Result = false;
    }
    if (!info->Result) {
      Log(u"Audio export failed: " + info->FileName);
      if (PathIsFile(work)) DeletePath(work);
    }
    info->Document.Reset();
    if (TAppPostBox* box = Box()) box->Post(kCodeDone, std::move(info));
  }
}

void TZylAudioExport::ReportProgress(int64_t position, int64_t total) {
  bool post = false;
  {
    TMonitorGuard guard(*this);
    // The waiting message shows the latest percent when it arrives.
    fPercent = total > 0 ? static_cast<int32_t>(std::nearbyint(static_cast<double>(position) / total * 100)) : 0;
    post = !std::exchange(fProgressPending, true);
  }
  if (post)
    if (TAppPostBox* box = Box()) box->Post(kCodeProgress, nullptr);
}

void TZylAudioExport::HandleMessage(int32_t code, TRefObject* data) {
  if (code == kCodeDone) {
    fPanel.Reset();
    auto* info = dynamic_cast<TCreateInfo*>(data);
    if (info && !info->Result)
      Inform(Text(u"Messages", u"AudioExportFailed") + u"\n" + info->FileName, Text(u"Messages", u"Caption_Info"));
  } else if (code == kCodeProgress) {
    int32_t percent = 0;
    uint8_t format = kAudioExportWav;
    {
      TMonitorGuard guard(*this);
      fProgressPending = false;
      percent = fPercent;
      format = fFormat;
    }
    if (fPanel)
      fPanel->SetProgress(percent, Text(u"Messages", format == kAudioExportWav ? u"CreatingEncodingWAV"
                                                                               : u"CreatingEncodingMP3"));
  }
}

}  // namespace tamrel
