// Convert's work between the converter window and the task list: the task
// folder "{GUID}" with its document "TaskData", the project that renders the
// listed videos, the encoder options dialog over it, and the names and
// durations of the outputs. The window (TMainFrame::CreateTask) gathers its
// state into a TTaskCreation and runs it.
//
// Outputs made from a source's name never replace a file: they are numbered
// past the names this task uses, past the files on disk and past the outputs
// that items still waiting (running or paused among them) in the task-list
// folder will write ("clip.converted2.mp4" when "clip.converted.mp4" exists).
// The dialog's proposal for a single output is numbered so too. A file the
// user named or confirmed in the dialog is the output as it stands: the task
// writes exactly the name the user saw and, for an existing file, agreed to
// replace.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <set>
#include <vector>

#include "app/dialogs/ZylEncoderOptionsFrame.h"
#include "core/base/Hooks.h"
#include "core/base/SysObj.h"
#include "core/base/kpTypes.h"

namespace tamrel {

class TFormServices;
class TIniFile;
class TVCViewerPanel;
class TStringList;
class TZYLVideoPreset;

namespace converter {

// The dialog step of Convert; unset, ShowEncoderOptions runs. Tests answer
// it with a parameter string of their own.
using TEncoderOptionsRunner = TMethod<bool(const TEncoderOptionsRequest& request, UString& params)>;
extern TEncoderOptionsRunner EncoderOptionsRunner;

// Convert's first step: the preview's show stands still (a unit apart from
// the window, whose command names clash with the show engine's).
void PausePreview(TVCViewerPanel* panel);

// The name of a source's output: "clip.mov" gives "clip.converted.mp4";
// every '|' becomes '_' (the parameter string cannot carry it).
UString ConvertedOutputName(const UString& source);

// The output names of one Convert. A candidate already taken gets the
// lowest number from 2 after its name: "a.mp4", "a2.mp4", "a3.mp4".
class TOutputNames {
public:
  // Taken besides this task's own names: existing paths and the outputs of
  // the waiting items of the tasks in the task-list folder other than the
  // one of the GUID (a finished or skipped item's output counts only as a
  // file on disk).
  void CollectTaken(const UString& taskListFolder, const UString& ownGuid);
  // The candidate or its first free numbered form, now taken.
  UString Claim(const UString& candidate);
  bool IsTaken(const UString& path) const;

private:
  std::set<UString> fUsed;   // this task's names
  std::set<UString> fOther;  // the other tasks' outputs
};

// Ends of [Times] in ms: the whole project, and slide n (1-based).
int32_t ProjectDurationMs(TIniFile* project);
int32_t SlideDurationMs(TIniFile* project, int32_t n);

enum TTaskCreationResult : uint8_t {
  tcr_Nothing = 0,    // nothing to convert or the user stopped before the dialog
  tcr_Cancelled = 1,  // the dialog was cancelled
  tcr_Created = 2,    // "TaskData" written: the task waits for the task list
  tcr_Failed = 3,     // the task could not be written; the user was told
};

// A message box: the pressed index.
using TTaskAskProc = TMethod<int32_t(const UString& text, const UString& title, const std::vector<UString>& buttons,
                                     int32_t defaultIndex, int32_t cancelIndex, int32_t iconKind)>;

class TTaskCreation {
public:
  TFormServices* Owner = nullptr;  // the converter window
  UString TaskListFolder;          // with or without the final '/'
  UString VersionFolder;           // of "EncoderSettings.ini"
  UString ResourcesFolder;
  UString ApplicationFolder;  // no output may lie inside it
  UString Guid;
  // The window was opened on this task: its folder stays when cancelled.
  bool EditsTask = false;
  TZYLVideoPreset* Preset = nullptr;  // the current preset
  uint8_t PresetMode = 1;             // 0 all files into one output, 1 one per file
  UString GlobalAspect;
  // How many files the window lists (existing or not).
  int32_t ListedCount = 0;
  // Questions and reports; unset, a message box over the owner.
  TTaskAskProc Asker;

  // Runs Convert over the existing files (path + preset instance); files
  // whose size or duration cannot be read are named first and left out
  // on Continue.
  TTaskCreationResult Run(TStringList* files);

  UString TaskFolder() const;
  // What the task document got, for the caller and tests.
  const UString& Params() const noexcept { return fParams; }

private:
  int32_t Ask(const UString& text, const UString& title, const std::vector<UString>& buttons, int32_t defaultIndex,
              int32_t cancelIndex, int32_t iconKind);
  bool LeaveOutUnreadable(TStringList* files);
  void ReportNotSaved(const UString& path, int error);
  void RemoveNewFolder(bool folderIsNew);

  UString fParams;
};

}  // namespace converter
}  // namespace tamrel
