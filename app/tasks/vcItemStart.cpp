#include "app/tasks/vcItemStart.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>

#include "app/tasks/vcPartialOutputs.h"
#include "core/files/kpFileUtils.h"
#include "core/files/kpFileUtilsEx.h"
#include "core/text/kxStrings.h"
#include "core/text/kxUTF8.h"
#include "core/time/kxDateTimeUtils.h"
#include "encoder/job/ClipPassThrough.h"
#include "encoder/job/ZylEncoder.h"
#include "media/ffmpeg/FFMpegVideoSource2.h"

namespace tamrel {

std::vector<UString> TaskGuidsIn(const UString& taskListFolder) {
  std::vector<UString> guids;
  ForEachFolderEntry(taskListFolder, [&](const UString& name, bool isFolder) {
    if (isFolder && PathIsFile(tasklist::TaskDocumentPath(taskListFolder, name))) guids.push_back(name);
  });
  return guids;
}

namespace {

// Whether the kernel's lock table has a granted lock on the file: lines of
// /proc/locks read "<n>: <kind> <mode> <access> <pid> <major>:<minor>:<inode>
// <start> <end>", major and minor in hex; a waiter's line has "->" after
// the number.
bool LockTableHolds(dev_t device, ino_t inode) {
  std::ifstream table("/proc/locks");
  char wanted[64];
  std::snprintf(wanted, sizeof wanted, "%02x:%02x:%llu", ::major(device), ::minor(device),
                static_cast<unsigned long long>(inode));
  for (std::string line; std::getline(table, line);) {
    std::istringstream fields(line);
    std::string number, kind, mode, access, pid, file;
    if (!(fields >> number >> kind) || kind == "->") continue;
    if ((fields >> mode >> access >> pid >> file) && file == wanted) return true;
  }
  return false;
}

}  // namespace

bool FileLockHeldElsewhere(const UString& path) {
  // Looked up, never taken: a probe that took the lock for an instant would
  // make a converter starting at that moment fail to take it.
  struct stat info {};
  if (::lstat(Utf16ToUtf8(path).c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
  return LockTableHolds(info.st_dev, info.st_ino);
}

UString ItemProjectName(const UString& sourcePath) {
  // The parameter string escapes every character; only the length can fail.
  constexpr std::size_t kLongestName = 255;
  const UString name = ReplaceExtension(ExtractNamePart(sourcePath), u"zyl");
  return ToFileSystemName(name).size() <= kLongestName ? name : UString(u"project.zyl");
}

namespace tasklist {

bool TaskEditHeld(const TTaskData* task) {
  return FileLockHeldElsewhere(ExtractFolderPart(task->DocumentPath(), true) + kTaskEditName);
}

bool TaskStartable(const TTaskData* task) {
  return task && task->GetTaskState() == ts_Waiting && task->ItemCount() > 0 && !TaskEditHeld(task);
}

int32_t FirstWaitingItem(const TTaskData* task) {
  for (int32_t i = 0; task && i < task->ItemCount(); ++i)
    if (task->GetItemState(i) == ts_Waiting) return i;
  return -1;
}

int32_t CompareTasks(const TTaskData* a, const TTaskData* b) {
  constexpr uint8_t kNoTask = 0xFF;
  const uint8_t sa = a ? a->GetTaskState() : kNoTask, sb = b ? b->GetTaskState() : kNoTask;
  if (sa != sb) {
    if (sa == ts_Skipped) return -1;
    if (sb == ts_Skipped) return 1;
    if (sa == ts_Waiting) return -1;
    if (sb == ts_Waiting) return 1;
    if (sa == ts_Finished) return -1;
    return 1;
  }
  if (sa == ts_Waiting) {
    // Tasks already under way come first; two under way go by date, so the
    // order stays consistent whichever task is asked first.
    const bool aUnderWay = a->GetItemState(0) == ts_Finished;
    const bool bUnderWay = b->GetItemState(0) == ts_Finished;
    if (aUnderWay != bUnderWay) return aUnderWay ? -1 : 1;
  }
  return CompareDateTimes(a->GetFileDate(), b->GetFileDate());
}

namespace {

// Why the item cannot start, or empty once its project is written; the
// source opened as the encode decodes it.
UString ItemStartProblem(TTaskData* task, int32_t index, const UString& projectPath, TRef<TFrameSource>& clip) {
  const UString source = task->PresetMode() == tpm_OneOutput ? task->ItemPath(0) : task->ItemPath(index);
  if (source.empty()) return kNoSourceReason;
  if (!PathIsFile(source)) return kSourceMissingReason + source;
  // Asked without opening: a source that is a pipe would block the window.
  if (::access(ToFileSystemName(source).c_str(), R_OK) != 0) return kSourceUnreadableReason + source;
  if (source.find_first_of(u"\r\n") != UString::npos) return kSourceLineBreakReason + source;
  // Opened once for the item: its parameters go into the cache, which the
  // checks and the project below read, and the encode takes it over.
  clip = OpenFrameSource(source, ClipDecoderExt());
  // Said before the project is built: without a video it would render
  // nothing at no size, and the encode would blame its settings.
  if (UString problem = VideoSourceProblem(source); !problem.empty()) return problem;
  const std::vector<UString>& outputs = task->Outputs();
  const UString output = index < static_cast<int32_t>(outputs.size()) ? outputs[index] : UString();
  const UString outputFolder = ExtractFolderPart(output, false);
  if (output.empty() || !PathIsFolder(outputFolder)) return kOutputFolderReason + outputFolder;
  if (!task->HasPresetPackage()) return kPresetMissingReason + task->PresetName();
  if (!task->WriteItemProject(projectPath, index)) return kProjectReason + projectPath;
  return UString();
}

// The first task the list would take up, in the order of its rows. The
// sources' durations are left unread: opening every source would hold up
// the start it is to hasten.
TRef<TTaskData> FirstStartableTask(const UString& taskListFolder, const UString& resourcesFolder) {
  std::vector<TRef<TTaskData>> tasks;
  for (const UString& guid : TaskGuidsIn(taskListFolder))
    tasks.push_back(MakeRef<TTaskData>(guid, taskListFolder, resourcesFolder, false));
  std::stable_sort(tasks.begin(), tasks.end(),
                   [](const TRef<TTaskData>& a, const TRef<TTaskData>& b) { return CompareTasks(a.Get(), b.Get()) < 0; });
  for (TRef<TTaskData>& task : tasks)
    if (TaskStartable(task.Get())) return std::move(task);
  return nullptr;
}

}  // namespace

TPreparedItem PrepareItem(TTaskData* task, int32_t index) {
  TPreparedItem item;
  const UString source = task->PresetMode() == tpm_OneOutput ? task->ItemPath(0) : task->ItemPath(index);
  UString projectPath;
  try {
    item.Folder = MakeRef<TTempFolderHold>();
    projectPath = item.Folder->Path() + ItemProjectName(source);
  } catch (const std::exception&) {
    item.Problem = kProjectReason;
    return item;
  }
  TRef<TFrameSource> clip;
  item.Problem = ItemStartProblem(task, index, projectPath, clip);
  if (!item.Problem.empty()) return item;
  item.Clip = std::move(clip);
  item.Params = task->GetItemParams(projectPath, index);
  // Before the encode makes its partial file: a kill from now on leaves
  // one the list can tell as its own.
  NotePartialOutput(task->TaskListFolder(), task->Outputs()[static_cast<std::size_t>(index)]);
  return item;
}

// --- The early start ---

TRef<TEarlyItemStart> TEarlyItemStart::Begin(const UString& taskListFolder, const UString& resourcesFolder,
                                             TEncodeJobFactory newJob) {
  TRef<TTaskData> task = FirstStartableTask(taskListFolder, resourcesFolder);
  const int32_t index = FirstWaitingItem(task.Get());
  if (index < 0 || !newJob) return nullptr;
  TRef<TEarlyItemStart> start = MakeRef<TEarlyItemStart>(std::move(task), index);
  TRef<TZylEncoder> job = newJob();
  start->fJob = job;
  start->fOpening = TEncodeOpening::Start(std::move(job),
                                          TEncodeOpening::TParamsProc::Bind<&TEarlyItemStart::PrepareOnOpening>(start.Get()));
  if (!start->fOpening) start->fJob.Reset();
  return start->fOpening ? start : nullptr;
}

TEarlyItemStart::TEarlyItemStart(TRef<TTaskData> task, int32_t index)
    : fTask(std::move(task)), fGuid(fTask->Guid()), fIndex(index), fDocumentDate(fTask->GetFileDate()) {}

void TEarlyItemStart::Cleanup() {
  // The opening's thread prepares the item in here and its job reads the
  // project: both are done before anything here goes.
  if (TRef<TEncodeOpening> opening = std::move(fOpening)) opening->Abandon();
  fJob.Reset();
  fItem = TPreparedItem();
  fTask.Reset();
  TRefObject::Cleanup();
}

UString TEarlyItemStart::PrepareOnOpening() {
  fItem = PrepareItem(fTask.Get(), fIndex);
  // The job is the opening thread's until the opening returns.
  if (TRef<TZylEncoder> job = std::move(fJob)) job->OfferOpenedClip(std::move(fItem.Clip));
  return fItem.Params;
}

bool TEarlyItemStart::StartsItem(const TTaskData* task, int32_t index) const {
  return fOpening && task && task->Guid() == fGuid && index == fIndex &&
         CompareDateTimes(task->GetFileDate(), fDocumentDate) == 0;
}

TPreparedItem TEarlyItemStart::TakeItem() {
  if (!fOpening) return TPreparedItem();
  fOpening->ParamsText();  // the item is prepared once its string is known
  TPreparedItem item = std::exchange(fItem, TPreparedItem());
  item.Opening = std::move(fOpening);
  return item;
}

}  // namespace tasklist
}  // namespace tamrel
