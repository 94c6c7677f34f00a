// The audio export: writes a show's soundtrack into a WAV or MP3 file on a
// worker thread while a progress panel of the asking window shows how far it
// got. Start asks the user (options, then the file) on the main thread and
// hands the job over; the worker converts and reports through the mailbox.
//
// The file is written under a temporary name beside the chosen one (same
// extension: the encoder picks the container by it) and renamed over it
// only when the conversion succeeded, so a failed export never costs the
// user an existing file.
#pragma once

#include <cstdint>

#include "core/base/Hooks.h"
#include "core/base/SysObj.h"
#include "core/base/kpTypes.h"
#include "core/events/kxAppPostman.h"

namespace tamrel {

class TFormServices;
class TFrameControl;
class TIniFile;

inline constexpr uint8_t kAudioExportMp3 = 0;
inline constexpr uint8_t kAudioExportWav = 1;

// What the options dialog shows and answers (Format and BitrateText).
struct TAudioExportOptions {
  uint8_t Format = kAudioExportWav;
  UString BitrateText;   // kbit/s
  UString BitrateList;   // '|'-separated kbit/s choices
  UString BitrateLabel;
  UString Title;
  UString OkText;
  UString CancelText;
};

// The progress panel on the asking window; it disappears when released.
class TAudioExportPanel : public TRefObject {
public:
  virtual void SetProgress(int32_t percent, const UString& text) = 0;
};

// Filled by the converter window's dialogs; false when cancelled (or unset).
using TAudioExportOptionsHook = TMethod<bool(TFormServices* owner, TAudioExportOptions& options)>;
using TAudioExportPanelHook = TMethod<TRef<TAudioExportPanel>(TFrameControl* owner)>;
extern TAudioExportOptionsHook AudioExportOptionsHook;
extern TAudioExportPanelHook AudioExportPanelHook;

// A job on its way from the worker to the main thread.
class TCreateInfo : public TRefObject {
public:
  TRef<TIniFile> Document;
  UString FileName;
  uint8_t Format = kAudioExportWav;
  int32_t Bitrate = 0;  // bit/s
  bool Result = false;
};

class TZylAudioExport : public TAppPostMonitor {
public:
  // Made and started; the worker waits for a job.
  static TRef<TZylAudioExport> Create();

  using TAppPostMonitor::Start;
  // Asks and hands the job over; true when a job was handed over.
  bool Start(TFormServices* services, bool hasSound, TFrameControl* panelOwner, const UString& defaultFileName,
             TRef<TIniFile> document);
  // Stores the next job; the worker wakes (every lock wakes the waiter).
  void SetJob(const UString& fileName, TRef<TIniFile> document, uint8_t format, int32_t bitrate);

  // For the owner and tests.
  TAudioExportPanel* Panel() const noexcept { return fPanel.Get(); }
  void Cleanup() override;

  // The hidden name beside the file the export writes until it is complete
  // (PartialOutputPath): no file of the user's can bear it.
  static UString WorkFileName(const UString& fileName);

protected:
  void HandleMessage(int32_t code, TRefObject* data) override;
  void Execute() override;

  // Seams: the save dialog (false when cancelled), the message box and the
  // conversion (true on success; progress through ReportProgress).
  virtual bool ChooseFile(const UString& filter, const UString& extension, UString& fileName);
  virtual void Inform(const UString& text, const UString& caption);
  virtual bool Convert(TIniFile* document, const UString& fileName, uint8_t format, int32_t bitrate);

public:
  // The conversion's progress, from the worker: at most one message waits,
  // and it carries the latest percent.
  void ReportProgress(int64_t position, int64_t total);

private:
  UString fPendingFile;
  TRef<TIniFile> fDocument;
  uint8_t fFormat = kAudioExportWav;
  int32_t fBitrate = 0;
  TRef<TAudioExportPanel> fPanel;
  bool fProgressPending = false;
  int32_t fPercent = 0;
  TFormServices* fServices = nullptr;  // the asking window; not owned
};

}  // namespace tamrel
