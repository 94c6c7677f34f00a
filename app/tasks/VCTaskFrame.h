// The task-list process's window and its runner. TMainFrame shows the task
// list on the left and the task panel of the focused task on the right; it
// watches the task-list folder, so that tasks a converter adds later are
// picked up. TFrameTaskPanel is also the runner: it renders the items of
// the tasks one after another with a frame encoder embedded in its content
// panel, polls the encode at most every 400 ms in the encoder's own ticks
// (one paint shows both), records each item's state
// (and the reason of a skipped one) in "TaskData" and shows a finished
// task's output with Play and Show in Folder. The first item the window
// starts may already be opening (TEarlyItemStart): the runner takes it over.
//
// The unit also holds the program's information provider: the encoder
// pipeline asks it for the program's folders, and it answers from the
// converter's own program data, so rendering a project never starts the
// slideshow suite's settings (with their import from earlier versions)
// inside the converter.
//
// Main thread only; the encode's threads are reached through the job's
// locked accessors.
#pragma once

#include <cstdint>
#include <vector>

#include "app/encoder/ZylFrameEncoder.h"
#include "app/panels/kxVCViewerPanel.h"
#include "app/tasks/vcItemStart.h"
#include "app/tasks/vcTaskData.h"
#include "core/base/Hooks.h"
#include "core/base/kpTypes.h"
#include "core/files/kxTempFolders.h"
#include "formats/services/ProgData.h"
#include "ui/controls/kxCommFrameControls.h"
#include "ui/services/kxFormServices.h"

namespace tamrel {

class TFolderChangeMonitor;
class TFrameButton;
class TFrameCaption;
class TFrameTaskListItem;
class TIniFile;
class TSplitterPanel;
class TToolBarHelper;
class TVCTaskList;

class TEncoderProgData : public TProgDummy {
public:
  UString GetDataFolder() override;
  UString GetVersionFolder() override;
  UString GetResourcesFolder() override;
};

// Makes TEncoderProgData the provider that ProgInfo hands out (the last
// provider installed wins); finalisation puts the previous factory back.
void InitializeVCTaskFrame();
void FinalizeVCTaskFrame();

// "mm:ss" up to 3600 s, above "h:mm:ss"; parts padded to two digits, never
// cut. Negative counts show as zero.
UString FormatSeconds(int64_t seconds);
// FormatSeconds of the whole seconds, "." and the milliseconds in three digits.
UString FormatMilliseconds(int64_t ms);

namespace tasklist {

class TFrameTaskPanel;

// When the task list gives freed memory back after an encoder went: at once
// when the next item runs (the caller's part), then once a second for a few
// seconds. The job's
// threads and the finished output's preview free their memory over that
// time, and what is freed after the last round would stay resident while
// the list waits.
class TTrimSchedule {
public:
  static constexpr int64_t kIntervalMs = 1000;
  static constexpr int32_t kRounds = 5;

  // The rounds start anew from now.
  void Start(int64_t now) noexcept;
  // True when a round is due at now; it then counts as done.
  bool Due(int64_t now) noexcept;
  bool Pending() const noexcept { return fRoundsLeft > 0; }

private:
  int64_t fNextAt = 0;
  int32_t fRoundsLeft = 0;
};

inline constexpr char16_t kTaskSettingsName[] = u"TaskSettings.ini";
// The window's settings file in the version folder, and whether the
// settings hold the list paused.
UString TaskSettingsPath();
bool PausedInSettings(TIniFile* settings);
// The runner polls the running encode at most this often.
inline constexpr int32_t kProgressPollMs = 400;

using TTaskPollProc = TMethod<void(TFrameTaskPanel* panel)>;
using TTaskFinishedProc = TMethod<void(TFrameTaskPanel* panel, TTaskData* task)>;
using TFindTaskProc = TMethod<TTaskData*(const UString& guid)>;

// The runner's buttons, in creation order.
enum TTaskButton : uint8_t { tb_Start, tb_Play, tb_ShowInFolder, tb_Pause, tb_Stop, tb_Close, tb_Count };

class TFrameTaskPanel : public TFrameControl {
public:
  explicit TFrameTaskPanel(TDrawFrame* frame);
  void Cleanup() override;
  void HandleEvent(TRefObject* sender, int32_t eventId, TRefObject* data) override;
  void Resized() override;
  void FrameTick() override;
  void Paint(TDrawSurface* surface) override;
  // The panel is never the mouse's target; its children are.
  bool ContainsPoint(int32_t x, int32_t y) override;

  void Layout();
  void SetShownTask(TTaskData* task);
  // True when an encode was started. Restart (the Start button) sets every
  // item of the shown task to waiting and makes it the active task.
  bool StartNextItem(bool restart);
  // The task becomes the active one and its next item starts.
  void StartTask(const UString& guid) {
    fActiveGuid = guid;
    StartNextItem(false);
  }
  void EncodeFinished(bool success);
  void SetPaused(bool flag);
  bool IsPaused() const noexcept { return fPaused; }
  void UpdateButtons();
  void UpdateView();

  // The buttons' actions, also for tests.
  void StartClicked();
  void StopClicked();
  void PauseClicked();
  void PlayClicked();
  void ShowInFolderClicked();
  void CloseClicked();

  // Stops and lets go every encoder now: the window's services are going.
  void ReleaseEncoders();
  // The early start serves the next item started when it is its item, and
  // is let go then either way; nil lets an untaken one go now.
  void OfferEarlyStart(TRef<TEarlyItemStart> start);

  TZylFrameEncoder* Encoder() const noexcept { return fEncoder.Get(); }
  const UString& ActiveGuid() const noexcept { return fActiveGuid; }
  TTaskData* ShownTask() const noexcept { return fShownTask.Get(); }
  TFramePanel* ContentPanel() const noexcept { return fContentPanel; }
  TFramePanel* ButtonBar() const noexcept { return fButtonBar; }
  TFrameButton* Button(TTaskButton which) const noexcept { return fButtons[which]; }
  TVCViewerPanel* ResultViewer() const noexcept { return fResultViewer.Get(); }
  TFrameCaption* OutputCaption() const noexcept { return fOutputCaption; }
  // A skipped task's reason, or why a finished output is not previewed.
  TFrameCaption* ReasonCaption() const noexcept { return fReasonCaption; }
  TFramePanel* StatusBar() const noexcept { return fStatusBar; }
  TFrameCaption* TimeElapsedCaption() const;
  TFrameCaption* FpsCaption() const;

  TTaskPollProc OnProgressPoll;
  TTaskFinishedProc OnTaskFinished;
  TFindTaskProc OnFindTask;

protected:
  // Seams for tests: the encoder of an item, the message box of Play and
  // Show in Folder, and the hand-over of the output to the desktop.
  virtual TRef<TZylFrameEncoder> NewEncoder(TFrameControl* host);
  virtual void ShowOutputError(const UString& title);
  virtual void OpenOutput(const UString& path);
  virtual void RevealOutput(const UString& path);

private:
  void BuildControls();
  TFrameButton* NewPanelButton(const char16_t* name);
  void UpdateTexts();
  void SizeStatusCaptions();
  TTaskData* ActiveTask() const;
  // Ends the item at index as skipped with the reason, when its document
  // still is the one the item started from.
  void SkipItem(TTaskData* task, int32_t index, const UString& reason);
  void EncoderEnded(TZylFrameEncoder* encoder);
  void EncoderPolled(TZylFrameEncoder* encoder);
  // Why the item's encode failed: the job's text, else "The encoder failed".
  UString EncodeFailureReason() const;
  // Hides the encoder and lets it go on the next tick: it may be calling us.
  void RetireEncoder();
  // True when an encoder went.
  bool ReleaseRetired();
  // Gives freed memory back when encoders went, and by the schedule while
  // their threads and the preview settle. Only between items: never while
  // the window goes.
  void TrimWhenSettled(bool released);
  void NoteItemFigures(TTaskData* task);
  UString FirstOutput() const;
  // The finished output's preview is made lazily: it takes a player and a
  // few hundred megabytes, worth it only to a user who can look at it. It
  // loads on a tick while the window is seen, and after an item's end only
  // once its encoder went and a trim round gave back the encode's memory,
  // so the two never add up; a program quitting at the item's end never
  // makes it.
  void SchedulePreview(const UString& output);
  void ForgetPreview();
  bool WindowSeen() const;
  void LoadDuePreview();
  // Loads a finished task's output into the result viewer; an output the
  // viewer cannot read gets the reason caption instead.
  void PreviewOutput(const UString& output);

  TRef<TZylFrameEncoder> fEncoder;
  TRef<TEarlyItemStart> fEarlyStart;
  // The running item's project folder, and those of retired encoders.
  TRef<TTempFolderHold> fItemFolder;
  std::vector<TRef<TZylFrameEncoder>> fRetired;
  std::vector<TRef<TTempFolderHold>> fRetiredFolders;
  UString fActiveGuid;
  // Inside EncodeFinished: a skipped next item ends the task there.
  bool fFinishing = false;
  // The item under way and the document's date when it started.
  int32_t fItemIndex = -1;
  bool fItemHasDate = false;
  TDateTime fItemDocumentDate{};
  // Children: the child lists hold them.
  TFramePanel* fContentPanel = nullptr;
  TFramePanel* fButtonBar = nullptr;
  TFrameButton* fButtons[tb_Count] = {};
  TRef<TTaskData> fShownTask;
  bool fPaused = false;
  TRef<TVCViewerPanel> fResultViewer;
  // The output the viewer holds, the one it waits to load and from when.
  UString fPreviewed;
  UString fPreviewDue;
  int64_t fPreviewNotBefore = 0;
  TFrameCaption* fOutputCaption = nullptr;
  TFrameCaption* fReasonCaption = nullptr;
  TFramePanel* fStatusBar = nullptr;
  TToolBarHelper* fStatusHelper = nullptr;  // in the status bar's tags
  int64_t fLastPoll = 0;
  TTrimSchedule fTrims;
  bool fPolled = false;
};

class TMainFrame : public TFormComponent {
public:
  TMainFrame(TFrameControl* owner, bool followOwner, TRef<TEarlyItemStart> earlyStart = nullptr,
             TRef<TIniFile> settings = nullptr);
  // The window on the owner (a window's root): built, settings loaded (or
  // those given, as read at start-up), the first waiting task started
  // unless paused (through the early start when it is that task's), the
  // folder watched.
  static TRef<TMainFrame> Create(TFrameControl* owner, TRef<TEarlyItemStart> earlyStart = nullptr,
                                 TRef<TIniFile> settings = nullptr);

  void Init() override;
  void Cleanup() override;
  void HandleEvent(TRefObject* sender, int32_t eventId, TRefObject* data) override;
  void Resized() override;

  void TaskFolderChanged(TFolderChangeMonitor* monitor);
  void LaunchConverter(TFrameTaskListItem* row);
  void DeleteTask(TFrameTaskListItem* row);
  void TaskFinished(TFrameTaskPanel* panel, TTaskData* task);
  void UpdateProgress(TFrameTaskPanel* panel);
  TTaskData* FindTaskData(const UString& guid);
  void SyncTaskPanel();
  void SaveSettings();

  TVCTaskList* TaskList() const noexcept { return fTaskList.Get(); }
  TFrameTaskPanel* TaskPanel() const noexcept { return fTaskPanel; }
  TSplitterPanel* Splitter() const noexcept { return fSplitter; }
  TFolderChangeMonitor* Monitor() const noexcept { return fMonitor.Get(); }
  TIniFile* Settings() const noexcept { return fSettings.Get(); }
  // The window's services while they exist.
  TFormServices* Services() const noexcept { return fServicesGone ? nullptr : FormServices(); }

private:
  void BuildControls();
  void LoadSettings();
  void SetSplitterLimits();
  void LayoutPanels();
  // The first row whose task waits and whose "TaskEdit" nobody holds.
  TFrameTaskListItem* FirstStartableRow() const;
  bool IsPaused();
  void EditRow(TFrameTaskListItem* row) { LaunchConverter(row); }
  // The partial files a killed encode left for outputs no row names any
  // more (a task deleted or rewritten meanwhile) go.
  void RemoveUnlistedPartials();

  TRef<TIniFile> fSettings;
  TRef<TEarlyItemStart> fEarlyStart;  // until the panel has it
  TRef<TVCTaskList> fTaskList;
  TFramePanel* fListPanel = nullptr;        // a child
  TFrameTaskPanel* fTaskPanel = nullptr;    // a child
  TSplitterPanel* fSplitter = nullptr;      // a child
  TRef<TFolderChangeMonitor> fMonitor;
  UString fSettingsPath;
  bool fServicesGone = false;
};

// The window's saved settings ("TaskSettingsPath"); nil when there are none.
TRef<TIniFile> LoadTaskSettings();
// The early start of the list's first item over the program data's
// folders, with the pipeline's own job; nil when the window's saved settings
// pause the list.
TRef<TEarlyItemStart> BeginEarlyItemStart(TIniFile* settings);

}  // namespace tasklist
}  // namespace tamrel
