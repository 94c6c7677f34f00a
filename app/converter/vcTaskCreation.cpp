/*
 * Turns the converter's listed files into a task in the task-list folder. Run asks before dropping
 * unreadable sources and builds a render project from the preset. It proposes a free output name
 * and saves the project as a temporary file for the encoder options dialog. On confirmation it
 * writes the task document with its outputs and durations. TOutputNames keeps outputs clear of
 * files on disk, of this run's own names and of other tasks' waiting items. Ask and
 * RunEncoderOptions use their hooks when set, else real dialogs. A folder created during Run is
 * removed on every later failure or cancel, unless the window edits an existing task.
 */
#include "app/converter/vcTaskCreation.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>

#include "app/panels/kxVCViewerPanel.h"
#include "app/presets/kxVideoConverterBuilder.h"
#include "app/presets/kxVideoPreset.h"
#include "app/tasks/vcItemStart.h"
#include "app/tasks/vcTaskData.h"
#include "controls/dialogs/kxFrameMessageBox.h"
#include "core/files/kpFileUtils.h"
#include "core/text/kxStrings.h"
#include "core/text/macStringUtils.h"
#include "core/text/kxStringUtils.h"
#include "encoder/params/EncoderParams.h"
#include "engine/viewer/kxFrameShowViewer.h"
#include "formats/local/kxLocal.h"
#include "formats/objtext/kxIni.h"
#include "imaging/icons/kxIconUtils.h"
#include "media/video/kxVideoSource.h"
#include "project/walkers/kxTemplateIniUtils.h"

namespace tamrel::converter {

TEncoderOptionsRunner EncoderOptionsRunner;

namespace {

constexpr char16_t kEncoderSettingsFileName[] = u"EncoderSettings.ini";
constexpr char16_t kTemporaryProjectName[] = u"src.zyl";
// The project's output key, which the dialog shows as its proposal.
constexpr char16_t kProposedOutputKey[] = u"opt_vidmp4fn";
// Field 2 of the parameter string: the output file or folder.
constexpr int32_t kOutputField = 2;

// Skips index '|' separators and returns the text up to the next bar or the end. For example,
// "a|b|c|d" with index 2 gives "c". A string with fewer bars than index gives empty.
UString ParamsField(const UString& params, int32_t index) {
  size_t start = 0;
  for (int32_t i = 0; i < index; ++i) {
    const size_t bar = params.find(u'|', start);
    if (bar == UString::npos) return UString();
    start = bar + 1;
  }
  const size_t end = params.find(u'|', start);
  return params.substr(start, end == UString::npos ? UString::npos : end - start);
}

// The output path the parameter string carries, read back from its escaped form.
UString ParamsOutput(const UString& params) { return UnescapeEncoderPath(ParamsField(params, kOutputField)); }

bool RunEncoderOptions(const TEncoderOptionsRequest& request, UString& params) {
  // A set runner replaces the dialog entirely, and its return value is taken as the confirmation.
  return EncoderOptionsRunner ? EncoderOptionsRunner(request, params) : ShowEncoderOptions(request, params);
}

TZYLVideoPreset* PresetAt(TStringList* files, int32_t index) {
  // Each list entry's object is a preset. A null object gives a null preset, whose values Run then
  // skips saving.
  return static_cast<TZYLVideoPreset*>(static_cast<TRefObject*>(files->ObjectAt(index)));
}

// A file the converter cannot render: no frame size or no duration.
bool ReadsAsVideo(const UString& path) {
  TVideoParams params;
  GetVideoParams(params, path);
  // A file whose size reads as zero fails here just as one without a duration does.
  return params.Size.X > 0 && params.Size.Y > 0 && VideoDurationMsExact(params) > 0;
}

bool PathExists(const UString& path) { return PathIsFile(path) || PathIsFolder(path); }

}  // namespace

void PausePreview(TVCViewerPanel* panel) {
  if (TFrameShowViewer* viewer = panel ? panel->GetViewer() : nullptr) viewer->SetPaused(true);
}

UString ConvertedOutputName(const UString& source) {
  const UString name = ExtractNamePart(source);
  // Inserts ".converted" before the extension, then forces ".mp4": "clip.mov" becomes
  // "clip.converted.mov", then "clip.converted.mp4".
  return ReplaceExtension(ReplaceExtension(name, u".converted" + ExtractExtension(name)), u".mp4");
}

// --- Output names ---

void TOutputNames::CollectTaken(const UString& taskListFolder, const UString& ownGuid) {
  for (const UString& guid : TaskGuidsIn(taskListFolder)) {
    // The task being edited is skipped, so its old outputs do not block the names it is about to
    // claim again.
    if (guid == ownGuid) continue;
    // Read as the task list reads it: a joined task's one output is its
    // first item's, and an output without its own key is the parameters'.
    TRef<tasklist::TTaskData> task = MakeRef<tasklist::TTaskData>(guid, taskListFolder, UString(), false);
    const std::vector<UString>& outputs = task->Outputs();
    // Only items that also have an output are checked. A task with a single output for several
    // items adds just its first item's output.
    const int32_t count = std::min(task->ItemCount(), static_cast<int32_t>(outputs.size()));
    for (int32_t i = 0; i < count; ++i)
      if (task->GetItemState(i) == tasklist::ts_Waiting && !outputs[i].empty()) fOther.insert(outputs[i]);
  }
}

bool TOutputNames::IsTaken(const UString& path) const {
  // A name is free only if this run has not claimed it, no other task's waiting item writes it,
  // and nothing exists at that path.
  return fUsed.count(path) > 0 || fOther.count(path) > 0 || PathExists(path);
}

UString TOutputNames::Claim(const UString& candidate) {
  const UString folder = ExtractFolderPart(candidate, true);
  const UString extension = ExtractExtension(candidate);
  const UString name = ReplaceExtension(ExtractNamePart(candidate), UString());
  UString path = candidate;
  // The name is rebuilt from the bare name on each try. With "a.mp4" and "a2.mp4" taken, the loop
  // tries a2, then a3, and claims "a3.mp4" in the same folder.
  for (int32_t k = 2; IsTaken(path); ++k) path = folder + name + IntegerToText(k) + extension;
  // Recording the claim makes later calls in the same run skip this name even before any file
  // exists.
  fUsed.insert(path);
  return path;
}

int32_t ProjectDurationMs(TIniFile* project) {
  const TIniList* times = IniFindSection(project, u"Times");
  // The end time of the last counted slide is the project's whole length.
  return kxTemplateIniUtils::GetSlideEndTime(times, kxTemplateIniUtils::CountSlideEndTimes(times));
}

int32_t SlideDurationMs(TIniFile* project, int32_t n) {
  return kxTemplateIniUtils::GetSlideDuration(IniFindSection(project, u"Times"), n);
}

// --- Convert ---

UString TTaskCreation::TaskFolder() const { return WithTrailingSlash(TaskListFolder) + Guid + u"/"; }

int32_t TTaskCreation::Ask(const UString& text, const UString& title, const std::vector<UString>& buttons,
                           int32_t defaultIndex, int32_t cancelIndex, int32_t iconKind) {
  if (Asker) return Asker(text, title, buttons, defaultIndex, cancelIndex, iconKind);
  // ShowMessageBox takes the cancel index last, after the icon, unlike the hook's order.
  return ShowMessageBox(Owner, text, title, buttons, defaultIndex, MessageBoxIcon(iconKind), cancelIndex);
}

bool TTaskCreation::LeaveOutUnreadable(TStringList* files) {
  std::vector<int32_t> unreadable;
  UString names;
  for (int32_t i = 0; i < files->ItemCount(); ++i)
    if (!ReadsAsVideo(files->TextAt(i))) {
      unreadable.push_back(i);
      // Each name is prefixed by a line break, so the list starts on its own line under the
      // message.
      names += u"\r" + files->TextAt(i);
    }
  if (unreadable.empty()) return true;
  const int32_t answer =
      Ask(Translate(u"Messages", u"UnreadableSources", u"?These files cannot be read and are left out:?") + names,
          Translate(u"Messages", u"Caption_Confirm", u"?Confirmation?"),
          {Translate(u"Common", u"BtnContinue", u"?Continue?"), Translate(u"Common", u"BtnCancel", u"?Cancel?")}, 0,
          1, si_Warning);
  // Any answer but Continue (index 0), including the cancel index 1, stops the whole run.
  if (answer != 0) return false;
  // Deleting from the highest index down keeps the lower recorded indexes valid.
  for (auto it = unreadable.rbegin(); it != unreadable.rend(); ++it) files->DeleteAt(*it);
  return true;
}

void TTaskCreation::ReportNotSaved(const UString& path, int error) {
  UString text = Translate(u"Messages", u"TaskNotSaved", u"?The task could not be saved:?") + u"\r" + path;
  if (error != 0) text += u"\r" + AnsiToText(std::strerror(error));
  Ask(text, Translate(u"Messages", u"Caption_Error", u"?Error?"), {Translate(u"Common", u"BtnOK", u"?OK?")}, 0, 0,
      si_Error);
}

void TTaskCreation::RemoveNewFolder(bool folderIsNew) {
  // The folder of an edited task stays, even when this run found it missing and created it.
  if (folderIsNew && !EditsTask && PathIsFolder(TaskFolder())) RemovePathRecursive(TaskFolder());
}

TTaskCreationResult TTaskCreation::Run(TStringList* files) {
  // Cleared first, so a run that stops early reports no parameters.
  fParams.clear();
  if (!files || files->ItemCount() == 0) return tcr_Nothing;
  if (!Preset) {
    Ask(Translate(u"Messages", u"NoPresetForConvert", u"?No preset is loaded, so nothing can be converted.?"),
        Translate(u"Messages", u"Caption_Error", u"?Error?"), {Translate(u"Common", u"BtnOK", u"?OK?")}, 0, 0,
        si_Error);
    return tcr_Nothing;
  }
  // Leaving out every file also ends the run as nothing.
  if (!LeaveOutUnreadable(files) || files->ItemCount() == 0) return tcr_Nothing;
  if (PresetMode != tasklist::tpm_OneOutput && PresetMode != tasklist::tpm_OutputPerFile) return tcr_Nothing;

  const UString folder = TaskFolder();
  const int32_t count = files->ItemCount();
  // 4-5. The document's head and the files' values.
  tasklist::TTaskDocument task;
  task.Guid = Guid;
  task.PresetName = Preset->GetName();
  task.PresetMode = PresetMode;
  task.GlobalAspect = GlobalAspect;
  for (int32_t i = 0; i < count; ++i) {
    TRef<TIniSection> values = MakeRef<TIniSection>();
    if (TZYLVideoPreset* preset = PresetAt(files, i)) preset->SaveValues(values.Get());
    task.Items.push_back({files->TextAt(i), std::move(values)});
  }
  // 6. A folder made now goes again unless the task is written.
  const bool folderIsNew = !PathIsFolder(folder);
  // folderIsNew is decided before anything is written, so the cleanup paths below remove only a
  // folder this run made.
  if (folderIsNew && !CreateFolderPath(folder)) {
    ReportNotSaved(folder, errno);
    return tcr_Failed;
  }
  // 7.
  TRef<TIniFile> settings = MakeRef<TIniFile>();
  const UString settingsPath = WithTrailingSlash(VersionFolder) + kEncoderSettingsFileName;
  // The settings are loaded before the dialog so it can edit them. They are saved back only after
  // a confirmation.
  settings->LoadFromFile(settingsPath);
  // 8.
  TRef<TIniFile> project;
  {
    TRef<TVideoConvertBuilder> builder = MakeRef<TVideoConvertBuilder>(files);
    // The builder lives only in this block, while the built project outlives it through the
    // returned reference.
    project = builder->Build(Preset, -1, 2147483647);
  }
  if (!project) {
    RemoveNewFolder(folderIsNew);
    return tcr_Nothing;
  }
  // The file the dialog proposes for a single output: the first source's
  // converted name past the files on disk and the outputs of the tasks still
  // listed, so that confirming it never makes two tasks write one file.
  const bool singleOutput = PresetMode == tasklist::tpm_OneOutput || ListedCount <= 1;
  TOutputNames names;
  names.CollectTaken(TaskListFolder, Guid);
  // A single output is asked for when the preset joins all files, or when at most one file is
  // listed.
  if (singleOutput) {
    const UString first = files->TextAt(0);
    IniWriteSectionString(project.Get(), u"Main", kProposedOutputKey,
                          names.Claim(ExtractFolderPart(first, true) + ConvertedOutputName(first)));
  }
  // 10-12. The dialog over the saved project, which goes afterwards.
  const UString projectPath = folder + kTemporaryProjectName;
  if (!IniSaveToFile(project.Get(), projectPath)) {
    ReportNotSaved(projectPath, errno);
    RemoveNewFolder(folderIsNew);
    return tcr_Failed;
  }
  TEncoderOptionsRequest request;
  request.Owner = Owner;
  request.Kind = 0;
  request.ProjectPath = projectPath;
  request.OutputHint = ExtractFolderPart(files->TextAt(0), true);
  request.ResourcesFolder = WithTrailingSlash(ResourcesFolder);
  if (PresetMode == tasklist::tpm_OneOutput) request.ApplicationFolder = ApplicationFolder;
  request.AllowMotionBlur = true;
  request.Project = project.Get();
  request.Settings = settings.Get();
  request.ConverterMode = true;
  request.SingleOutput = singleOutput;
  for (int32_t i = 0; i < count; ++i) request.Sources.push_back(files->TextAt(i));
  UString params;
  const bool confirmed = RunEncoderOptions(request, params);
  // The temporary project file goes whether or not the dialog was confirmed. The in-memory project
  // stays to give the durations below.
  DeletePath(projectPath);
  if (!confirmed) {
    RemoveNewFolder(folderIsNew);
    return tcr_Cancelled;
  }

  // 13. Outputs and durations.
  task.Params = params;
  if (PresetMode == tasklist::tpm_OneOutput) {
    task.Outputs.push_back(ParamsOutput(params));
    task.Times.push_back(ProjectDurationMs(project.Get()));
  } else {
    // The dialog asked for a file only when one file is listed; a folder
    // answer never becomes a file name. A file the user named (and agreed
    // to replace) is written under that very name; only the names made
    // here are numbered past taken ones.
    const UString chosen = ParamsOutput(params);
    // With one listed file and a non-empty answer, the answer is itself the output file. Otherwise
    // it is a folder, and each source gets a claimed converted name inside it.
    const bool userNamedFile = count == 1 && singleOutput && !chosen.empty();
    for (int32_t n = 1; n <= count; ++n) {
      if (userNamedFile)
        task.Outputs.push_back(chosen);
      else
        task.Outputs.push_back(names.Claim(WithTrailingSlash(chosen) + ConvertedOutputName(files->TextAt(n - 1))));
      // Slides are 1-based, so slide n holds the duration of source n-1.
      task.Times.push_back(SlideDurationMs(project.Get(), n));
    }
  }
  project.Reset();
  // 14. The settings, then the task anew.
  IniSaveToFile(settings.Get(), settingsPath);
  // errno is cleared so that a write failure which sets none shows no stale system text;
  // ReportNotSaved adds text only for a nonzero code.
  errno = 0;
  if (!tasklist::WriteTaskDocument(TaskListFolder, task)) {
    ReportNotSaved(tasklist::TaskDocumentPath(TaskListFolder, Guid), errno);
    RemoveNewFolder(folderIsNew);
    return tcr_Failed;
  }
  // Parameters are kept only on success, so Params() stays empty for every other result.
  fParams = params;
  return tcr_Created;
}

}  // namespace tamrel::converter
