#include "app/tasks/VCTaskFrame.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "app/data/vcProgramData.h"
#include "app/encoder/ZylFrameEncoder.h"
#include "app/media/vcClockTexts.h"
#include "app/panels/kxVCViewerPanel.h"
#include "app/tasks/vcPartialOutputs.h"
#include "app/tasks/vcTaskList.h"
#include "controls/bevels/kxFrameBevel.h"
#include "controls/dialogs/kxFrameMessageBox.h"
#include "controls/options/kxFrameListBox.h"
#include "controls/options/kxFrameToolBar.h"
#include "controls/standard/kxStdFrameControls.h"
#include "core/base/FreedMemory.h"
#include "core/base/Hooks.h"
#include "core/files/kpFileUtils.h"
#include "core/files/kpFileUtilsEx.h"
#include "core/files/kxFolderMonitor.h"
#include "core/files/kxTempFolders.h"
#include "core/log/kxLog.h"
#include "core/text/kxStrings.h"
#include "core/text/kxUTF8.h"
#include "core/time/kxClock.h"
#include "encoder/job/ZylEncoder.h"
#include "formats/local/kxLocal.h"
#include "formats/objtext/kxIni.h"
#include "platform/launch/linuxLaunch.h"
#include "ui/controls/kxFrameCaption.h"
#include "ui/controls/kxFrameList.h"
#include "ui/themes/kxZYLDialogTheme.h"

namespace tamrel {

UString TEncoderProgData::GetDataFolder() { return ProgramData()->DataFolder; }
UString TEncoderProgData::GetVersionFolder() { return ProgramData()->VersionFolder; }
UString TEncoderProgData::GetResourcesFolder() { return ProgramData()->ResourcesFolder; }

namespace {

TProgInfoFactory gPreviousFactory;

TRef<TProgDummy> MakeEncoderProgData() { return MakeRef<TEncoderProgData>(); }

}  // namespace

void InitializeVCTaskFrame() {
  gPreviousFactory = InstallHook(ProgInfoFactory, TProgInfoFactory::Of<&MakeEncoderProgData>());
}

void FinalizeVCTaskFrame() {
  ProgInfoFactory = gPreviousFactory;
  gPreviousFactory = TProgInfoFactory();
}

UString FormatSeconds(int64_t seconds) {
  seconds = std::max<int64_t>(seconds, 0);
  const auto minutesAndSeconds = [](int64_t s) { return TwoDigits(s / 60) + u":" + TwoDigits(s % 60); };
  if (seconds <= 3600) return minutesAndSeconds(seconds);
  return Int64ToText(seconds / 3600) + u":" + minutesAndSeconds(seconds % 3600);
}

UString FormatMilliseconds(int64_t ms) {
  ms = std::max<int64_t>(ms, 0);
  UString fraction = Int64ToText(ms % 1000);
  while (fraction.size() < 3) fraction.insert(0, 1, u'0');
  return FormatSeconds(ms / 1000) + u"." + fraction;
}

namespace tasklist {
namespace {

// 96-DPI units.
constexpr int32_t kMargin = 10;
constexpr int32_t kGap = 3;
constexpr int32_t kButtonBarHeight = 48;
constexpr int32_t kButtonWidth = 125;
constexpr int32_t kStatusBarHeight = 23;
constexpr int32_t kStatusBarGap = 10;
constexpr int32_t kElapsedMinWidth = 170;
constexpr int32_t kFpsMinWidth = 100;
constexpr int32_t kListWidth = 240;
constexpr int32_t kSplitterWidth = 5;
constexpr int32_t kMinWindowWidth = 800;
constexpr int32_t kMinWindowHeight = 600;
constexpr int32_t kDefaultWindowWidth = 1080;
constexpr int32_t kDefaultWindowHeight = 650;
constexpr int32_t kWarningIcon = 4;
constexpr int32_t kStatusElapsed = 0;
constexpr int32_t kStatusFps = 1;

// The reasons recorded in a skipped item's "Error".
constexpr char16_t kEncodeFailedReason[] = u"The encoder failed";
constexpr char16_t kEncoderStartReason[] = u"The encoder could not start: ";
// Shown in place of the preview of a finished output the viewer cannot read.
constexpr char16_t kPreviewReason[] = u"The output cannot be previewed: its video could not be read";

template <class T>
T* Adopt(T* control) {
  if (control) TRefObject::DropReference(control);
  return control;
}

TFrameControl* NewStatusCaption(TEventHandler*, TDrawFrame* frame, const UString&) {
  TFrameCaption* caption = NewFrameCaption(frame, TByteString());
  if (caption) caption->SetAlignment(kCaptionAlignLeft);
  return caption;
}

// Shown or hidden: a disabled control is still drawn (greyed), so a hidden
// one is also invisible.
void ShowControl(TFrameControl* control, bool shown) {
  control->SetEnabled(shown);
  control->SetVisible(shown);
}

bool SameDocumentDate(const TDateTime& a, const TDateTime& b) {
  return a.Year == b.Year && a.Month == b.Month && a.Day == b.Day && a.Hour == b.Hour && a.Minute == b.Minute &&
         a.Second == b.Second && a.Millisecond == b.Millisecond;
}

// Two decimals always ("25.00"), '.' as the separator.
UString FpsText(double fps) {
  if (!std::isfinite(fps)) return FloatToTextSep(2, u'.', fps);
  const int64_t hundredths = static_cast<int64_t>(std::nearbyint(fps * 100));
  return Int64ToText(hundredths / 100) + u"." + TwoDigits(hundredths % 100);
}

// The encoder sets up the window it is made in as its own: its close
// question and its least size (that of the encoder window alone). The task
// list's window keeps both of its own, and an embedded encoder asks nothing.
class TWindowSetupKeeper {
public:
  explicit TWindowSetupKeeper(TFormServices* services) : fServices(services) {
    if (!fServices) return;
    fCloseQuery = fServices->OnCloseQuery;
    fMinSize = fServices->MinSize();
  }
  ~TWindowSetupKeeper() {
    if (!fServices) return;
    fServices->OnCloseQuery = fCloseQuery;
    fServices->SetMinSize(fMinSize);
  }
  TWindowSetupKeeper(const TWindowSetupKeeper&) = delete;
  TWindowSetupKeeper& operator=(const TWindowSetupKeeper&) = delete;

private:
  TFormServices* fServices;
  TCloseQueryProc fCloseQuery;
  TPoint fMinSize{};
};

}  // namespace

// ---- Giving freed memory back ----

void TTrimSchedule::Start(int64_t now) noexcept {
  fNextAt = now + kIntervalMs;
  fRoundsLeft = kRounds;
}

bool TTrimSchedule::Due(int64_t now) noexcept {
  if (fRoundsLeft == 0 || now < fNextAt) return false;
  --fRoundsLeft;
  fNextAt = now + kIntervalMs;
  return true;
}

// ---- The task panel ----

TFrameTaskPanel::TFrameTaskPanel(TDrawFrame* frame) : TFrameControl(frame) {
  SetNameText(TByteString::FromText(u"TFrameTaskPanel"));
  BuildControls();
  Layout();
}

TFrameButton* TFrameTaskPanel::NewPanelButton(const char16_t* name) {
  TFrameButton* button = Adopt(NewButton(fButtonBar->NewChildFrame(), TByteString::FromText(name)));
  button->SetWidthMode(kButtonSizeAtLeastDefault | kButtonSizeFollowCaption);
  TFrameControl::GetEvents(button)->Subscribe(kCtlClick, this);
  return button;
}

void TFrameTaskPanel::BuildControls() {
  fContentPanel = Adopt(NewFramePanel(NewChildFrame(), TByteString::FromText(u"ContentPanel")));
  fButtonBar = Adopt(NewFramePanel(NewChildFrame(), TByteString::FromText(u"ButtonBar")));
  const char16_t* names[tb_Count] = {u"Start", u"Play", u"ShowInFolder", u"Pause", u"Stop", u"Close"};
  for (int32_t i = 0; i < tb_Count; ++i) fButtons[i] = NewPanelButton(names[i]);
  for (TTaskButton hidden : {tb_Play, tb_ShowInFolder, tb_Pause, tb_Stop, tb_Close}) ShowControl(fButtons[hidden], false);

  fResultViewer = NewVCViewerPanel(this);
  ShowControl(fResultViewer.Get(), false);

  fOutputCaption = Adopt(NewFrameCaption(NewChildFrame(), TByteString::FromText(u"OutputCaption")));
  fOutputCaption->SetAlignment(kCaptionAlignLeft);
  ShowControl(fOutputCaption, false);
  fReasonCaption = Adopt(NewFrameCaption(NewChildFrame(), TByteString::FromText(u"ReasonCaption")));
  fReasonCaption->SetAlignment(kCaptionAlignLeft);
  ShowControl(fReasonCaption, false);

  fStatusBar = Adopt(NewFramePanel(NewChildFrame(), TByteString::FromText(u"StatusBar")));
  fStatusHelper = NewStatusBarHelper(fStatusBar, u"StatusBarHelper", true);
  fStatusHelper->HoldRealign();
  fStatusHelper->AddItem(kStatusElapsed, &NewStatusCaption, u"TimeElapsed", UString());
  fStatusHelper->AddItem(kStatusFps, &NewStatusCaption, u"Status_FPS", UString());
  fStatusHelper->SetMargins(ScaleX(5), ScaleY(2), ScaleX(5), ScaleY(2));
  fStatusHelper->SetSpacing(ScaleX(30));
  fStatusHelper->ReleaseRealign();
  CreateBorder(fStatusBar, kBorderStyleOneColor, kBorderEdgesAll, 1);
  ShowControl(fStatusBar, false);
  UpdateTexts();
}

TFrameCaption* TFrameTaskPanel::TimeElapsedCaption() const {
  return fStatusHelper ? dynamic_cast<TFrameCaption*>(fStatusHelper->GetItemControl(kStatusElapsed)) : nullptr;
}

TFrameCaption* TFrameTaskPanel::FpsCaption() const {
  return fStatusHelper ? dynamic_cast<TFrameCaption*>(fStatusHelper->GetItemControl(kStatusFps)) : nullptr;
}

void TFrameTaskPanel::UpdateTexts() {
  const auto set = [](TFrameButton* button, const UString& text) {
    button->GetCaption()->SetText(text);
    button->SetSize(button->GetWidth(), button->GetHeight());
  };
  set(fButtons[tb_Start], Translate(u"Common", u"BtnStart", u"?Start?"));
  set(fButtons[tb_Play], Translate(u"VideoOutput", u"BtnPlay", u"?Play?"));
  set(fButtons[tb_ShowInFolder], Translate(u"Common", u"ShowInFinder", u"?ShowInFolder?"));
  // The button reads as its command: Pause while running, Resume while paused.
  set(fButtons[tb_Pause], fPaused ? Translate(u"Common", u"BtnResume", u"?Resume?")
                                  : Translate(u"Objects", u"M_BtnPause", u"?Pause?"));
  set(fButtons[tb_Stop], Translate(u"Common", u"BtnStop", u"?Canceled?"));
  set(fButtons[tb_Close], Translate(u"Common", u"BtnClose", u"?Close?"));
}

void TFrameTaskPanel::Resized() {
  TFrameControl::Resized();
  Layout();
}

bool TFrameTaskPanel::ContainsPoint(int32_t /*x*/, int32_t /*y*/) { return false; }

void TFrameTaskPanel::Layout() {
  if (!fButtonBar) return;
  const int32_t m = ScaleX(kMargin);
  const int32_t g = ScaleY(kGap);
  const int32_t w = Width();
  const int32_t h = Height();
  const int32_t barHeight = ScaleY(kButtonBarHeight);
  fButtonBar->SetBoundsRect(TRect{0, h - barHeight, w, h});
  fContentPanel->SetBoundsRect(TRect{0, 0, w, std::max(h - barHeight, 0)});
  if (fEncoder) fEncoder->SetBoundsRect(TRect{0, 0, fContentPanel->Width(), fContentPanel->Height()});

  const int32_t captionHeight = fOutputCaption->GetHeight();
  int32_t captionTop = h - barHeight - g - captionHeight;
  if (fStatusBar) captionTop -= ScaleY(kStatusBarHeight) + ScaleY(kStatusBarGap);
  fOutputCaption->SetBoundsRect(TRect{m, captionTop, w, captionTop + captionHeight});
  // Beside a finished output the reason (why it is not previewed) stands
  // above the output's path; a skipped task's takes the path's place.
  const bool reasonAbove = fOutputCaption->IsEnabled() && fReasonCaption->IsEnabled();
  const int32_t reasonTop = reasonAbove ? captionTop - g - captionHeight : captionTop;
  fReasonCaption->SetBoundsRect(TRect{m, reasonTop, w, reasonTop + captionHeight});
  fResultViewer->SetBoundsRect(TRect{0, 0, w, std::max((reasonAbove ? reasonTop : captionTop) - g, 0)});

  for (TFrameButton* button : fButtons) button->SetSize(std::max(button->GetWidth(), ScaleX(kButtonWidth)), button->GetHeight());
  const auto top = [&](TFrameButton* button) { return (barHeight - button->Height() + 1) / 2; };
  TFrameButton* start = fButtons[tb_Start];
  start->SetPosition(2 * m, top(start));
  fButtons[tb_ShowInFolder]->SetPosition(start->GetBounds().Right + m, top(fButtons[tb_ShowInFolder]));
  // Stop, Close and Play take turns at the right edge, each as wide as its
  // text; Pause stands left of the widest.
  int32_t rightLeft = w;
  for (TTaskButton right : {tb_Stop, tb_Close, tb_Play}) {
    fButtons[right]->SetPosition(w - 2 * m - fButtons[right]->Width(), top(fButtons[right]));
    rightLeft = std::min(rightLeft, fButtons[right]->GetPosition().X);
  }
  TFrameButton* pause = fButtons[tb_Pause];
  pause->SetPosition(rightLeft - m - pause->Width(), top(pause));

  const int32_t statusTop = fOutputCaption->GetBounds().Bottom + ScaleY(kStatusBarGap);
  fStatusBar->SetBoundsRect(TRect{ScaleX(4), statusTop, ScaleX(4) + w - 2 * m, statusTop + ScaleY(kStatusBarHeight)});
  SizeStatusCaptions();
}

void TFrameTaskPanel::SizeStatusCaptions() {
  if (!fStatusHelper) return;
  fStatusHelper->HoldRealign();
  const int32_t minimum[] = {ScaleX(kElapsedMinWidth), ScaleX(kFpsMinWidth)};
  for (int32_t i : {kStatusElapsed, kStatusFps}) {
    if (auto* caption = dynamic_cast<TFrameCaption*>(fStatusHelper->GetItemControl(i)))
      caption->SetSize(std::max(caption->GetWidth(), minimum[i]), caption->GetHeight());
  }
  fStatusHelper->ReleaseRealign();
  fStatusHelper->Realign();
}

TTaskData* TFrameTaskPanel::ActiveTask() const {
  if (fActiveGuid.empty() || !OnFindTask) return nullptr;
  return OnFindTask(fActiveGuid);
}

void TFrameTaskPanel::SetShownTask(TTaskData* task) {
  fShownTask = TRef<TTaskData>::Share(task);
  UpdateView();
  UpdateButtons();
  if (task && fActiveGuid.empty() && task->GetTaskState() == ts_Waiting) {
    fActiveGuid = task->Guid();
    StartNextItem(false);
  }
}

void TFrameTaskPanel::SkipItem(TTaskData* task, int32_t index, const UString& reason) {
  Log(u"Task " + task->Guid() + u", item " + IntegerToText(index + 1) + u" skipped: " + reason);
  task->SetItemError(index, reason);
  task->SetItemState(index, ts_Skipped);
}

bool TFrameTaskPanel::StartNextItem(bool restart) {
  if (fPaused) return false;
  if (fEncoder) RetireEncoder();
  if (restart && fShownTask) {
    for (int32_t i = 0; i < fShownTask->ItemCount(); ++i) {
      fShownTask->SetItemError(i, UString());
      fShownTask->SetItemState(i, ts_Waiting);
    }
    fActiveGuid = fShownTask->Guid();
  }
  // Hold the task: a rescan inside the calls below may replace the row's.
  TRef<TTaskData> task = TRef<TTaskData>::Share(ActiveTask());
  const auto idle = [this] {
    fActiveGuid.clear();
    fItemIndex = -1;
    UpdateButtons();
    return false;
  };
  if (!task || task->GetTaskState() != ts_Waiting) return idle();
  // A converter edits the task: its rewrite would race this encode. The
  // rescan after the edit starts it.
  if (TaskEditHeld(task.Get())) return idle();

  // The result view gives way to the encode; a preview stops playing and
  // is made anew afterwards, as the encode may rewrite its file.
  fResultViewer->Stop(true);
  ShowControl(fResultViewer.Get(), false);
  ForgetPreview();
  ShowControl(fOutputCaption, false);
  ShowControl(fReasonCaption, false);
  ShowControl(fStatusBar, false);
  UpdateButtons();

  const int32_t index = FirstWaitingItem(task.Get());
  if (index < 0) return idle();

  // The item's project lives in a folder of its own, which goes with the
  // item's encoder. An early start that is not this item's goes first: its
  // job must not run beside this one.
  TPreparedItem item;
  if (TRef<TEarlyItemStart> early = std::move(fEarlyStart); early && early->StartsItem(task.Get(), index))
    item = early->TakeItem();
  if (item.Params.empty()) item = PrepareItem(task.Get(), index);
  // An item that cannot start is recorded skipped with the reason, and the
  // list moves on: it never stays waiting in silence.
  const auto cannotStart = [&](const UString& reason) {
    SkipItem(task.Get(), index, reason);
    idle();
    UpdateView();
    if (!fFinishing && OnTaskFinished) OnTaskFinished(this, task.Get());
    return false;
  };
  if (!item.Problem.empty()) return cannotStart(item.Problem);

  // The document as the item was prepared from it (an early start checked
  // it opened this one): a rewrite since, even before this line, makes its
  // result void.
  fItemHasDate = task->HasFileDate();
  fItemDocumentDate = task->GetFileDate();
  fItemIndex = index;

  Log(u"Task " + task->Guid() + u", item " + IntegerToText(index + 1) + u" starts: " + item.Params);
  try {
    {
      const TWindowSetupKeeper keeper(FormServicesOfControl(this));
      fEncoder = NewEncoder(fContentPanel);
    }
    fItemFolder = std::move(item.Folder);
    fEncoder->OnFinished = TEncoderFinishedProc::Bind<&TFrameTaskPanel::EncoderEnded>(this);
    fEncoder->OnPolled = TEncoderPolledProc::Bind<&TFrameTaskPanel::EncoderPolled>(this);
    fEncoder->SetEmbedded();
    fEncoder->SetParams(item.Params, std::move(item.Opening), std::move(item.Clip));
  } catch (const std::exception& error) {
    // Out of descriptors or memory, say: the encoder window never came up.
    if (fEncoder) RetireEncoder();
    return cannotStart(kEncoderStartReason + Utf8ToUtf16(error.what()));
  }
  fEncoder->SetBoundsRect(TRect{0, 0, fContentPanel->Width(), fContentPanel->Height()});
  fPolled = false;
  // The panel shows the task under way: beside another task's result its
  // buttons would act on that one.
  if (fShownTask != task) {
    fShownTask = task;
    UpdateView();
  }
  UpdateButtons();
  RequestFrameTick();
  return true;
}

void TFrameTaskPanel::EncoderEnded(TZylFrameEncoder* encoder) {
  if (encoder != fEncoder.Get()) return;
  // A cancel reports before the item's end, a finished encode after it.
  EncodeFinished(encoder->Finished() && encoder->Success() && !encoder->Cancelled());
}

void TFrameTaskPanel::NoteItemFigures(TTaskData* task) {
  TZylEncoder* job = fEncoder ? fEncoder->Job() : nullptr;
  if (!job) return;
  const int32_t elapsed = job->GetElapsedMs();
  const TEncoderParams& params = fEncoder->Params();
  double fps = fEncoder->GetFps();
  if (elapsed > 0 && params.FrameRateDen > 0 && params.FrameRateNum > 0)
    fps = job->DurationMs() * (static_cast<double>(params.FrameRateNum) / params.FrameRateDen) / elapsed;
  if (elapsed > 0) task->ElapsedMs = elapsed;
  if (fps > 0) task->Fps = fps;
}

void TFrameTaskPanel::EncodeFinished(bool success) {
  const bool cancelled = fEncoder && fEncoder->Cancelled();
  TRef<TTaskData> task = TRef<TTaskData>::Share(ActiveTask());
  const bool wasFinishing = std::exchange(fFinishing, true);
  bool done = true;
  if (task) {
    const int32_t index = FirstWaitingItem(task.Get());
    TFileParams info;
    const bool exists = GetFileInfo(task->DocumentPath(), info);
    // Rewritten by a converter while this item encoded: the old encode
    // counts for nothing, the new document runs after the rescan.
    const bool rewritten = exists && (!fItemHasDate || !SameDocumentDate(info.LastWriteTime, fItemDocumentDate));
    if (index >= 0 && !rewritten) {
      if (success) {
        NoteItemFigures(task.Get());
        task->SetItemError(index, UString());
        task->SetItemState(index, ts_Finished);
        done = !StartNextItem(false);
      } else {
        SkipItem(task.Get(), index, cancelled ? EncodeCancelledText() : EncodeFailureReason());
      }
    } else if (rewritten) {
      Log(u"Task " + task->Guid() + u" was rewritten while it encoded: the result is not recorded");
    }
  }
  fFinishing = wasFinishing;
  if (done) {
    if (fEncoder) RetireEncoder();
    fActiveGuid.clear();
    fItemIndex = -1;
  }
  UpdateButtons();
  UpdateView();
  if (done && OnTaskFinished) OnTaskFinished(this, task.Get());
}

UString TFrameTaskPanel::EncodeFailureReason() const {
  TZylEncoder* job = fEncoder ? fEncoder->Job() : nullptr;
  const UString text = job ? job->FailureText() : UString();
  return text.empty() ? UString(kEncodeFailedReason) : text;
}

void TFrameTaskPanel::RetireEncoder() {
  TRef<TZylFrameEncoder> encoder = std::move(fEncoder);
  if (!encoder) return;
  encoder->OnFinished = TEncoderFinishedProc();
  encoder->OnPolled = TEncoderPolledProc();
  encoder->OnClose = TEncoderCloseProc();
  if (TZylEncoder* job = encoder->Job()) job->Stop();
  ShowControl(encoder.Get(), false);
  fRetired.push_back(std::move(encoder));
  fRetiredFolders.push_back(std::move(fItemFolder));
  RequestFrameTick();
}

bool TFrameTaskPanel::ReleaseRetired() {
  std::vector<TRef<TZylFrameEncoder>> retired = std::move(fRetired);
  for (TRef<TZylFrameEncoder>& encoder : retired) {
    if (TFrameControl* parent = encoder->Parent()) parent->RemoveChildAt(encoder->IndexInParent());
    encoder.Reset();
  }
  // The encoders that read the projects are gone: so go their folders.
  fRetiredFolders.clear();
  return !retired.empty();
}

void TFrameTaskPanel::TrimWhenSettled(bool released) {
  // What an item's threads held goes back, so that a long queue runs in the
  // memory of one item: at once when the next item runs, else on the first
  // round. A trim takes a fifth of a second of the main thread; a list that
  // is idle (or quits) after its last item need not wait for it.
  if (released) {
    if (fEncoder) ReturnFreedMemory();
    fTrims.Start(ClockMs());
    // A waiting preview follows the first round.
    if (!fPreviewDue.empty()) fPreviewNotBefore = std::max(fPreviewNotBefore, ClockMs() + TTrimSchedule::kIntervalMs);
  }
  if (!fTrims.Pending()) return;
  if (fTrims.Due(ClockMs())) ReturnFreedMemory();
  if (fTrims.Pending()) RequestFrameTick();
}

void TFrameTaskPanel::FrameTick() {
  TrimWhenSettled(ReleaseRetired());
  LoadDuePreview();
}

void TFrameTaskPanel::EncoderPolled(TZylFrameEncoder* encoder) {
  // Polled in the encoder's own tick: the list's row changes in the paint
  // that shows the encoder's bars, never in one of its own.
  if (encoder != fEncoder.Get()) return;
  const int64_t now = ClockMs();
  if (fPolled && now - fLastPoll <= kProgressPollMs) return;
  fPolled = true;
  fLastPoll = now;
  if (OnProgressPoll) OnProgressPoll(this);
}

void TFrameTaskPanel::SetPaused(bool flag) {
  // The job follows the runner's state: an unchanged state leaves it alone,
  // so that restoring the settings never waits for an opening job.
  const bool changed = std::exchange(fPaused, flag) != flag;
  if (changed && fEncoder) {
    if (TZylEncoder* job = fEncoder->Job()) job->SetPaused(flag);
  }
  UpdateTexts();
  Layout();
  UpdateButtons();
}

void TFrameTaskPanel::UpdateButtons() {
  TTaskData* task = fShownTask.Get();
  const uint8_t state = task ? task->GetTaskState() : uint8_t{ts_Waiting};
  const bool active = task && task->Guid() == fActiveGuid;
  ShowControl(fContentPanel, task && state == ts_Waiting);
  fButtons[tb_Start]->SetVisible(task && (fActiveGuid.empty() || !active || fPaused));
  const bool finished = task && state == ts_Finished;
  const bool stop = task && state == ts_Waiting && active;
  ShowControl(fButtons[tb_Play], finished && !stop);
  ShowControl(fButtons[tb_ShowInFolder], finished);
  ShowControl(fButtons[tb_Stop], stop);
  ShowControl(fButtons[tb_Pause], !fActiveGuid.empty());
}

UString TFrameTaskPanel::FirstOutput() const {
  if (!fShownTask || fShownTask->Outputs().empty()) return UString();
  return fShownTask->Outputs().front();
}

void TFrameTaskPanel::UpdateView() {
  TTaskData* task = fShownTask.Get();
  if (!task) return;
  const uint8_t state = task->GetTaskState();
  const bool finished = state == ts_Finished;
  fResultViewer->PressStop();
  ShowControl(fOutputCaption, finished);
  ShowControl(fStatusBar, finished);
  ShowControl(fReasonCaption, state == ts_Skipped);
  const UString output = finished ? FirstOutput() : UString();
  // The output already loaded stays; any other waits hidden, so that no
  // earlier task's output shows.
  if (output.empty() || output != fPreviewed || !fResultViewer->Loaded()) {
    ShowControl(fResultViewer.Get(), false);
    ForgetPreview();
    if (!output.empty() && PathIsFile(output)) SchedulePreview(output);
  }
  if (finished) {
    fOutputCaption->SetText(output);
    const UString unknown = Translate(u"StatusBar", u"Status_Unknown", u"?Unknown?");
    if (TFrameCaption* elapsed = TimeElapsedCaption())
      elapsed->SetText(Translate(u"VideoOutput", u"TimeElapsed", u"?Convert time?") + u": " +
                       (task->ElapsedMs > 0 ? FormatMilliseconds(task->ElapsedMs) : unknown));
    if (TFrameCaption* fps = FpsCaption())
      fps->SetText(task->Fps > 0 || std::isnan(task->Fps)
                       ? FpsText(task->Fps) + u" " + Translate(u"VideoOutput", u"FPS", UString())
                       : unknown);
    SizeStatusCaptions();
  } else if (state == ts_Skipped) {
    const UString reason = task->SkipReason();
    fReasonCaption->SetText(reason.empty() ? UString(kEncodeFailedReason) : reason);
  }
  if (!finished) fResultViewer->Stop(true);
  Layout();
}

void TFrameTaskPanel::SchedulePreview(const UString& output) {
  fPreviewDue = output;
  // Right after an item the encoder is still going: the preview waits for
  // the first trim round after it went.
  const bool encoderGoing = !fRetired.empty() || fTrims.Pending();
  fPreviewNotBefore = encoderGoing ? ClockMs() + TTrimSchedule::kIntervalMs : 0;
  RequestFrameTick();
}

void TFrameTaskPanel::ForgetPreview() {
  fPreviewed.clear();
  fPreviewDue.clear();
}

bool TFrameTaskPanel::WindowSeen() const {
  TFormServices* services = FormServicesOfControl(const_cast<TFrameTaskPanel*>(this));
  return services && services->IsVisible() && !services->IsMinimized();
}

void TFrameTaskPanel::Paint(TDrawSurface* surface) {
  // Painted: the window is seen again, and a waiting preview may load.
  if (!fPreviewDue.empty()) RequestFrameTick();
  TFrameControl::Paint(surface);
}

void TFrameTaskPanel::LoadDuePreview() {
  // Out of sight the ticks stop: the paint that shows the window asks again.
  if (fPreviewDue.empty() || !WindowSeen()) return;
  if (!fRetired.empty() || ClockMs() < fPreviewNotBefore) {
    RequestFrameTick();
    return;
  }
  const UString output = std::exchange(fPreviewDue, UString());
  if (PathIsFile(output)) PreviewOutput(output);
  Layout();
}

void TFrameTaskPanel::PreviewOutput(const UString& output) {
  fPreviewed = output;
  try {
    fResultViewer->PreviewFile(output);
  } catch (const std::exception& error) {
    Log(u"Task list: no preview of " + output + u": " + Utf8ToUtf16(error.what()));
    fReasonCaption->SetText(kPreviewReason);
    ShowControl(fReasonCaption, true);
    return;
  }
  ShowControl(fResultViewer.Get(), fResultViewer->Loaded());
}

void TFrameTaskPanel::HandleEvent(TRefObject* sender, int32_t eventId, TRefObject* data) {
  if (eventId == kCtlClick) {
    if (sender == fButtons[tb_Start]) StartClicked();
    else if (sender == fButtons[tb_Stop]) StopClicked();
    else if (sender == fButtons[tb_Pause]) PauseClicked();
    else if (sender == fButtons[tb_Play]) PlayClicked();
    else if (sender == fButtons[tb_ShowInFolder]) ShowInFolderClicked();
    else if (sender == fButtons[tb_Close]) CloseClicked();
  }
  TFrameControl::HandleEvent(sender, eventId, data);
}

void TFrameTaskPanel::StartClicked() {
  SetPaused(false);
  // Without a task there is nothing to start.
  if (fShownTask) StartNextItem(true);
}

void TFrameTaskPanel::StopClicked() {
  // A task taken up while paused has no encoder yet: nothing to stop.
  if (fEncoder) fEncoder->CancelClicked();
}

void TFrameTaskPanel::PauseClicked() { SetPaused(!fPaused); }

void TFrameTaskPanel::PlayClicked() {
  const UString output = FirstOutput();
  if (!output.empty() && PathIsFile(output))
    OpenOutput(output);
  else
    ShowOutputError(Translate(u"Messages", u"OutputPlay", u"Play File Error?"));
}

void TFrameTaskPanel::ShowInFolderClicked() {
  const UString output = FirstOutput();
  if (!output.empty() && PathIsFile(output))
    RevealOutput(output);
  else
    ShowOutputError(Translate(u"Messages", u"OutputExplorer", u"Explorer file error?"));
}

void TFrameTaskPanel::CloseClicked() {
  if (fEncoder) {
    TZylEncoder* job = fEncoder->Job();
    if (job && !job->IsDone()) fEncoder->CancelClicked();
  }
  if (TFormServices* services = FormServicesOfControl(this)) services->EndModal(1);
}

void TFrameTaskPanel::ShowOutputError(const UString& title) {
  ShowMessageBox(FormServicesOfControl(this), Translate(u"Messages", u"OutputFileDelete", u"File not exists?"), title,
                 {Translate(u"Common", u"BtnOK", u"OK?")}, 0, MessageBoxIcon(kWarningIcon), 0);
}

TRef<TZylFrameEncoder> TFrameTaskPanel::NewEncoder(TFrameControl* host) {
  // Neither following the host's size nor taking the focus; Init builds it.
  return TFormComponent::Create<TZylFrameEncoder>(host, false, true, false);
}

// The path is one argument of xdg-open: quotes and blanks stay in the name.
void TFrameTaskPanel::OpenOutput(const UString& path) { OpenWithApplication(path, UString(), false); }

void TFrameTaskPanel::RevealOutput(const UString& path) { RevealInFinder(path); }

void TFrameTaskPanel::ReleaseEncoders() {
  if (TRef<TZylFrameEncoder> encoder = std::move(fEncoder)) {
    encoder->OnFinished = TEncoderFinishedProc();
    encoder->OnPolled = TEncoderPolledProc();
    fRetired.push_back(std::move(encoder));
    fRetiredFolders.push_back(std::move(fItemFolder));
  }
  // Shutdown waits for the job's threads: the libraries must outlive them.
  for (TRef<TZylFrameEncoder>& encoder : fRetired) encoder->Shutdown();
  ReleaseRetired();
}

void TFrameTaskPanel::OfferEarlyStart(TRef<TEarlyItemStart> start) { fEarlyStart = std::move(start); }

void TFrameTaskPanel::Cleanup() {
  fResultViewer.Reset();
  fShownTask.Reset();
  fEarlyStart.Reset();
  ReleaseEncoders();
  OnProgressPoll = {};
  OnTaskFinished = {};
  OnFindTask = {};
  TFrameControl::Cleanup();
}

// ---- The window ----

UString TaskSettingsPath() { return WithTrailingSlash(ProgramData()->VersionFolder) + kTaskSettingsName; }

bool PausedInSettings(TIniFile* settings) { return IniReadSectionString(settings, u"Main", u"Paused", u"0") == u"1"; }

namespace {
TRef<TZylEncoder> NewPipelineJob() { return MakeRef<TZylEncoder>(); }
}  // namespace

TRef<TIniFile> LoadTaskSettings() { return IniLoadFileObject(TaskSettingsPath()); }

TRef<TEarlyItemStart> BeginEarlyItemStart(TIniFile* settings) {
  if (settings && PausedInSettings(settings)) return nullptr;
  TProgramData* data = ProgramData();
  try {
    return TEarlyItemStart::Begin(data->GetTaskListFolder(), data->ResourcesFolder,
                                  TEncodeJobFactory::Of<&NewPipelineJob>());
  } catch (const std::exception& error) {
    // Only a head start is lost: the runner starts the item as ever.
    Log(u"Task list: no early start: " + Utf8ToUtf16(error.what()));
    return nullptr;
  }
}

TMainFrame::TMainFrame(TFrameControl* owner, bool followOwner, TRef<TEarlyItemStart> earlyStart,
                       TRef<TIniFile> settings)
    : TFormComponent(owner, followOwner), fSettings(std::move(settings)), fEarlyStart(std::move(earlyStart)) {}

TRef<TMainFrame> TMainFrame::Create(TFrameControl* owner, TRef<TEarlyItemStart> earlyStart, TRef<TIniFile> settings) {
  return TFormComponent::Create<TMainFrame>(owner, true, true, true, std::move(earlyStart), std::move(settings));
}

void TMainFrame::Init() {
  if (TFormServices* services = FormServices()) services->Events()->Subscribe(kServicesDestroying, this);
  if (TFormServices* services = FormServices())
    services->SetMinSize(TPoint{ScaleX(kMinWindowWidth), ScaleY(kMinWindowHeight)});
  TProgramData* data = ProgramData();
  fSettingsPath = TaskSettingsPath();
  if (!fSettings) fSettings = LoadTaskSettings();
  if (!fSettings) fSettings = MakeRef<TIniFile>();
  if (TFormServices* services = FormServices())
    services->SetCaption(Translate(u"Common", u"ProgName", u"?ZYL Video Converter?") + u": " +
                         Translate(u"Common", u"TaskList", u"?Task List?"));
  const UString folder = data->GetTaskListFolder();
  if (!PathIsFolder(folder)) CreateFolderPath(folder);
  BuildControls();
  LoadSettings();
  TaskFinished(nullptr, nullptr);
  // The first item has started, or will not for now.
  fTaskPanel->OfferEarlyStart(nullptr);
  fMonitor = NewFolderChangeMonitor(this);
  fMonitor->Watch(folder, kFolderMonitorImmediate);
  fMonitor->OnChange = TFolderChangeHandler::Bind<&TMainFrame::TaskFolderChanged>(this);
  LayoutPanels();
}

void TMainFrame::BuildControls() {
  fListPanel = Adopt(NewFramePanel(NewChildFrame(), TByteString::FromText(u"ListPanel")));
  fListPanel->SetBoundsRect(TRect{0, 0, ScaleX(kListWidth), Height()});
  fTaskList = MakeRef<TVCTaskList>(fListPanel);
  fTaskList->OnEdit = TTaskRowProc::Bind<&TMainFrame::LaunchConverter>(this);
  fTaskList->OnDelete = TTaskRowProc::Bind<&TMainFrame::DeleteTask>(this);
  fTaskList->IsPaused = TTaskPausedProc::Bind<&TMainFrame::IsPaused>(this);
  fTaskList->Rescan();
  // Finished tasks of earlier runs show or hide as the settings say, before
  // the panel exists: an item begun early may finish as soon as the panel
  // takes it over, and a task that finishes in this run stays listed.
  if (TFrameShowHideTaskControl* toggle = fTaskList->Toggle())
    toggle->SetShowFinished((IniReadSectionInteger(fSettings.Get(), u"Main", u"ShowTasks", 0) & 0xFF) != 0);
  if (TFrameList* list = fTaskList->ListBox() ? fTaskList->ListBox()->List() : nullptr)
    TFrameControl::GetEvents(list)->Subscribe(kCtlFocusChangeEnd, this);
  if (TFrameButton* button = fTaskList->NewTaskButton()) TFrameControl::GetEvents(button)->Subscribe(kCtlClick, this);
  if (TFrameShowHideTaskControl* toggle = fTaskList->Toggle())
    TFrameControl::GetEvents(toggle)->Subscribe(kCtlChanged, this);

  fTaskPanel = new TFrameTaskPanel(NewChildFrame());
  TRefObject::DropReference(fTaskPanel);
  fTaskPanel->OnProgressPoll = TTaskPollProc::Bind<&TMainFrame::UpdateProgress>(this);
  fTaskPanel->OnTaskFinished = TTaskFinishedProc::Bind<&TMainFrame::TaskFinished>(this);
  fTaskPanel->OnFindTask = TFindTaskProc::Bind<&TMainFrame::FindTaskData>(this);
  fTaskPanel->OfferEarlyStart(std::move(fEarlyStart));

  fSplitter = Adopt(NewSplitterPanel(NewChildFrame(), kSplitMovesX));
  SetSplitterLimits();
  TFrameControl::GetEvents(fSplitter)->Subscribe(kCtlMoved, this);
  fSplitter->SetBoundsRect(TRect{ScaleX(kListWidth), 0, ScaleX(kListWidth) + ScaleX(kSplitterWidth), Height()});
  SyncTaskPanel();
}

void TMainFrame::SetSplitterLimits() {
  if (!fSplitter || !fSplitter->Helper()) return;
  const int32_t list = ScaleX(kListWidth);
  fSplitter->Helper()->SetMinSizes(list, std::max(Width() - list * 3 / 2, 0));
}

void TMainFrame::LayoutPanels() {
  if (!fSplitter) return;
  const int32_t x = fSplitter->GetPosition().X;
  fListPanel->SetBoundsRect(TRect{0, 0, x, Height()});
  fTaskPanel->SetBoundsRect(TRect{fSplitter->GetBounds().Right, 0, std::max(Width(), fSplitter->GetBounds().Right), Height()});
}

void TMainFrame::Resized() {
  TFormComponent::Resized();
  if (!fSplitter) return;
  if (TFormServices* services = Services(); services && services->IsMinimized()) return;
  SetSplitterLimits();
  fSplitter->SetSize(fSplitter->Width(), Height());
  LayoutPanels();
}

void TMainFrame::LoadSettings() {
  TIniFile* settings = fSettings.Get();
  if (TFormServices* services = FormServices()) {
    const UString placement = IniReadSectionString(settings, u"Main", u"MainFormSizePos", UString());
    services->RestorePlacement(placement, kZeroPoint, kZeroPoint, ScaleX(kDefaultWindowWidth),
                               ScaleY(kDefaultWindowHeight));
  }
  const int32_t listWidth = IniReadSectionInteger(settings, u"Main", u"TaskListWidth", ScaleX(kListWidth));
  fSplitter->SetPosition(std::clamp(listWidth, ScaleX(kListWidth), ScaleX(kListWidth) * 3 / 2), 0);
  const UString active = IniReadSectionString(settings, u"Main", u"ActiveTask", UString());
  if (!active.empty()) fTaskList->FocusTask(active);
  fTaskPanel->SetPaused(PausedInSettings(settings));
}

void TMainFrame::SaveSettings() {
  TIniFile* settings = fSettings.Get();
  if (!settings) return;
  if (TFormServices* services = Services())
    IniWriteSectionString(settings, u"Main", u"MainFormSizePos", FormPlacementToText(services, kZeroPoint, kZeroPoint));
  if (fSplitter) IniWriteSectionInteger(settings, u"Main", u"TaskListWidth", fSplitter->GetPosition().X);
  if (TFrameTaskListItem* row = fTaskList ? fTaskList->FocusedRow() : nullptr)
    IniWriteSectionString(settings, u"Main", u"ActiveTask", row->Guid());
  IniWriteSectionInteger(settings, u"Main", u"ShowTasks", 0);
  IniWriteSectionString(settings, u"Main", u"Paused", fTaskPanel && fTaskPanel->IsPaused() ? u"1" : u"0");
  if (!IniSaveToFile(settings, fSettingsPath)) Log(u"Task list: cannot save " + fSettingsPath);
}

bool TMainFrame::IsPaused() { return fTaskPanel && fTaskPanel->IsPaused(); }

void TMainFrame::HandleEvent(TRefObject* sender, int32_t eventId, TRefObject* data) {
  TFormComponent::HandleEvent(sender, eventId, data);
  if (!fServicesGone && sender == FormServices() && eventId == kServicesDestroying) {
    // The window goes first: keep what its placement says, and end the
    // encode while its services still exist.
    SaveSettings();
    if (fTaskPanel) fTaskPanel->ReleaseEncoders();
    fServicesGone = true;
    return;
  }
  if (!fTaskList) return;
  if (sender == fSplitter && eventId == kCtlMoved) {
    LayoutPanels();
  } else if ((eventId == kCtlChanged && sender == fTaskList->Toggle()) || eventId == kCtlFocusChangeEnd) {
    SyncTaskPanel();
  } else if (eventId == kCtlClick && sender == fTaskList->NewTaskButton()) {
    LaunchConverter(nullptr);
  }
}

void TMainFrame::SyncTaskPanel() {
  TFrameTaskListItem* row = fTaskList ? fTaskList->FocusedRow() : nullptr;
  if (!row || !fTaskPanel) return;
  if (row->IsEnabled()) fTaskPanel->SetShownTask(row->Task());
  fTaskPanel->SetVisible(row->IsEnabled());
}

TTaskData* TMainFrame::FindTaskData(const UString& guid) {
  TTaskData* found = nullptr;
  for (int32_t i = 0; fTaskList && i < fTaskList->RowCount(); ++i)
    if (TFrameTaskListItem* row = fTaskList->Row(i); row && row->Guid() == guid) found = row->Task();
  return found;
}

TFrameTaskListItem* TMainFrame::FirstStartableRow() const {
  for (int32_t i = 0; fTaskList && i < fTaskList->RowCount(); ++i) {
    TFrameTaskListItem* row = fTaskList->Row(i);
    if (row && TaskStartable(row->Task())) return row;
  }
  return nullptr;
}

void TMainFrame::RemoveUnlistedPartials() {
  RemoveUnlistedPartialOutputs(fTaskList->TaskListFolder(), fTaskList->ListedOutputs());
}

void TMainFrame::TaskFolderChanged(TFolderChangeMonitor* /*monitor*/) {
  fTaskList->Rescan();
  RemoveUnlistedPartials();
  if (TFormServices* services = Services(); services && fTaskList->RowCount() > 0 && !services->IsVisible())
    services->Show();
  SyncTaskPanel();
  if (TFrameShowHideTaskControl* toggle = fTaskList->Toggle()) toggle->SetVisible(fTaskList->RowCount() > 0);
  if (fTaskPanel->ActiveGuid().empty()) {
    if (TFrameTaskListItem* row = FirstStartableRow()) {
      fTaskPanel->StartTask(row->Guid());
      // The list follows the panel, which shows the task it started.
      if (!fTaskPanel->ActiveGuid().empty()) fTaskList->FocusTask(row->Guid());
    }
  }
}

void TMainFrame::TaskFinished(TFrameTaskPanel* /*panel*/, TTaskData* task) {
  const UString guid = task ? task->Guid() : UString();
  fTaskList->Rescan();
  RemoveUnlistedPartials();
  for (int32_t i = 0; task && i < fTaskList->RowCount(); ++i)
    if (TFrameTaskListItem* row = fTaskList->Row(i); row && row->Guid() == guid) row->Refresh();
  if (TFrameTaskListItem* row = FirstStartableRow()) {
    fTaskList->FocusTask(row->Guid());
    fTaskPanel->SetShownTask(row->Task());
  } else {
    SyncTaskPanel();
  }
}

void TMainFrame::UpdateProgress(TFrameTaskPanel* panel) {
  TZylFrameEncoder* encoder = panel->Encoder();
  TZylEncoder* job = encoder ? encoder->Job() : nullptr;
  if (!job) return;
  const double progress = job->GetProgress();
  for (int32_t i = 0; i < fTaskList->RowCount(); ++i) {
    TFrameTaskListItem* row = fTaskList->Row(i);
    if (!row || row->Guid() != panel->ActiveGuid()) continue;
    row->ShowProgress(progress);
    if (TTaskData* task = row->Task()) {
      task->Fps = encoder->GetFps();
      task->ElapsedMs = encoder->GetElapsedMs();
    }
  }
}

void TMainFrame::LaunchConverter(TFrameTaskListItem* row) {
  UString commandLine = u"\"" + BundlePath + u"\"";
  if (row) {
    // The id travels between quotes: one with a quote of its own cannot.
    if (row->Guid().find(u'"') != UString::npos) return;
    commandLine += u" \"" + row->Guid() + u"\"";
  }
  try {
    RunCommandLine(commandLine);
  } catch (...) {
    // A converter that does not start is not reported.
  }
}

void TMainFrame::DeleteTask(TFrameTaskListItem* row) {
  if (!row) return;
  const UString guid = row->Guid();
  if (guid == fTaskPanel->ActiveGuid()) {
    if (TZylFrameEncoder* encoder = fTaskPanel->Encoder()) {
      // The encoder's own end reports the stop; the state finds no folder.
      if (TZylEncoder* job = encoder->Job()) job->Stop();
      ShowControl(encoder, false);
    }
  }
  TFrameList* list = fTaskList->ListBox()->List();
  const int32_t index = row->Index();
  if (index + 1 < fTaskList->RowCount())
    list->FocusItem(fTaskList->Row(index + 1));
  else if (fTaskList->RowCount() == 1)
    list->FocusItem(nullptr);
  const UString folder = WithTrailingSlash(fTaskList->TaskListFolder()) + guid;
  // What its killed or stopped encodes left goes with the task; an output
  // another task names keeps its partial file for that task.
  const std::vector<UString> outputs = row->Task() ? row->Task()->Outputs() : std::vector<UString>();
  if (!guid.empty() && PathIsFolder(folder)) RemovePathRecursive(folder);
  RemovePartialFiles(outputs, fTaskList->ListedOutputs(guid));
  RemoveUnlistedPartials();
}

void TMainFrame::Cleanup() {
  if (!fServicesGone) {
    SaveSettings();
    if (TFormServices* services = FormServices()) services->Events()->UnsubscribeAll(this);
  }
  fSettings.Reset();
  if (TRef<TFolderChangeMonitor> monitor = std::move(fMonitor)) {
    monitor->OnChange = TFolderChangeHandler();
    monitor->Stop();
  }
  if (fTaskPanel) {
    fTaskPanel->OnTaskFinished = {};
    fTaskPanel->OnProgressPoll = {};
    fTaskPanel->OnFindTask = {};
  }
  fTaskList.Reset();
  fListPanel = nullptr;
  fSplitter = nullptr;
  TFormComponent::Cleanup();
  fTaskPanel = nullptr;
}

}  // namespace tasklist
}  // namespace tamrel
