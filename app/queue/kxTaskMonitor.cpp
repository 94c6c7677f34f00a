/*
 * Keeps the queue's task folders and their "task.info" files in step with other processes. A TTask
 * loads and saves the file through its TTaskData under file locks, and its watcher thread reads
 * the file's 16-byte stamp every 50 ms. When that stamp differs from fLastStamp, which records the
 * last version loaded or saved and is shared under the monitor lock, the watcher posts one notice
 * and then waits for a load. TTaskMonitor's thread rescans a private snapshot of the queue folder
 * and posts kFolderChanged. HandlePost forwards notices to the callbacks, and the owner's Rescan
 * makes the file list create and free one TTask per task folder.
 */
#include "app/queue/kxTaskMonitor.h"

#include <charconv>

#include "core/base/kpTime.h"
#include "core/files/kpFileUtils.h"
#include "core/files/kpFileUtilsEx.h"
#include "core/text/kxUTF8.h"

namespace tamrel::taskqueue {

namespace {

constexpr int32_t kRetryMs = 10;
constexpr int32_t kWatchPauseMs = 50;
constexpr int32_t kMonitorStampSize = 16;

// Notices of tasks opened by OpenTask carry this code and are ignored.
constexpr int32_t kIgnoredTaskTag = -1;
// The two codes HandlePost tells apart; tasks made by the file list post kTaskChanged.
constexpr int32_t kFolderChanged = 0;
constexpr int32_t kTaskChanged = 1;

std::string DecimalText(int64_t value) { return std::to_string(value); }

}  // namespace

// ---- TTask ----

TTask::TTask(TRef<TPostBox> postBox, int32_t postTag, const UString& folder)
    : fPostBox(std::move(postBox)), fPostTag(postTag), fFolder(WithTrailingSlash(folder)),
      fData(MakeRef<TTaskData>()) {
  // The folder is checked only here: a folder created later still makes Open fail at once.
  fFolderMissing = !PathIsFolder(fFolder);
  // Marking the watcher done when none runs keeps StopAndWait from waiting forever.
  if (fFolderMissing || !fPostBox || !StartThread(TWorkProc::Bind<&TTask::WatchTaskFile>(this)))
    fWatcherDone = true;
}

bool TTask::Open(int32_t timeoutMs, bool forWrite) {
  if (fFolderMissing) return false;
  const UString path = fFolder + kTaskFileName;
  auto file = MakeRef<TFileStream>();
  const int64_t start = MillisecondTicks();
  for (;;) {
    try {
      // A writer denies every other open, while a reader denies only writers, so readers can share
      // the file.
      if (forWrite)
        file->Open(path, am_ReadWrite, dm_DenyReadWrite, om_OpenAlways);
      else
        file->Open(path, am_Read, dm_DenyWrite, PathIsFile(path) ? om_OpenExisting : om_OpenAlways);
      break;
    } catch (const std::exception&) {
      // Held by another writer, or the file is changing hands: try again.
    }
    // The deadline is checked only after a failed try, so a timeout of 0 still gets one attempt,
    // and 25 ms gives tries at about 0, 10, 20 and 30 ms.
    if (MillisecondTicks() - start >= timeoutMs) return false;
    SleepMs(kRetryMs);
  }
  // The result is ignored: a file of under 16 bytes keeps the old values and Open still succeeds.
  fData->LoadFromStream(file.Get());
  {
    TMonitorGuard guard(*this);  // taking the lock wakes a watcher waiting for the load
    fLastStamp = fData->Stamp();
  }
  fFile = std::move(file);
  fOpenForWrite = forWrite;
  return true;
}

void TTask::Close() {
  if (!fFile) return;
  if (fModified && fOpenForWrite) {
    // Writing from 0 and then cutting the size drops the tail of a longer previous version.
    fFile->SetPosition(0);
    fData->SaveToStream(fFile.Get());
    fFile->SetSize(fFile->GetPosition());
    fModified = false;
    TMonitorGuard guard(*this);
    fLastStamp = fData->Stamp();  // our own save is no news to our watcher
  }
  fFile->Close();
  fFile.Reset();
}

bool TTask::ReadOnce(int32_t timeoutMs) {
  if (!Open(timeoutMs, false)) return false;
  Close();
  return true;
}

bool TTask::Reload(int32_t timeoutMs, bool& changed) {
  const TFileStamp before = fData->Stamp();
  const bool read = ReadOnce(timeoutMs);
  // A failed read always reports no change.
  changed = read && !(fData->Stamp() == before);
  return read;
}

std::string TTask::GetValue(const std::string& key) const { return fData->GetValue(key); }

UString TTask::GetText(const std::string& key) const { return Utf8ToUtf16(GetValue(key)); }

int64_t TTask::GetInt(const std::string& key) const {
  const std::string value = GetValue(key);
  int64_t number = 0;
  const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), number);
  // Anything but a complete decimal number gives 0: "12a", " 5" and "" all do.
  return error == std::errc() && end == value.data() + value.size() ? number : 0;
}

void TTask::SetValue(const std::string& key, const std::string& value) {
  // An equal value leaves fModified unset, so Close saves nothing and the stamp stays the same.
  if (fData->GetValue(key) == value) return;
  fData->SetValue(key, value);
  fModified = true;
}

void TTask::SetText(const std::string& key, const UString& text) { SetValue(key, Utf16ToUtf8(text)); }

void TTask::SetInt(const std::string& key, int64_t value) { SetValue(key, DecimalText(value)); }

void TTask::StopAndWait() {
  TMonitorGuard guard(*this);
  // The watcher sets fWatcherDone under this lock, and that wakes this wait.
  Terminate();
  while (!fWatcherDone) Wait();
}

bool TTask::WatcherDone() {
  TMonitorGuard guard(*this);
  return fWatcherDone;
}

bool TTask::PeekStamp(TFileStamp& stamp) const {
  TRef<TFileStream> file = OpenFileForReading(fFolder + kTaskFileName);
  // Uses a handle of its own rather than fFile, and treats a file shorter than the stamp as
  // unreadable.
  if (!file || file->GetSize() < kMonitorStampSize) return false;
  try {
    stamp = file->ReadGUID();
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

void TTask::WatchTaskFile() {
  while (!TerminateRequested()) {
    TFileStamp stamp{};
    const bool read = PeekStamp(stamp);
    // The stamp is read before the lock is taken, so file access never holds up Open or Close.
    TMonitorGuard guard(*this);
    if (read && !(stamp == fLastStamp) && !TerminateRequested()) {
      // The mailbox owns the reference; the receiver loads the new version,
      // which changes the last stamp. Until then no second notice goes out.
      fPostBox->Post(static_cast<uint32_t>(fPostTag), TRef<TRefObject>::Share(this));
      const TFileStamp noticed = fLastStamp;
      while (!TerminateRequested() && fLastStamp == noticed) Wait();
    }
    if (TerminateRequested()) break;
    SleepUnlocked(kWatchPauseMs);
  }
  TMonitorGuard guard(*this);
  // Set under the lock so that StopAndWait and WatcherDone see it.
  fWatcherDone = true;
}

void TTask::Cleanup() {
  if (fFile) fFile->Close();
  fFile.Reset();
  fPostBox.Reset();
  fData.Reset();
  TActiveMonitor::Cleanup();
}

void FreeTask(TRef<TTask>& task) {
  if (!task) return;
  // Does not wait for the watcher to stop.
  task->Terminate();
  task.Reset();
}

// ---- TTaskFileList ----

TTask* TTaskFileList::TaskOf(TFileInfo* entry) { return entry ? static_cast<TTask*>(entry->Data) : nullptr; }

bool TTaskFileList::Accept(TFileInfo* entry) {
  return entry->Params.Folder && !entry->Params.Name.empty() && entry->Params.Name[0] != u'.';
}

// An entry that stays is never reported, so its task lives on, and its changes come from the
// task's own watcher.
bool TTaskFileList::IsModified(TFileInfo* /*oldEntry*/, TFileInfo* /*newEntry*/) { return false; }

void TTaskFileList::ItemAdded(TFileInfo* entry) {
  if (!fOwner) return;
  auto task = MakeRef<TTask>(TRef<TPostBox>(TRef<TAppPostBox>::Share(fOwner->PostBox())), kTaskChanged,
                             fOwner->Folder() + entry->Params.Name);
  // ItemRemoved and ReleaseTasks adopt this reference back, so it is released once.
  entry->Data = task.Detach();  // the entry holds the reference
  if (fOwner->OnTaskAdded) fOwner->OnTaskAdded(fOwner, TaskOf(entry));
}

void TTaskFileList::ItemRemoved(TFileInfo* entry) {
  if (!fOwner || !entry->Data) return;
  // The callback runs while the entry still holds the task.
  if (fOwner->OnTaskRemoved) fOwner->OnTaskRemoved(fOwner, TaskOf(entry));
  TRef<TTask> task = TRef<TTask>::Adopt(TaskOf(entry));
  // Clearing Data first makes a later ReleaseTasks skip this entry.
  entry->Data = nullptr;
  FreeTask(task);
}

void TTaskFileList::ReleaseTasks() {
  for (int32_t i = 0; i < Count(); ++i) {
    TFileInfo* entry = GetItem(i);
    if (!entry->Data) continue;
    TRef<TTask> task = TRef<TTask>::Adopt(TaskOf(entry));
    entry->Data = nullptr;
    FreeTask(task);
  }
}

// ---- TTaskMonitor ----

TTaskMonitor::TTaskMonitor(const UString& folder) : fFolder(WithTrailingSlash(folder)) {
  CreateFolderPath(fFolder);
  // The mailbox exists before the thread starts, since the thread posts to it.
  if (Postman) fPostBox = Postman->CreatePostBox(TPostHandler::Bind<&TTaskMonitor::HandlePost>(this));
  fFiles = MakeRef<TTaskFileList>(this);
  StartThread(TWorkProc::Bind<&TTaskMonitor::WatchQueueFolder>(this));
}

bool TTaskMonitor::Rescan() { return fFiles->Rescan(fFolder); }

int32_t TTaskMonitor::Count() const { return fFiles->Count(); }

TRef<TTask> TTaskMonitor::TaskAt(int32_t index) const {
  if (index < 0 || index >= Count()) return nullptr;
  return TRef<TTask>::Share(TTaskFileList::TaskOf(fFiles->GetItem(index)));
}

TRef<TTask> TTaskMonitor::OpenTask(const UString& name) {
  const UString folder = fFolder + name;
  if (!PathIsFolder(folder)) return nullptr;
  // This tag matches neither code, so HandlePost drops the task's notices.
  return MakeRef<TTask>(TRef<TPostBox>(fPostBox), kIgnoredTaskTag, folder);
}

void TTaskMonitor::WatchQueueFolder() {
  // A snapshot of its own: the owner's list belongs to the main thread.
  auto seen = MakeRef<TTaskFileList>(nullptr);
  while (!TerminateRequested()) {
    // Posts only when a task folder came or went.
    if (seen->Rescan(fFolder) && fPostBox) fPostBox->Post(kFolderChanged, nullptr);
    TMonitorGuard guard(*this);
    // Checked again under the lock, so a Terminate that comes during the rescan ends the loop
    // before the pause.
    if (TerminateRequested()) break;
    SleepUnlocked(kWatchPauseMs);
  }
}

void TTaskMonitor::HandlePost(int32_t code, TRefObject* data) {
  if (code == kFolderChanged) {
    if (OnChange) OnChange(this);
  } else if (code == kTaskChanged) {
    // Notices whose data is not a TTask are dropped.
    if (auto* task = dynamic_cast<TTask*>(data); task && OnTaskChanged) OnTaskChanged(this, task);
  }
}

void TTaskMonitor::Cleanup() {
  // Tasks are freed before the mailbox closes.
  if (fFiles) fFiles->ReleaseTasks();
  fFiles.Reset();
  if (fPostBox) fPostBox->Close();
  fPostBox.Reset();
  TActiveMonitor::Cleanup();
}

}  // namespace tamrel::taskqueue
