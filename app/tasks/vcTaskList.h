// The task list of the task-list window: one row per task folder that holds
// "TaskData" (the first file's name, a count of the further files, a state
// bar that also shows the running progress, edit and delete buttons), a New
// Task button above the rows and a link-like toggle below them that shows or
// hides the finished tasks. A rescan keeps rows of unchanged tasks, reloads
// rows whose document changed on disk, drops rows whose folder went and
// orders them: failed, then waiting (those under way first), then finished.
//
// Shown rows are enabled and visible controls, hidden ones disabled and
// invisible (a disabled control alone is still drawn, greyed).
//
// Main thread only.
#pragma once

#include <cstdint>
#include <set>
#include <span>

#include "app/tasks/vcItemStart.h"
#include "app/tasks/vcTaskData.h"
#include "core/base/Hooks.h"
#include "core/events/kxEvents.h"
#include "ui/controls/kxCommFrameControls.h"
#include "ui/controls/kxFrameListItem.h"

namespace tamrel {

class TFrameButton;
class TFrameCaption;
class TFrameControlHint;
class TFrameListBox;
class TFrameSmallProgress;
class TFrameSpeedButton;
class TFrameTaskListItem;
class TVCTaskList;

// Events a row fires for its buttons.
inline constexpr int32_t kTaskRowEdit = 4196;
inline constexpr int32_t kTaskRowDelete = 4211;

using TTaskPausedProc = TMethod<bool()>;
using TTaskRowProc = TMethod<void(TFrameTaskListItem* row)>;

// The progress of a task whose first unfinished item is at percent: the
// finished items' durations, that item's share rounded to whole ms, over
// the total duration, in percent. 0 when the items have no duration.
double TaskProgressPercent(std::span<const int32_t> durations, std::span<const uint8_t> states, double percent);

class TFrameTaskListItem : public TFrameListItem {
public:
  // Makes the row at the index of the list (the end at the count) and loads
  // the task of that folder.
  TFrameTaskListItem(TFrameList* list, int32_t index, UString guid, UString taskListFolder,
                     UString resourcesFolder, TTaskPausedProc isPaused);
  void Cleanup() override;
  // A click of the edit button fires kTaskRowEdit, of the delete button
  // kTaskRowDelete.
  void HandleEvent(TRefObject* sender, int32_t eventId, TRefObject* data) override;
  void Resized() override;
  int32_t GetHeightForWidth(int32_t width) override;

  // A new task object from the document (its folder made when missing);
  // the display follows when the document exists.
  void Reload();
  void Refresh();
  // The document went, or its modification time differs from the loaded one.
  bool HasChanged() const;
  // The running task's progress, percent of the first unfinished item;
  // the bar never goes back until the task starts again from nothing.
  void ShowProgress(double percent);
  // Enabled and visible, or neither.
  void SetShown(bool shown);
  void Layout();

  const UString& Guid() const noexcept { return fGuid; }
  tasklist::TTaskData* Task() const noexcept { return fTask.Get(); }
  // 0xFF without a task.
  uint8_t TaskState() const;
  TFrameCaption* NameCaption() const noexcept { return fNameCaption; }
  TFrameCaption* MoreFilesCaption() const noexcept { return fMoreFilesCaption; }
  TFrameSmallProgress* StateBar() const noexcept { return fStateBar; }
  TFrameSpeedButton* EditButton() const noexcept { return fEditButton; }
  TFrameSpeedButton* DeleteButton() const noexcept { return fDeleteButton; }
  // The row's hint: the state text in full while the bar shows it cut;
  // nil otherwise.
  TFrameControlHint* StateHint();

private:
  TFrameCaption* NewCaption(const char16_t* name);
  TFrameSpeedButton* NewIconButton(const char16_t* name, uint8_t icon);
  void ShowState();
  // Follows the state bar's text: a text the bar had to cut is the row's
  // hint, whole.
  void UpdateStateHint();

  UString fGuid;
  UString fTaskListFolder;
  UString fResourcesFolder;
  TRef<tasklist::TTaskData> fTask;
  // Children: the row's child list holds them.
  TFrameCaption* fNameCaption = nullptr;
  TFrameCaption* fMoreFilesCaption = nullptr;
  TFrameSmallProgress* fStateBar = nullptr;
  TFrameSpeedButton* fEditButton = nullptr;
  TFrameSpeedButton* fDeleteButton = nullptr;
  TTaskPausedProc fIsPaused;
  double fRunPercent = 0;  // the most the bar showed of this run
};

// "Hide Finished" while finished tasks are shown, else "Show Finished"; a
// click on the text or a left press anywhere flips the state.
class TFrameShowHideTaskControl : public TFramePanel {
public:
  TFrameShowHideTaskControl(TDrawFrame* frame, bool showFinished);
  void HandleEvent(TRefObject* sender, int32_t eventId, TRefObject* data) override;
  void MouseEvent(kxDrawFrameUtils::TMouseData* mouse) override;
  void Resized() override;
  // The caption's width and a margin each side.
  int32_t GetNaturalWidth();

  // Fires changed (1).
  void SetShowFinished(bool flag);
  bool ShowFinished() const noexcept { return fShowFinished; }
  TFrameCaption* Caption() const noexcept { return fCaption; }

private:
  void CenterCaption();

  bool fShowFinished = true;
  TFrameCaption* fCaption = nullptr;  // a child
};

class TVCTaskList : public TEventHandler {
public:
  // On the owner panel, over the given folders (the program data's when
  // empty).
  explicit TVCTaskList(TFramePanel* owner, UString taskListFolder = UString(), UString resourcesFolder = UString());
  void Cleanup() override;
  // Toggle changed: apply it. Owner resized: layout. Row events: the edit
  // and delete callbacks.
  void HandleEvent(TRefObject* sender, int32_t eventId, TRefObject* data) override;

  void Rescan();
  void Sort();
  // Reloads the row (the first of the GUID without one) when forced or
  // changed on disk.
  void UpdateRow(const UString& guid, TFrameTaskListItem* row, bool forced);
  TFrameTaskListItem* AddRow(const UString& guid);
  void ApplyShowFinished();
  void Layout();
  void PlaceToggle();
  // False when no row has the GUID.
  bool FocusTask(const UString& guid);
  // The outputs the rows' tasks name, but those of the task of the GUID.
  std::set<UString> ListedOutputs(const UString& exceptGuid = UString()) const;

  TFrameListBox* ListBox() const noexcept { return fListBox; }
  TFrameButton* NewTaskButton() const noexcept { return fNewTaskButton; }
  TFrameShowHideTaskControl* Toggle() const noexcept { return fToggle; }
  int32_t RowCount() const;
  TFrameTaskListItem* Row(int32_t index) const;
  TFrameTaskListItem* FocusedRow() const;
  const UString& TaskListFolder() const noexcept { return fTaskListFolder; }

  TTaskRowProc OnEdit;
  TTaskRowProc OnDelete;
  TTaskPausedProc IsPaused;

private:
  int32_t ToggleHeight();

  TFramePanel* fOwner;  // the window's list panel
  UString fTaskListFolder;
  UString fResourcesFolder;
  // Children of the owner (its child list holds them).
  TFrameListBox* fListBox = nullptr;
  TFrameButton* fNewTaskButton = nullptr;
  TFrameShowHideTaskControl* fToggle = nullptr;
  bool fIgnoreToggle = false;
};

// CompareTasks of the rows' tasks.
int32_t CompareTaskRows(TFrameTaskListItem* a, TFrameTaskListItem* b);

}  // namespace tamrel
