/*
 * Keeps the conversion queue's folders and translated texts in process-wide values built once
 * under std::call_once, and turns source files into task folders. SyncTaskFolder first scans the
 * tasks folder, restarting completed tasks whose output file is missing and collecting every
 * task's upper-cased source path. It then calls CreateConverterTask for each file not yet among
 * them. That call reads the video parameters, settles a writable output path, makes a GUID-named
 * folder, locks a TTask there and writes its values before closing and freeing it. DeleteTasks
 * repeats rounds over the tasks still left, removing idle ones and asking running ones to stop.
 */
#include "app/queue/kxConvertUtils.h"

#include <array>
#include <cmath>
#include <mutex>
#include <unordered_set>

#include "core/base/kpTime.h"
#include "core/files/kpFileUtils.h"
#include "core/files/kpFileUtilsEx.h"
#include "core/files/kxFileUtils.h"
#include "core/files/linuxFolders.h"
#include "core/text/kxUTF8.h"
#include "formats/local/kxLocal.h"
#include "formats/objtext/kxIni.h"
#include "media/video/kxVideoSource.h"

namespace tamrel::taskqueue {

namespace {

// When this file exists and loads, its Params/Config value replaces the default configuration
// folder.
constexpr char16_t kSettingsFile[] = u"..\\MAIN\\Settings.ini";
constexpr char16_t kDefaultConfigFolder[] = u"%LOCALAPPDATA%\\Tamrel\\";
constexpr char16_t kConvertedLog[] = u"converted.log";
constexpr char16_t kTaskLockFile[] = u"task.lock";

// Lock waits: up to 10 s when creating a task, 1 s when syncing, restarting or stopping one.
constexpr int32_t kTaskLockMs = 10000;
constexpr int32_t kSyncLockMs = 1000;
// At most 11 passes with a 100 ms pause before every pass but the first, so DeleteTasks waits
// about one second in all before giving up.
constexpr int32_t kDeleteRounds = 11;
constexpr int32_t kDeleteRoundPauseMs = 100;

// The queue's task states.
constexpr int64_t kStatePending = 0;
// These match positions in the status texts (Pending 0, Pause 2, Complete 3), so TaskStatusText of
// a stored state gives its label.
constexpr int64_t kStatePaused = 2;
constexpr int64_t kStateComplete = 3;

struct TConverterFolders {
  UString Config;
  UString VideoConverter;
  UString Tasks;
};

// With no settings file, Config is the expanded default folder and Tasks is Config plus
// "VideoConverter\Tasks\"; concurrent first callers wait for the one initialisation.
TConverterFolders& Folders() {
  static TConverterFolders folders;
  static std::once_flag once;
  std::call_once(once, [] {
    UString config = kDefaultConfigFolder;
    if (PathIsFile(kSettingsFile)) {
      auto settings = MakeRef<TIniFile>();
      if (settings->LoadFromFile(kSettingsFile))
        config = IniReadString(IniFindSection(settings.Get(), u"Params"), u"Config", config);
    }
    // The slash is ensured before macros are expanded, so the derived folder names below are
    // appended after a separator.
    config = WithTrailingSlash(config);
    ExpandFolderMacros(config, false);
    folders.Config = config;
    folders.VideoConverter = config + u"VideoConverter\\";
    folders.Tasks = folders.VideoConverter + u"Tasks\\";
  });
  return folders;
}

struct TConverterTexts {
  std::vector<UString> Status;
  std::vector<UString> Interlace;
  std::vector<UString> Quality;
};

// One translated text per key in the order given, so an index into the result is the key's
// position.
std::vector<UString> TranslatedList(const UString& section, std::initializer_list<const char16_t*> keys) {
  std::vector<UString> texts;
  for (const char16_t* key : keys) texts.push_back(TranslateWithMarker(section, key));
  return texts;
}

const TConverterTexts& Texts() {
  static TConverterTexts texts;
  static std::once_flag once;
  std::call_once(once, [] {
    texts.Status = TranslatedList(u"status", {u"Pending", u"Converting", u"Pause", u"Complete", u"Error", u"Stop"});
    texts.Interlace = TranslatedList(u"Interlace", {u"Auto", u"Progressive", u"FieldA", u"FieldB"});
    texts.Quality = TranslatedList(u"Qualitys", {u"Low", u"Normal", u"High"});
  });
  return texts;
}

// A negative or too large index falls back to the first text, so state 7 shows as the Pending
// text.
const UString& TextAt(const std::vector<UString>& texts, int32_t index) {
  return index >= 0 && index < static_cast<int32_t>(texts.size()) ? texts[index] : texts.front();
}

// The output's folder must take a new file; when it does not, the output
// goes to the user's documents folder.
UString WritableOutput(const UString& output) {
  // When the output already exists, a sibling name with a fresh GUID as extension is probed
  // instead, so the existing file is not opened and deleted; the probe is created, closed and
  // removed.
  const UString candidate = PathIsFile(output) ? ReplaceExtension(output, GUIDToText(NewGUID())) : output;
  try {
    TFileStream probe(candidate, am_ReadWrite, dm_DenyNone, om_OpenAlways);
    probe.Close();
    DeletePath(candidate);
    return output;
  } catch (const std::exception&) {
    // Any exception from the probe sends the output, keeping only its name part, to the documents
    // folder.
    return DocumentsFolder(false, true) + ExtractNamePart(output);
  }
}

// Every task gets its source, output and starting state; size, aspect and length follow only when
// the frame rate is positive.
void WriteSourceValues(TTask& task, const UString& source, const UString& output, bool paused) {
  TVideoParams params;
  GetVideoParams(params, source);
  task.SetText("in", source);
  task.SetText("out", output);
  task.SetInt("state", paused ? kStatePaused : kStatePending);
  const double rate = params.FrameRate;
  if (!(rate > 0)) {  // also a rate that is not a number
    task.SetInt("mindec", 1);
    return;
  }
  task.SetInt("cx", params.Size.X);
  task.SetInt("cy", params.Size.Y);
  task.SetInt("aspect", static_cast<int64_t>(params.Aspect));
  // Frames are the exact duration times the rate, truncated, and len is recomputed from that
  // count: 10020 ms at 25 fps gives 250 frames and len 250 * 1000 / 25 = 10000 ms.
  const auto frames = static_cast<int64_t>(std::trunc(VideoDurationMsExact(params) * rate * 0.001));
  task.SetInt("frames", frames);
  task.SetInt("len", static_cast<int64_t>(std::nearbyint(static_cast<double>(frames) * 1000 / rate)));
}

}  // namespace

void InitConverterFolders() { Folders(); }

UString ConverterFolder(int32_t kind) {
  const TConverterFolders& folders = Folders();
  switch (kind) {
    case 0: return folders.Config;
    case 1: return folders.VideoConverter;
    case 2: return folders.Tasks;
    // The log lies in the VideoConverter folder, beside Tasks, joined with a backslash.
    case 3: return ExpandRelativePath(folders.VideoConverter, kConvertedLog, u'\\');
    default: return UString();
  }
}

UString TaskStatusText(int32_t state) { return TextAt(Texts().Status, state); }
UString InterlaceText(int32_t index) { return TextAt(Texts().Interlace, index); }
UString QualityText(int32_t index) { return TextAt(Texts().Quality, index); }

UString AllVideoFilesFilterText() {
  UString label = TranslateWithMarker(u"Main", u"All video files");
  // A translation already carrying its own mask list in parentheses is kept as is; otherwise a
  // sample list is appended.
  if (label.find(u'(') == UString::npos) label += u" (*.avi, *.mov, *.mp4, *.mpg, e.t.c)";
  return label +
         u"|*.avi;*.mpg;*.mpeg;*.mpe;*.mp2;*.mov;*.mp4;*.mkv;*.divx;*.xvid;*.3gp;*.wmv;*.flv;*.rm;*.ram;*.rmvb;"
         u"*.m2t;*.m2v;*.mts;*.m2ts";
}

UString AviFilterText() { return TranslateWithMarker(u"Main", u"AVI video file") + u"|*.avi"; }

void TTaskList::Add(TRef<TTask> task) {
  // Grows to 8 slots, then doubles; Count, not Items.size(), tells how many slots hold tasks.
  if (Count == static_cast<int32_t>(Items.size())) Items.resize(Items.empty() ? 8 : Items.size() * 2);
  Items[Count++] = std::move(task);
}

void TTaskList::Assign(const std::vector<TRef<TTask>>& tasks, int32_t count) {
  // A negative count gives an empty list and an oversized one copies every task.
  Count = std::max(0, std::min(count, static_cast<int32_t>(tasks.size())));
  Items.assign(tasks.begin(), tasks.begin() + Count);
}

UString CreateConverterTask(const UString& tasksFolder, const UString& source, const UString& outName, bool paused) {
  if (!CreateFolderPath(tasksFolder) || !PathIsFile(source)) return UString();
  TVideoParams params;
  GetVideoParams(params, source);
  // A zero width or height means the source was not read as video, so nothing is queued.
  if (params.Size.X == 0 || params.Size.Y == 0) return UString();
  const UString output =
      WritableOutput(outName.empty() ? ReplaceExtension(source, u".converted") + u".avi" : outName);

  const UString folder = JoinPath(tasksFolder, GUIDToText(NewGUID()));
  if (!CreateFolderPath(folder)) return UString();
  auto task = MakeRef<TTask>(nullptr, 0, folder);
  // Without the write lock the new folder is freed and removed, so no empty task is left for the
  // queue.
  if (!task->LockForWrite(kTaskLockMs)) {
    FreeTask(task);
    RemovePathRecursive(folder);
    return UString();
  }
  WriteSourceValues(*task, source, output, paused);
  task->Close();
  FreeTask(task);
  return folder;
}

int32_t QueueFiles(const std::vector<UString>& files, bool paused, bool flag) {
  // Empty names ask CreateConverterTask for the default output next to each source.
  std::vector<UString> outNames(files.size());
  return SyncTaskFolder(files, outNames, paused, flag);
}

int32_t SyncTaskFolder(const std::vector<UString>& files, std::vector<UString>& outNames, bool paused,
                       bool /*flag*/) {
  const UString tasksFolder = ConverterFolder(2);
  if (!CreateFolderPath(tasksFolder)) return 0;
  int32_t count = 0;
  // Upper-cased UTF-8 source paths of tasks present or just queued; files are compared ignoring
  // case, and a file listed twice is queued once.
  std::unordered_set<std::string> queued;

  auto snapshot = MakeRef<TTaskFileList>(nullptr);
  snapshot->Rescan(tasksFolder);
  for (int32_t i = 0; i < snapshot->Count(); ++i) {
    auto task = MakeRef<TTask>(nullptr, 0, JoinPath(tasksFolder, snapshot->GetItem(i)->Params.Name));
    task->ReadOnce(kSyncLockMs);
    // A finished task whose output has gone runs again.
    if (task->GetInt("state") == kStateComplete && !PathIsFile(task->GetText("out")) &&
        task->LockForWrite(kSyncLockMs)) {
      task->SetInt("state", paused ? kStatePaused : kStatePending);
      task->Close();
      // Each restarted task counts toward the result as one that will run.
      ++count;
    }
    // Every scanned task's source is recorded whatever its state, so its file is not queued again
    // below.
    queued.insert(UpperUtf8(task->GetText("in")));
    FreeTask(task);
  }

  outNames.resize(files.size());
  for (size_t j = 0; j < files.size(); ++j) {
    const std::string key = UpperUtf8(files[j]);
    if (queued.contains(key)) {
      // Emptied so the caller can see this file was not queued by this call.
      outNames[j].clear();
      continue;
    }
    if (CreateConverterTask(tasksFolder, files[j], outNames[j], paused).empty()) {
      outNames[j].clear();
      continue;
    }
    queued.insert(key);
    ++count;
  }
  return count;
}

bool DeleteTaskLock(const UString& folder) {
  const UString lock = JoinPath(folder, kTaskLockFile);
  if (!PathIsFile(lock)) return true;
  DeletePath(lock);
  // Checked again after deleting, so a lock file that survived the delete reports false.
  return !PathIsFile(lock);
}

void DeleteTasks(TTaskList& tasks) {
  // Works on a copy of the first Count tasks; the caller's list is left unchanged.
  std::vector<TRef<TTask>> remaining(tasks.Items.begin(), tasks.Items.begin() + tasks.Count);
  for (int32_t round = 0; round < kDeleteRounds && !remaining.empty(); ++round) {
    if (round > 0) SleepMs(kDeleteRoundPauseMs);
    std::vector<TRef<TTask>> left;
    for (TRef<TTask>& task : remaining) {
      // A task not marked running loses its lock file and then its folder; only when both succeed
      // is it dropped from the rounds.
      if (task->GetValue("run") != "1") {
        if (DeleteTaskLock(task->Folder()) && RemovePathRecursive(task->Folder())) continue;
      } else if (task->LockForWrite(kSyncLockMs)) {
        // A running task is told to stop; its folder goes in a later round.
        task->SetValue("run", "0");
        task->Close();
      }
      // Running tasks and idle ones whose folder could not go are retried next round; after the
      // last round they are left as they are.
      left.push_back(std::move(task));
    }
    remaining = std::move(left);
  }
}

}  // namespace tamrel::taskqueue
