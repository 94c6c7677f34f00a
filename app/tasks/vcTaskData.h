// A conversion task of the task list: the folder "{GUID}" in the task-list
// folder and its document "TaskData", the one thing the converter and the
// task list share. The task list reads a task here, runs it item by item
// and writes back only item states and the last encode's figures.
//
// The two processes write the document without a lock. Saves replace the
// file whole (IniSaveToFile), so no reader ever sees half a document, and a
// save first checks that the document is still the one this task loaded:
// a converter that rewrote it meanwhile wins.
//
// Namespace tasklist: the dormant queue's task file has a class of the same
// name.
#pragma once

#include <cstdint>
#include <vector>

#include "core/base/SysObj.h"
#include "core/base/kpTypes.h"
#include "core/files/kpFileUtilsEx.h"
#include "core/text/kxByteStringLists.h"

namespace tamrel {

class TIniList;
class TIniSection;
class TStringList;
class TZYLVideoPreset;

namespace tasklist {

// Item and task states.
enum TTaskState : uint8_t {
  ts_Waiting = 0,
  ts_Finished = 1,
  ts_Skipped = 2,  // failed or cancelled
};

// Preset modes.
enum TTaskPresetMode : uint8_t {
  tpm_OneOutput = 0,  // all files into one output
  tpm_OutputPerFile = 1,
};

// "TaskData" in a task's folder.
UString TaskDocumentPath(const UString& taskListFolder, const UString& guid);

// A file path as the value of "item<N>" or "output<N>". A path the document
// could not hold as it is (a line break in it) or could misread (holding
// "%25", "%0D" or "%0A") has '%', CR and LF written as "%25", "%0D" and
// "%0A"; every other path is written as it is, as it always was.
UString TaskPathValue(const UString& path);
// The inverse; a value the writer left as it was reads back unchanged.
UString TaskPathOfValue(const UString& value);

class TTaskData : public TRefObject {
 public:
  // Loads the document of the task folder named by the GUID; a missing or
  // unreadable document gives an empty task. The resources folder holds
  // "PresetList" with the preset packages. Without durations no source is
  // opened and every item's duration is 0: a task only picked and prepared
  // needs none.
  TTaskData(const UString& guid, const UString& taskListFolder, const UString& resourcesFolder,
            bool readDurations = true);
  // Over the program data's folders.
  static TRef<TTaskData> Create(const UString& guid);

  // Written back with the next state change; the runner sets them.
  int32_t ElapsedMs = 0;
  double Fps = 0;

  const UString& Guid() const noexcept { return fGuid; }
  // The task's "TaskData", and the folder that holds the task's folder.
  const UString& DocumentPath() const noexcept { return fDocumentPath; }
  const UString& TaskListFolder() const noexcept { return fTaskListFolder; }
  uint8_t PresetMode() const noexcept { return fPresetMode; }
  const UString& PresetName() const noexcept { return fPresetName; }
  UString Params() const;
  int32_t PathCount() const noexcept { return static_cast<int32_t>(fItems.size()); }
  const UString& ItemPath(int32_t index) const { return fItems.at(index).Path; }
  const std::vector<UString>& Outputs() const noexcept { return fOutputs; }

  // Writes the document anew from what was loaded and changed since. False,
  // and nothing written, when "TaskData" is gone or was rewritten by someone
  // else after this task read it.
  bool Save();
  // Notes the document's file information again; true when it exists.
  bool RefreshFileInfo();

  // 1 in mode 0 (0 without any file), else one per file.
  int32_t ItemCount() const;
  // Indexes count from 0.
  uint8_t GetItemState(int32_t index) const;
  // Saves only when the state changes.
  void SetItemState(int32_t index, uint8_t state);
  // "Error" of the item's section: why the item was skipped (a line break
  // of a path in it kept as a blank); kept with the next save, removed by
  // an empty text.
  UString GetItemError(int32_t index) const;
  void SetItemError(int32_t index, const UString& reason);
  // The first "Error" of a skipped item; empty when none has one.
  UString SkipReason() const;
  // 2 when any item is 2, else 1 when all are 1, else 0.
  uint8_t GetTaskState() const;
  // The source file's duration in ms (0 when unreadable); -1 outside.
  int32_t ItemDuration(int32_t index) const;
  // The document's modification date at the last load or own save; false
  // from HasFileDate when the document could not be looked at then.
  TDateTime GetFileDate() const { return fFileInfo.LastWriteTime; }
  bool HasFileDate() const noexcept { return fHasFileInfo; }

  // The task's preset package can be loaded.
  bool HasPresetPackage() const;
  // Builds the project that renders item index (mode 0: all files, at the
  // frame size the converter showed) with each file's preset values and
  // saves it at the path. False when the preset package cannot be loaded
  // or the project not be built or saved.
  bool WriteItemProject(const UString& projectPath, int32_t index);
  // The stored parameter string for that item: its project, its output and
  // the project's frame size.
  UString GetItemParams(const UString& projectPath, int32_t index) const;

  void Cleanup() override;

 private:
  struct TItem {
    UString Path;
    TByteString RawPath;       // as read, written back unchanged
    TRef<TIniSection> Values;  // a copy of section "file" + N
    int32_t DurationMs = 0;
  };

  void Load(bool readDurations);
  // The package preset as a join's default preset: at the task's size.
  TRef<TZYLVideoPreset> JoinPreset(TZYLVideoPreset* package, TStringList* files) const;
  bool DocumentUnchanged() const;

  UString fGuid;
  UString fTaskListFolder;
  UString fDocumentPath;
  UString fResourcesFolder;
  TByteString fGlobalAspect;
  uint8_t fPresetMode = tpm_OneOutput;
  UString fPresetName;
  TByteString fRawPresetName;
  TCommaList fParams;
  std::vector<TItem> fItems;
  std::vector<UString> fOutputs;
  std::vector<TByteString> fRawOutputs;  // the document's own, as read
  bool fHasFileInfo = false;
  TFileParams fFileInfo;
};

// What the converter writes when the user confirms Convert; the tests use
// it too. Outputs: one per file in mode 1, only the first in mode 0; times
// in ms, one per slide of the generated project.
struct TTaskDocumentItem {
  UString Path;
  TRef<TIniList> Values;  // the file's preset values (may be nil)
};
// Every field has a default, so a designated initialiser may name only
// the fields it sets.
struct TTaskDocument {
  UString Guid{};
  UString PresetName{};
  uint8_t PresetMode = tpm_OutputPerFile;
  UString GlobalAspect{};
  UString Params{};
  std::vector<TTaskDocumentItem> Items{};
  std::vector<UString> Outputs{};
  std::vector<int32_t> Times{};
};

// Creates the task folder when missing and replaces its "TaskData" whole;
// false when it could not be written.
bool WriteTaskDocument(const UString& taskListFolder, const TTaskDocument& task);

}  // namespace tasklist
}  // namespace tamrel
