// The task-folder queue: every task is a sub-folder of the queue folder with
// its "task.info". A TTask reads and writes that file under a file lock and,
// given a mailbox, watches it for versions saved by other processes; a
// TTaskMonitor watches the queue folder and reports the tasks that come,
// change and go on the main thread.
#pragma once

#include <cstdint>
#include <string>

#include "app/queue/kxTaskData.h"
#include "core/base/Hooks.h"
#include "core/events/kxAppPostman.h"
#include "core/files/kxFileUtils.h"
#include "core/streams/kpFileStream.h"
#include "core/threads/kxMonitors.h"

namespace tamrel::taskqueue {

// The file of a task folder.
inline constexpr char16_t kTaskFileName[] = u"task.info";

class TTask : public TActiveMonitor {
public:
  // Without a mailbox, or with a folder that does not exist, no watcher
  // thread starts. The folder gets a trailing '/'.
  TTask(TRef<TPostBox> postBox, int32_t postTag, const UString& folder);

  // Opens "task.info", trying every 10 ms until timeoutMs have passed, and
  // loads it. For writing the file is created when missing and held under
  // an exclusive lock until Close. False at once for a missing folder.
  bool Open(int32_t timeoutMs, bool forWrite);
  bool LockForWrite(int32_t timeoutMs) { return Open(timeoutMs, true); }
  // Saves the values changed since the open (only a file opened for writing
  // can take them; otherwise they wait for the next one), then closes.
  void Close();
  bool ReadOnce(int32_t timeoutMs);
  // ReadOnce; changed tells whether another version was loaded.
  bool Reload(int32_t timeoutMs, bool& changed);

  std::string GetValue(const std::string& key) const;
  UString GetText(const std::string& key) const;
  // 0 when the value is not a whole number.
  int64_t GetInt(const std::string& key) const;
  void SetValue(const std::string& key, const std::string& value);
  void SetText(const std::string& key, const UString& text);
  void SetInt(const std::string& key, int64_t value);

  // Ends the watcher and waits for it.
  void StopAndWait();

  const UString& Folder() const noexcept { return fFolder; }
  bool IsOpen() const noexcept { return static_cast<bool>(fFile); }
  bool WatcherDone();
  TTaskData* Data() const noexcept { return fData.Get(); }

  void Cleanup() override;

private:
  void WatchTaskFile();
  // The stamp at the head of the file; false when it cannot be read.
  bool PeekStamp(TFileStamp& stamp) const;

  TRef<TPostBox> fPostBox;
  int32_t fPostTag = 0;
  UString fFolder;
  bool fWatcherDone = false;
  bool fFolderMissing = false;
  TFileStamp fLastStamp{};
  TRef<TTaskData> fData;
  TRef<TFileStream> fFile;
  bool fOpenForWrite = false;
  bool fModified = false;
};

// Terminates the task's watcher and drops the caller's reference.
void FreeTask(TRef<TTask>& task);

class TTaskMonitor;

// A queue folder's task folders (names not beginning with '.'). With an
// owner, every entry holds its TTask and the owner hears of each coming and
// going; an entry that stays keeps its task.
class TTaskFileList : public TFolderSnapshot {
public:
  explicit TTaskFileList(TTaskMonitor* owner) : fOwner(owner) {}

  // The task of an entry, or nil.
  static TTask* TaskOf(TFileInfo* entry);

  bool Accept(TFileInfo* entry) override;
  bool IsModified(TFileInfo* oldEntry, TFileInfo* newEntry) override;
  void ItemAdded(TFileInfo* entry) override;
  void ItemRemoved(TFileInfo* entry) override;
  // Frees the task of every entry.
  void ReleaseTasks();

private:
  TTaskMonitor* fOwner;  // not owned
};

using TOnTaskMonitorChange = TMethod<void(TTaskMonitor* monitor)>;
using TOnTaskEvent = TMethod<void(TTaskMonitor* monitor, TTask* task)>;

// Watches the queue folder from a worker thread; every notice reaches the
// callbacks on the main thread. The owner terminates it before it lets go.
class TTaskMonitor : public TActiveMonitor {
public:
  // Creates the folder with its parents and starts the watcher.
  explicit TTaskMonitor(const UString& folder);

  // Brings the task list up to date (the owner calls it from OnChange);
  // true when a task came or went.
  bool Rescan();
  int32_t Count() const;
  // With a reference for the caller; nil outside 0..Count-1.
  TRef<TTask> TaskAt(int32_t index) const;
  // A task on a folder of the queue, its notices ignored; nil when the name
  // is no folder.
  TRef<TTask> OpenTask(const UString& name);

  const UString& Folder() const noexcept { return fFolder; }
  TAppPostBox* PostBox() const noexcept { return fPostBox.Get(); }

  TOnTaskMonitorChange OnChange;
  TOnTaskEvent OnTaskAdded;
  TOnTaskEvent OnTaskChanged;
  TOnTaskEvent OnTaskRemoved;

  void Cleanup() override;

private:
  void WatchQueueFolder();
  void HandlePost(int32_t code, TRefObject* data);

  TRef<TAppPostBox> fPostBox;
  UString fFolder;
  TRef<TTaskFileList> fFiles;
};

}  // namespace tamrel::taskqueue
