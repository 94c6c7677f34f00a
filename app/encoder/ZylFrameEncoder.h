// The encoder window: the progress view of an encode and the driver of its
// jobs. TZylFrameEncoder fills its owner control (a window's root in the
// "-encoder" mode, or the task panel when embedded), starts one TZylEncoder
// per project of its parameter string and polls it on frame ticks: a
// preview of the frame being encoded, the bars of the item and of all
// items, elapsed and remaining time and the speed; Pause, Cancel, Close,
// Play and Show in folder. After the last item the window is done: the
// buttons of the end are shown and sleep prevention ends.
//
// It lives in the application library because it shows standard controls,
// whose library links after the encoder.
//
// Main thread only; the job is read through its locked accessors.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "app/encoder/AuthoringMonitor.h"
#include "app/encoder/EncodeOpening.h"
#include "core/base/Hooks.h"
#include "core/base/SysObj.h"
#include "core/base/kpTypes.h"
#include "encoder/params/EncoderParams.h"
#include "ui/services/kxFormServices.h"

namespace tamrel {

class TFrameButton;
class TFrameCaption;
class TFrameImage;
class TFrameMemo;
class TFramePanel;
class TFrameSmallProgress;
class TFrameSource;
class TImage;
class TZylEncoder;
class TZylFrameEncoder;

inline constexpr char16_t kEncoderPlacementFileName[] = u"encoderprogress.ini";
inline constexpr char16_t kEncoderPlacementSection[] = u"EncoderProgress";
inline constexpr char16_t kEncoderPlacementKey[] = u"FormPlacement";
inline constexpr int32_t kEncoderDefaultWidth = 800;
inline constexpr int32_t kEncoderDefaultHeight = 600;
// The window does its work at most this often; embedded in the task list,
// where the encode is watched rather than driven, at most every
// kEmbeddedEncoderTickMs, so that its bars, texts and preview change
// together in one paint a few times a second.
inline constexpr int32_t kEncoderTickMs = 200;
inline constexpr int32_t kEmbeddedEncoderTickMs = 500;
// What a conversion the user stopped says of itself, in the user's
// language: the task list's reason for its item and the encoder window's
// status.
UString EncodeCancelledText();

// "hh:mm:ss" of a millisecond count; the hours are not limited to 24, each
// part has at least two digits. Negative counts show as zero.
UString EncoderTimeText(int64_t ms);
// The speed with at most two decimals, trailing zeros (and point) dropped.
UString EncoderSpeedText(double fps);
// (100 - p) x e / p rounded to the nearest integer; 0 while p <= 0.000001.
int32_t EncoderRemainingMs(double progress, int32_t elapsedMs);

// The displayed rectangle of an image of the size fitted into the area
// with its aspect kept, centred.
TRect FitRectKeepingAspect(TPoint imageSize, TPoint areaSize);

// The owner's callbacks; the data an owner needs is bound into the method.
using TEncoderCloseProc = TMethod<void(bool success)>;
using TEncoderFinishedProc = TMethod<void(TZylFrameEncoder* window)>;
using TEncoderPolledProc = TMethod<void(TZylFrameEncoder* window)>;

class TZylFrameEncoder : public TFormComponent {
public:
  // Use Create (or RunEncoder): the controls are built by Init.
  TZylFrameEncoder(TFrameControl* owner, bool followOwner);
  static TRef<TZylFrameEncoder> Create(TFrameControl* owner);

  void Init() override;
  void Cleanup() override;
  void HandleEvent(TRefObject* sender, int32_t eventId, TRefObject* data) override;
  void Resized() override;
  void FrameTick() override;

  // Parses the parameter string and starts the first job at once. An
  // opening of this very string's first item made beforehand is taken over
  // instead (its job is polled from the tick after it opened); one of
  // another string is let go. A source of the first item's clip opened
  // beforehand is offered to its job (TZylEncoder::OfferOpenedClip).
  void SetParams(const UString& text, TRef<TEncodeOpening> opening = nullptr, TRef<TFrameSource> clip = nullptr);
  // Inside the task panel: the panel has its own buttons, and the window
  // works at the embedded pace.
  void SetEmbedded();
  void CancelClicked();
  void CloseClicked();
  // For an uploading component (upload kind), from any thread. The first
  // answers whether the user cancelled.
  bool ReportUploadProgress(int32_t perMille, int32_t msToEnd);
  void ReportUploadDone(const UString& resultText);
  void FitPreview();
  // The job's newest preview, when it made one since the last look.
  void ShowLatestPreview();
  // Puts the current placement of the holding window into the placement file.
  void SavePlacement();
  // Applies the placement file's text (800 x 600 scaled when it is missing
  // or does not parse).
  void RestorePlacement();

  // At the end of the program: stops and releases the job (waiting for its
  // threads) and lets the own window go, without asking.
  void Shutdown();
  // The window RunEncoder made for the component: kept until clean-up.
  void AdoptWindow(TRef<TFormServices> window) { fOwnWindow = std::move(window); }

  double GetFps() const noexcept { return fFps; }
  int32_t GetElapsedMs() const noexcept { return fElapsedMs; }

  // Set by the owner before the first tick. OnClose replaces the window's
  // own closing; OnFinished hears of the end of the last item and of Cancel.
  TEncoderCloseProc OnClose;
  TEncoderFinishedProc OnFinished;
  // Hears of every poll of the running job within the tick that made it,
  // so that what the owner shows of the encode changes in the same paint.
  TEncoderPolledProc OnPolled;

  // --- State, for the owner and for tests ---
  // The item's job; waits while its opening still runs.
  TZylEncoder* Job();
  // The item's opening runs yet: its job is not to be asked.
  bool Opening() const noexcept { return fOpening && !fOpening->Opened(); }
  const TEncoderParams& Params() const noexcept { return fParams; }
  const TEncodeItems& Items() const noexcept { return fItems; }
  int32_t ItemIndex() const noexcept { return fItemIndex; }
  bool Finished() const noexcept { return fFinished; }
  bool Success() const noexcept { return fSuccess; }
  bool Embedded() const noexcept { return fEmbedded; }
  int32_t TickInterval() const noexcept { return fTickMs; }
  bool PreviewEncode() const noexcept { return fPreviewEncode; }
  bool CloseRequested() const noexcept { return fCloseRequested; }
  bool Cancelled();
  bool SleepPrevented() const noexcept { return fSleepPrevented; }
  // The window's progress indicator (0..1), shown or not.
  double IndicatorValue() const noexcept { return fIndicator; }
  TPoint PreviewArea() const noexcept { return fPreviewArea; }
  TRect ReadyCheckRect() const noexcept { return fReadyCheckRect; }
  const UString& PlacementFile() const noexcept { return fPlacementFile; }

  TFramePanel* MainPanel() const noexcept { return fMainPanel; }
  TFramePanel* PreviewPanel() const noexcept { return fPreviewPanel; }
  TFramePanel* Separator() const noexcept { return fSeparator; }
  TFrameButton* PauseButton() const noexcept { return fPauseButton; }
  TFrameButton* CancelButton() const noexcept { return fCancelButton; }
  TFrameButton* CloseButton() const noexcept { return fCloseButton; }
  TFrameButton* PlayButton() const noexcept { return fPlayButton; }
  TFrameButton* ShowInFolderButton() const noexcept { return fShowButton; }
  TFrameCaption* TimeElapsedCaption() const noexcept { return fTimeElapsed; }
  TFrameCaption* TimeRemainingCaption() const noexcept { return fTimeRemaining; }
  TFrameCaption* FpsCaption() const noexcept { return fFpsCaption; }
  TFrameCaption* OutputCaption() const noexcept { return fOutputCaption; }
  TFrameCaption* LinkCaption() const noexcept { return fLinkCaption; }
  TFrameCaption* ProgressLabel() const noexcept { return fProgressLabel; }
  TFrameCaption* TotalProgressCaption() const noexcept { return fTotalCaption; }
  TFrameImage* PreviewImage() const noexcept { return fPreviewImage; }
  TFrameImage* ReadyCheckImage() const noexcept { return fReadyCheck; }
  TFrameSmallProgress* ItemBar() const noexcept { return fItemBar; }
  TFrameSmallProgress* TotalBar() const noexcept { return fTotalBar; }
  TFrameMemo* NoticeMemo() const noexcept { return fNoticeMemo; }
  TFrameMemo* HtmlMemo() const noexcept { return fHtmlMemo; }
  TFramePanel* HtmlHelpPanel() const noexcept { return fHelpPanel; }
  // The disc stage: from the muxer's start to its completion.
  bool DiscMuxing() const noexcept { return fDiscMuxing; }

  // The stages after the last item of the HTML5 and the disc kinds.
  // Writes the page that plays OutputFile beside it (extension "html") and
  // shows its video element in the HTML memo.
  void WriteHtmlPage();
  // Writes the description of every output into the temporary folder and
  // starts the muxer on it; the stage ends at once, failed, without a
  // muxer program or when a path cannot be described.
  void StartDiscMuxer();
  // The muxer ended (main thread).
  void DiscMuxerDone(bool succeeded);

protected:
  // Seams for tests: the job of each item, the question of a message box
  // (the pressed index), opening and revealing files, and sleep prevention.
  virtual TRef<TZylEncoder> NewJob();
  virtual int32_t Ask(const UString& text, const UString& caption, const std::vector<UString>& buttons);
  virtual void OpenDocument(const UString& path);
  virtual void RevealFile(const UString& path);
  virtual void PreventSleep(bool on);

private:
  void BuildControls();
  TFrameCaption* NewCaption(TFrameControl* parent, const char16_t* name);
  TFrameButton* NewWindowButton(const char16_t* name, const UString& text);
  // Starts the current item's job; a job that cannot start ends its item
  // at once (on the next tick), failed.
  void StartItem();
  // Takes the job of an opening over when it has opened, or waiting for it;
  // false while it still opens.
  bool TakeOpenedJob(bool wait);
  void PollRunningJob();
  void ItemEnded();
  void AllItemsEnded();
  // Shows the end of the window; completed fills the bars.
  void FinishWindow(bool completed);
  void PlaceHtmlMemo();
  UString HtmlPageValue(TRefObject* sender, const UString& name);
  bool HtmlPageSection(TRefObject* sender, const UString& name);
  static void AuthoringDone(TZylFrameEncoder* window, bool succeeded);
  void PollUpload();
  void ShowEndButtons();
  void HideProgressRows();
  // The progress label alone stays, saying that the run was stopped.
  void ShowCancelled();
  // A stop was answered: the progress rows give way to "Cancelled" and
  // Close (unless embedded).
  void ShowStopped();
  // Close, once shown, is the window's default and cancel button and takes
  // the focus from the hidden Cancel.
  void ShowCloseButton();
  void SetIndicator(double value);
  void SetBar(TFrameSmallProgress* bar, double percent);
  void SetTimeCaptions(int32_t elapsedMs, int32_t remainingMs);
  void SetFpsCaption(double fps);
  void SizeToText(TFrameCaption* caption);
  void LayoutRows();
  // Flows the shown time captions after the item bar, wrapping to lines
  // below it (from the margin) where a line is full; places them on the
  // bar's line at rowTop when asked. Answers the number of lines, the bar's
  // own counted.
  int32_t FlowTimeCaptions(int32_t rowTop, bool place);
  int32_t TimeLineStep();
  // The usual least width, or the buttons' row where long texts need more.
  int32_t LeastWidth();
  void PlaceOffscreen(TFrameControl* control);
  // Sleep prevention ends with the window's work: after the last item and
  // its following stage, and at clean-up.
  void EndWork();
  void StopJob();
  // Stops the job and waits (at most 10 s) until its thread has closed the
  // output, so nothing the thread uses goes before it.
  void StopAndReleaseJob();
  // Clears the services' close query when it is this encoder's.
  void ReleaseCloseQuery();
  void ReleaseOwnWindow();
  bool CloseQuery(TFormServices* services);
  void MarkCancelled();
  void CloseWindow();
  bool AskStopEncoding();
  int32_t Scaled(double value) { return ScaleX(value); }

  TFormServices* fServices = nullptr;  // of the holding window; not owned
  TRef<TFormServices> fOwnWindow;      // set in the "-encoder" mode
  TRef<TZylEncoder> fJob;
  TRef<TEncodeOpening> fOpening;  // the first item's, until it opened
  TRef<TFrameSource> fOfferedClip;  // the first item's, until its job starts
  TRef<TAuthoringMonitor> fAuthoring;
  bool fDiscMuxing = false;
  bool fHtmlShown = false;
  bool fConstructed = false;

  // Controls: plain links, their parents own them.
  TFramePanel* fMainPanel = nullptr;
  TFrameButton* fPauseButton = nullptr;
  TFrameButton* fCancelButton = nullptr;
  TFrameButton* fCloseButton = nullptr;
  TFrameButton* fPlayButton = nullptr;
  TFrameButton* fShowButton = nullptr;
  TFrameCaption* fTimeElapsed = nullptr;
  TFrameCaption* fTimeRemaining = nullptr;
  TFrameCaption* fOutputCaption = nullptr;
  TFrameCaption* fFpsCaption = nullptr;
  TFrameCaption* fLinkCaption = nullptr;
  TFrameCaption* fProgressLabel = nullptr;
  TFrameCaption* fTotalCaption = nullptr;
  TFramePanel* fSeparator = nullptr;
  TFrameImage* fReadyCheck = nullptr;
  TFrameMemo* fHtmlMemo = nullptr;
  TFramePanel* fPreviewPanel = nullptr;
  TFramePanel* fHelpPanel = nullptr;
  TFrameCaption* fHelpCaption = nullptr;
  TFrameMemo* fNoticeMemo = nullptr;
  TFrameImage* fPreviewImage = nullptr;
  TFrameSmallProgress* fItemBar = nullptr;
  TFrameSmallProgress* fTotalBar = nullptr;

  double fFps = 0;
  int32_t fElapsedMs = 0;
  int32_t fItemIndex = 0;
  TEncodeItems fItems;
  TPoint fPreviewArea{0, 0};
  // Lines the time captions took at the last resize.
  int32_t fTimeLines = 1;
  TRect fReadyCheckRect{0, 0, 0, 0};
  TRect fHtmlMemoRect{0, 0, 0, 0};
  int32_t fPreviewTime = 0;
  int32_t fLabelTime = 0;
  bool fPreviewEncode = false;
  bool fOutputOpened = false;
  bool fFinished = false;
  bool fSuccess = false;
  bool fLinkShown = false;
  bool fCancelled = false;  // under the encoder state lock
  TEncoderParams fParams;
  UString fPlacementFile;
  bool fCloseRequested = false;
  bool fEmbedded = false;
  bool fNoticeShown = false;
  bool fParamsSet = false;
  bool fJobStarted = false;
  bool fWorkEnded = false;
  bool fSleepPrevented = false;
  bool fTicked = false;
  int64_t fLastTick = 0;
  int32_t fTickMs = kEncoderTickMs;
  double fIndicator = 0;
  // The upload state, under the encoder state lock.
  int32_t fUploadPerMille = 0;
  int32_t fUploadMsToEnd = 0;
  UString fUploadResult;
  bool fUploadDone = false;
};

// The "-encoder" mode: without an owner a top-level window is made and its
// root is the owner; the placement is restored, the window shown and the
// parameters set. The window component, or nil when no window could be made.
TRef<TZylFrameEncoder> RunEncoder(const UString& parameters, TFrameControl* owner);

}  // namespace tamrel
