/*
 * Reads a task's "TaskData" into TTaskData and keeps the raw bytes of its texts, so that Save
 * writes them back unchanged. Save rebuilds the document whole, and only when the file's size and
 * write time still match the ones noted at load. Item states and errors live in per-item copies of
 * the "file<N>" sections. SetItemState saves, then notes the file info again so that the next save
 * passes the same check. WriteItemProject and GetItemParams turn a task into a project file and
 * its encoder parameters through the preset package, and WriteTaskDocument writes a fresh document
 * the way the converter does.
 */
#include "app/tasks/vcTaskData.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "app/data/vcProgramData.h"
#include "app/encoder/EncoderParamsWriter.h"
#include "app/presets/kxVideoConverterBuilder.h"
#include "app/presets/kxVideoPreset.h"
#include "core/base/SafeConvert.h"
#include "core/files/kpFileUtils.h"
#include "core/text/kxStrings.h"
#include "core/text/kxStringUtils.h"
#include "encoder/params/EncoderParams.h"
#include "formats/objtext/kxIni.h"
#include "media/video/kxVideoSource.h"

namespace tamrel::tasklist {
namespace {

constexpr char16_t kDocumentName[] = u"TaskData";
// The units a path value is written without: a line break would end the
// value, and '%' marks the escapes.
constexpr std::u16string_view kTaskPathEscapes = u"%\r\n";

// Keys count from 1 while indexes count from 0: index 0 gives "item1".
UString Numbered(const char16_t* prefix, size_t index) {
  return prefix + IntegerToText(static_cast<int32_t>(index + 1));
}

int32_t SourceDurationMs(const UString& path) {
  TVideoParams params;
  GetVideoParams(params, path);
  return TruncClamped<int32_t>(VideoDurationMsExact(params));
}

void SetRawValue(TIniList* list, const UString& key, const TByteString& value) {
  // The bytes go in as they are, with no text encoding, so values read raw at load come back byte
  // for byte.
  IniAddItem(list, key)->SetValue(value);
}

TRef<TIniSection> CopySection(const TIniList* source) {
  TRef<TIniSection> copy = MakeRef<TIniSection>();
  // A missing source gives an empty section, so every item has a non-nil Values list.
  if (source) IniCopyItems(copy.Get(), source);
  return copy;
}

// The whole text: the sections are appended after the root keys were set,
// and the writer keeps a list's keys before its sections anyway.
void AddFileSection(TIniFile* document, size_t index, const TIniList* values) {
  // Numbered index + 1, matching the "item<N>" key of the same file.
  TIniList* section = IniAddSectionNumbered(document, u"file", static_cast<int32_t>(index + 1));
  if (values) IniCopyItems(section, values);
}

bool SameDate(const TDateTime& a, const TDateTime& b) {
  // Two dates match only when every field down to the millisecond is equal.
  return a.Year == b.Year && a.Month == b.Month && a.Day == b.Day && a.Hour == b.Hour && a.Minute == b.Minute &&
         a.Second == b.Second && a.Millisecond == b.Millisecond;
}

}  // namespace

UString TaskDocumentPath(const UString& taskListFolder, const UString& guid) {
  // For example, folder "Tasks" and GUID "{G}" give "Tasks/{G}/TaskData".
  return WithTrailingSlash(taskListFolder) + WithTrailingSlash(guid) + kDocumentName;
}

UString TaskPathValue(const UString& path) {
  // A path without line breaks that unescapes to itself is written as it is; "a%25b" unescapes to
  // "a%b", so it is escaped to "a%2525b" and reads back as "a%25b".
  const bool plain = path.find_first_of(u"\r\n") == UString::npos && TaskPathOfValue(path) == path;
  return plain ? path : PercentEscaped(path, kTaskPathEscapes);
}

UString TaskPathOfValue(const UString& value) { return PercentUnescaped(value, kTaskPathEscapes); }

TTaskData::TTaskData(const UString& guid, const UString& taskListFolder, const UString& resourcesFolder,
                     bool readDurations)
    : fGuid(guid),
      fTaskListFolder(taskListFolder),
      fDocumentPath(TaskDocumentPath(taskListFolder, guid)),
      fResourcesFolder(resourcesFolder) {
  Load(readDurations);
}

TRef<TTaskData> TTaskData::Create(const UString& guid) {
  TProgramData* data = ProgramData();
  return MakeRef<TTaskData>(guid, data->GetTaskListFolder(), data->ResourcesFolder);
}

void TTaskData::Load(bool readDurations) {
  // File info is noted before the read, so a rewrite between the two makes the next Save refuse
  // rather than overwrite the newer document.
  RefreshFileInfo();
  TRef<TIniFile> document = MakeRef<TIniFile>();
  // A missing or unreadable file leaves the document empty, which gives a task with no items.
  document->LoadFromFile(fDocumentPath);
  TIniFile* root = document.Get();

  const TIniItem* mode = IniFindItem(root, u"PresetMode");
  // A missing key means one output; a key that does not parse means one output per file (for
  // example "x" gives tpm_OutputPerFile).
  fPresetMode = mode ? static_cast<uint8_t>(IniGetRawValue(mode).ToIntDef(tpm_OutputPerFile)) : uint8_t{tpm_OneOutput};
  const TIniItem* name = IniFindItem(root, u"PresetName");
  fPresetName = name ? IniGetString(name) : UString(u"Default");
  // Without the key, the raw name is the bytes of the default text, so Save writes "Default".
  fRawPresetName = name ? IniGetRawValue(name) : TByteString::FromText(fPresetName);
  // Params is kept as raw bytes split on '|'; without the key fParams stays empty.
  if (const TIniItem* params = IniFindItem(root, u"Params")) fParams.Split(IniGetRawValue(params), '|');
  Fps = IniGetFloat(IniFindItem(root, u"FPS"), 0);
  ElapsedMs = IniGetInteger(IniFindItem(root, u"TimeElapsed"), 0);
  fGlobalAspect = IniGetRawValue(IniFindItem(root, u"GlobalAspect"));

  // Items are read until the first missing number, and "output<N>" is looked up only for numbers
  // that have an item.
  for (int32_t n = 1;; ++n) {
    const TIniItem* item = IniFindItemNumbered(root, u"item", n);
    if (!item) break;
    TItem entry;
    entry.Path = TaskPathOfValue(IniGetString(item));
    entry.RawPath = IniGetRawValue(item);
    // The source is opened only when durations were asked for; otherwise DurationMs stays 0.
    if (readDurations) entry.DurationMs = SourceDurationMs(entry.Path);
    entry.Values = CopySection(IniFindSectionNumbered(root, u"file", n));
    fItems.push_back(std::move(entry));
    if (const TIniItem* output = IniFindItemNumbered(root, u"output", n)) {
      fOutputs.push_back(TaskPathOfValue(IniGetString(output)));
      fRawOutputs.push_back(IniGetRawValue(output));
    }
  }
  // Without outputs of its own the task takes the parameters' one, and a
  // save leaves it there.
  if (fOutputs.empty()) fOutputs.push_back(UnescapeEncoderPath(fParams.ItemText(2)));
}

UString TTaskData::Params() const { return fParams.Text.ToText(); }

bool TTaskData::RefreshFileInfo() {
  fHasFileInfo = GetFileInfo(fDocumentPath, fFileInfo);
  return fHasFileInfo;
}

bool TTaskData::DocumentUnchanged() const {
  TFileParams now;
  // False when no info was noted at load or the file cannot be examined now; otherwise the size
  // and the write time (to the millisecond) must both match.
  return fHasFileInfo && GetFileInfo(fDocumentPath, now) && now.Size == fFileInfo.Size &&
         SameDate(now.LastWriteTime, fFileInfo.LastWriteTime);
}

bool TTaskData::Save() {
  // Refuses when the document is gone or someone else rewrote it, and then writes nothing.
  if (!PathIsFile(fDocumentPath) || !DocumentUnchanged()) return false;
  TRef<TIniFile> document = MakeRef<TIniFile>();
  TIniFile* root = document.Get();
  IniWriteString(root, u"PresetMode", IntegerToText(fPresetMode));
  // Texts go back as the bytes they were read from: decoding drops what is
  // not UTF-8 and the reader trims what then ends a line, so a decoded text
  // written anew need not read back as itself.
  SetRawValue(root, u"PresetName", fRawPresetName);
  SetRawValue(root, u"Params", fParams.Text);
  SetRawValue(root, u"GlobalAspect", fGlobalAspect);
  IniWriteString(root, u"FPS", FloatToTextTrimmed(Fps, 2));
  IniWriteString(root, u"TimeElapsed", IntegerToText(ElapsedMs));
  // fRawOutputs holds only keys read from the document, so an output taken from Params at load is
  // never written as a key.
  for (size_t n = 0; n < fRawOutputs.size(); ++n) SetRawValue(root, Numbered(u"output", n), fRawOutputs[n]);
  for (size_t n = 0; n < fItems.size(); ++n) {
    AddFileSection(root, n, fItems[n].Values.Get());
    SetRawValue(root, Numbered(u"item", n), fItems[n].RawPath);
  }
  // The file info is not noted again here; SetItemState does that after a successful save.
  return IniSaveToFile(root, fDocumentPath);
}

int32_t TTaskData::ItemCount() const {
  // In one-output mode all files form a single item, with index 0 reading the first file's
  // section.
  if (fPresetMode == tpm_OneOutput) return fItems.empty() ? 0 : 1;
  return PathCount();
}

uint8_t TTaskData::GetItemState(int32_t index) const {
  // An index outside the files reads as waiting.
  if (index < 0 || index >= PathCount()) return ts_Waiting;
  const TIniItem* state = IniFindItem(fItems[index].Values.Get(), u"State");
  // A missing State is waiting; a value that does not parse gives 0, which is waiting too.
  return state ? static_cast<uint8_t>(IniGetRawValue(state).ToIntDef(0)) : uint8_t{ts_Waiting};
}

void TTaskData::SetItemState(int32_t index, uint8_t state) {
  // Skipping an unchanged state avoids rewriting the document. If Save refuses, the new state
  // stays only in memory and the old file info stays, so later saves keep refusing too.
  if (index < 0 || index >= PathCount() || GetItemState(index) == state) return;
  IniWriteString(fItems[index].Values.Get(), u"State", IntegerToText(state));
  if (Save()) RefreshFileInfo();
}

UString TTaskData::GetItemError(int32_t index) const {
  if (index < 0 || index >= PathCount()) return UString();
  return IniReadString(fItems[index].Values.Get(), u"Error", UString());
}

UString TTaskData::SkipReason() const {
  for (int32_t i = 0; i < ItemCount(); ++i)
    if (UString reason = GetItemState(i) == ts_Skipped ? GetItemError(i) : UString(); !reason.empty()) return reason;
  return UString();
}

void TTaskData::SetItemError(int32_t index, const UString& reason) {
  if (index < 0 || index >= PathCount()) return;
  TIniList* values = fItems[index].Values.Get();
  if (!reason.empty()) {
    // One line: a break would end the value in the document.
    UString line = reason;
    // For example, "a\r\nb" becomes "a  b", with one blank for each break unit.
    std::replace_if(line.begin(), line.end(), [](char16_t unit) { return unit == u'\r' || unit == u'\n'; }, u' ');
    IniWriteString(values, u"Error", line);
  } else {
    // No save happens here; the change goes out with the next Save.
    IniDetachItem(IniFindItem(values, u"Error"));
  }
}

uint8_t TTaskData::GetTaskState() const {
  const int32_t count = ItemCount();
  if (count == 0) return ts_Waiting;
  // The first item sets the start value. Any later skipped item makes the task skipped, and a
  // later waiting item turns finished into waiting: [1,0,1] gives 0, [1,1] gives 1, [0,2] gives 2.
  uint8_t result = GetItemState(0);
  for (int32_t i = 1; i < count; ++i) {
    const uint8_t state = GetItemState(i);
    if (state == ts_Skipped) return ts_Skipped;
    if (state == ts_Waiting && result == ts_Finished) result = ts_Waiting;
  }
  return result;
}

int32_t TTaskData::ItemDuration(int32_t index) const {
  // -1 for an index outside the files; otherwise the duration read at load, or 0 when durations
  // were not read.
  return index < 0 || index >= PathCount() ? -1 : fItems[index].DurationMs;
}

bool TTaskData::HasPresetPackage() const {
  try {
    // Any std::exception from loading counts as no package.
    return LoadPresetPackage(fPresetName, WithTrailingSlash(fResourcesFolder) + u"PresetList") != nullptr;
  } catch (const std::exception&) {
    return false;
  }
}

bool TTaskData::WriteItemProject(const UString& projectPath, int32_t index) {
  TRef<TZYLVideoPreset> package;
  try {
    package = LoadPresetPackage(fPresetName, WithTrailingSlash(fResourcesFolder) + u"PresetList");
  } catch (const std::exception&) {
    return false;  // an unreadable archive: the runner fails the item
  }
  if (!package) return false;

  // presets keeps a reference to each clone for as long as files lists it by raw pointer.
  std::vector<TRef<TZYLVideoPreset>> presets;
  TRef<TStringList> files = MakeRef<TStringList>();
  for (const TItem& item : fItems) {
    TRef<TZYLVideoPreset> preset = ClonePreset(package.Get());
    // Each file gets its own clone of the package, loaded with that file's section values.
    preset->LoadValues(item.Values.Get());
    files->AppendWithObject(item.Path, preset.Get());
    presets.push_back(std::move(preset));
  }
  const bool perFile = fPresetMode == tpm_OutputPerFile;
  // Per file, the package is the default preset unchanged; a join gets a clone sized by
  // JoinPreset.
  TRef<TZYLVideoPreset> defaultPreset = perFile ? package : JoinPreset(package.Get(), files.Get());
  TRef<TIniFile> project =
      MakeRef<TVideoConvertBuilder>(files.Get())
          ->Build(defaultPreset.Get(), perFile ? index : -1, perFile ? 1 : std::numeric_limits<int32_t>::max());
  if (!project) return false;
  const UString folder = ExtractFolderPart(projectPath, true);
  // The project's folder is created when missing, before the whole-file save.
  if (!PathIsFolder(folder)) CreateFolderPath(folder);
  return IniSaveToFile(project.Get(), projectPath);
}

// The builder sizes a join by its default preset alone, and the package's
// says "Auto". The converter built the join's preview and its own project
// with a preset holding the files' values, so the join takes the size those
// values share (the global choice, which the converter gives every file, or
// the size an edited task's files kept), else the global choice itself.
TRef<TZYLVideoPreset> TTaskData::JoinPreset(TZYLVideoPreset* package, TStringList* files) const {
  TRef<TZYLVideoPreset> preset = ClonePreset(package);
  TVCPropItem* resolution = preset ? preset->FindProp(u"Resolution") : nullptr;
  int32_t width = 0, height = 0;
  // The size the files share comes first, then the size parsed from GlobalAspect; when neither
  // gives a size, the package's value stays.
  if (resolution && (SharedFrameSize(files, width, height) || ParseResolution(fGlobalAspect.ToText(), width, height)))
    resolution->SetValue(ResolutionText(width, height));
  return preset;
}

UString TTaskData::GetItemParams(const UString& projectPath, int32_t index) const {
  UString params = Params();
  TRef<TIniFile> project = MakeRef<TIniFile>();
  project->LoadFromFile(projectPath);
  // When the project lacks these keys or cannot be read, the size falls back to 1920 by 1080.
  const int32_t width = IniReadSectionInteger(project.Get(), u"Main", u"opt_scr_width", 1920);
  const int32_t height = IniReadSectionInteger(project.Get(), u"Main", u"opt_scr_height", 1080);
  // An index with no output of its own gets an empty output; in one-output mode index 0 takes the
  // first output.
  const UString output = index >= 0 && index < static_cast<int32_t>(fOutputs.size()) ? fOutputs[index] : UString();
  RewriteEncoderParams(params, projectPath, output, width, height);
  return params;
}

void TTaskData::Cleanup() {
  // Drops the item sections and output lists before the base cleanup.
  fOutputs.clear();
  fRawOutputs.clear();
  fItems.clear();
  TRefObject::Cleanup();
}

bool WriteTaskDocument(const UString& taskListFolder, const TTaskDocument& task) {
  TRef<TIniFile> document = MakeRef<TIniFile>();
  TIniFile* root = document.Get();
  // Texts go through IniWriteString here, unlike Save, which writes back the raw bytes it loaded.
  IniWriteString(root, u"GUID", task.Guid);
  IniWriteString(root, u"PresetName", task.PresetName);
  IniWriteString(root, u"PresetMode", IntegerToText(task.PresetMode));
  IniWriteString(root, u"GlobalAspect", task.GlobalAspect);
  for (size_t n = 0; n < task.Items.size(); ++n)
    IniWriteString(root, Numbered(u"item", n), TaskPathValue(task.Items[n].Path));
  // Params is stored as raw bytes, the way Load reads it with IniGetRawValue and splits it on '|'.
  SetRawValue(root, u"Params", TByteString::FromText(task.Params));
  for (size_t n = 0; n < task.Outputs.size(); ++n)
    IniWriteString(root, Numbered(u"output", n), TaskPathValue(task.Outputs[n]));
  for (size_t n = 0; n < task.Times.size(); ++n)
    IniWriteString(root, Numbered(u"time", n), IntegerToText(task.Times[n]));
  for (size_t n = 0; n < task.Items.size(); ++n) AddFileSection(root, n, task.Items[n].Values.Get());
  const UString path = TaskDocumentPath(taskListFolder, task.Guid);
  // The task folder is created before the document is saved into it.
  CreateFolderPath(ExtractFolderPart(path, true));
  return IniSaveToFile(root, path);
}

}  // namespace tamrel::tasklist
